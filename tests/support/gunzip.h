#pragma once

#include <QByteArray>

// The bytes a gzip stream holds; empty when the stream is broken or cut short.
QByteArray gunzip(const QByteArray &data);
