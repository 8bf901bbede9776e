#include "features/expressions/pack_opener.h"

#include "features/expressions/stickers/sticker_links.h"

namespace talemo::expressions {

state::Plug<void(QWidget* from, const PackOpenRequest& request)> packWindowOpener;

bool openPackWindow(QWidget* from, const PackOpenRequest& request) {
    if (!packWindowOpener || (!request.packId && !request.shortName)) return false;
    packWindowOpener(from, request);
    return true;
}

bool openPackWindowForLink(QWidget* from, const QString& url) {
    const auto ref = stickerPackLinkFrom(url);
    if (!ref) return false;
    return openPackWindow(from, {.packId = ref->packId, .shortName = ref->shortName});
}

}  // namespace talemo::expressions
