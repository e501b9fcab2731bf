// The text of a PDF's pages, read by a separate helper process under limits
// of time, memory and output, so that no file can hang or exhaust the caller.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

struct PdfReadLimits {
    int cpuSeconds = 5;               // processor time of the helper
    int wallMs = 20000;               // from start to the last page's text
    qint64 memoryBytes = 512LL << 20; // the helper's address space
    qint64 textBytes = 32LL << 20;    // all pages' framed text together
};

// Each page's text in page order. Empty when the PDF cannot be read, when the
// helper is missing, or when a limit ends it: such a file gives no table.
// stopped, when given, is set when the helper did not end normally (a limit,
// a crash, a document it could not load).
QStringList pdfPageTexts(const QByteArray &pdf, const PdfReadLimits &limits = {},
                         bool *stopped = nullptr);

// For a helper's child process, between fork and exec: no core dump, and the
// child is killed when the thread that started it ends, so that no helper
// outlives a killed program.
void tieHelperToParent();

// For a helper's child process, between fork and exec: the memory it may
// write (RLIMIT_DATA: what it allocates or maps writable, not the address
// space its threads reserve and never use) is at most bytes. None in a
// sanitized build, whose shadow memory alone passes any such limit.
void limitHelperMemory(qint64 bytes);

// Where the helper is: the environment's ORVANTIS_PDF_READER, otherwise
// beside the program.
QString pdfReaderProgram();

// Where a helper process is: the path the environment variable names,
// otherwise the program of that name beside this one.
QString helperProgram(const char *environmentVariable, const QString &name);

// A helper's standard input and output as files; false when either fails.
bool openHelperStreams(QFile &input, QFile &output);

// The helper's output: for each page, its UTF-8 length as four bytes, little
// endian, then the text. Empty when the frames are cut or over the limit.
QByteArray pdfPageFrame(const QString &text);
QStringList pdfPagesFromFrames(const QByteArray &frames);
