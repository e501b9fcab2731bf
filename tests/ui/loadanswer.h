#pragma once

// The SOAP stand-in's answer to a load, written by the test: it accepts
// every invoice of the request under a numbered ETTN and invoice number.

#include "soapstandin.h"

#include <QString>

namespace loadanswer {

inline int invoicesIn(const QByteArray &body) {
    return int(SoapStandIn::edmContents(body).size() + body.count("<InvoiceInfo"));
}

// issued counts the invoices of every answer so far.
inline SoapStandIn::Reply loadReply(const SoapStandIn::Request &request, int &issued) {
    QString inner;
    const bool edm = request.path.contains("EFaturaEDM");
    for (int i = 0; i < invoicesIn(request.body); ++i) {
        ++issued;
        const QString uuid =
            QStringLiteral("00000000-0000-4000-8000-%1").arg(issued, 12, 10, QLatin1Char('0'));
        const QString number = QStringLiteral("SLW2026%1").arg(issued, 9, 10, QLatin1Char('0'));
        inner += edm ? QStringLiteral("<INVOICE UUID=\"%1\" ID=\"%2\"/>").arg(uuid, number)
                     : QStringLiteral("<Value Id=\"%1\" Number=\"%2\"/>").arg(uuid, number);
    }
    if (edm)
        return SoapStandIn::ok(SoapStandIn::soapBody(
            request.operation,
            QStringLiteral("<REQUEST_RETURN><RETURN_CODE>0</RETURN_CODE></REQUEST_RETURN>") +
                inner));
    return SoapStandIn::uyumsoftResult(request.operation, QStringLiteral("IsSucceded=\"true\""),
                                       inner);
}

} // namespace loadanswer
