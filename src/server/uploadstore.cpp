#include "server/uploadstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr int kMaxComponentBytes = 120;
constexpr int kMaxNameTries = 1000;

bool isDeviceName(const QString &name) {
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

QString lastComponent(const QString &name) {
    const qsizetype cut =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return name.mid(cut + 1);
}

QString filesRoot(const QString &dataDir) {
    return QDir::cleanPath(QFileInfo(dataDir + QStringLiteral("/files")).absoluteFilePath());
}

bool liesUnder(const QString &path, const QString &root) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return clean.startsWith(root + QLatin1Char('/'));
}

} // namespace

QString safePathComponent(const QString &name) {
    if (name.isEmpty() || name.toUtf8().size() > kMaxComponentBytes)
        return {};
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    if (name.trimmed() != name || name.count(QLatin1Char('.')) == name.size() || isDeviceName(name))
        return {};
    return name;
}

QString uploadFolder(const QString &dataDir, int uid, const QString &userName, const QDate &day) {
    QString folder = safePathComponent(userName);
    if (folder.isEmpty())
        folder = QStringLiteral("user_%1").arg(uid);
    return filesRoot(dataDir) + QLatin1Char('/') + folder + QLatin1Char('/') +
           day.toString(QStringLiteral("ddMMyyyy"));
}

QString savedFileName(const QString &uploadName, qint64 msecs) {
    QString name = lastComponent(uploadName);
    if (name.isEmpty())
        name = QStringLiteral("upload");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);

    QString saved = base + QLatin1Char('_') + QString::number(msecs);
    if (!suffix.isEmpty())
        saved += QLatin1Char('.') + suffix;
    // A name that cannot stand as one component is kept only as its stamp.
    if (safePathComponent(saved).isEmpty())
        saved = QStringLiteral("upload_%1").arg(msecs);
    return saved;
}

QString writeNewFile(const QString &dataDir, const QString &folder, const QString &name,
                     const QByteArray &bytes, QString *error) {
    const QString root = filesRoot(dataDir);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot <= 0 ? name : name.left(dot);
    const QString suffix = dot <= 0 ? QString() : name.mid(dot);

    for (int n = 0; n < kMaxNameTries; ++n) {
        const QString candidate =
            n == 0 ? name : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        const QString path = folder + QLatin1Char('/') + candidate;
        if (!liesUnder(path, root)) {
            *error = QStringLiteral("path outside the upload folder");
            return {};
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            *error = file.errorString();
            return {};
        }
        if (file.write(bytes) != bytes.size()) {
            *error = file.errorString();
            file.close();
            file.remove();
            return {};
        }
        file.close();
        return path;
    }
    *error = QStringLiteral("no free file name");
    return {};
}
