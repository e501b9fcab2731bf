#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One part of a multipart/form-data body.
struct MultipartPart {
    QString filename; // filename="..." of Content-Disposition, empty when none
    QByteArray data;  // the content, trimmed
};

// The parts of body that carry both a file name and content, in body order.
// Each part's content is copied once; the body is only looked at.
QList<MultipartPart> parseMultipart(QByteArrayView body, QByteArrayView boundary);

// One segment between two delimiters: header block, blank line, content.
MultipartPart parseMultipartPart(QByteArrayView segment);
