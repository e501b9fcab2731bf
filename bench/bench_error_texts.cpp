// The integrator's error texts of one answer holding many distinct ones: the
// time to collect them (client and server readings) and the message's size.
#include "invoice/soapreply.h"
#include "server/integratorreply.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmlStreamReader>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // count comes from the first argument, else 64000; an argument that is not a number gives 0,
    // leaving only the return code in the body.
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 64000;
    QString body = QStringLiteral("<a><RETURN_CODE>1</RETURN_CODE>");
    // Each text carries its own index, so all count texts differ: the first is "Satır 0: alan
    // geçersiz".
    for (int i = 0; i < count; ++i)
        body += QStringLiteral("<ERROR_MESSAGE>Satır %1: alan geçersiz</ERROR_MESSAGE>").arg(i);
    body += QStringLiteral("</a>");
    const QByteArray bytes = body.toUtf8();

    QElapsedTimer timer;
    timer.start();
    ReplyErrorTexts errors;
    QString code;
    QXmlStreamReader reader(bytes);
    // Every start element goes to errors.take with the reader; the loop ends at the document's end
    // or its first XML error.
    while (!reader.atEnd() && !reader.hasError())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            errors.take(reader, &code);
    const QString message = errors.text();
    // restart returns the client reading's time and starts the server reading's from zero, so
    // neither time holds the other.
    const qint64 clientMs = timer.restart();
    const IntegratorReply parsed = parseIntegratorResponse(body);
    const qint64 serverMs = timer.elapsed();

    std::printf("%d distinct error texts (%.1f MB answer)\n", count, bytes.size() / 1e6);
    std::printf("client reading: %lld ms, message %lld characters\n",
                static_cast<long long>(clientMs), static_cast<long long>(message.size()));
    std::printf("server reading: %lld ms, error_message %lld characters\n",
                static_cast<long long>(serverMs), static_cast<long long>(parsed.error.size()));
    return 0;
}
