#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

// Files relayed over the WebSocket channel are kept under
// <data directory>/files/user_<uid>/<ddMMyyyy>/: the uid keeps the folders of
// two accounts apart whatever their names. Names from clients reach the file
// system only as single, checked path components.

// name when it is one safe path component, else the empty text.
QString safePathComponent(const QString &name);

// What one user may keep in their upload folders, and what they keep.
struct UploadAmount {
    qint64 bytes = 0;
    int files = 0;
};

// The folder of all of a user's uploads (not created here).
QString userUploadRoot(const QString &dataDir, int uid);

// What a user's upload folders hold now, part files included.
UploadAmount storedUploads(const QString &dataDir, int uid);

// What each user's upload folders hold: walked once per user, then kept as a
// running count of the files written since, so that checking a message
// against the quota costs no walk of a folder of thousands of files.
class UploadTally {
public:
    explicit UploadTally(const QString &root);
    UploadAmount stored(int uid);
    // A file of bytes was written for uid.
    void added(int uid, qint64 bytes);

private:
    QString dataDir;
    QHash<int, UploadAmount> amounts;
};

// The day's upload folder of a user (not created here).
QString uploadFolder(const QString &dataDir, int uid, const QDate &day);

// base_<msecs>.suffix of the last path component of an uploaded file name.
QString savedFileName(const QString &uploadName, qint64 msecs);

// Writes bytes to a new file named name in folder, which must lie under
// <dataDir>/files/. The file gets its name only once it is complete. An
// existing file is never overwritten: a counter is added instead. Answers the
// path written, or an empty text with *error set.
QString writeNewFile(const QString &dataDir, const QString &folder, const QString &name,
                     const QByteArray &bytes, QString *error);

// Removes the part files below <dataDir>/files/ last written before cutoff:
// a crash between writing and naming leaves them. Answers how many went.
int removeStaleParts(const QString &dataDir, const QDateTime &cutoff);
