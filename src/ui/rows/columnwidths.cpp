/*
 * Gives the width change past a slack of a fifth of the sender column; a change of 12 pixels or
 * less counts as none.
 */
#include "rows/columnwidths.h"

int columnWidthChange(int tableWidth, int configuredWidth, int senderWidth) {
    const int slack = senderWidth / 5;
    int change = 0;
    if (tableWidth - configuredWidth > slack)
        change = tableWidth - configuredWidth - slack;
    else if (configuredWidth - tableWidth > slack)
        change = tableWidth - configuredWidth + slack;
    return change >= -12 && change <= 12 ? 0 : change;
}
