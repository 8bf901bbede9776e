#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace talemo::preferences {

// The update channel the user chose; written as "stable" and "beta".
enum class UpdateChannel { stable, beta };

inline QString updateChannelWire(UpdateChannel channel) {
    return channel == UpdateChannel::beta ? QStringLiteral("beta") : QStringLiteral("stable");
}

// The channel whose wire text equals `text`, or none.
inline std::optional<UpdateChannel> updateChannelFromWire(QStringView text) {
    if (text == u"stable") return UpdateChannel::stable;
    if (text == u"beta") return UpdateChannel::beta;
    return std::nullopt;
}

}  // namespace talemo::preferences
