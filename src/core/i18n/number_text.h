#pragma once

// Numbers in the interface language's own form: the screens write them with these, so that the English
// interface shows "0.76" and "1,962" where the Russian one shows "0,76" and "1 962".

#include <QString>
#include <QStringView>
#include <cstdint>

namespace talemo::i18n {

// A number written with a decimal point ("0.76"): Russian writes a decimal comma, English keeps the point.
QString decimalText(QString plain, QStringView language);
// A whole number with its thousands grouped: with a space in Russian ("1 962"), a comma in English ("1,962").
QString groupedText(std::int64_t n, QStringView language);

}  // namespace talemo::i18n
