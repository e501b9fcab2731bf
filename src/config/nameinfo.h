#pragma once

#include <QtGlobal>

// Weights of a word in the name dictionary; 0 means "not known as such".
struct NameInfo {
    qint32 givenName = 0;
    qint32 surname = 0;
};
