#pragma once

#include <QString>
#include <optional>

namespace talemo::update {

enum class UpdateChannel { stable, beta };

QString wireName(UpdateChannel channel);
// The channel of a wire name; none for a missing or unknown value.
std::optional<UpdateChannel> channelFromWire(const QString& wire);

// Whether a channel offers `candidate` to a program running `current`.
bool shouldOfferVersion(const QString& candidate, UpdateChannel channel, const QString& current);
// The stored channel, else beta for a pre-release build and stable otherwise.
UpdateChannel resolveUpdateChannel(std::optional<UpdateChannel> stored, const QString& running);
bool showsBetaToggle(std::optional<UpdateChannel> stored, const QString& running);
std::optional<UpdateChannel> channelForBetaToggle(const QString& running, bool on);

}  // namespace talemo::update
