#include "features/preferences/local_nicknames.h"

#include "core/json/trim.h"

namespace talemo::preferences {

namespace {
NicknameMap& storage() {
    static NicknameMap* map = new NicknameMap;  // never destroyed: read until the process ends
    return *map;
}

bool dropped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}
}  // namespace

const NicknameMap& LocalNicknames::current() {
    return storage();
}

void LocalNicknames::setCurrent(NicknameMap nicknames) {
    storage() = std::move(nicknames);
}

QString cleanNickname(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!dropped(c)) kept += QString::fromUcs4(&c, 1);
    }
    return json::trimmed(kept);
}

}  // namespace talemo::preferences
