// A ParsedTable over cell texts owned by the builder, for feeding the
// statement reader without the table reader.
#pragma once

#include "tablelib.h"

#include <QByteArrayList>
#include <QList>
#include <QStringList>

#include <list>
#include <vector>

class TableBuilder {
public:
    // A null text stands for a null text pointer, an empty row for a null row
    // pointer.
    explicit TableBuilder(const QList<QByteArrayList> &rows) {
        int32_t cols = 0;
        for (const QByteArrayList &row : rows)
            cols = qMax(cols, int32_t(row.size()));
        for (const QByteArrayList &row : rows) {
            std::vector<char *> pointers(row.isEmpty() ? 0 : size_t(cols), nullptr);
            for (int c = 0; c < row.size(); ++c) {
                if (row.at(c).isNull())
                    continue;
                texts.push_back(row.at(c));
                pointers[size_t(c)] = texts.back().data();
            }
            rowArrays.push_back(std::move(pointers));
        }
        for (auto &pointers : rowArrays)
            rowPointers.push_back(pointers.empty() ? nullptr : pointers.data());
        table = ParsedTable{int32_t(rows.size()), cols, rowPointers.data()};
    }
    explicit TableBuilder(const QList<QStringList> &rows)
        : TableBuilder(utf8Rows(rows)) {}

    ParsedTable table;

private:
    static QList<QByteArrayList> utf8Rows(const QList<QStringList> &rows) {
        QList<QByteArrayList> bytes;
        for (const QStringList &row : rows) {
            QByteArrayList cells;
            for (const QString &cell : row)
                cells.append(cell.isNull() ? QByteArray() : cell.toUtf8());
            bytes.append(cells);
        }
        return bytes;
    }

    std::list<QByteArray> texts;
    std::vector<std::vector<char *>> rowArrays;
    std::vector<char **> rowPointers;
};
