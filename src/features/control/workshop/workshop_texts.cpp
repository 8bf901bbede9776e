#include "features/control/workshop/workshop_texts.h"

#include <QDateTime>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <cmath>

#include "core/i18n/number_text.h"

namespace talemo::control {

QString workshopRating(const i18n::Translator& tr, std::optional<double> rating) {
    if (!rating || !std::isfinite(*rating)) return QStringLiteral("—");
    const double rounded = std::round(*rating * 10.0) / 10.0;
    return i18n::decimalText(QString::number(rounded, 'f', 1), tr.language());
}

QString workshopDay(const QString& iso) {
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(iso, Qt::ISODate);
    if (!t.isValid()) return {};
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
}

QString workshopPlain(const QString& text, bool lines) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' && lines) {
            out += c;
        } else if (u < 0x20) {
            out += QChar(char16_t(0x2400 + u));
        } else if (u == 0x7f) {
            out += QChar(char16_t(0x2421));
        } else if ((u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e ||
                   u == 0x200f || u == 0x061c) {
            // Direction marks and overrides would turn the text around it: shown as a replacement mark.
            out += QChar(char16_t(0xfffd));
        } else {
            out += c;
        }
    }
    return out;
}

QString workshopIsolated(const QString& name) {
    return QStringLiteral("\u2068") + workshopPlain(name) + QStringLiteral("\u2069");
}

QString workshopCut(const QString& text, int max) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype at = 0;
    while (count < max) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return text;
        at = next;
        ++count;
    }
    return at >= text.size() ? text : text.left(at);
}

}  // namespace talemo::control
