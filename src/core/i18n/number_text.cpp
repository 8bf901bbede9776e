#include "core/i18n/number_text.h"

namespace talemo::i18n {

QString decimalText(QString plain, QStringView language) {
    if (language == u"ru") plain.replace(QLatin1Char('.'), QLatin1Char(','));
    return plain;
}

QString groupedText(std::int64_t n, QStringView language) {
    const QString digits = QString::number(n).remove(QLatin1Char('-'));
    const QChar between = language == u"ru" ? QLatin1Char(' ') : QLatin1Char(',');
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += between;
        out += digits.at(i);
    }
    return n < 0 ? QStringLiteral("-") + out : out;
}

}  // namespace talemo::i18n
