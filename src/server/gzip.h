#pragma once

#include <QByteArray>

// The gzip stream of data (deflate with the gzip wrapper); empty on failure
// or for empty input.
QByteArray gzipCompress(const QByteArray &data);
