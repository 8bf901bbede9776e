#include "features/settings/local_nicknames.h"

namespace talemo::settings {

namespace {
NicknameMap& storage() {
    static NicknameMap* map = new NicknameMap;  // never destroyed: read until the process ends
    return *map;
}
}  // namespace

const NicknameMap& LocalNicknames::current() {
    return storage();
}

void LocalNicknames::setCurrent(NicknameMap nicknames) {
    storage() = std::move(nicknames);
}

}  // namespace talemo::settings
