#include "features/expressions/pack_opener.h"

#include "features/expressions/stickers/sticker_links.h"

namespace talemo::expressions {

namespace {
PackWindowOpener& packWindowOpener() {
    static PackWindowOpener opener;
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

bool openPackWindowForLink(QWidget* from, const QString& url) {
    const auto ref = stickers::stickerPackLinkFrom(url);
    if (!ref) return false;
    return openPackWindow(from, {.packId = ref->packId, .shortName = ref->shortName});
}

}  // namespace talemo::expressions
