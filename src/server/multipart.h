#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <limits>

// One part of a multipart/form-data body.
struct MultipartPart {
    QString filename; // filename="..." of Content-Disposition, empty when none
    QByteArray data;  // the content, trimmed
};

// The parts of body that carry both a file name and content, in body order,
// at most mostParts of them. Each part's content is copied once; the body is
// only looked at.
QList<MultipartPart> parseMultipart(QByteArrayView body, QByteArrayView boundary,
                                    qsizetype mostParts = std::numeric_limits<qsizetype>::max());

// One segment between two delimiters: header block, blank line, content.
MultipartPart parseMultipartPart(QByteArrayView segment);
