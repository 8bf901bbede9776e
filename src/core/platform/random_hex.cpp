#include "core/platform/random_hex.h"

#include <sodium.h>
#include <QByteArray>
#include <stdexcept>

namespace talemo::platform {

QString randomHex(int bytes) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("random: libsodium could not be initialised");
    QByteArray buffer(bytes, Qt::Uninitialized);
    randombytes_buf(buffer.data(), static_cast<size_t>(buffer.size()));
    return QString::fromLatin1(buffer.toHex());
}

}  // namespace talemo::platform
