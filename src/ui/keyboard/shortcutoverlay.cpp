/*
 * Builds the shortcut page as HTML from a fixed list of lines and shows it on a translucent child
 * widget that covers its parent window. shortcutOverlayPage translates each line, fills in the
 * modifier word and splits the rows into two columns coloured from a palette. The constructor
 * builds a centred panel around that page and then hides the widget. showOver places and raises it
 * only when hidden, and followWindow has to be called again after the parent resizes.
 */
#include "keyboard/shortcutoverlay.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// keys holds a "%1" placeholder for the modifier word. description is the untranslated source
// text, marked with QT_TRANSLATE_NOOP and translated when the page is built.
struct OverlayLine {
    const char *keys;
    const char *description;
};

// "%1" is the modifier word: "Ctrl", or "Alt" for the last line.
constexpr OverlayLine overlayLines[] = {
    {"F2 | %1 + E", QT_TRANSLATE_NOOP("MainWindow", "Hücreyi düzenle")},
    {"F3 | %1 + N", QT_TRANSLATE_NOOP("MainWindow", "Yeni satır ekle")},
    {"F4 | %1 + O", QT_TRANSLATE_NOOP("MainWindow", "Dosya ekle")},
    {"F5 | %1 + R", QT_TRANSLATE_NOOP("MainWindow", "Yenile")},
    {"F6 | %1 + J", QT_TRANSLATE_NOOP("MainWindow", "Filtreleri kaldır")},
    {"F7 | %1 + K", QT_TRANSLATE_NOOP("MainWindow", "Kaynağı göster")},
    {"F8 | %1 + P", QT_TRANSLATE_NOOP("MainWindow", "Önizleme")},
    {"F9 | %1 + S", QT_TRANSLATE_NOOP("MainWindow", "Tümünü kaydet")},
    {"%1 + Enter", QT_TRANSLATE_NOOP("MainWindow", "Gönder")},
    {"%1 + Delete", QT_TRANSLATE_NOOP("MainWindow", "Tümünü sil")},
    {"%1 + F10", QT_TRANSLATE_NOOP("MainWindow", "Tümünü gönder")},
    {"%1 + F11", QT_TRANSLATE_NOOP("MainWindow", "Faturaları kes")},
    {"%1 + F12", QT_TRANSLATE_NOOP("MainWindow", "Ayarlar")},
    {"%1 + C", QT_TRANSLATE_NOOP("MainWindow", "Kopyala")},
    {"%1 + A", QT_TRANSLATE_NOOP("MainWindow", "Tümünü seç")},
    {"%1 + Bspace", QT_TRANSLATE_NOOP("MainWindow", "Taslağı sil")},
};

// The "MainWindow" context matches the QT_TRANSLATE_NOOP marks, so those entries are found in the
// translation.
QString translated(const char *text) {
    return QCoreApplication::translate("MainWindow", text);
}

// HexRgb drops alpha and gives the "#rrggbb" form that the page's CSS uses.
QString colorName(const QPalette &palette, QPalette::ColorRole role) {
    return palette.color(role).name(QColor::HexRgb);
}

} // namespace

// Qt 6.4 has no accent role; the highlight colour is the palette's accent.
QString shortcutOverlayPage(const QPalette &palette) {
    const QString ctrl = translated("Ctrl");
    const QString alt = translated("Alt");
    const qsizetype count = std::size(overlayLines);
    QStringList lines;
    // The inner arg puts the modifier word into the keys. The outer two-argument arg fills %1 and
    // %2 of the row in one pass, so text that contains "%2" is not substituted again.
    for (qsizetype i = 0; i < count; ++i) {
        const OverlayLine &line = overlayLines[i];
        lines.append(QStringLiteral("<tr><td class='key' width=120>%1</td><td class='desc' "
                                    "width=120>%2</td></tr>")
                         .arg(QString::fromUtf8(line.keys).arg(i == count - 1 ? alt : ctrl),
                              translated(line.description)));
    }
    // The left column takes the larger half.
    const qsizetype left = (count + 1) / 2;
    // With the 16 lines, left is (16+1)/2 = 8, so each column gets 8. With 15 lines the left
    // column would take 8 and the right 7.
    const QString leftLines = lines.mid(0, left).join(QString());
    const QString rightLines = lines.mid(left).join(QString());
    // The multi-argument arg replaces %1 to %5 in one pass: key colour, description colour, left
    // rows, right rows and the divider colour. Because of that, HTML inside the rows is never read
    // as placeholders.
    return QStringLiteral(
               "<style>table.outer { border-collapse: collapse; }table.inner { border-collapse: "
               "collapse; }td { padding: 6px 4px; font-size: 15px; }td.key { font-weight: 600; "
               "color: %1; white-space: nowrap; }td.desc { color: %2; white-space: nowrap; "
               "}</style>"
               "<table class='outer' width=500><tr>"
               "<td style='vertical-align: top; padding-right: 30px; border-right: 2px solid %5;'>"
               "<table class='inner' width=250>%3</table></td>"
               "<td style='vertical-align: top; padding-left: 30px;'>"
               "<table class='inner' width=250>%4</table></td></tr></table>")
        .arg(colorName(palette, QPalette::Highlight), colorName(palette, QPalette::Text), leftLines,
             rightLines, colorName(palette, QPalette::Mid));
}

// WA_ShowWithoutActivating and NoFocus let the layer appear without taking keyboard focus from the
// widget that had it.
ShortcutOverlay::ShortcutOverlay(QWidget *window)
    : QWidget(window) {
    setObjectName(QStringLiteral("shortcutOverlay"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_StyledBackground);
    setFocusPolicy(Qt::NoFocus);

    // The 40-pixel margins keep a band of the dark layer visible. The stretches above and below,
    // together with AlignCenter, keep the panel in the middle.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(0);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("shortcutOverlayPanel"));
    layout->addStretch();
    layout->addWidget(panel, 0, Qt::AlignCenter);
    layout->addStretch();

    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(28, 28, 28, 28);
    panelLayout->setSpacing(16);
    auto *title = new QLabel(translated("Klavye Kısayolları"), panel);
    title->setObjectName(QStringLiteral("shortcutOverlayTitle"));
    title->setAlignment(Qt::AlignCenter);
    // Focus is refused and both scroll bars are off, so the whole page has to fit. The minimum
    // size below guarantees that.
    auto *text = new QTextBrowser(panel);
    text->setObjectName(QStringLiteral("shortcutOverlayText"));
    text->setReadOnly(true);
    text->setFocusPolicy(Qt::NoFocus);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The colours are taken once; a later theme change keeps them.
    text->setHtml(shortcutOverlayPage(QApplication::palette()));
    // A description stays on one line, however wide its words are drawn: the
    // page's own size, not the panel's minimum, decides the text's, so no
    // line is cut.
    QTextDocument *page = text->document();
    // idealWidth is the width of the widest line. Setting the text width to it prevents wrapping,
    // and size() then gives the full height. The frame is counted on both sides.
    page->setTextWidth(page->idealWidth());
    const int frame = 2 * text->frameWidth();
    text->setMinimumSize(page->size().toSize() + QSize(frame, frame));
    panelLayout->addWidget(title);
    panelLayout->addWidget(text);

    // The selectors use the object names set above. An alpha of 140 out of 255 darkens the window
    // without hiding it.
    setStyleSheet(QStringLiteral(
        "#shortcutOverlay { background-color: rgba(0, 0, 0, 140); }"
        "#shortcutOverlayPanel { background: palette(base); border-radius: 14px; min-width: 620; "
        "min-height: 380; }"
        "#shortcutOverlayTitle { font-size: 22px; font-weight: 600; color: palette(text); }"
        "#shortcutOverlayText { background: transparent; border: none; font-size: 15px; color: "
        "palette(text); }"));
    hide();
}

// Returning early when the overlay is visible avoids moving and raising it again. Geometry is set
// before show, so the first paint is at full size.
void ShortcutOverlay::showOver() {
    if (isVisible())
        return;
    followWindow();
    raise();
    show();
}

// Geometry is in parent coordinates, so (0, 0) at the parent's size covers it exactly. Without a
// parent nothing changes.
void ShortcutOverlay::followWindow() {
    if (QWidget *window = parentWidget())
        setGeometry(0, 0, window->width(), window->height());
}
