#include "features/update/update_keys.h"

#include "features/update/update_signature.h"

#ifndef TALEMO_UPDATE_KEYS
#define TALEMO_UPDATE_KEYS ""
#endif

namespace talemo::update {

QStringList builtInUpdateKeys() {
    return updateKeysOf(QStringLiteral(TALEMO_UPDATE_KEYS));
}

}  // namespace talemo::update
