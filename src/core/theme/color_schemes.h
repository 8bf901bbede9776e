#pragma once

// Colour schemes: the sixteen built-in schemes, the user's custom scheme with its stored form, and the
// lookup that picks the scheme in effect.

#include <QRgb>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <optional>
#include <span>

#include "core/json/json_fwd.h"
#include "core/theme/color.h"

namespace talemo::theme {

// One colour scheme: a background, an accent, a text colour, three signal colours and whether the
// background is light. Colours are opaque 32-bit ARGB values for the built-in schemes; a custom scheme
// may carry any alpha.
struct SchemeSpec {
    QString id;
    QString nameRu;
    QString nameEn;
    QRgb bg = 0;
    QRgb accent = 0;
    QRgb text = 0;
    QRgb danger = 0;
    QRgb afk = 0;
    QRgb voice = 0;
    bool light = false;

    // The English name for a language code starting with "en", otherwise the Russian one.
    QString name(QStringView languageCode) const;

    bool operator==(const SchemeSpec&) const = default;
};

// The six editable colours of a custom scheme, in the editor's order.
enum class CustomSchemeColor { bg, accent, text, danger, afk, voice };

// The user's own scheme, stored inside the settings record.
struct CustomSchemeSpec {
    QString baseId = QStringLiteral("graphite");
    QRgb bgArgb = 0xFF17181B;
    QRgb accentArgb = 0xFFD7DBE2;
    QRgb textArgb = 0xFFF2F3F5;
    QRgb dangerArgb = 0xFFE5837B;
    QRgb afkArgb = 0xFFEFC97E;
    QRgb voiceArgb = 0xFF23A55A;
    bool light = false;

    struct Changes {
        std::optional<QRgb> bgArgb{};
        std::optional<QRgb> accentArgb{};
        std::optional<QRgb> textArgb{};
        std::optional<QRgb> dangerArgb{};
        std::optional<QRgb> afkArgb{};
        std::optional<QRgb> voiceArgb{};
        std::optional<bool> light{};
    };

    // The id of `scheme` as base, its six colours and its light flag.
    static CustomSchemeSpec fromPreset(const SchemeSpec& scheme);
    // "baseId" when a non-empty text, else "graphite"; each colour when a JSON integer, else its default (no
    // range check); "light" only when JSON true. Anything but an object gives the default scheme.
    static CustomSchemeSpec fromJson(const Json& json);
    // Every member, in the order baseId, bg, accent, text, danger, afk, voice, light.
    Json toJson() const;

    CustomSchemeSpec copyWith(const Changes& changes) const;
    QRgb colorOf(CustomSchemeColor which) const;
    CustomSchemeSpec withColor(CustomSchemeColor which, QRgb argb) const;
    // The custom SchemeSpec: id "custom", names "Своя" and "Custom".
    SchemeSpec toSpec() const;

    bool operator==(const CustomSchemeSpec&) const = default;
    std::size_t hash() const;
};

// The built-in schemes in their fixed order.
std::span<const SchemeSpec> schemePresets();
const SchemeSpec* presetById(QStringView id);
// The built-in scheme with that id; "custom", and any id no built-in scheme has (the empty id too), give
// the custom scheme made from `custom`.
SchemeSpec schemeById(QStringView id, const CustomSchemeSpec& custom = {});
// The scheme that stands for the system's colours: the colours of "steel" under the id "system".
SchemeSpec systemSchemeSpec();
// The scheme in effect for a settings' scheme id and custom scheme. On this platform the system colours
// are never available, so the system scheme does not depend on them.
SchemeSpec effectiveScheme(QStringView schemeId, const CustomSchemeSpec& custom);

// "#" and the red, green and blue bytes as upper-case hex, alpha dropped ("#17181B").
QString registryHex(QRgb argb);
// The colour with its components rounded to 8 bits and alpha 255.
QRgb opaque(const Color& colour);

}  // namespace talemo::theme
