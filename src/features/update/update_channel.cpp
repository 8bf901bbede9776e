#include "features/update/update_channel.h"

#include "core/update/version_order.h"

namespace talemo::update {

QString wireName(UpdateChannel channel) {
    return channel == UpdateChannel::beta ? QStringLiteral("beta") : QStringLiteral("stable");
}

std::optional<UpdateChannel> channelFromWire(const QString& wire) {
    if (wire == u"stable") return UpdateChannel::stable;
    if (wire == u"beta") return UpdateChannel::beta;
    return std::nullopt;
}

bool shouldOfferVersion(const QString& candidate, UpdateChannel channel, const QString& current) {
    if (channel == UpdateChannel::stable && isPrerelease(candidate)) return false;
    if (isNewerVersion(candidate, current)) return true;
    // A pre-release build on the stable line goes back to the release, also an older one.
    return channel == UpdateChannel::stable && isPrerelease(current) &&
           compareVersions(candidate, current) != 0;
}

UpdateChannel resolveUpdateChannel(std::optional<UpdateChannel> stored, const QString& running) {
    if (stored) return *stored;
    return isPrerelease(running) ? UpdateChannel::beta : UpdateChannel::stable;
}

bool showsBetaToggle(std::optional<UpdateChannel> stored, const QString& running) {
    return isPrerelease(running) || stored == UpdateChannel::beta;
}

std::optional<UpdateChannel> channelForBetaToggle(const QString& running, bool on) {
    if (on) return UpdateChannel::beta;
    if (isPrerelease(running)) return UpdateChannel::stable;
    return std::nullopt;
}

}  // namespace talemo::update
