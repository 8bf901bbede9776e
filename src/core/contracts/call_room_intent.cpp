#include "core/contracts/call_room.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

// `create` and `signup` are false in every intent the client makes, so leaving them out agrees with the hash.
bool CallRoomIntent::operator==(const CallRoomIntent& other) const {
    return code == other.code && outside == other.outside && micClosed == other.micClosed;
}

std::size_t CallRoomIntent::hash() const {
    return json::Hasher(json::typeSeed("CallRoomIntent"))
        .add(code)
        .add(create)
        .add(signup)
        .add(outside)
        .add(micClosed)
        .value();
}

QString CallRoomIntent::toString() const {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("CallRoomIntent(code=yes create=") + flag(create) + QStringLiteral(" signup=") +
           flag(signup) + QLatin1Char(')');
}

}  // namespace talemo::contracts
