#include "features/chat/dialogs/forward_dialog.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/server_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/dialogs/message_dialogs_metrics.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/friends/dm_lists.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/local_nicknames.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/counted_field.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

namespace {

ui::ToastOptions forwardToast(ui::StatusToastKind kind) {
    ui::ToastOptions options;
    options.kind = kind;
    return options;
}

bool matches(const QString& text, const QString& query) {
    return query.isEmpty() || text.toLower().contains(query);
}

QString mediaUrl(state::ProviderContainer& graph, const std::optional<QString>& id) {
    if (!id || id->isEmpty()) return {};
    try {
        if (const auto rest = graph.read(accounts::sharedRestClientProvider))
            return rest->mediaObjectUrl(*id).value_or(QString());
    } catch (const std::exception&) {
    }
    return {};
}

// The writable channels of the servers whose detail was fetched, by server id.
using ChannelsByServer = std::map<QString, std::vector<contracts::ChannelPayload>>;

QCoro::Task<std::optional<std::vector<contracts::ChannelPayload>>> fetchWritable(net::ServerOps ops,
                                                                                 QString serverId) {
    try {
        auto request = ops.getServer(serverId);
        const contracts::ServerDetailPayload detail = co_await request;
        co_return writableChannels(detail);
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("forward.channels ") + serverId +
                                           QStringLiteral(": ") + state::errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

class ForwardDialog : public ui::Screen {
public:
    ForwardDialog(QString conversationId, QStringList messageIds, std::optional<QString> share,
                  ui::Layer& modal, QWidget* parent)
        : Screen(parent),
          conversationId_(std::move(conversationId)),
          messageIds_(std::move(messageIds)),
          share_(std::move(share)),
          modal_(&modal) {
        setObjectName(QStringLiteral("forward-dialog"));
        const i18n::Translator tr = read(i18n::translatorProvider);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr.t("message.forward")));
        QPointer<ForwardDialog> self(this);
        search_ = new ui::CountedField(QStringLiteral("forward-search"), 0, ui::LimitUnit::codePoints);
        search_->makeSearch();
        using M = ForwardDialogMetrics;
        search_->setFixedHeight(M::searchHeight);
        search_->setHint(tr.t("search"));
        search_->onChanged = [self](const QString&) {
            if (self) self->markDirty();
        };
        column->addWidget(search_);
        column->addSpacing(M::searchGap);
        scroll_ = new QScrollArea;
        scroll_->setObjectName(QStringLiteral("forward-targets"));
        ui::makePlainScroll(scroll_);
        ui::styleThinScrollBar(scroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
        scroll_->setMaximumHeight(M::listMaxHeight);
        list_ = new QWidget;
        listColumn_ = new QVBoxLayout(list_);
        listColumn_->setContentsMargins(0, 0, 0, 0);
        listColumn_->setSpacing(0);
        listColumn_->addStretch(1);
        rows_ = std::make_unique<ui::KeyedRows>(listColumn_);
        scroll_->setWidget(list_);
        list_->setAutoFillBackground(false);
        column->addWidget(scroll_);
        column->addSpacing(M::listGap);
        caption_ = new ui::CountedField(QStringLiteral("forward-caption"), 0, ui::LimitUnit::codePoints);
        caption_->setFixedHeight(M::captionHeight);
        caption_->setHint(tr.t("message.forward.caption"));
        caption_->onSubmitted = [self] {
            if (self) self->send();
        };
        column->addWidget(caption_);
        if (!share_) {
            auto* row = new QWidget;
            row->setFixedHeight(M::switchRowHeight);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(M::switchRowLeft, 0, 0, 0);
            line->addWidget(new ui::TextBox(tr.t("message.forward.hideSender"),
                                            ui::TextStyle::of(M::switchText).lines(1).ink(ui::Ink::text)),
                            1, Qt::AlignVCenter);
            hideSender_ = new ui::ClassicSwitch(false, [self](bool on) {
                if (self) self->hide_ = on;
            });
            hideSender_->setObjectName(QStringLiteral("forward-hide-sender"));
            hideSender_->setAccessibleName(tr.t("message.forward.hideSender"));
            line->addWidget(hideSender_, 0, Qt::AlignVCenter);
            column->addWidget(row);
        } else {
            column->addSpacing(M::listGap);
        }
        ui::Layer* layer = modal_;
        auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(); });
        cancel->setObjectName(QStringLiteral("forward-cancel"));
        send_ = ui::makePrimaryButton(tr.t("common.send"), nullptr);
        send_->setObjectName(QStringLiteral("forward-send"));
        column->addWidget(new ui::ModalFooter({cancel, send_}));

        watch(friends::friendsControllerProvider);
        watch(friends::orderedDmsProvider);
        watch(friends::favoritesProvider);
        watch(servers::serversControllerProvider);
        watch(accounts::authControllerProvider);
        state::spawnFor(this)(loadChannels(), QStringLiteral("forward channels"));
        refresh();
        search_->edit()->setFocus(Qt::OtherFocusReason);
    }

protected:
    void refresh() override {
        rebuildList();
        if (sending_ || selection_.empty()) {
            send_->setOnTap(nullptr);
        } else {
            QPointer<ForwardDialog> self(this);
            send_->setOnTap([self] {
                if (self) self->send();
            });
        }
        send_->setEnabled(!sending_ && !selection_.empty());
        scroll_->setMinimumHeight(std::min(list_->sizeHint().height(), ForwardDialogMetrics::listMaxHeight));
        updateGeometry();
        if (QLayout* l = layout()) l->activate();
        if (modal_) {
            QResizeEvent resized(modal_->size(), modal_->size());
            QCoreApplication::sendEvent(modal_, &resized);
        }
    }

private:
    std::optional<QString> ownId() const {
        const auto& auth = read(accounts::authControllerProvider);
        return auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
    }

    // The favourites target: the user's own untitled self chat (the last one listed), else a key that
    // stands for the chat to be made.
    ForwardTarget favoritesTarget(const i18n::Translator& tr) const {
        ForwardTarget t;
        t.kind = ForwardTargetKind::favorites;
        t.key = QStringLiteral("favorites");
        t.label = tr.t("favorites");
        const auto own = ownId();
        for (const auto& dm : read(friends::directChatsProvider).dms) {
            if (own && dm.user.id == *own && !dm.title) {
                t.key = dm.conversationId;
                t.conversationId = dm.conversationId;
                t.user = dm.user;
            }
        }
        return t;
    }

    std::vector<ForwardSection> sections() const {
        const i18n::Translator tr = read(i18n::translatorProvider);
        const auto own = ownId();
        std::vector<ForwardTarget> dms;
        const auto& nicknames = preferences::LocalNicknames::current();
        const friends::OrderedDms ordered = read(friends::orderedDmsProvider);
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            const contracts::DmPayload& dm = ordered[i];
            if ((own && dm.user.id == *own) || dm.user.system) continue;
            ForwardTarget t;
            t.kind = ForwardTargetKind::dm;
            t.key = dm.conversationId;
            t.conversationId = dm.conversationId;
            const auto nick = nicknames.value(QString(dm.user.id));
            t.label = nick && !nick->isEmpty() ? *nick : QString(dm.user.username);
            t.user = dm.user;
            dms.push_back(std::move(t));
        }
        std::vector<ForwardTarget> selfChats;
        for (const auto& dm : read(friends::favoritesProvider)) {
            if (!dm.title) continue;
            ForwardTarget t;
            t.kind = ForwardTargetKind::selfChat;
            t.key = dm.conversationId;
            t.conversationId = dm.conversationId;
            t.label = *dm.title;
            t.user = dm.user;
            selfChats.push_back(std::move(t));
        }
        std::vector<ForwardChannelGroup> groups;
        for (const auto& server : read(servers::serversControllerProvider).servers) {
            ForwardChannelGroup group;
            group.server = server;
            if (auto found = channels_.find(server.id); found != channels_.end()) {
                for (const auto& channel : found->second) {
                    ForwardTarget t;
                    t.kind = ForwardTargetKind::channel;
                    t.key = *channel.conversationId;
                    t.conversationId = channel.conversationId;
                    t.label = channel.name;
                    t.serverId = server.id;
                    t.serverName = server.name;
                    t.serverIconId = server.iconId;
                    t.channelId = channel.id;
                    group.channels.push_back(std::move(t));
                }
            }
            groups.push_back(std::move(group));
        }
        return forwardSections(dms, favoritesTarget(tr), search_->text(), selfChats, groups);
    }

    QCoro::Task<> loadChannels() {
        QPointer<ForwardDialog> self(this);
        const servers::ServersState s = read(servers::serversControllerProvider);
        std::optional<QString> active;
        if (s.openServer) {
            active = s.openServer->id;
            // The open server's channels are its channels notifier's (the detail joins them).
            if (const servers::DetailPtr detail = read(servers::activeServerDetailProvider))
                channels_[*active] = writableChannels(*detail);
        }
        const net::ServerOps ops = read(net::serverOpsProvider);
        std::vector<std::pair<QString, QCoro::Task<std::optional<std::vector<contracts::ChannelPayload>>>>>
            requests;
        for (const auto& server : s.servers) {
            if (active && server.id == *active) continue;
            requests.emplace_back(server.id, fetchWritable(ops, server.id));
        }
        ChannelsByServer fetched;
        for (auto& [id, request] : requests) {
            auto found = co_await request;
            fetched[id] = found.value_or(std::vector<contracts::ChannelPayload>{});
        }
        if (!self || !modal_ || modal_->isClosed()) co_return;
        for (auto& [id, list] : fetched) channels_[id] = std::move(list);
        markDirty();
    }

    void toggle(const ForwardTarget& target) {
        auto at = std::find_if(selection_.begin(), selection_.end(),
                               [&](const ForwardTarget& t) { return t.key == target.key; });
        if (at != selection_.end()) {
            selection_.erase(at);
        } else if (static_cast<int>(selection_.size()) < kMaxForwardTargets) {
            selection_.push_back(target);
        } else {
            const i18n::Translator tr = read(i18n::translatorProvider);
            ui::showStatusToast(this, tr.plural("message.forward.limit", kMaxForwardTargets));
            return;
        }
        markDirty();
    }

    bool selected(const QString& key) const {
        return std::any_of(selection_.begin(), selection_.end(),
                           [&](const ForwardTarget& t) { return t.key == key; });
    }

    QWidget* avatarFor(const ForwardTarget& t) {
        state::ProviderContainer& graph = container();
        switch (t.kind) {
            case ForwardTargetKind::favorites:
                return new ui::FavoritesAvatar(ForwardDialogMetrics::avatar, false);
            case ForwardTargetKind::selfChat: {
                ui::AvatarSpec look;
                look.name = t.label;
                look.userId = t.key;
                look.size = ForwardDialogMetrics::avatar;
                look.letters = 1;
                return new ui::Avatar(look);
            }
            case ForwardTargetKind::dm: {
                ui::AvatarSpec look;
                look.imageUrl = mediaUrl(graph, t.user ? t.user->avatarId : std::nullopt);
                look.name = t.label;
                look.userId = t.user ? QString(t.user->id) : t.key;
                look.size = ForwardDialogMetrics::avatar;
                return new ui::Avatar(look);
            }
            case ForwardTargetKind::channel: {
                ui::ServerIconSpec tile;
                tile.serverId = t.serverId.value_or(QString());
                tile.name = t.serverName.value_or(QString());
                tile.imageUrl = mediaUrl(graph, t.serverIconId);
                tile.size = ForwardDialogMetrics::avatar;
                tile.radius = ForwardDialogMetrics::tileRadius;
                tile.fontSize = ForwardDialogMetrics::tileText;
                return new ui::ServerIcon(tile);
            }
        }
        return new QWidget;
    }

    QWidget* rowFor(const ForwardTarget& t, bool on, bool dimmed) {
        auto* row = new ui::ChromeButton;
        row->setObjectName(QStringLiteral("forward-target:") + t.key);
        using M = ForwardDialogMetrics;
        row->setRadius(M::rowRadius);
        row->setFixedHeight(M::rowHeight);
        row->setFeedback(ui::ChromeFeedback::underlay);
        row->setActive(on);
        auto* line = row->contentLayout();
        line->setContentsMargins(M::rowLeft, 0, M::rowRight, 0);
        line->setSpacing(0);
        QWidget* avatar = avatarFor(t);
        avatar->setFixedSize(M::avatar, M::avatar);
        line->addWidget(avatar, 0, Qt::AlignVCenter);
        line->addSpacing(M::nameGap);
        if (t.kind == ForwardTargetKind::channel) {
            auto* hash = new ui::TextBox(QStringLiteral("# "),
                                         ui::TextStyle::of(M::channelText).lines(1).ink(ui::Ink::n400));
            line->addWidget(hash, 0, Qt::AlignVCenter);
            auto* name =
                new ui::TextBox(t.label, ui::TextStyle::of(M::channelText).lines(1).ink(ui::Ink::text));
            name->setObjectName(QStringLiteral("forward-target-name"));
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(name, 1, Qt::AlignVCenter);
        } else {
            auto* name = new ui::TextBox(t.label, ui::TextStyle::of(M::nameText).lines(1).ink(ui::Ink::text));
            name->setObjectName(QStringLiteral("forward-target-name"));
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(name, 1, Qt::AlignVCenter);
        }
        line->addSpacing(M::nameGap);
        auto* check =
            new ui::AppIcon(on ? ui::AppIconName::checkCircleFill : ui::AppIconName::checkCircle, M::check);
        check->setObjectName(on ? QStringLiteral("forward-check-on") : QStringLiteral("forward-check-off"));
        check->setInk(on ? ui::Ink::accent : ui::Ink::n600);
        check->setFixedSize(M::check, M::check);
        line->addWidget(check, 0, Qt::AlignVCenter);
        QPointer<ForwardDialog> self(this);
        row->setOnTap([self, t] {
            if (self) self->toggle(t);
        });
        if (dimmed) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(M::dimmed);
            row->setGraphicsEffect(dim);
        }
        return row;
    }

    // Rows by key: a keystroke of the search or one toggled target remakes only the rows whose look
    // changed (a target leaving or coming back, the toggled one, all of them when the limit is reached).
    void rebuildList() {
        const bool full = static_cast<int>(selection_.size()) >= kMaxForwardTargets;
        std::map<QString, int> labelsSeen;
        rows_->begin();
        for (const ForwardSection& section : sections()) {
            if (section.label) {
                const QString label = *section.label;
                const int seen = labelsSeen[label]++;
                rows_->put(QStringLiteral("forward-label:%1:").arg(seen) + label, label, [&] {
                    return new ui::SidebarSectionLabel(
                        label, {}, {},
                        QMargins(ForwardDialogMetrics::labelSide, ForwardDialogMetrics::labelTop,
                                 ForwardDialogMetrics::labelSide, ForwardDialogMetrics::labelBottom));
                });
            }
            for (const ForwardTarget& t : section.targets) {
                const bool on = selected(t.key);
                const bool dimmed = full && !on;
                rows_->put(QStringLiteral("forward-target:") + t.key, std::make_tuple(t, on, dimmed),
                           [&] { return rowFor(t, on, dimmed); });
            }
        }
        rows_->end();
    }

    void send() {
        if (sending_ || selection_.empty()) return;
        sending_ = true;
        markDirty();
        state::spawnFor(this)(runSend(), QStringLiteral("forward send"));
    }

    QCoro::Task<ForwardTarget> resolve(ForwardTarget target) {
        if (target.conversationId) co_return target;
        const auto own = ownId();
        if (!own) throw std::runtime_error("forward: signed out");
        auto& friendsController = container().read(friends::directChatsProvider.notifier());
        auto start = friendsController.startDm(*own);
        const contracts::DmPayload dm = co_await start;
        ForwardTarget made = target;
        made.key = dm.conversationId;
        made.conversationId = dm.conversationId;
        made.user = dm.user;
        co_return made;
    }

    QCoro::Task<> runSend() {
        QPointer<ForwardDialog> self(this);
        const std::vector<ForwardTarget> chosen = selection_;
        const int count = static_cast<int>(chosen.size());
        const QString caption = caption_->text();
        const bool hide = hide_;
        auto& controller = container().read(conversations::messagesControllerProvider.notifier());
        // The sending ends with the dialog, and with the account it sends in.
        const state::Owner owner(this, controller.aliveToken());
        try {
            std::vector<ForwardTarget> targets;
            for (const ForwardTarget& t : chosen) {
                auto resolving = state::owned(owner, resolve(t));
                ForwardTarget done = co_await resolving;
                targets.push_back(std::move(done));
            }
            if (share_) {
                const QString trimmed = caption.trimmed();
                for (const ForwardTarget& t : targets) {
                    const QString conversation = *t.conversationId;
                    // A retry after a failure sends only what did not go out yet.
                    if (!trimmed.isEmpty()) {
                        const QString step = conversation + QStringLiteral("\ncaption\n") + trimmed;
                        if (!posted_.contains(step)) {
                            auto posting =
                                state::owned(owner, controller.sendMessageTo(conversation, trimmed));
                            co_await posting;
                            posted_.insert(step);
                        }
                    }
                    const QString step = conversation + QStringLiteral("\nshare");
                    if (!posted_.contains(step)) {
                        auto posting = state::owned(owner, controller.sendMessageTo(conversation, *share_));
                        co_await posting;
                        posted_.insert(step);
                    }
                }
                if (!modal_ || modal_->isClosed()) co_return;
                ForwardResult result;
                result.forwarded = static_cast<int>(targets.size());
                if (targets.size() == 1) result.single = targets.front();
                modal_->close(result);
                co_return;
            }
            QStringList to;
            for (const ForwardTarget& t : targets) to.push_back(*t.conversationId);
            const QString clientId = clientIds_.idFor(to, caption, hide);
            auto forwarding = state::owned(
                owner, controller.forwardMessages(clientId, caption, conversationId_, hide, messageIds_, to));
            const contracts::MessageForwardResultPayload answer = co_await forwarding;
            if (!modal_ || modal_->isClosed()) co_return;
            ForwardResult result;
            result.failed = static_cast<int>(answer.failed.size());
            result.forwarded = static_cast<int>(answer.forwarded.size());
            if (targets.size() == 1) {
                for (const auto& entry : answer.forwarded)
                    if (entry.conversationId == *targets.front().conversationId)
                        result.single = targets.front();
            }
            modal_->close(result);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            const QString error = state::errorText(std::current_exception());
            logging::AppLogger::root().warning(QStringLiteral("forward.send: ") + error);
            if (!self || !modal_ || modal_->isClosed()) co_return;
            sending_ = false;
            markDirty();
            const i18n::Translator tr = read(i18n::translatorProvider);
            ui::showStatusToast(this, tr.plural("message.forward.partialFail", count),
                                forwardToast(ui::StatusToastKind::error));
        }
    }

    QString conversationId_;
    QStringList messageIds_;
    std::optional<QString> share_;
    QPointer<ui::Layer> modal_;
    ui::CountedField* search_ = nullptr;
    ui::CountedField* caption_ = nullptr;
    ui::ClassicSwitch* hideSender_ = nullptr;
    ui::AppButton* send_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    std::unique_ptr<ui::KeyedRows> rows_;
    std::vector<ForwardTarget> selection_;
    bool hide_ = false;
    bool sending_ = false;
    ForwardClientIds clientIds_;
    std::set<QString> posted_;
    ChannelsByServer channels_;
};

}  // namespace

std::vector<ForwardSection> forwardSections(const std::vector<ForwardTarget>& dms,
                                            const ForwardTarget& favorites, const QString& query,
                                            const std::vector<ForwardTarget>& selfChats,
                                            const std::vector<ForwardChannelGroup>& groups) {
    const QString q = query.trimmed().toLower();
    std::vector<ForwardSection> out;
    ForwardSection chats;
    if (matches(favorites.label, q)) chats.targets.push_back(favorites);
    for (const auto& t : selfChats)
        if (matches(t.label, q)) chats.targets.push_back(t);
    for (const auto& t : dms)
        if (matches(t.label, q)) chats.targets.push_back(t);
    if (!chats.targets.empty()) out.push_back(std::move(chats));
    for (const auto& group : groups) {
        ForwardSection section;
        section.label = group.server.name;
        const bool byServer = !q.isEmpty() && group.server.name.toLower().contains(q);
        for (const auto& t : group.channels)
            if (byServer || matches(t.label, q)) section.targets.push_back(t);
        if (!section.targets.empty()) out.push_back(std::move(section));
    }
    return out;
}

std::vector<contracts::ChannelPayload> writableChannels(const contracts::ServerDetailPayload& detail) {
    std::vector<contracts::ChannelPayload> out;
    for (const auto& channel : detail.channels) {
        if (channel.type != QLatin1String("text") || !channel.conversationId) continue;
        if (channel.canSendMessages == std::optional<bool>(false)) continue;
        out.push_back(channel);
    }
    return out;
}

QString ForwardClientIds::idFor(const QStringList& targets, const QString& caption, bool hideSender) {
    if (!id_ || targets != targets_ || caption != caption_ || hideSender != hideSender_) {
        id_ = conversations::mintClientId();
        targets_ = targets;
        caption_ = caption;
        hideSender_ = hideSender;
    }
    return *id_;
}

void openForwardTarget(state::ProviderContainer& container, const ForwardTarget& target) {
    if (!target.conversationId) return;
    auto& view = container.read(view::viewControllerProvider.notifier());
    if (target.kind == ForwardTargetKind::channel) {
        if (target.serverId && target.channelId) view.selectServer(*target.serverId, *target.channelId);
        return;
    }
    if (!target.user && !container.read(accounts::authControllerProvider).user) return;
    view.selectDm(*target.conversationId);
}

QCoro::Task<std::optional<ForwardResult>> showForwardDialog(QWidget* context, QString conversationId,
                                                            QStringList messageIds,
                                                            std::optional<QString> share) {
    if (!context) co_return std::nullopt;
    QPointer<QWidget> from(context);
    ui::ModalOptions options;
    options.width = ForwardDialogMetrics::width;
    ui::Layer* layer = ui::openAppModal(
        context,
        [&](ui::Layer& modal) -> QWidget* {
            return new ForwardDialog(conversationId, messageIds, share, modal, context);
        },
        options);
    auto outcome = layer->result<ForwardResult>();
    const std::optional<ForwardResult> result = co_await outcome;
    if (!result || !from) co_return result;
    state::ProviderContainer* graph = ui::envOf(from).container();
    if (!graph) co_return result;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    if (result->failed > 0) {
        ui::showStatusToast(from, tr.plural("message.forward.partialFail", result->failed),
                            forwardToast(ui::StatusToastKind::error));
    }
    if (result->forwarded == 1 && result->failed == 0 && result->single) {
        openForwardTarget(*graph, *result->single);
    } else if (result->forwarded > 0 && result->failed == 0) {
        ui::showStatusToast(from, tr.plural("message.forward.done", result->forwarded),
                            forwardToast(ui::StatusToastKind::success));
    }
    co_return result;
}

}  // namespace talemo::chat
