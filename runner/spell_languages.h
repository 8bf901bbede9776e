#pragma once

#include <QString>
#include <QStringList>

namespace talemo::runner {

// The languages the spell checker tries, in the order it tries them, each once: the languages of the
// keyboard layouts, then the interface languages, then "ru-RU" and "en-US". Tags name a region ("de-DE"),
// as the Hunspell dictionaries are named.
QStringList spellCheckLanguages(const QStringList& keyboardLayouts, const QStringList& interfaceLanguages);

// The language tag of an XKB layout name ("us" -> "en-US", "ua" -> "uk-UA", "de(nodeadkeys)" -> "de-DE");
// empty for a layout this table does not know.
QString languageOfLayout(const QString& layout);

// The XKB layouts of the X display's keyboard ("us", "ru"), in their order; empty without an X display. Asks
// the X server: call it off the UI thread.
QStringList keyboardLayouts();

// The system's interface languages (QLocale::system().uiLanguages()).
QStringList interfaceLanguages();

}  // namespace talemo::runner
