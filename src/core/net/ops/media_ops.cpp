// Media operations of the gateway.
#include "core/net/ops/media_ops.h"

#include "core/net/gateway/gateway_ops.h"

namespace talemo::net {

using ops::Payload;

const state::Provider<MediaOps> mediaOpsProvider = ops::areaProvider<MediaOps>("mediaOpsProvider");

std::vector<std::optional<QString>> MediaOps::readRefreshedUrls(const Json& data, std::size_t sent) {
    std::vector<std::optional<QString>> out(sent);
    if (!data.is_object()) return out;
    const auto urls = data.find("urls");
    if (urls == data.end() || !urls->is_array() || urls->size() != sent) return out;
    for (std::size_t i = 0; i < sent; ++i) {
        const Json& item = (*urls)[i];
        if (item.is_string()) out[i] = QString::fromStdString(item.get<std::string>());
    }
    return out;
}

QCoro::Task<std::vector<std::optional<QString>>> MediaOps::refreshAttachmentUrls(QStringList urls) const {
    const std::size_t sent = std::size_t(urls.size());
    return request(QStringLiteral("attachments:refresh"), Payload().put("urls", urls),
                   [sent](const Json& data) { return readRefreshedUrls(data, sent); });
}

}  // namespace talemo::net
