#include "config/storeerror.h"

#include "config/configlog.h"

bool failWith(QString *error, const QString &reason) {
    qCDebug(lcConfig).noquote() << reason;
    if (error)
        *error = reason;
    return false;
}
