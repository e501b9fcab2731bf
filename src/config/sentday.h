#pragma once

// The day of the payment a journaled send carried: the "d" of its kept
// invoice text (SentInvoice::toText in user.db "sends"), none when the text
// is not JSON or holds no day. The sends table is indexed on exactly this
// expression, so that the sends of one day are found without reading all.
inline constexpr const char *sentDayExpression =
    "(CASE WHEN json_valid(lines) THEN json_extract(lines, '$.d') END)";
