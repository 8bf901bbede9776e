#pragma once

#include <QStringList>

namespace talemo::update {

// The update-signing public keys this build was made to trust (the TALEMO_UPDATE_KEYS build setting); an
// empty setting trusts nothing.
QStringList builtInUpdateKeys();

}  // namespace talemo::update
