#include "statement/statementfiles.h"

#include "config/config.h"
#include "statement/pdfpages.h"

#include <QBuffer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <iterator>

namespace {

constexpr int kDefaultReadTimeoutMs = 60000;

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
};
static_assert(std::size(failureWords) == size_t(ReadFailure::Deadline) + 1);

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
    if (bytes.startsWith("%PDF-")) {
        bool stopped = false;
        reading.text = readPdfStatement(&buffer, &reading.notes, &stopped);
        if (stopped)
            reading.failure = ReadFailure::Limit;
    } else {
        reading.text = readStatement(&buffer, &reading.notes);
        // Only a file without text is looked at twice.
        if (reading.text.isEmpty() && isEmptyTable(bytes))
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

QByteArray encodeReading(const FileReading &reading) {
    QByteArray answer;
    answer += char(reading.failure);
    answer += char(reading.notes.foreignAccount ? 1 : 0);
    return answer + reading.text;
}

FileReading decodeReading(const QByteArray &answer) {
    FileReading reading;
    if (answer.size() < 2 || quint8(answer.at(0)) > quint8(ReadFailure::Deadline)) {
        reading.failure = ReadFailure::Limit;
        return reading;
    }
    reading.failure = ReadFailure(answer.at(0));
    reading.notes.foreignAccount = answer.at(1) & 1;
    reading.text = answer.mid(2);
    return reading;
}

QString statementReaderProgram() {
    return helperProgram("ORVANTIS_STATEMENT_READER", QStringLiteral("orvantis-statement"));
}

int statementReadTimeoutMs(const Config &config) {
    bool ok = false;
    const int value = config.params.value(QStringLiteral("statement.readtimeout")).toInt(&ok);
    return ok && value > 0 ? value : kDefaultReadTimeoutMs;
}

StatementFilesReading::StatementFilesReading(QList<StatementFile> statementFiles, int deadlineMs,
                                             QObject *parent)
    : QObject(parent)
    , files(std::move(statementFiles))
    , deadline(new QTimer(this)) {
    deadline->setSingleShot(true);
    deadline->setInterval(deadlineMs);
    connect(deadline, &QTimer::timeout, this, &StatementFilesReading::deadlinePassed);
}

void StatementFilesReading::start() {
    deadline->start();
    readNext();
}

QByteArray StatementFilesReading::text() const {
    QByteArray joined;
    for (const FileReading &reading : results)
        joined += reading.text;
    return joined;
}

void StatementFilesReading::readNext() {
    emit progress(int(results.size()), int(files.size()));
    if (results.size() == files.size()) {
        deadline->stop();
        emit finished();
        return;
    }
    helper = new QProcess(this);
    helper->setProgram(statementReaderProgram());
    helper->setStandardErrorFile(QProcess::nullDevice());
    // No limit of memory or processor time: the table reader bounds its own
    // memory, and a large workbook may take its time within the deadline.
    helper->setChildProcessModifier(tieHelperToParent);
    connect(helper, &QProcess::finished, this, &StatementFilesReading::helperEnded);
    connect(helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            helperEnded();
    });
    helper->start(QIODevice::ReadWrite);
    helper->write(files.at(results.size()).bytes);
    helper->closeWriteChannel();
}

void StatementFilesReading::helperEnded() {
    const bool answered = helper->exitStatus() == QProcess::NormalExit && helper->exitCode() == 0 &&
                          helper->error() != QProcess::FailedToStart;
    FileReading reading;
    if (answered)
        reading = decodeReading(helper->readAllStandardOutput());
    else
        reading.failure = helper->error() == QProcess::FailedToStart ? ReadFailure::Unreadable
                                                                     : ReadFailure::Limit;
    StatementFile &file = files[results.size()];
    reading.name = file.name;
    file.bytes.clear();
    results.append(reading);
    stopHelper();
    readNext();
}

void StatementFilesReading::deadlinePassed() {
    stopHelper();
    while (results.size() < files.size()) {
        FileReading reading;
        reading.name = files.at(results.size()).name;
        reading.failure = ReadFailure::Deadline;
        results.append(reading);
    }
    readNext();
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
