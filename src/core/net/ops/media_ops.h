#pragma once

// The media operations of the gateway: fresh signed links for attachment links that are about to expire.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/net/gateway/gateway_area.h"
#include "core/state/provider.h"

namespace talemo::net {

class MediaOps : public GatewayArea {
public:
    using GatewayArea::GatewayArea;

    // "attachments:refresh" with {"urls": links}, the default time-out. One element per link, in order: the
    // refreshed link, or none (not a text); all none when the answer's "urls" is not a list of that length.
    QCoro::Task<std::vector<std::optional<QString>>> refreshAttachmentUrls(QStringList urls) const;

    // The answer's "urls" read against the number of links sent.
    static std::vector<std::optional<QString>> readRefreshedUrls(const Json& data, std::size_t sent);
};

// The area on the container's gateway port.
extern const state::Provider<MediaOps> mediaOpsProvider;

}  // namespace talemo::net
