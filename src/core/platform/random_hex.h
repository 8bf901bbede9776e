#pragma once

#include <QString>

namespace talemo::platform {

// `bytes` bytes from the cryptographically secure random source, as lowercase hexadecimal digits.
QString randomHex(int bytes);

}  // namespace talemo::platform
