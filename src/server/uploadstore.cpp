/*
 * Names, places and writes uploaded files under dataDir/files/user_<uid>/<ddMMyyyy>. Names pass
 * through safePathComponent, and savedFileName adds a millisecond stamp. writeNewFile checks that
 * the path stays under the root, writes and syncs a part file, then renames it without
 * overwriting. UploadTally caches each user's stored total from one directory walk and adds new
 * files to it; removeStaleParts clears part files older than a cutoff.
 */
#include "server/uploadstore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <unistd.h>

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
    // The appended slash keeps a sibling folder such as files_old from passing as lying under
    // files; the root itself does not pass either.
    return clean.startsWith(root + QLatin1Char('/'));
}

} // namespace

QString safePathComponent(const QString &name) {
    // The length limit is counted in UTF-8 bytes, not characters.
    if (name.isEmpty() || name.toUtf8().size() > kMaxComponentBytes)
        return {};
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    // Refused: names with outer blanks, names made only of dots such as . or .., and reserved
    // device names such as nul.txt.
    if (name.trimmed() != name || name.count(QLatin1Char('.')) == name.size() || isDeviceName(name))
        return {};
    return name;
}

QString userUploadRoot(const QString &dataDir, int uid) {
    return filesRoot(dataDir) + QStringLiteral("/user_%1").arg(uid);
}

UploadAmount storedUploads(const QString &dataDir, int uid) {
    UploadAmount stored;
    // NoSymLinks keeps linked files out of the count. A user folder that does not exist gives zero
    // files and zero bytes.
    QDirIterator files(userUploadRoot(dataDir, uid), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        stored.bytes += files.fileInfo().size();
        ++stored.files;
    }
    return stored;
}

UploadTally::UploadTally(const QString &root)
    : dataDir(root) {}

UploadAmount UploadTally::stored(int uid) {
    auto found = amounts.find(uid);
    // The first request for a uid walks its folder; later requests use the cached sum that added
    // keeps up to date.
    if (found == amounts.end())
        found = amounts.insert(uid, storedUploads(dataDir, uid));
    return *found;
}

void UploadTally::added(int uid, qint64 bytes) {
    // Not walked yet: the walk will find the file.
    const auto found = amounts.find(uid);
    if (found == amounts.end())
        return;
    found->bytes += bytes;
    ++found->files;
}

QString uploadFolder(const QString &dataDir, int uid, const QDate &day) {
    return userUploadRoot(dataDir, uid) + QLatin1Char('/') +
           day.toString(QStringLiteral("ddMMyyyy"));
}

QString savedFileName(const QString &uploadName, qint64 msecs) {
    QString name = lastComponent(uploadName);
    if (name.isEmpty())
        name = QStringLiteral("upload");
    // For report.v2.pdf with msecs 1700, the result is report.v2_1700.pdf. A name without a dot
    // just gets _1700 added.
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
    if (!liesUnder(folder + QLatin1Char('/') + name, root)) {
        *error = QStringLiteral("path outside the upload folder");
        return {};
    }
    // The bytes go to a hidden part file first; only a complete file is
    // given its name, so a crash never leaves a truncated file behind one.
    QTemporaryFile part(folder + QStringLiteral("/.upload-XXXXXX.part"));
    if (!part.open()) {
        *error = part.errorString();
        return {};
    }
    // fsync makes the bytes durable before the rename gives them a visible name.
    if (part.write(bytes) != bytes.size() || !part.flush() || ::fsync(part.handle()) != 0) {
        *error = part.errorString();
        return {};
    }
    part.close();

    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot <= 0 keeps a name that begins with a dot, such as .env, whole as its stem.
    const QString stem = dot <= 0 ? name : name.left(dot);
    const QString suffix = dot <= 0 ? QString() : name.mid(dot);
    for (int n = 0; n < kMaxNameTries; ++n) {
        // Tries name first, then stem-1.suffix, stem-2.suffix and so on, up to kMaxNameTries names
        // in all.
        const QString candidate =
            n == 0 ? name : QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        const QString path = folder + QLatin1Char('/') + candidate;
        // A rename never replaces an existing file.
        if (QFile::rename(part.fileName(), path)) {
            // Auto-removal is turned off only after a successful rename, so on every failure path
            // the part file is removed when part goes out of scope.
            part.setAutoRemove(false);
            return path;
        }
        // A failed rename with no file at the target path is not a name clash, so trying further
        // names would not help.
        if (!QFile::exists(path)) {
            *error = QStringLiteral("cannot name the file %1").arg(candidate);
            return {};
        }
    }
    *error = QStringLiteral("no free file name");
    return {};
}

int removeStaleParts(const QString &dataDir, const QDateTime &cutoff) {
    int removed = 0;
    QDirIterator parts(filesRoot(dataDir), {QStringLiteral(".upload-*.part")},
                       QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (parts.hasNext()) {
        const QFileInfo part(parts.next());
        // Only part files last modified before cutoff are removed, and removed counts only the
        // removals that succeed.
        if (part.lastModified() < cutoff && QFile::remove(part.filePath()))
            ++removed;
    }
    return removed;
}
