#include "statement/statementfiles.h"

#include "config/config.h"
#include "statement/pdfpages.h"
#include "statement/statementaccount.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr qsizetype kFrameHead = 8;
// The failure, the notes' flags and the count of undated amounts before a
// reading's text, then the line of accounts where the flags say so.
constexpr qsizetype kFixedHead = 6;
constexpr qsizetype kAnswerHead = kFixedHead + mostAccounts * (longestAccount + 1);
// No file or text of a reading is larger.
constexpr qint64 kLargestFrame = qint64(1) << 40;

enum class FrameEnd { Frame, Input, Cut };

// What comes before a framed file or reading: its length.
QByteArray frameHead(qint64 length) {
    QByteArray head(kFrameHead, '\0');
    qToBigEndian(quint64(length), head.data());
    return head;
}

// Reads exactly size bytes; fewer at the end of the input.
QByteArray readExactly(QFile &input, qint64 size) {
    QByteArray bytes;
    while (bytes.size() < size) {
        const QByteArray chunk = input.read(size - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    return bytes;
}

// The next framed file of the input; Input at its clean end.
FrameEnd readFrame(QFile &input, QByteArray *bytes) {
    const QByteArray head = readExactly(input, kFrameHead);
    if (head.isEmpty())
        return FrameEnd::Input;
    if (head.size() < kFrameHead)
        return FrameEnd::Cut;
    const quint64 length = qFromBigEndian<quint64>(head.constData());
    if (length > quint64(kLargestFrame))
        return FrameEnd::Cut;
    *bytes = readExactly(input, qint64(length));
    return bytes->size() == qsizetype(length) ? FrameEnd::Frame : FrameEnd::Cut;
}

// A positive whole-number setting up to most, or its default.
qint64 positiveParam(const Config &config, const QString &key, qint64 fallback, qint64 most) {
    bool ok = false;
    const qint64 value = config.params.value(key).toLongLong(&ok);
    return ok && value > 0 ? std::min(value, most) : fallback;
}

const QByteArray &compoundFileMagic() {
    static const QByteArray magic("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    return magic;
}

// A compound file's directory name as it stands there: UTF-16LE, ended by a
// zero unit.
QByteArray directoryName(const char *name) {
    QByteArray bytes;
    for (const char *c = name; *c; ++c)
        bytes += QByteArray(1, *c) + '\0';
    return bytes + QByteArray(2, '\0');
}

// A BIFF8 workbook whose first record after the globals' BOF is FILEPASS:
// its records are enciphered.
bool hasFilePass(const QByteArray &bytes) {
    static const QByteArray globalsBof("\x09\x08\x10\x00\x00\x06\x05\x00", 8);
    const qsizetype at = bytes.indexOf(globalsBof);
    return at >= 0 && bytes.mid(at + 20, 2) == QByteArray("\x2F\x00", 2);
}

// Why a table file the reader gave no table for cannot be read: the table
// reader says nothing, so the container is looked at for the two kinds of
// workbook it refuses knowingly.
ReadFailure tableFailure(const QByteArray &bytes) {
    if (!bytes.startsWith(compoundFileMagic()))
        return ReadFailure::Unreadable;
    if (bytes.contains(directoryName("EncryptedPackage")) || hasFilePass(bytes))
        return ReadFailure::Encrypted;
    if (bytes.contains(directoryName("Book")) && !bytes.contains(directoryName("Workbook")))
        return ReadFailure::OldWorkbook;
    return ReadFailure::Unreadable;
}

// Each failure's code and text, in the enumeration's order.
struct FailureWords {
    const char *code;
    const char *text;
};
constexpr FailureWords failureWords[] = {
    {"", ""},
    {"no-dates", "no dated transaction lines found"},
    {"unreadable", "not a statement file that can be read, or damaged"},
    {"encrypted", "encrypted workbook"},
    {"old-workbook", "XLS workbook older than Excel 97 (BIFF8)"},
    {"limit", "reading ran into a limit of time, memory or size"},
    {"deadline", "not read before the deadline"},
    {"reader-failed", "the statement reader failed on it"},
};
static_assert(std::size(failureWords) == size_t(ReadFailure::ReaderFailed) + 1);

bool isEmptyTable(const QByteArray &bytes) {
    static const uint8_t nothing = 0;
    const auto *data = bytes.isEmpty() ? &nothing : reinterpret_cast<const uint8_t *>(bytes.data());
    const ParsedTable table = parse_table(data, uint64_t(bytes.size()));
    const bool empty = table.rows <= 0 || table.cols <= 0 || !table.cells;
    free_table(table);
    return empty;
}

// Statement text begins with a record, and every record with its date, when
// it holds any.
bool startsWithDate(const QByteArray &text) {
    static const QRegularExpression date(QStringLiteral("^[0-9]{1,2}\\.[0-9]{1,2}\\.20[0-9]{2}"));
    return date.match(QString::fromLatin1(text.first(qMin<qsizetype>(text.size(), 10)))).hasMatch();
}

} // namespace

QString failureCode(ReadFailure failure) {
    return QLatin1String(failureWords[int(failure)].code);
}

QString failureText(ReadFailure failure) {
    return QLatin1String(failureWords[int(failure)].text);
}

FileReading readStatementBytes(const QByteArray &bytes) {
    FileReading reading;
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    if (!readsAsTable(bytes)) {
        bool stopped = false;
        reading.text = readPdfStatement(&buffer, &reading.notes, &stopped);
        if (stopped)
            reading.failure = ReadFailure::Limit;
    } else {
        bool stopped = false;
        reading.text = readStatement(&buffer, &reading.notes, &stopped);
        // Only a file without text is looked at twice.
        if (stopped)
            reading.failure = ReadFailure::Limit;
        else if (reading.text.isEmpty() && isEmptyTable(bytes))
            reading.failure = tableFailure(bytes);
    }
    // A PDF without a line-initial date gives its whole text as one line, which
    // is no transaction: no dates, unless every dated line was another
    // currency's, which the note says alone.
    if (reading.failure == ReadFailure::None && !startsWithDate(reading.text)) {
        reading.text.clear();
        if (!reading.notes.foreignAccount)
            reading.failure = ReadFailure::NoDates;
    }
    return reading;
}

namespace {

// The answer's flags: the notes, and whether a line of accounts comes
// before the text.
enum AnswerFlag : char { ForeignAccount = 1, UndirectedAmounts = 2, Accounts = 4 };

} // namespace

QByteArray encodeReading(const FileReading &reading) {
    const StatementNotes &notes = reading.notes;
    QByteArray answer(kFixedHead, '\0');
    answer[0] = char(reading.failure);
    answer[1] = char((notes.foreignAccount ? int(ForeignAccount) : 0) |
                     (notes.undirectedAmounts ? int(UndirectedAmounts) : 0) |
                     (notes.accounts.isEmpty() ? 0 : int(Accounts)));
    qToBigEndian(quint32(qMax(0, notes.undatedAmounts)), answer.data() + 2);
    if (!notes.accounts.isEmpty())
        answer += notes.accounts.join(QLatin1Char(' ')).toLatin1() + '\n';
    return answer + reading.text;
}

FileReading decodeReading(QByteArray answer) {
    FileReading reading;
    if (answer.size() < kFixedHead || quint8(answer.at(0)) > quint8(ReadFailure::Deadline)) {
        reading.failure = ReadFailure::Limit;
        return reading;
    }
    reading.failure = ReadFailure(answer.at(0));
    reading.notes.foreignAccount = answer.at(1) & ForeignAccount;
    reading.notes.undirectedAmounts = answer.at(1) & UndirectedAmounts;
    reading.notes.undatedAmounts =
        int(qMin<quint32>(qFromBigEndian<quint32>(answer.constData() + 2), INT_MAX));
    qsizetype text = kFixedHead;
    if (answer.at(1) & Accounts) {
        const qsizetype end = answer.indexOf('\n', text);
        if (end < 0) {
            reading.failure = ReadFailure::Limit;
            return reading;
        }
        reading.notes.accounts =
            QString::fromLatin1(answer.mid(text, end - text)).split(QLatin1Char(' '));
        text = end + 1;
    }
    // Moved within its own buffer: a text of megabytes is not copied. A
    // buffer much larger than its text (a read chunk, the rest of the
    // helper's output) is not kept with it.
    reading.text = std::move(answer.remove(0, text));
    if (reading.text.capacity() > reading.text.size() + reading.text.size() / 4 + kFrameHead)
        reading.text.squeeze();
    return reading;
}

QByteArray statementFrame(const QByteArray &bytes) {
    return frameHead(bytes.size()) + bytes;
}

bool serveStatementReadings(QFile &input, QFile &output, qint64 maxText,
                            const StatementBytesReader &read) {
    qint64 textLeft = maxText;
    QByteArray bytes;
    FrameEnd end;
    while ((end = readFrame(input, &bytes)) == FrameEnd::Frame) {
        FileReading reading;
        try {
            reading = read(bytes);
        } catch (const std::bad_alloc &) {
            // The helper's memory limit, met where the reader does not
            // catch it.
            reading = FileReading();
            reading.failure = ReadFailure::Limit;
        }
        bytes.clear();
        if (reading.text.size() > textLeft) {
            reading.text.clear();
            reading.failure = ReadFailure::Limit;
        }
        textLeft -= reading.text.size();
        const QByteArray answer = statementFrame(encodeReading(reading));
        if (output.write(answer) != answer.size() || !output.flush())
            return false;
    }
    return end == FrameEnd::Input;
}

QString statementReaderProgram() {
    return helperProgram("ORVANTIS_STATEMENT_READER", QStringLiteral("orvantis-statement"));
}

StatementReadLimits statementReadLimits(const Config &config) {
    StatementReadLimits limits;
    limits.deadlineMs = int(
        positiveParam(config, QStringLiteral("statement.readtimeout"), limits.deadlineMs, INT_MAX));
    limits.maxText =
        positiveParam(config, QStringLiteral("statement.maxtext"), limits.maxText, kLargestFrame);
    limits.helperMemory = positiveParam(config, QStringLiteral("statement.helpermemory"),
                                        limits.helperMemory, std::numeric_limits<qint64>::max());
    return limits;
}

StatementFilesReading::StatementFilesReading(QList<StatementFile> statementFiles,
                                             StatementReadLimits limits, QObject *parent)
    : QObject(parent)
    , files(std::move(statementFiles))
    , maxText(limits.maxText)
    , helperMemory(limits.helperMemory)
    , deadline(new QTimer(this)) {
    deadline->setSingleShot(true);
    deadline->setInterval(limits.deadlineMs);
    connect(deadline, &QTimer::timeout, this, &StatementFilesReading::deadlinePassed);
}

StatementFilesReading::~StatementFilesReading() {
    stopHelper();
}

void StatementFilesReading::start() {
    deadline->start();
    emit progress(0, int(files.size()));
    if (files.isEmpty())
        finish();
    else
        startHelper();
}

QByteArray StatementFilesReading::text() const {
    QByteArray joined;
    for (const FileReading &reading : results)
        joined += reading.text;
    return joined;
}

// One helper for the files not read yet, all written to it at once; it
// answers them one by one.
void StatementFilesReading::startHelper() {
    answers.clear();
    helper = new QProcess(this);
    helper->setProgram(statementReaderProgram());
    helper->setArguments({QString::number(maxText - textTaken)});
    helper->setStandardErrorFile(QProcess::nullDevice());
    // No limit of processor time: a large workbook may take its time within
    // the deadline. The memory limit holds what no bound of the table
    // reader foresaw; a file that meets it gives Limit.
    helper->setChildProcessModifier([memory = helperMemory] {
        limitHelperMemory(memory);
        tieHelperToParent();
    });
    connect(helper, &QProcess::readyReadStandardOutput, this, [this] {
        if (!takeAnswers())
            helperEnded();
    });
    connect(helper, &QProcess::finished, this, &StatementFilesReading::helperEnded);
    connect(helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            helperEnded();
    });
    helper->start(QIODevice::ReadWrite);
    // Each file's bytes go out as they are, shared with the write buffer,
    // not copied into a frame.
    for (qsizetype i = results.size(); i < files.size(); ++i) {
        helper->write(frameHead(files.at(i).bytes.size()));
        helper->write(files.at(i).bytes);
    }
    helper->closeWriteChannel();
}

// Takes the helper's complete answers; false at one that claims more text
// than the reading may have, or at output after the last file's answer,
// which ends the helper as a crash would.
bool StatementFilesReading::takeAnswers() {
    answers += helper->readAllStandardOutput();
    while (answers.size() >= kFrameHead && results.size() < files.size()) {
        const quint64 length = qFromBigEndian<quint64>(answers.constData());
        if (length > quint64(maxText - textTaken) + kAnswerHead)
            return false;
        if (quint64(answers.size() - kFrameHead) < length)
            return true;
        // The last answer taken whole, an earlier one copied out.
        const qsizetype frameEnd = kFrameHead + qsizetype(length);
        QByteArray frame =
            answers.size() == frameEnd ? std::exchange(answers, {}) : answers.first(frameEnd);
        answers.remove(0, std::min(frameEnd, answers.size()));
        addReading(decodeReading(std::move(frame.remove(0, kFrameHead))));
    }
    return results.size() < files.size() || answers.isEmpty();
}

void StatementFilesReading::addReading(FileReading reading) {
    StatementFile &file = files[results.size()];
    reading.name = file.name;
    file.bytes.clear();
    textTaken += reading.text.size();
    results.append(reading);
    emit progress(int(results.size()), int(files.size()));
}

// The helper is gone: the file it was on gives no text (ReaderFailed), and
// the files after it go to a new helper. A helper that never came leaves
// every file unread.
void StatementFilesReading::helperEnded() {
    const bool failedToStart = helper->error() == QProcess::FailedToStart;
    if (!failedToStart)
        takeAnswers();
    stopHelper();
    if (failedToStart) {
        failRest(ReadFailure::ReaderFailed);
        return;
    }
    if (results.size() < files.size()) {
        FileReading reading;
        reading.failure = ReadFailure::ReaderFailed;
        addReading(reading);
    }
    if (results.size() < files.size())
        startHelper();
    else
        finish();
}

void StatementFilesReading::deadlinePassed() {
    stopHelper();
    failRest(ReadFailure::Deadline);
}

void StatementFilesReading::failRest(ReadFailure failure) {
    while (results.size() < files.size()) {
        FileReading reading;
        reading.failure = failure;
        addReading(reading);
    }
    finish();
}

void StatementFilesReading::finish() {
    deadline->stop();
    emit finished();
}

void StatementFilesReading::stopHelper() {
    if (!helper)
        return;
    disconnect(helper, nullptr, this, nullptr);
    if (helper->state() != QProcess::NotRunning) {
        // A killed process ends at once; the wait only collects it.
        helper->kill();
        helper->waitForFinished(1000);
    }
    helper->deleteLater();
    helper = nullptr;
}
