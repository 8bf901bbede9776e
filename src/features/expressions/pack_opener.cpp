#include "features/expressions/pack_opener.h"

#include "features/expressions/stickers/sticker_links.h"

namespace talemo::expressions {

namespace {
PackWindowOpener& packWindowOpener() {
    static PackWindowOpener opener;
    return opener;
}
CustomEmojiCardOpener& customEmojiCardOpener() {
    static CustomEmojiCardOpener opener;
    return opener;
}
}  // namespace

void setPackWindowOpener(PackWindowOpener opener) {
    packWindowOpener() = std::move(opener);
}

bool openPackWindow(QWidget* from, const PackOpenRequest& request) {
    const PackWindowOpener& open = packWindowOpener();
    if (!open || (!request.packId && !request.shortName)) return false;
    open(from, request);
    return true;
}

void setCustomEmojiCardOpener(CustomEmojiCardOpener opener) {
    customEmojiCardOpener() = std::move(opener);
}

bool openCustomEmojiCard(QWidget* from, const CustomEmojiTap& tap) {
    const CustomEmojiCardOpener& open = customEmojiCardOpener();
    if (!open || tap.mediaId.isEmpty()) return false;
    open(from, tap);
    return true;
}

bool openPackWindowForLink(QWidget* from, const QString& url) {
    const auto ref = stickers::stickerPackLinkFrom(url);
    if (!ref) return false;
    return openPackWindow(from, {.packId = ref->packId, .shortName = ref->shortName});
}

}  // namespace talemo::expressions
