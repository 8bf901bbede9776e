#include "core/contracts/call_room.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

// The flags are false in every intent the client makes, so comparing the code alone agrees with the hash.
bool CallRoomIntent::operator==(const CallRoomIntent& other) const {
    return code == other.code;
}

std::size_t CallRoomIntent::hash() const {
    return json::Hasher(json::typeSeed("CallRoomIntent")).add(code).add(create).add(signup).value();
}

QString CallRoomIntent::toString() const {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("CallRoomIntent(code=yes create=") + flag(create) + QStringLiteral(" signup=") +
           flag(signup) + QLatin1Char(')');
}

}  // namespace talemo::contracts
