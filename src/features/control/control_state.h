#pragma once

// What the client knows of the control channels of one account: the control record of every loaded
// channel, the console history, the running loads and the last load error of each channel, and whether
// the server serves controls at all. The live feed of a channel is kept beside it in the controller
// (ControlController::feed, a keyed store ordered by time); `feedRevisions` tells the watchers that a
// channel's feed changed.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

#include "core/contracts/control/control.gen.h"

namespace talemo::control {

struct ControlState {
    // Channel id -> the control record ("control:get").
    std::map<QString, contracts::ControlPayload> controls = {};
    // Channel id -> true while a load of the channel runs.
    std::map<QString, bool> loading = {};
    // Channel id -> the code of the last failed load; removed by the next successful one.
    std::map<QString, QString> errors = {};
    // Channel id -> the console history, oldest first, at most 100 entries.
    std::map<QString, QStringList> history = {};
    // Channel id -> the revision of its feed (grows with every change of the feed).
    std::map<QString, std::uint64_t> feedRevisions = {};
    // Channel id -> the number of records its loads brought (a new record counts even when equal).
    std::map<QString, std::uint64_t> loads = {};
    // The gateway announces "control".
    bool served = false;
    // Grows with every change, so that each replacement tells the watchers.
    std::uint64_t revision = 0;

    bool operator==(const ControlState& other) const { return revision == other.revision; }

    // The control of the channel, or null.
    const contracts::ControlPayload* of(const QString& channelId) const;
    bool isLoading(const QString& channelId) const;
    // The last load error's code, or an empty text.
    QString errorOf(const QString& channelId) const;
    QStringList historyOf(const QString& channelId) const;
    std::uint64_t feedRevisionOf(const QString& channelId) const;
    std::uint64_t loadOf(const QString& channelId) const;
};

// "RCON", "WebSocket", "HTTP"; any other kind as it is ("webhook" stays "webhook").
QString connectionKindLabel(const QString& kind);

}  // namespace talemo::control
