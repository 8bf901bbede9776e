#include "features/conversations/controller/message_selection.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "core/net/net_providers.h"
#include "features/view/view_controller.h"

namespace talemo::conversations {

const state::NotifierProvider<MessageSelectionController> messageSelectionProvider(
    "messageSelectionProvider");

bool MessageSelection::contains(const QString& id) const {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

QString MessageSelection::toString() const {
    return QStringLiteral("MessageSelection(%1, %2)")
        .arg(conversationId.value_or(QStringLiteral("—")))
        .arg(ids.size());
}

MessageSelection MessageSelectionController::build() {
    ref().listen(view::viewControllerProvider,
                 [this](const view::ViewState* previous, const view::ViewState& next) {
                     if (!previous || previous->view != next.view || previous->channelId != next.channelId ||
                         previous->dmId != next.dmId)
                         clear();
                 });
    if (auto port = ref().read(net::gatewayPortProvider)) {
        auto alive = aliveToken();
        deleted_ = net::GatewaySubscription(
            port->on(QStringLiteral("message:deleted"), [this, alive](const Json& payload) {
                if (!alive || !payload.is_object()) return;
                // The deleted message's id is "id"; older servers send it as "messageId".
                auto id = payload.find("id");
                if (id == payload.end() || !id->is_string()) id = payload.find("messageId");
                if (id == payload.end() || !id->is_string()) return;
                drop({QString::fromStdString(id->get<std::string>())});
            }));
    }
    ref().onDispose([this] { deleted_.end(); });
    return {};
}

void MessageSelectionController::start(const QString& conversationId, const QString& messageId) {
    setState({conversationId, {messageId}});
}

bool MessageSelectionController::toggle(const QString& messageId) {
    const MessageSelection& now = state();
    if (!now.conversationId) return false;
    std::vector<QString> ids = now.ids;
    const auto found = std::find(ids.begin(), ids.end(), messageId);
    if (found != ids.end()) {
        ids.erase(found);
        setState(ids.empty() ? MessageSelection{} : now.copyWith(std::move(ids)));
        return true;
    }
    if (static_cast<int>(ids.size()) >= kMaxSelectedMessages) return false;
    ids.push_back(messageId);
    setState(now.copyWith(std::move(ids)));
    return true;
}

void MessageSelectionController::clear() {
    if (state().conversationId) setState({});
}

void MessageSelectionController::drop(const std::vector<QString>& messageIds) {
    const MessageSelection& now = state();
    if (!now.conversationId) return;
    std::vector<QString> kept;
    for (const auto& id : now.ids)
        if (std::find(messageIds.begin(), messageIds.end(), id) == messageIds.end()) kept.push_back(id);
    if (kept.size() == now.ids.size()) return;
    setState(kept.empty() ? MessageSelection{} : now.copyWith(std::move(kept)));
}

}  // namespace talemo::conversations
