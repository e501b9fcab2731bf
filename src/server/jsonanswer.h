#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QString>

// Pieces shared by every answer of the HTTP API.

// The four CORS headers that every answer carries, in order.
const QList<QPair<QByteArray, QByteArray>> &corsHeaders();

// An array as compact JSON text.
QByteArray compactJson(const QJsonArray &array);

// [{"error":code,"status":status,"timestamp":local time}] as compact JSON.
QByteArray errorBody(int status, const QString &code);
