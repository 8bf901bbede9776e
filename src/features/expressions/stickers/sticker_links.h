#pragma once

// Share links of sticker and emoji packs on the REST endpoint's own address, short names, and the texts of
// the refusal codes of sticker operations.

#include <QString>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::expressions {

// A pack named by its id or by its (normalised, lower-case) short name.
struct StickerPackRef {
    std::optional<QString> packId;
    std::optional<QString> shortName;
    bool operator==(const StickerPackRef&) const = default;
};

// The text trimmed and lower-cased when it then is a short name (5 to 32 of a-z, 0-9 and "_", starting
// with a letter), else none.
std::optional<QString> normalizeStickerShortName(const QString& text);

// The base address of the REST endpoint without a trailing "/" (the configured one when `base` is empty).
QString stickerApiBase(const QString& base = {});

// "<base>/addstickers/<name>", "<base>/addemoji/<name>" for an emoji pack, or "<base>/stickers/<id>" for a
// pack without a short name.
QString stickerPackShareLink(const contracts::StickerPackPayload& pack, const QString& base = {});
// What the editor shows before its link field: host[:port]/addstickers/ (or addemoji/), no scheme.
QString stickerLinkPrefix(bool emoji, const QString& base = {});
// A reference when the text is a pack link on this service's host, else none.
std::optional<StickerPackRef> stickerPackLinkFrom(const QString& text, const QString& base = {});
// The first pack the reference names: by `loadedId` when given, else by the reference's id, else by its
// short name.
std::optional<contracts::StickerPackPayload> packOfLink(
    const std::vector<contracts::StickerPackPayload>& packs, const StickerPackRef& ref,
    const std::optional<QString>& loadedId = std::nullopt);

// The refusal code of the failure being handled: a gateway refusal's text, else the failure's text.
QString stickerRefusalCode(std::exception_ptr failure);
// The text of a refusal code; codes are compared exactly, any other gives `fallbackKey` (none:
// "stickers.error.failed").
QString stickerRefusalText(const i18n::Translator& tr, const QString& code,
                           const char* fallbackKey = nullptr);

}  // namespace talemo::expressions
