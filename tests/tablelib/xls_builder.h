// Writes small BIFF8 workbooks (XLS) in memory for the tests: one sheet of
// records in a compound file of one stream.
#pragma once

#include <QByteArray>
#include <QtEndian>

inline QByteArray le16(quint16 value) {
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray biffRecord(quint16 type, const QByteArray &data) {
    return le16(type) + le16(quint16(data.size())) + data;
}

// A cell of text, Latin-1, in an 8-bit string.
inline QByteArray biffLabel(quint16 row, quint16 col, const QByteArray &text) {
    return biffRecord(0x0204, le16(row) + le16(col) + le16(0) + le16(quint16(text.size())) +
                                  QByteArray(1, '\0') + text);
}

// A merged range from (row, col) down to lastRow, one column wide.
inline QByteArray biffMerge(quint16 row, quint16 col, quint16 lastRow) {
    return biffRecord(0x00E5, le16(1) + le16(row) + le16(lastRow) + le16(col) + le16(col));
}

// A compound file whose one stream, "Workbook", is the stream: sector 0 the
// allocation table, 1 the directory, the stream from 2 on.
inline QByteArray compoundWorkbook(QByteArray stream) {
    constexpr int sector = 512;
    if (stream.size() < 4096) // below that a stream would go to the mini stream
        stream += QByteArray(4096 - stream.size(), '\0');
    const int sectors = int((stream.size() + sector - 1) / sector);
    QByteArray header("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += QByteArray(16, '\0') + le16(0x3E) + le16(3) + le16(0xFFFE) + le16(9) + le16(6) +
              QByteArray(6, '\0') + le32(0) + le32(1) + le32(1) + le32(0) + le32(4096) +
              le32(0xFFFFFFFE) + le32(0) + le32(0xFFFFFFFE) + le32(0) + le32(0);
    while (header.size() < sector)
        header += le32(0xFFFFFFFF);
    QByteArray fat = le32(0xFFFFFFFD) + le32(0xFFFFFFFE);
    for (int i = 0; i < sectors; ++i)
        fat += le32(i + 1 < sectors ? quint32(3 + i) : 0xFFFFFFFE);
    while (fat.size() < sector)
        fat += le32(0xFFFFFFFF);
    const auto entry = [](const QString &name, char type, quint32 child, quint32 start,
                          quint32 size) {
        QByteArray e;
        for (const QChar c : name)
            e += le16(c.unicode());
        e += QByteArray(64 - e.size(), '\0');
        e += le16(quint16(name.isEmpty() ? 0 : 2 * name.size() + 2)) + QByteArray(1, type) +
             QByteArray(1, '\1') + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child);
        e += QByteArray(116 - e.size(), '\0') + le32(start) + le32(size) + le32(0);
        return e;
    };
    QByteArray directory =
        entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFE, 0) +
        entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, quint32(stream.size())) +
        entry({}, 0, 0xFFFFFFFF, 0, 0) + entry({}, 0, 0xFFFFFFFF, 0, 0);
    stream += QByteArray(sectors * sector - stream.size(), '\0');
    return header + fat + directory + stream;
}

// A workbook of one sheet named "S" holding the records.
inline QByteArray oneSheetXls(const QByteArray &records) {
    const QByteArray bofTail = QByteArray(12, '\0');
    const QByteArray globalsBof = biffRecord(0x0809, le16(0x0600) + le16(0x0005) + bofTail);
    const QByteArray eof = biffRecord(0x000A, {});
    // The sheet starts after the globals: BOF, BOUNDSHEET, EOF.
    const auto boundSheet = [](quint32 at) {
        return biffRecord(0x0085, le32(at) + le16(0) + QByteArray("\x01\x00S", 3));
    };
    const QByteArray globals =
        globalsBof + boundSheet(quint32(globalsBof.size() + boundSheet(0).size() + eof.size())) +
        eof;
    const QByteArray sheet =
        biffRecord(0x0809, le16(0x0600) + le16(0x0010) + bofTail) + records + eof;
    return compoundWorkbook(globals + sheet);
}
