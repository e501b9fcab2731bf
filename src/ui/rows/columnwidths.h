#pragma once

// How much every fixed column of the transaction table grows (or shrinks)
// for a table of tableWidth pixels whose columns are configured to
// configuredWidth in all, with a stretching sender column of senderWidth.
// Within a fifth of the sender column plus 12 pixels nothing changes (0).
int columnWidthChange(int tableWidth, int configuredWidth, int senderWidth);

// The share of a change that each of the thirteen columns gets.
inline int columnWidthShare(int change) {
    return change / 13;
}
