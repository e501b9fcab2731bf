#include "common/monospacefont.h"

QStringList monospaceFamilies() {
    // Consolas on the shops' Windows machines, else DejaVu Sans Mono, which
    // scripts/setup installs. The system's monospace alias is not asked: it
    // may name a font that Qt does not see as fixed-pitch.
    return {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")};
}

const QFont &monospaceFont() {
    static const QFont font = [] {
        QFont f;
        f.setFamilies(monospaceFamilies());
        f.setStyleHint(QFont::Monospace);
        return f;
    }();
    return font;
}
