#include "core/theme/color_schemes.h"

#include <array>
#include <nlohmann/json.hpp>

#include "core/json/hashing.h"

namespace talemo::theme {

namespace {

SchemeSpec preset(const char16_t* id, const char16_t* nameRu, const char16_t* nameEn, QRgb bg, QRgb accent,
                  QRgb text, QRgb danger, QRgb afk, QRgb voice, bool light) {
    return {QString::fromUtf16(id),
            QString::fromUtf16(nameRu),
            QString::fromUtf16(nameEn),
            bg,
            accent,
            text,
            danger,
            afk,
            voice,
            light};
}

const std::array<SchemeSpec, 16>& presets() {
    static const std::array<SchemeSpec, 16> table = {
        preset(u"graphite", u"Графит", u"Graphite", 0xFF17181B, 0xFFD7DBE2, 0xFFF2F3F5, 0xFFE5837B,
               0xFFEFC97E, 0xFF23A55A, false),
        preset(u"dill", u"Укроп", u"Dill", 0xFF221B20, 0xFF5CB87A, 0xFFEFEAE3, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"tarragon", u"Тархун", u"Tarragon", 0xFF171D22, 0xFF55BFC2, 0xFFECEFF1, 0xFFE5837B,
               0xFFEFC97E, 0xFF23A55A, false),
        preset(u"beet", u"Свёкла", u"Beet", 0xFF251420, 0xFFDB6FA0, 0xFFF0EAE4, 0xFFE88A5F, 0xFFEFD08A,
               0xFF23A55A, false),
        preset(u"night", u"Ночь", u"Night", 0xFF1A1B2B, 0xFF9D8FE4, 0xFFECECF1, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"steel", u"Сталь", u"Steel", 0xFF1B2027, 0xFF7FB2C9, 0xFFECF0F3, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"soot", u"Сажа", u"Soot", 0xFF0E0F14, 0xFFAB9BF2, 0xFFF0F0F4, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"fog", u"Туман", u"Fog", 0xFFF0F1F5, 0xFF6B5FCC, 0xFF33363E, 0xFFC24A3F, 0xFFB08430,
               0xFF23A55A, true),
        preset(u"pine", u"Хвоя", u"Pine", 0xFF12211B, 0xFF7FD6B2, 0xFFECEFE9, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"ember", u"Уголь", u"Ember", 0xFF121012, 0xFFE0433C, 0xFFF3ECEC, 0xFFF08A5A, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"quorvel", u"Кворвель", u"Quorvel", 0xFF3A1019, 0xFFF0C987, 0xFFF6EDE9, 0xFFFF8A80,
               0xFFF2D98D, 0xFF23A55A, false),
        preset(u"neon", u"Неон", u"Neon", 0xFF0A0A0F, 0xFFFF3FA8, 0xFFF6F0F8, 0xFFFF6B6B, 0xFFFFD166,
               0xFF23A55A, false),
        preset(u"ocean", u"Океан", u"Ocean", 0xFF0D1B2A, 0xFF3EB6E8, 0xFFEAF2F8, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"amber", u"Янтарь", u"Amber", 0xFF1C1710, 0xFFF2A93B, 0xFFF5EFE6, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"sunset", u"Закат", u"Sunset", 0xFF221420, 0xFFFF7E5F, 0xFFF6EDEA, 0xFFE5837B, 0xFFEFC97E,
               0xFF23A55A, false),
        preset(u"paper", u"Бумага", u"Paper", 0xFFF4EFE6, 0xFF9C5B2E, 0xFF302A24, 0xFFC24A3F, 0xFFB08430,
               0xFF23A55A, true),
    };
    return table;
}

QRgb colourMember(const Json& json, const char* key, QRgb fallback) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer()) return fallback;
    // Stored colours are 32-bit; a larger integer keeps its low 32 bits, as an ARGB value would.
    return it->is_number_unsigned() ? static_cast<QRgb>(it->get<std::uint64_t>())
                                    : static_cast<QRgb>(it->get<std::int64_t>());
}

}  // namespace

QString SchemeSpec::name(QStringView languageCode) const {
    return languageCode.startsWith(u"en") ? nameEn : nameRu;
}

CustomSchemeSpec CustomSchemeSpec::fromPreset(const SchemeSpec& scheme) {
    return {scheme.id,     scheme.bg,  scheme.accent, scheme.text,
            scheme.danger, scheme.afk, scheme.voice,  scheme.light};
}

CustomSchemeSpec CustomSchemeSpec::fromJson(const Json& json) {
    CustomSchemeSpec scheme;
    if (!json.is_object()) return scheme;
    if (const auto it = json.find("baseId"); it != json.end() && it->is_string()) {
        const QString baseId = QString::fromStdString(it->get_ref<const std::string&>());
        if (!baseId.isEmpty()) scheme.baseId = baseId;
    }
    scheme.bgArgb = colourMember(json, "bg", scheme.bgArgb);
    scheme.accentArgb = colourMember(json, "accent", scheme.accentArgb);
    scheme.textArgb = colourMember(json, "text", scheme.textArgb);
    scheme.dangerArgb = colourMember(json, "danger", scheme.dangerArgb);
    scheme.afkArgb = colourMember(json, "afk", scheme.afkArgb);
    scheme.voiceArgb = colourMember(json, "voice", scheme.voiceArgb);
    const auto light = json.find("light");
    scheme.light = light != json.end() && light->is_boolean() && light->get<bool>();
    return scheme;
}

Json CustomSchemeSpec::toJson() const {
    Json json = Json::object();
    json["baseId"] = baseId.toStdString();
    json["bg"] = std::uint64_t{bgArgb};
    json["accent"] = std::uint64_t{accentArgb};
    json["text"] = std::uint64_t{textArgb};
    json["danger"] = std::uint64_t{dangerArgb};
    json["afk"] = std::uint64_t{afkArgb};
    json["voice"] = std::uint64_t{voiceArgb};
    json["light"] = light;
    return json;
}

CustomSchemeSpec CustomSchemeSpec::copyWith(const Changes& changes) const {
    CustomSchemeSpec copy = *this;
    if (changes.bgArgb) copy.bgArgb = *changes.bgArgb;
    if (changes.accentArgb) copy.accentArgb = *changes.accentArgb;
    if (changes.textArgb) copy.textArgb = *changes.textArgb;
    if (changes.dangerArgb) copy.dangerArgb = *changes.dangerArgb;
    if (changes.afkArgb) copy.afkArgb = *changes.afkArgb;
    if (changes.voiceArgb) copy.voiceArgb = *changes.voiceArgb;
    if (changes.light) copy.light = *changes.light;
    return copy;
}

QRgb CustomSchemeSpec::colorOf(CustomSchemeColor which) const {
    switch (which) {
        case CustomSchemeColor::bg:
            return bgArgb;
        case CustomSchemeColor::accent:
            return accentArgb;
        case CustomSchemeColor::text:
            return textArgb;
        case CustomSchemeColor::danger:
            return dangerArgb;
        case CustomSchemeColor::afk:
            return afkArgb;
        case CustomSchemeColor::voice:
            return voiceArgb;
    }
    return bgArgb;
}

CustomSchemeSpec CustomSchemeSpec::withColor(CustomSchemeColor which, QRgb argb) const {
    CustomSchemeSpec copy = *this;
    switch (which) {
        case CustomSchemeColor::bg:
            copy.bgArgb = argb;
            break;
        case CustomSchemeColor::accent:
            copy.accentArgb = argb;
            break;
        case CustomSchemeColor::text:
            copy.textArgb = argb;
            break;
        case CustomSchemeColor::danger:
            copy.dangerArgb = argb;
            break;
        case CustomSchemeColor::afk:
            copy.afkArgb = argb;
            break;
        case CustomSchemeColor::voice:
            copy.voiceArgb = argb;
            break;
    }
    return copy;
}

SchemeSpec CustomSchemeSpec::toSpec() const {
    return {QStringLiteral("custom"),
            QString::fromUtf16(u"Своя"),
            QStringLiteral("Custom"),
            bgArgb,
            accentArgb,
            textArgb,
            dangerArgb,
            afkArgb,
            voiceArgb,
            light};
}

std::size_t CustomSchemeSpec::hash() const {
    return json::Hasher(json::typeSeed("CustomSchemeSpec"))
        .add(baseId)
        .add(std::int64_t{bgArgb})
        .add(std::int64_t{accentArgb})
        .add(std::int64_t{textArgb})
        .add(std::int64_t{dangerArgb})
        .add(std::int64_t{afkArgb})
        .add(std::int64_t{voiceArgb})
        .add(light)
        .value();
}

std::span<const SchemeSpec> schemePresets() {
    return presets();
}

const SchemeSpec* presetById(QStringView id) {
    for (const SchemeSpec& scheme : presets()) {
        if (scheme.id == id) return &scheme;
    }
    return nullptr;
}

SchemeSpec schemeById(QStringView id, const CustomSchemeSpec& custom) {
    if (const SchemeSpec* scheme = presetById(id)) return *scheme;
    return custom.toSpec();
}

SchemeSpec systemSchemeSpec() {
    SchemeSpec scheme = *presetById(u"steel");
    scheme.id = QStringLiteral("system");
    scheme.nameRu = QString::fromUtf16(u"Системная");
    scheme.nameEn = QStringLiteral("System");
    scheme.voice = 0xFF23A55A;
    scheme.light = false;
    return scheme;
}

SchemeSpec effectiveScheme(QStringView schemeId, const CustomSchemeSpec& custom) {
    if (schemeId == u"system") return systemSchemeSpec();
    return schemeById(schemeId, custom);
}

QString registryHex(QRgb argb) {
    return QStringLiteral("#%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

QRgb opaque(const Color& colour) {
    return colour.withAlpha(1.0).argb();
}

}  // namespace talemo::theme
