#pragma once

// Grows the demo world's big server by many text channels in one category, for the lists that make their
// rows only as they come into view.

#include <QString>
#include <vector>

#include "features/servers/servers_controller.h"

namespace talemo::test {

inline QString bulkChannelId(int i) {
    return QString::number(5000 + i);
}

// Adds `count` text channels ("bulk-0" ...) at the end of the category of the open server "200".
inline void addBulkChannels(servers::ServerChannelsController& channels, int count,
                            const QString& categoryId) {
    channels.update(QStringLiteral("200"), [count, categoryId](const contracts::ServerDetailPayload& d) {
        contracts::ServerDetailPayload next = d;
        std::vector<contracts::ChannelPayload> channels = next.channels.toVector();
        for (int i = 0; i < count; ++i) {
            contracts::ChannelPayload ch;
            ch.id = bulkChannelId(i);
            ch.name = QStringLiteral("bulk-") + QString::number(i);
            ch.type = QStringLiteral("text");
            ch.conversationId = QStringLiteral("conv-") + ch.id;
            ch.position = 100 + i;
            ch.categoryId = categoryId;
            ch.canSendMessages = true;
            channels.push_back(std::move(ch));
        }
        next.channels = json::List<contracts::ChannelPayload>(std::move(channels));
        return next;
    });
}

}  // namespace talemo::test
