#include "app/boot/outbox_boot.h"

namespace talemo::app {

std::shared_ptr<OutboxStore> createPlatformOutboxStore(const QString& profile) {
    return std::make_shared<OutboxStore>(profile.isEmpty() ? QStringLiteral("main") : profile);
}

}  // namespace talemo::app
