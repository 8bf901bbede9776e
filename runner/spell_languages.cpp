#include "spell_languages.h"

#include <QByteArray>
#include <QList>
#include <QLocale>

// Xlib last: its macros (Status, Bool) clash with Qt's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace talemo::runner {
namespace {

// A tag with its region: "de" -> "de-DE" (the locale's usual region), "pt_BR" -> "pt-BR".
QString withRegion(const QString& tag) {
    const QLocale locale(tag);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return {};
    return locale.name().replace(u'_', u'-');
}

}  // namespace

QString languageOfLayout(const QString& layout) {
    // XKB names a layout by a country code, mostly, and its variant in parentheses.
    const QString name = layout.section(u'(', 0, 0).trimmed().toLower();
    static const std::pair<const char*, const char*> kLayouts[] = {
        {"us", "en-US"},    {"gb", "en-GB"}, {"au", "en-AU"}, {"ca", "fr-CA"}, {"ie", "en-IE"},
        {"ru", "ru-RU"},    {"ua", "uk-UA"}, {"by", "be-BY"}, {"bg", "bg-BG"}, {"mk", "mk-MK"},
        {"kz", "kk-KZ"},    {"kg", "ky-KG"}, {"tj", "tg-TJ"}, {"rs", "sr-RS"}, {"de", "de-DE"},
        {"at", "de-AT"},    {"ch", "de-CH"}, {"fr", "fr-FR"}, {"be", "fr-BE"}, {"es", "es-ES"},
        {"latam", "es-MX"}, {"it", "it-IT"}, {"pt", "pt-PT"}, {"br", "pt-BR"}, {"nl", "nl-NL"},
        {"pl", "pl-PL"},    {"cz", "cs-CZ"}, {"sk", "sk-SK"}, {"si", "sl-SI"}, {"hr", "hr-HR"},
        {"hu", "hu-HU"},    {"ro", "ro-RO"}, {"se", "sv-SE"}, {"no", "nb-NO"}, {"dk", "da-DK"},
        {"fi", "fi-FI"},    {"ee", "et-EE"}, {"lv", "lv-LV"}, {"lt", "lt-LT"}, {"tr", "tr-TR"},
        {"gr", "el-GR"},    {"il", "he-IL"}, {"am", "hy-AM"}, {"ge", "ka-GE"}, {"az", "az-AZ"},
        {"uz", "uz-UZ"},    {"is", "is-IS"}, {"al", "sq-AL"},
    };
    for (const auto& [xkb, tag] : kLayouts) {
        if (name == QLatin1String(xkb)) return QString::fromLatin1(tag);
    }
    return {};
}

QStringList spellCheckLanguages(const QStringList& keyboardLayouts, const QStringList& interfaceLanguages) {
    QStringList out;
    const auto take = [&out](const QString& tag) {
        if (!tag.isEmpty() && !out.contains(tag)) out << tag;
    };
    for (const QString& layout : keyboardLayouts) take(languageOfLayout(layout));
    for (const QString& language : interfaceLanguages) take(withRegion(language));
    take(QStringLiteral("ru-RU"));
    take(QStringLiteral("en-US"));
    return out;
}

QStringList keyboardLayouts() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    QStringList layouts;
    // The server's XKB rule names: rules, model, layouts ("us,ru"), variants, options, each ended by a NUL.
    const Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (names != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 1024, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 8) {
        const QList<QByteArray> parts =
            QByteArray(reinterpret_cast<const char*>(data), int(count)).split('\0');
        if (parts.size() > 2) {
            for (const QByteArray& layout : parts[2].split(',')) {
                if (!layout.trimmed().isEmpty()) layouts << QString::fromLatin1(layout.trimmed());
            }
        }
    }
    if (data) XFree(data);
    XCloseDisplay(display);
    return layouts;
}

QStringList interfaceLanguages() {
    return QLocale::system().uiLanguages();
}

}  // namespace talemo::runner
