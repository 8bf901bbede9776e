#include "features/chat/dialogs/send_refusal_toaster.h"

#include <QWidget>
#include <optional>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

namespace {

// Older than this, a refusal of a conversation that is not on screen is not told.
constexpr qint64 kFreshForMs = 15'000;

// The refusal's conversation is the open direct chat, or the conversation of the open server's open channel.
bool conversationOnScreen(state::ProviderContainer& graph, const QString& conversationId) {
    if (conversationId.isEmpty()) return false;
    const view::ViewState& shown = graph.read(view::viewControllerProvider);
    if (shown.view == view::AppView::homeDm) return shown.dmId == conversationId;
    if (shown.view != view::AppView::server || !shown.channelId) return false;
    const servers::ServerChannelsState& channels = graph.read(servers::serverChannelsProvider);
    for (const auto& channel : channels.channels)
        if (channel.id == *shown.channelId) return channel.conversationId == conversationId;
    return false;
}

// Draws nothing and takes no input.
class SendRefusalToaster : public QWidget {
public:
    SendRefusalToaster(state::ProviderContainer& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
        setObjectName(QStringLiteral("send-refusal-toaster"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(0, 0);
        subscription_ = graph.listen(
            state::select(conversations::messagesControllerProvider,
                          [](const conversations::MessagesState& s) { return s.refusal; }),
            [this](const std::optional<conversations::SendRefusal>* previous,
                   const std::optional<conversations::SendRefusal>& next) { follow(previous, next); });
    }
    ~SendRefusalToaster() override { subscription_.close(); }

private:
    void follow(const std::optional<conversations::SendRefusal>* previous,
                const std::optional<conversations::SendRefusal>& next) {
        if (!next) return;
        if (previous && *previous == next) return;
        const conversations::SendRefusal refusal = *next;
        // The GIF left the catalog: the lists that may still show it are loaded again.
        if (expressions::isGifGone(refusal.reason))
            graph_.read(expressions::gifsControllerProvider.notifier()).catalogChangedElsewhere();
        const bool onScreen = conversationOnScreen(graph_, refusal.conversationId);
        const QDateTime now =
            QDateTime::fromMSecsSinceEpoch(graph_.read(state::clockProvider)->wallNowMs(), Qt::UTC);
        if (!shouldToastSendRefusal(refusal, now, onScreen)) return;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        const std::optional<QString> text = error_texts::sendRefusalText(tr, refusal.reason);
        if (!text) return;
        graph_.read(ui::statusToastsProvider.notifier()).show(*text);
    }

    state::ProviderContainer& graph_;
    state::ProviderSubscription subscription_;
};

}  // namespace

bool shouldToastSendRefusal(const conversations::SendRefusal& refusal, const QDateTime& now, bool onScreen) {
    if (onScreen) return true;
    return refusal.createdAt.toUTC().msecsTo(now.toUTC()) < kFreshForMs;
}

QWidget* makeSendRefusalToaster(state::ProviderContainer& graph, QWidget* parent) {
    return new SendRefusalToaster(graph, parent);
}

}  // namespace talemo::chat
