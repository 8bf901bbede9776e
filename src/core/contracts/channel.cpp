#include "core/contracts/server.gen.h"

namespace talemo::contracts {

bool ChannelPayload::hidesMembers() const { return type == QLatin1String("voice") && showMembers == false; }

bool ChannelPayload::isEntry() const { return createsRooms == true && type == QLatin1String("voice"); }

}  // namespace talemo::contracts
