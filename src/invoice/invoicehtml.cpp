// The preview page of an invoice, laid out like the printed e-invoice.

#include "invoice/invoice.h"

#include <QStringList>

#include <algorithm>

namespace {

// Escapes <, >, & and " so that names and amounts cannot break the markup.
QString escaped(const QString &text) {
    return text.toHtmlEscaped();
}

// "yyyy-MM-dd" shown as "dd-MM-yyyy"; anything else as it is.
QString shownDate(const QString &issueDate) {
    // Any text with exactly three dash-separated parts is reversed, for example "a-b-c" to
    // "c-b-a". Texts with two or four parts pass through unchanged.
    QStringList parts = issueDate.split(u'-');
    if (parts.size() != 3)
        return issueDate;
    std::reverse(parts.begin(), parts.end());
    return parts.join(u'-');
}

// An empty width adds no attribute. A two-argument arg fills %1 and %2 in one pass, so a % inside
// text is not substituted again.
QString headCell(const QString &text, const QString &width = QString()) {
    const QString widthAttr =
        width.isEmpty() ? QString() : QStringLiteral(" width=\"%1\"").arg(width);
    return QStringLiteral("<td align=\"center\"%1><span style=\"font-weight:bold;\">%2</span></td>")
        .arg(widthAttr, text);
}

QString rightCell(const QString &html) {
    return QStringLiteral("<td align=\"right\">%1</td>").arg(html);
}

// The fixed head and body start of every preview. The rest of toHtml appends tables to it and
// closes the body and html.
const char *const pageStart =
    R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN" "http://www.w3.org/TR/html4/loose.dtd">
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
<style type="text/css">
body { background-color: #FFFFFF; font-family: Tahoma, "Times New Roman"; font-size: 11px; color: #666666; }
table { border-collapse: collapse; border-spacing: 0px; border-color: black; }
td { padding: 2px; padding-left: 4px; padding-right: 4px; }
</style>
</head>
<body style="margin: 40px;">
)";

} // namespace

QString Invoice::toHtml() const {
    // A company buyer gets a VKN label and the TEMELFATURA scenario, and everyone else gets TCKN
    // and EARSIVFATURA. A buyer without a number therefore counts as a person.
    const bool taxNumber = buyerIsCompany();
    // Non-breaking spaces keep the name on one line.
    const QString buyer = escaped(customer.name.trimmed()).replace(u' ', QStringLiteral("&nbsp;"));
    const QString numberLabel = taxNumber ? QStringLiteral("VKN: ") : QStringLiteral("TCKN: ");
    const QString scenario =
        taxNumber ? QStringLiteral("TEMELFATURA") : QStringLiteral("EARSIVFATURA");
    // The quantity matches quantityText, but the unit labels Gr and Adet are for display and
    // differ from unitCode.
    const QString unit = line.quantityType != 0 ? QStringLiteral("Gr") : QStringLiteral("Adet");
    const QString quantity = escaped(line.quantityType != 0 ? amountText(line.quantity)
                                                            : QString::number(line.quantity / 100));
    // Escapes the locale-formatted amount and appends the currency, for example 12345 becoming
    // "123.45 TL" in the C locale.
    const auto money = [this](qint64 hundredths) {
        return escaped(amountText(hundredths)) + QStringLiteral(" TL");
    };
    const QString quantityHtml = quantity + QStringLiteral(" <span>%1</span>").arg(unit);
    // The tax rates carry a decimal comma whatever the invoice's locale.
    const QLocale comma(QLocale::Turkish, QLocale::Turkey);

    // Sections are appended in page order: buyer block, items table, totals table.
    QString html = QString::fromUtf8(pageStart);

    // Buyer block and the scenario box.
    html += QStringLiteral("<table border=\"0\" width=\"800\"><tr valign=\"center\">\n"
                           "<td align=\"left\" valign=\"center\">"
                           "<table align=\"left\" border=\"0\">\n");
    html += QStringLiteral("<tr><td align=\"left\"><b>SAYIN</b></td></tr>\n");
    html += QStringLiteral("<tr><td align=\"left\">%1</td></tr>\n").arg(buyer);
    // buyerIdent puts the placeholder in place of a missing identifier.
    html += QStringLiteral("<tr><td align=\"left\">%1%2</td></tr>\n")
                .arg(numberLabel, identText(buyerIdent()));
    html += QStringLiteral("</table></td>\n"
                           "<td width=\"320\" align=\"right\" valign=\"center\">"
                           "<table border=\"1\" width=\"320\">\n");
    // Label and value go in as HTML, so callers escape values themselves; the date is escaped and
    // the other values are fixed texts.
    const auto infoRow = [](const QString &label, const QString &value, const QString &width) {
        const QString widthAttr =
            width.isEmpty() ? QString() : QStringLiteral(" width=\"%1\"").arg(width);
        return QStringLiteral("<tr><td align=\"left\"%1><span style=\"font-weight:bold;\">%2</span>"
                              "</td><td align=\"left\">%3</td></tr>\n")
            .arg(widthAttr, label, value);
    };
    html += infoRow(QStringLiteral("Senaryo:"), scenario, QString());
    // Every preview shows the same invoice type.
    html += infoRow(QStringLiteral("Fatura Tipi:"), QStringLiteral("OZELMATRAH"), QString());
    html += infoRow(QStringLiteral("Fatura Tarihi:"), escaped(shownDate(issueDate)),
                    QStringLiteral("180"));
    html += QStringLiteral("</table></td>\n</tr></table>\n<br>\n");

    // Items.
    html += QStringLiteral("<table border=\"0\" width=\"800\"><tr><td>"
                           "<table border=\"1\" width=\"800\">\n<tr>");
    html += headCell(QStringLiteral("Sıra No"), QStringLiteral("60"));
    html += headCell(QStringLiteral("Mal Hizmet"));
    html += headCell(QStringLiteral("Miktar"), QStringLiteral("90"));
    html += headCell(QStringLiteral("Birim Fiyat"), QStringLiteral("90"));
    html += headCell(QStringLiteral("KDV Oranı"), QStringLiteral("90"));
    html += headCell(QStringLiteral("KDV Tutarı"), QStringLiteral("90"));
    html += headCell(QStringLiteral("Mal Hizmet Tutarı"), QStringLiteral("130"));
    html += QStringLiteral("</tr>\n");
    // The shared quantityHtml appears on both item rows. The name is escaped here, while the rate
    // and tax amount arrive already formatted.
    const auto itemRow = [&](const QString &number, const QString &name, qint64 price,
                             const QString &rate, const QString &taxAmount, qint64 amount) {
        return QStringLiteral("<tr><td>%1</td><td>%2</td>").arg(number, escaped(name)) +
               rightCell(quantityHtml) + rightCell(money(price)) + rightCell(rate) +
               rightCell(taxAmount) + rightCell(money(amount)) + QStringLiteral("</tr>\n");
    };
    // The gold row appears only for a positive gold price and always shows a zero tax rate and
    // zero tax.
    if (line.productPrice > 0)
        html += itemRow(QStringLiteral("1"), carat.productName, line.productRate,
                        QStringLiteral("%0,00"), QStringLiteral("0,00 TL"), line.productPrice);
    // For integers, productPrice < 1 is the negation of the test above, so the labour row is
    // number 2 exactly when a gold row precedes it. The rate uses a decimal comma: a ratio of 1/5
    // gives "%20,00".
    html +=
        itemRow(line.productPrice < 1 ? QStringLiteral("1") : QStringLiteral("2"), carat.laborName,
                line.laborPerUnit, QLatin1Char('%') + comma.toString(taxPercent(), 'f', 2),
                money(line.tax), line.laborFee);
    html += QStringLiteral("</table></td></tr></table>\n<br>\n");

    // Totals.
    html += QStringLiteral("<table border=\"0\" width=\"800\"><tr>"
                           "<td align=\"left\" valign=\"top\"></td>"
                           "<td align=\"right\" valign=\"top\" width=\"320\">"
                           "<table border=\"1\" width=\"320\">\n");
    // Only the first row gets the 180 width and a span around its value.
    const auto totalRow = [](const QString &label, const QString &value, bool first) {
        return QStringLiteral("<tr align=\"right\"><td%1><span style=\"font-weight:bold; \">%2"
                              "</span></td><td align=\"right\">%3</td></tr>\n")
            .arg(first ? QStringLiteral(" width=\"180\"") : QString(), label,
                 first ? QStringLiteral("<span>%1</span>").arg(value) : value);
    };
    html += totalRow(QStringLiteral("Mal Hizmet Toplam Tutarı"), money(line.net), true);
    // The zero-rate tax line belongs to the gold part.
    html += totalRow(QStringLiteral("Hesaplanan KDV(%0)"), QStringLiteral("0,00 TL"), false);
    // arg replaces only the second % with its digit, leaving the first as a literal percent sign.
    // With a 1/8 ratio the label reads "Hesaplanan KDV(%12,5)".
    html +=
        totalRow(QStringLiteral("Hesaplanan KDV(%%1)").arg(comma.toString(taxPercent(), 'g', 15)),
                 money(line.tax), false);
    // The total including taxes and the amount payable both show line.paid.
    html += totalRow(QStringLiteral("Vergiler Dahil Toplam Tutar"), money(line.paid), false);
    html += totalRow(QStringLiteral("Ödenecek Tutar"), money(line.paid), false);
    html += QStringLiteral("</table></td></tr></table>\n</body>\n</html>\n");
    return html;
}
