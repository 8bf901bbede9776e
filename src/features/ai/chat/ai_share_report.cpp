#include "features/ai/chat/ai_share_report.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <deque>
#include <map>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/notification_results.gen.h"
#include "core/net/ops/server_ops.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/ai/ai_think.h"
#include "features/ai/chat/ai_chat_logic.h"
#include "features/chat/actions/report_dialog.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_engine.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"
#include "features/servers/servers_controller.h"
#include "features/support/support_controller.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::ai {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

// At most this many server details are asked for at once.
constexpr int kShareFetches = 4;

QWidget* kicker(const QString& text) {
    auto* box = new QWidget;
    auto* line = new QVBoxLayout(box);
    line->setContentsMargins(10, 8, 10, 4);
    line->addWidget(
        new ui::TextBox(text, ui::TextStyle::of(11, 600).lines(1).caps().spacing(0.6).ink(ui::Ink::n400)));
    return box;
}

// The share list: the direct chats at once, the servers' text channels as their details arrive.
class ShareTargets : public ui::Screen {
public:
    ShareTargets(ui::Layer& menu, QString text, QWidget* parent)
        : ui::Screen(parent), menu_(&menu), text_(std::move(text)) {
        setObjectName(QStringLiteral("ai-share-targets"));
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll_->viewport()->setAutoFillBackground(false);
        outer->addWidget(scroll_);
        bindWhenPlaced();
    }

protected:
    void bind() override {
        watch(state::select(friends::friendsControllerProvider,
                            [](const friends::FriendsState& s) { return s.dms; }));
        watch(state::select(servers::serversControllerProvider,
                            [](const servers::ServersState& s) { return s.servers; }));
        load();
        refresh();
    }

    void refresh() override {
        if (!bound()) return;
        const i18n::Translator tr = read(i18n::translatorProvider);
        auto* column = new QWidget;
        auto* rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        int made = 0;
        const auto dms =
            aiShareDms(read(friends::friendsControllerProvider).dms, read(accounts::selfUserIdProvider), tr);
        if (!dms.empty()) {
            rows->addWidget(kicker(tr.t("aiChat.shareDms")));
            for (const auto& dm : dms) {
                rows->addWidget(target(QStringLiteral("ai-share-dm-") + dm.conversationId,
                                       ui::AppIconName::chatTeardropText, dm.label, dm.conversationId));
                ++made;
            }
        }
        for (const auto& server : read(servers::serversControllerProvider).servers) {
            const auto it = channels_.find(server.id);
            if (it == channels_.end() || it->second.empty()) continue;
            rows->addWidget(kicker(server.name));
            for (const auto& channel : it->second) {
                rows->addWidget(target(QStringLiteral("ai-share-ch-") + channel.id, ui::AppIconName::hash,
                                       channel.name, channel.conversationId.value_or(QString())));
                ++made;
            }
        }
        if (made == 0) {
            auto* note = new ui::TextBox(tr.t(loading_ ? "aiChat.shareLoading" : "aiChat.shareEmpty"),
                                         ui::TextStyle::of(13).ink(ui::Ink::n400));
            note->setObjectName(QStringLiteral("ai-share-note"));
            note->setContentsMargins(10, 8, 10, 8);
            rows->addWidget(note);
        }
        rows->addStretch();
        scroll_->setWidget(column);
        column->setAutoFillBackground(false);
        column->adjustSize();
        scroll_->setFixedHeight(std::min(420, column->sizeHint().height()));
    }

private:
    QWidget* target(const QString& key, ui::AppIconName icon, const QString& label,
                    const QString& conversationId) {
        QPointer<ShareTargets> self(this);
        return ui::contextMenuItem(ui::MenuItem{.label = label,
                                                .onTap =
                                                    [self, conversationId] {
                                                        if (self) self->send(conversationId);
                                                    },
                                                .icon = icon,
                                                .enabled = !sending_,
                                                .key = key});
    }

    void send(const QString& conversationId) {
        if (sending_) return;
        sending_ = true;
        refresh();
        bool ok = true;
        try {
            if (conversationId.isEmpty()) throw std::runtime_error("no conversation");
            conversations::SendOptions options;
            options.content = text_;
            options.aiSource = QStringLiteral("chat");
            options.consumeReply = false;
            container()
                .read(conversations::messagesControllerProvider.notifier())
                .enqueueSend(conversationId, options);
        } catch (...) {
            log().warning(QStringLiteral("ai.share.send: ") + state::errorText(std::current_exception()));
            ok = false;
        }
        if (menu_) menu_->close(ok);
    }

    void load() {
        auto servers = read(servers::serversControllerProvider).servers;
        for (const auto& s : servers) queue_.push_back(s.id);
        if (queue_.empty()) {
            loading_ = false;
            return;
        }
        // Details already loaded (the open server) are used as they are.
        if (const auto detail = read(servers::activeServerDetailProvider)) {
            channels_[detail->id] = aiShareChannels(detail->channels);
            std::erase(queue_, detail->id);
        }
        pending_ = std::min<int>(kShareFetches, static_cast<int>(queue_.size()));
        if (pending_ == 0) {
            loading_ = false;
            return;
        }
        const net::ServerOps ops = read(net::serverOpsProvider);
        for (int i = 0; i < pending_; ++i)
            state::spawnFor(this)(worker(QPointer<ShareTargets>(this), ops),
                                  QStringLiteral("ai share channels"));
    }

    static QCoro::Task<> worker(QPointer<ShareTargets> self, net::ServerOps ops) {
        while (self && !self->queue_.empty()) {
            const QString id = self->queue_.front();
            self->queue_.pop_front();
            try {
                auto asking = ops.getServer(id);
                const contracts::ServerDetailPayload detail = co_await std::move(asking);
                if (!self) co_return;
                self->channels_[id] = aiShareChannels(detail.channels);
            } catch (...) {
                log().warning(QStringLiteral("ai.share.channels ") + id + QStringLiteral(": ") +
                              state::errorText(std::current_exception()));
                if (!self) co_return;
            }
        }
        if (!self) co_return;
        if (--self->pending_ == 0) {
            self->loading_ = false;
            self->refresh();
        }
    }

    QPointer<ui::Layer> menu_;
    QString text_;
    QScrollArea* scroll_ = nullptr;
    std::map<QString, std::vector<contracts::ChannelPayload>> channels_;
    std::deque<QString> queue_;
    int pending_ = 0;
    bool loading_ = true;
    bool sending_ = false;
};

}  // namespace

std::vector<contracts::ChannelPayload> aiShareChannels(
    const json::List<contracts::ChannelPayload>& channels) {
    std::vector<contracts::ChannelPayload> out;
    for (const auto& c : channels)
        if (c.type == u"text" && c.conversationId && !c.conversationId->isEmpty() &&
            c.canSendMessages != false)
            out.push_back(c);
    return out;
}

std::vector<AiShareDm> aiShareDms(const json::List<contracts::DmPayload>& dms,
                                  const std::optional<QString>& selfId, const i18n::Translator& tr) {
    std::vector<AiShareDm> out;
    for (const auto& dm : dms) {
        if (dm.kind == QLatin1String("safe")) continue;
        out.push_back({QString(dm.conversationId), friends::isSelfChat(dm, selfId)
                                                       ? friends::selfChatName(dm, tr)
                                                       : QString(dm.user.username)});
    }
    return out;
}

QCoro::Task<std::optional<bool>> showAiShareMenu(QWidget* context, QRectF anchor, QString text) {
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return std::nullopt;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    QWidget* window = context->window();
    ui::MenuRows rows = [text, window](ui::Layer& menu) {
        return std::vector<QWidget*>{new ShareTargets(menu, text, window)};
    };
    ui::MenuOptions options;
    options.anchorRect = anchor;
    options.align = ui::AnchoredAlign::start;
    options.width = 280;
    options.sheetTitle = tr.t("aiChat.shareTitle");
    auto shown = ui::showAdaptiveMenu<bool>(context, std::move(rows), options);
    co_return co_await std::move(shown);
}

QCoro::Task<> showAiAnswerReport(QWidget* context, contracts::AiMessagePayload answer,
                                 std::optional<QString> question) {
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    chat::ReportForm::Submit submit = [graph, tr, answer, question](
                                          QString reason, QString comment) -> QCoro::Task<net::ReportResult> {
        const QString subject =
            tr.t("aiChat.reportSubject", {{"reason", tr.t(QStringLiteral("report.reason.") + reason)}});
        const QString body = aiReportBody(tr, answer, comment, question, reason);
        auto creating = graph->read(support::supportControllerProvider.notifier())
                            .create(QStringLiteral("other"), subject, body);
        const auto ticket = co_await std::move(creating);
        net::ReportResult result;
        result.duplicate = false;
        result.id = ticket.id;
        co_return result;
    };
    QPointer<QWidget> opener(context);
    chat::ReportForm::Done done = [opener, tr](const char* key) {
        if (!opener) return;
        // A success toast; like every toast it replaces the one on screen, the phone's snack bar too.
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        ui::showStatusToast(opener, tr.t(key), options);
    };
    QWidget* window = context->window();
    const QString target = tr.t("aiChat.reportTarget");
    auto shown = ui::showAppModal<bool>(context, [=](ui::Layer& layer) -> QWidget* {
        return new chat::ReportForm(layer, tr, target, submit, done, window);
    });
    co_await std::move(shown);
}

}  // namespace talemo::ai
