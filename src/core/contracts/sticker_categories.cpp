#include "core/contracts/sticker_categories.h"

namespace talemo::contracts {
namespace {

// One code point of `text` at `i`: its value and its length in UTF-16 units (an unpaired surrogate is one).
std::pair<char32_t, qsizetype> codePointAt(const QString& text, qsizetype i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    }
    return {c.unicode(), 1};
}

bool isToneModifier(char32_t cp) {
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

QString without(const QString& text, bool (*drop)(char32_t)) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto [cp, length] = codePointAt(text, i);
        if (!drop(cp)) out.append(text.mid(i, length));
        i += length;
    }
    return out;
}

qsizetype codePointCount(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++n) i += codePointAt(text, i).second;
    return n;
}

QString cps(std::initializer_list<char32_t> points) {
    QString out;
    for (char32_t cp : points) out.append(QString::fromUcs4(&cp, 1));
    return out;
}

}  // namespace

QString bareEmoji(const QString& text) {
    return without(text, [](char32_t cp) { return isToneModifier(cp) || cp == 0xFE0F; });
}

QStringList stickerSearchForms(const QStringList& emojis,
                               const std::function<std::optional<QString>(const QString&)>& catalogForm) {
    QStringList forms;
    auto add = [&forms](const QString& form) {
        if (!forms.contains(form)) forms.push_back(form);
    };
    for (const QString& emoji : emojis) {
        const QString bare = bareEmoji(emoji);
        if (bare.isEmpty()) continue;
        add(bare);
        const std::optional<QString> catalog = catalogForm ? catalogForm(bare) : std::nullopt;
        if (!catalog || *catalog == bare) {
            if (codePointCount(bare) == 1) add(bare + QChar(0xFE0F));
            continue;
        }
        add(without(*catalog, isToneModifier));
    }
    return forms;
}

const std::vector<StickerCategory>& stickerCategories() {
    static const std::vector<StickerCategory> categories = {
        {cps({0x1F525}),
         {cps({0x1F525}), cps({0x1F4AF}), cps({0x26A1}), cps({0x1F929}), cps({0x1F60E})},
         {QStringLiteral(u"огонь"), QStringLiteral(u"круто")}},
        {cps({0x1F602}),
         {cps({0x1F602}), cps({0x1F923}), cps({0x1F639}), cps({0x1F606}), cps({0x1F605}), cps({0x1F604}),
          cps({0x1F601})},
         {QStringLiteral(u"смех"), QStringLiteral(u"ржу")}},
        {cps({0x2764, 0xFE0F}),
         {cps({0x2764, 0xFE0F}), cps({0x1F970}), cps({0x1F60D}), cps({0x1F618}), cps({0x1F495}),
          cps({0x1F496}), cps({0x1F63B})},
         {QStringLiteral(u"любовь"), QStringLiteral(u"сердце")}},
        {cps({0x1F44D}),
         {cps({0x1F44D}), cps({0x1F44C}), cps({0x2705}), cps({0x1F197}), cps({0x1F91D}), cps({0x1F646})},
         {QStringLiteral(u"да"), QStringLiteral(u"ок"), QStringLiteral(u"класс")}},
        {cps({0x1F622}),
         {cps({0x1F622}), cps({0x1F62D}), cps({0x1F972}), cps({0x1F61E}), cps({0x1F614}), cps({0x1F63F})},
         {QStringLiteral(u"грусть"), QStringLiteral(u"плачу")}},
        {cps({0x1F621}),
         {cps({0x1F621}), cps({0x1F620}), cps({0x1F92C}), cps({0x1F47F}), cps({0x1F624})},
         {QStringLiteral(u"злость"), QStringLiteral(u"бесит")}},
        {cps({0x1F389}),
         {cps({0x1F389}), cps({0x1F973}), cps({0x1F38A}), cps({0x1F382}), cps({0x1F37E})},
         {QStringLiteral(u"праздник"), QStringLiteral(u"ура")}},
        {cps({0x1F634}),
         {cps({0x1F634}), cps({0x1F4A4}), cps({0x1F971}), cps({0x1F62A})},
         {QStringLiteral(u"сон"), QStringLiteral(u"устал")}},
        {cps({0x1F914}),
         {cps({0x1F914}), cps({0x1F9D0}), cps({0x1F928}), cps({0x1F610})},
         {QStringLiteral(u"думаю"), QStringLiteral(u"хм")}},
        {cps({0x1F44B}),
         {cps({0x1F44B}), cps({0x1F64B}), cps({0x1F917}), cps({0x1FAE1})},
         {QStringLiteral(u"привет"), QStringLiteral(u"пока")}},
        {cps({0x1F372}),
         {cps({0x1F372}), cps({0x1F355}), cps({0x1F354}), cps({0x1F35C}), cps({0x1F37A}), cps({0x2615})},
         {QStringLiteral(u"еда"), QStringLiteral(u"quorva")}},
    };
    return categories;
}

}  // namespace talemo::contracts
