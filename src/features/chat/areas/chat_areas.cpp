#include "features/chat/areas/chat_areas.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWindow>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/direct_chat_ops.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/channel/voice_side_panels.h"
#include "features/calls/dm/dm_call_stage.h"
#include "features/chat/areas/channel_header.h"
#include "features/chat/areas/channel_welcome.h"
#include "features/chat/areas/chat_area_metrics.h"
#include "features/chat/areas/dm_header.h"
#include "features/chat/areas/mobile_dock_strip.h"
#include "features/chat/areas/phone_permission_rows.h"
#include "features/chat/areas/pinned_bar.h"
#include "features/chat/areas/pinned_panel.h"
#include "features/chat/areas/selection_header.h"
#include "features/chat/dialogs/forward_dialog.h"
#include "features/chat/dialogs/message_search.h"
#include "features/chat/dialogs/send_refusal_toaster.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friends_tab.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"

namespace talemo::chat {

namespace {

using shell_slots::ShellSlot;
using shell_slots::ShellSlotArgs;

// A strip in the panel colour with a text and an optional button (the direct chat's notices).
class DmNoticeRow : public QWidget {
public:
    DmNoticeRow(const QString& key, const QString& text, const QString& buttonKey, const QString& buttonLabel,
                std::function<void()> onTap, QWidget* parent = nullptr)
        : QWidget(parent) {
        setObjectName(key);
        auto* row = new QHBoxLayout(this);
        using M = ChatNoticeMetrics;
        row->setContentsMargins(M::stripLeft, M::stripVertical, M::stripRight, M::stripVertical);
        row->setSpacing(M::stripSpacing);
        auto* label = new ui::TextBox(
            text, ui::TextStyle::of(M::stripText, 400, M::stripLineHeight).ink(ui::Ink::n200), this);
        label->setObjectName(key + QStringLiteral(":text"));
        row->addWidget(label, 1, Qt::AlignVCenter);
        if (!buttonKey.isEmpty()) {
            auto* button = new ui::ChromeButton(this);
            button->setObjectName(buttonKey);
            button->setRadius(M::buttonRadius);
            button->setFixedHeight(M::buttonHeight);
            button->setBackgroundOf(
                [](const ui::Tokens& t) { return ui::over(t.accent, t.surface, M::buttonTint); });
            button->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
            button->contentLayout()->setContentsMargins(M::buttonSide, 0, M::buttonSide, 0);
            button->contentLayout()->addWidget(new ui::TextBox(
                buttonLabel, ui::TextStyle::of(M::buttonText, 500).lines(1).ink(ui::Ink::text), button));
            button->setOnTap(std::move(onTap));
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tokensOf(this).surface);
    }
};

// A rounded, bordered notice under the list (read-only channels, deleted accounts).
class NoticePanel : public QWidget {
public:
    NoticePanel(const QString& key, const QString& text, std::optional<ui::AppIconName> icon,
                QWidget* parent = nullptr)
        : QWidget(parent) {
        auto* outer = new QVBoxLayout(this);
        using M = ChatNoticeMetrics;
        outer->setContentsMargins(M::panelSide, M::panelTop, M::panelSide, M::panelBottom);
        panel_ = new QWidget(this);
        panel_->setObjectName(key);
        auto* row = new QHBoxLayout(panel_);
        row->setContentsMargins(M::panelPaddingH, M::panelPaddingV, M::panelPaddingH, M::panelPaddingV);
        row->setSpacing(M::panelSpacing);
        if (icon) {
            auto* glyph = new ui::AppIcon(*icon, M::panelIcon, std::nullopt, panel_);
            glyph->setInk(ui::Ink::n300);
            glyph->setFixedSize(M::panelIcon, M::panelIcon);
            row->addWidget(glyph, 0, Qt::AlignVCenter);
        }
        auto* label = new ui::TextBox(
            text, ui::TextStyle::of(M::panelText, 400, M::panelLineHeight).ink(ui::Ink::n300), panel_);
        label->setObjectName(key + QStringLiteral(":text"));
        row->addWidget(label, 1);
        outer->addWidget(panel_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(panel_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5),
                          ChatNoticeMetrics::panelRadius, ChatNoticeMetrics::panelRadius);
    }

private:
    QWidget* panel_;
};

void clearColumn(QVBoxLayout* column) {
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

struct ChannelFacts {
    bool found = false;
    bool waiting = false;  // the server's detail is not there yet
    std::optional<contracts::ChannelPayload> channel;
    bool operator==(const ChannelFacts&) const = default;
};

ChannelFacts channelFactsOf(const servers::ServerChannelsState& s, const QString& channelId) {
    ChannelFacts facts;
    for (const auto& channel : s.channels) {
        if (channel.id == channelId) {
            facts.found = true;
            facts.channel = channel;
            return facts;
        }
    }
    return facts;
}

// No channel can be found while the open server's detail is not there yet.
bool detailWaiting(const servers::ServersState& s) {
    return !s.openServer || s.loading;
}

std::optional<contracts::UserPayload> peerOf(const friends::FriendsState& s, const QString& conversationId) {
    for (const auto& dm : s.dms)
        if (dm.conversationId == conversationId) return dm.user;
    return std::nullopt;
}

}  // namespace

// ---- channel

ChannelComposerOffer channelComposerOffer(const contracts::ServerDetailPayload* server,
                                          const std::optional<QString>& selfId, bool guestAccount,
                                          const contracts::ChannelPayload& channel) {
    ChannelComposerOffer offer;
    offer.callRoom = channel.callRoomId.has_value();
    const bool attachRight = permissions::canAttachFilesIn(server, selfId, channel).value_or(true);
    const auto* member = permissions::memberById(server, selfId);
    const bool guest = guestAccount || offer.callRoom || (member && member->guest);
    offer.attach = !guest;
    offer.voiceNotes = attachRight && !guestAccount && !offer.callRoom;
    offer.ai = !offer.callRoom && channel.canUseAi.value_or(false);
    offer.expressions = !offer.callRoom;
    return offer;
}

ChannelComposerOffer channelComposerOffer(state::ProviderContainer& graph,
                                          const contracts::ChannelPayload& channel) {
    const auto& auth = graph.read(accounts::authControllerProvider);
    const servers::DetailPtr detail = graph.read(servers::activeServerDetailProvider);
    return channelComposerOffer(detail.get(), graph.read(accounts::selfUserIdProvider),
                                auth.user && auth.user->guestAccount, channel);
}

ChatArea::ChatArea(QString serverId, QString channelId, bool showHeader, QWidget* parent)
    : Screen(parent),
      serverId_(std::move(serverId)),
      channelId_(std::move(channelId)),
      showHeader_(showHeader) {
    setObjectName(QStringLiteral("chat-area:") + channelId_);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    const QString id = channelId_;
    watch(state::select(servers::serverChannelsProvider,
                        [id](const servers::ServerChannelsState& s) { return channelFactsOf(s, id); }));
    watch(state::select(servers::serversControllerProvider,
                        [](const servers::ServersState& s) { return detailWaiting(s); }));
    watch(i18n::translatorProvider);
    // The composer's offer follows the user's rights in the channel and whether the account is a guest's.
    watch(servers::activeServerDetailProvider);
    watch(state::select(accounts::authControllerProvider,
                        [](const accounts::AuthState& s) { return s.user && s.user->guestAccount; }));
    // The title bar's search command (the direct-chat header's search button, the keyboard) opens the
    // search of this conversation.
    chat::MessageSearch::followTitleBar(this);
    refresh();
}

void ChatArea::refresh() {
    ChannelFacts facts = channelFactsOf(read(servers::serverChannelsProvider), channelId_);
    facts.waiting = !facts.found && detailWaiting(read(servers::serversControllerProvider));
    const i18n::Translator tr = read(i18n::translatorProvider);
    QString key;
    if (!facts.found) {
        key = facts.waiting ? QStringLiteral("waiting") : QStringLiteral("unavailable");
    } else {
        const auto& c = *facts.channel;
        // What the column is made of; header texts, pins and the list follow their own state.
        key = QStringLiteral("channel|") + c.conversationId.value_or(QString()) + QLatin1Char('|') + c.name +
              QLatin1Char('|') + c.topic.value_or(QString()) + QLatin1Char('|') +
              QString::number(c.canSendMessages.value_or(true)) + QLatin1Char('|') +
              QString::number(c.callRoomId.has_value()) + QLatin1Char('|') + tr.language();
        const ChannelComposerOffer offer = channelComposerOffer(container(), c);
        key += QLatin1Char('|') + QString::number(offer.attach) + QString::number(offer.voiceNotes) +
               QString::number(offer.ai);
    }
    if (key == builtFor_) return;
    builtFor_ = key;
    clearColumn(column_);
    if (!facts.found) {
        column_->addStretch(1);
        if (facts.waiting) {
            auto* spinner = new ui::SpinningIcon(ui::AppIconName::circleNotch, ChatNoticeMetrics::spinner,
                                                 ui::tokensOf(this).step(400), std::chrono::seconds(1), this);
            spinner->setObjectName(QStringLiteral("channel-loading"));
            column_->addWidget(spinner, 0, Qt::AlignHCenter);
        } else {
            auto* notice = new QWidget(this);
            notice->setObjectName(QStringLiteral("channel-unavailable"));
            auto* box = new QVBoxLayout(notice);
            using M = ChatNoticeMetrics;
            box->setSpacing(M::unavailableSpacing);
            auto* icon = new ui::AppIcon(ui::AppIconName::lockSimple, M::lockIcon, std::nullopt, notice);
            icon->setInk(ui::Ink::n400);
            icon->setFixedSize(M::lockIcon, M::lockIcon);
            box->addWidget(icon, 0, Qt::AlignHCenter);
            box->addWidget(new ui::TextBox(
                tr.t("channel.unavailable"),
                ui::TextStyle::of(M::unavailableText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter), notice));
            column_->addWidget(notice, 0, Qt::AlignHCenter);
        }
        column_->addStretch(1);
        return;
    }
    const contracts::ChannelPayload channel = *facts.channel;
    const bool callRoomChat = channel.callRoomId.has_value();
    if (showHeader_) {
        column_->addWidget(new SelectionHeader(channel.conversationId.value_or(QString()), false,
                                               new ChannelHeader(channel, this), this));
    }
    if (callRoomChat) {
        auto* note = new ui::TextBox(
            tr.t("callRoom.chat.note"),
            ui::TextStyle::of(ChatNoticeMetrics::noteText, 400, ChatNoticeMetrics::noteLineHeight)
                .ink(ui::Ink::n400)
                .aligned(Qt::AlignHCenter),
            this);
        note->setObjectName(QStringLiteral("call-room-chat-note"));
        using M = ChatNoticeMetrics;
        note->setContentsMargins(M::noteSide, M::noteTop, M::noteSide, M::noteBottom);
        column_->addWidget(note);
    }
    if (channel.conversationId) column_->addWidget(new PinnedBar(*channel.conversationId, false, this));
    ShellSlotArgs args;
    args.section = QStringLiteral("channel");
    args.serverId = serverId_;
    args.channelId = channelId_;
    args.conversationId = channel.conversationId.value_or(QString());
    args.name = channel.name;
    QWidget* list = shell_slots::makeShellSlot(ShellSlot::messageList, container(), args, this);
    setChannelWelcome(list, tr.t("welcome", {{"channel", channel.name}}),
                      tr.t("welcomeSub", {{"channel", channel.name}}));
    column_->addWidget(list, 1);
    // On the phone, above the composer: the notices of a refused microphone or camera, then the strip of
    // the voice session (or of a lost one).
    if (platform::isMobileShell(this)) {
        if (channel.conversationId)
            column_->addWidget(new PhonePermissionRows(*channel.conversationId, this));
        column_->addWidget(new MobileDockStrip(this));
    }
    if (channel.canSendMessages.value_or(true)) {
        column_->addWidget(shell_slots::makeShellSlot(ShellSlot::composer, container(), args, this));
    } else {
        column_->addWidget(new NoticePanel(QStringLiteral("channel-read-only"),
                                           tr.t("channel.readOnlyNotice"), std::nullopt, this));
    }
}

// ---- direct chat

DmComposerGate::DmComposerGate(QString conversationId, contracts::UserPayload peer, QWidget* parent)
    : Screen(parent), conversationId_(std::move(conversationId)), peer_(std::move(peer)) {
    setObjectName(QStringLiteral("dm-gate:") + conversationId_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    recheck_.setSingleShot(true);
    recheck_.setInterval(30000);
    connect(&recheck_, &QTimer::timeout, this, [this] {
        const bool focused = window() && window()->isActiveWindow();
        const bool connected = read(net::gatewayConnectionProvider).connected;
        if (focused && connected) check();
    });
    // The window gaining the focus asks again, whatever the last answer was (the person may have changed
    // whom they accept messages from meanwhile).
    connect(qApp, &QApplication::focusWindowChanged, this, [this](QWindow* now) {
        const bool focused = now && window() && window()->windowHandle() == now;
        if (focused && !focusSeen_) check();
        focusSeen_ = focused;
    });
    const QString peerId = peer_.id;
    const QString conversation = conversationId_;
    watch(state::select(friends::friendListProvider, [peerId](const friends::FriendListState& s) {
        for (const auto& user : s.friends)
            if (user.id == peerId) return true;
        return false;
    }));
    watch(state::select(conversations::messagesControllerProvider,
                        [](const conversations::MessagesState& s) { return s.refusal; }));
    watch(state::select(net::gatewayConnectionProvider,
                        [](const net::GatewayConnectionState& s) { return s.connected; }));
    watch(i18n::translatorProvider);
    refresh();
    check();
}

void DmComposerGate::check() {
    if (peer_.system || peer_.deleted) return;
    if (checking_) {
        checkAgain_ = true;
        return;
    }
    state::spawnFor(this)(runChecks(), QStringLiteral("dm canMessage"));
}

QCoro::Task<> DmComposerGate::runChecks() {
    QPointer<DmComposerGate> self(this);
    checking_ = true;
    const auto ops = read(net::directChatOpsProvider);
    const QString peerId = peer_.id;
    do {
        checkAgain_ = false;
        ++checks_;
        try {
            auto request = ops.canMessageUser(peerId);
            const bool allowed = co_await request;
            if (!self) co_return;
            if (allowed != canMessage_) {
                canMessage_ = allowed;
                markDirty();
            }
        } catch (const std::exception& error) {
            logging::AppLogger::root().warning(QStringLiteral("dm.canMessage.failed: ") +
                                               QString::fromUtf8(error.what()));
            if (!self) co_return;
        }
    } while (checkAgain_);
    checking_ = false;
    armRecheck();
}

void DmComposerGate::armRecheck() {
    recheck_.stop();
    if (canMessage_) return;
    recheck_.start();
}

void DmComposerGate::refresh() {
    // Triggers: the person becoming (or ceasing to be) a friend, a new refusal of a send in this chat for
    // the privacy restriction, the connection coming back.
    const auto friends = read(friends::friendListProvider).friends;
    bool isFriend = false;
    for (const auto& user : friends) isFriend = isFriend || user.id == peer_.id;
    if (friendSeen_ && *friendSeen_ != isFriend) check();
    friendSeen_ = isFriend;
    const auto refusal = read(conversations::messagesControllerProvider).refusal;
    if (refusal && refusal->serial != refusalSeen_.value_or(-1)) {
        if (refusalSeen_ && refusal->conversationId == conversationId_ &&
            error_texts::isDmRestrictedError(std::runtime_error(refusal->reason.toStdString())))
            check();
        refusalSeen_ = refusal->serial;
    } else if (!refusalSeen_) {
        refusalSeen_ = refusal ? refusal->serial : 0;
    }
    const bool connected = read(net::gatewayConnectionProvider).connected;
    if (connectedSeen_ && !*connectedSeen_ && connected) check();
    connectedSeen_ = connected;

    const i18n::Translator tr = read(i18n::translatorProvider);
    QString key = peer_.system    ? QStringLiteral("service")
                  : peer_.deleted ? QStringLiteral("deleted")
                  : canMessage_   ? QStringLiteral("composer")
                                  : QStringLiteral("restricted");
    key += QLatin1Char('|') + tr.language();
    if (key == shownKey_) return;
    shownKey_ = key;
    delete shown_;
    if (peer_.system) {
        auto* line = new ui::ServiceChatReadOnlyLine(this);
        line->setText(tr.t("serviceChat.readOnly"));
        shown_ = line;
    } else if (peer_.deleted) {
        shown_ = new NoticePanel(QStringLiteral("dm-deleted-plaque"), tr.t("message.error.recipientDeleted"),
                                 ui::AppIconName::prohibit, this);
    } else if (canMessage_) {
        ShellSlotArgs args;
        args.section = QStringLiteral("dm");
        args.conversationId = conversationId_;
        args.userId = peer_.id;
        args.name = peer_.username;
        shown_ = shell_slots::makeShellSlot(ShellSlot::composer, container(), args, this);
    } else {
        shown_ =
            new DmNoticeRow(QStringLiteral("dm-restricted"), tr.t("dm.restrictedPeer"), {}, {}, {}, this);
    }
    layout()->addWidget(shown_);
}

bool dmWelcomeShown(bool phone, bool hasMessages) {
    return !phone || !hasMessages;
}

void DmChatArea::syncWelcome() {
    if (!list_) return;
    const auto& controller = read(conversations::messagesControllerProvider.notifier());
    const conversations::MessagesState& s = read(conversations::messagesControllerProvider);
    const bool ours = s.dmConversationId == conversationId_;
    const bool shown = dmWelcomeShown(platform::isMobileShell(this), ours && !controller.dmBucket().empty());
    if (welcomeShown_ == shown) return;
    welcomeShown_ = shown;
    if (shown) {
        setDmWelcome(list_, peer_, conversationId_);
    } else {
        clearWelcome(list_);
    }
}

DmChatArea::DmChatArea(QString conversationId, contracts::UserPayload peer, bool showHeader, QWidget* parent)
    : Screen(parent),
      conversationId_(std::move(conversationId)),
      peer_(std::move(peer)),
      showHeader_(showHeader) {
    setObjectName(QStringLiteral("dm-chat:") + conversationId_);
    // The composer sits in the gate's row; its suggestions and the drop area cover the whole chat.
    shell_slots::markComposerChat(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    const QString conversation = conversationId_;
    watch(state::select(friends::friendsControllerProvider,
                        [conversation](const friends::FriendsState& s) { return peerOf(s, conversation); }));
    watch(state::select(preferences::privacyControllerProvider,
                        [id = peer_.id](const preferences::PrivacyState& s) { return s.isBlocked(id); }));
    watch(i18n::translatorProvider);
    if (auto known = peerOf(read(friends::friendsControllerProvider), conversationId_)) peer_ = *known;
    if (showHeader_)
        column_->addWidget(
            new SelectionHeader(conversationId_, true, new DmHeader(conversationId_, peer_, this), this));
    // The call of the conversation, while it rings or runs (nothing otherwise).
    calls::DmCallStage* stage = nullptr;
    if (!peer_.system) {
        stage = new calls::DmCallStage(conversationId_, peer_, false, this);
        column_->addWidget(stage);
    }
    auto* pinned = new PinnedBar(conversationId_, true, this);
    column_->addWidget(pinned);
    ShellSlotArgs args;
    args.section = QStringLiteral("dm");
    args.conversationId = conversationId_;
    args.userId = peer_.id;
    args.name = peer_.username;
    QWidget* list = shell_slots::makeShellSlot(ShellSlot::messageList, container(), args, this);
    list_ = list;
    column_->addWidget(list, 1);
    // On the phone, above the composer: the notices of a refused microphone or camera, then the strip of
    // the voice session (or of a lost one).
    if (platform::isMobileShell(this)) {
        column_->addWidget(new PhonePermissionRows(conversationId_, this));
        column_->addWidget(peer_.system ? new MobileDockStrip(this)
                                        : new MobileDockStrip(conversationId_, peer_, this));
    }
    // While the user is in this chat's call and its stage is expanded, the stage is the whole column (under
    // the header); collapsed, ringing elsewhere or ended, the messages come back under the stage slot.
    if (stage) {
        QPointer<QWidget> pinnedGuard = pinned, listGuard = list;
        QPointer<calls::DmCallStage> stageGuard = stage;
        stage->setOnForm([this, pinnedGuard, listGuard, stageGuard](calls::DmStageForm form) {
            const bool column = form == calls::DmStageForm::expanded;
            if (pinnedGuard) pinnedGuard->setVisible(!column);
            if (listGuard) listGuard->setVisible(!column);
            if (bottom_) bottom_->setVisible(!column);
            // Over the call's column the header stays the person's, never the selection bar.
            if (auto* holder = findChild<SelectionHeader*>(QStringLiteral("selection-header"),
                                                           Qt::FindDirectChildrenOnly))
                holder->setBarAllowed(!column);
            callColumn_ = column;
            if (stageGuard) {
                column_->setStretchFactor(stageGuard, column ? 1 : 0);
                stageGuard->setFill(column);
            }
        });
    }
    // The phone shell drops the welcome once the chat has a message: the bucket's changes say when.
    QPointer<DmChatArea> self(this);
    bucketSub_ = read(conversations::messagesControllerProvider.notifier())
                     .dmBucket()
                     .store()
                     .subscribe([self](const state::KeyedChanges<QString>&) {
                         if (self) self->syncWelcome();
                     });
    syncWelcome();
    chat::MessageSearch::followTitleBar(this);
    refresh();
}

// On the phone an area under 160 high has no room for the pinned bar.
static void fitPinnedBar(QWidget* area) {
    const bool room = !platform::isMobileShell(area) || area->height() >= PinnedBarMetrics::phoneAreaMin;
    // (The bar has no meta-object of its own: a plain look-up by type would take any child.)
    for (QWidget* child : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* bar = dynamic_cast<PinnedBar*>(child)) bar->setRoom(room);
}

void ChatArea::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    fitPinnedBar(this);
}

void DmChatArea::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    fitPinnedBar(this);
}

void DmChatArea::refresh() {
    if (auto known = peerOf(read(friends::friendsControllerProvider), conversationId_);
        known && *known != peer_) {
        peer_ = *known;
        welcomeShown_.reset();
        syncWelcome();
        // The header shows the person's record (presence, name): a new record makes a new header.
        if (showHeader_) {
            if (auto* holder = findChild<SelectionHeader*>(QStringLiteral("selection-header"),
                                                           Qt::FindDirectChildrenOnly))
                holder->replaceHeader(new DmHeader(conversationId_, peer_, holder));
        }
    }
    const bool blocked = read(preferences::privacyControllerProvider).isBlocked(peer_.id);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString key = (blocked ? QStringLiteral("blocked|") : QStringLiteral("gate|")) + tr.language() +
                        QLatin1Char('|') + QString::number(peer_.system) + QString::number(peer_.deleted) +
                        QLatin1Char('|') + peer_.displayName + QLatin1Char('|') + peer_.username;
    if (key == bottomKey_) return;
    bottomKey_ = key;
    if (bottom_) {
        bottom_->hide();
        bottom_->deleteLater();
    }
    if (blocked) {
        const QString peerId = peer_.id;
        auto* graph = &container();
        bottom_ = new DmNoticeRow(
            QStringLiteral("dm-blocked"), tr.t("dm.blockedPeer"), QStringLiteral("dm-unblock"),
            tr.t("member.unblock"),
            [graph, peerId] {
                auto run = [](state::ProviderContainer* g, QString id) -> QCoro::Task<> {
                    try {
                        auto request = g->read(preferences::privacyControllerProvider.notifier()).unblock(id);
                        co_await request;
                    } catch (const std::exception& error) {
                        logging::AppLogger::root().warning(QStringLiteral("dm unblock.error: ") +
                                                           QString::fromUtf8(error.what()));
                    }
                };
                const state::Owner owner(graph->ownerToken());
                state::spawnFor(owner)(run(graph, peerId), QStringLiteral("dm unblock"));
            },
            this);
    } else {
        bottom_ = new DmComposerGate(conversationId_, peer_, this);
    }
    column_->addWidget(bottom_);
    bottom_->setVisible(!callColumn_);
}

void DmChatArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::tokensOf(this).bg);
}

// ---- registration

void registerChatAreas() {
    registerMobileDockStripSlot();
    // The voice channel's chat places the same selection bar, pinned bar and typing line as a channel.
    calls::voiceChatPieces.selectionHeader.set(
        [](const QString& conversationId, QWidget* header, QWidget* parent) -> QWidget* {
            return new SelectionHeader(conversationId, false, header, parent);
        });
    calls::voiceChatPieces.pinnedBar.set([](const QString& conversationId, QWidget* parent) -> QWidget* {
        return new PinnedBar(conversationId, false, parent);
    });
    calls::voiceChatPieces.typingSubtitle.set(
        [](const QString& conversationId, std::function<QWidget*()> fallback, QWidget* parent) -> QWidget* {
            return new TypingSubtitle(conversationId, std::move(fallback), HeaderBarMetrics::subtitleText,
                                      parent);
        });
    shell_slots::shellSlotMakers.set(
        ShellSlot::sendRefusalToaster,
        [](state::ProviderContainer& graph, const ShellSlotArgs&, QWidget* parent) {
            return chat::makeSendRefusalToaster(graph, parent);
        });
    shell_slots::shellSlotMakers.set(
        ShellSlot::chatArea,
        [](state::ProviderContainer&, const ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            return new ChatArea(args.serverId, args.channelId, true, parent);
        });
    shell_slots::shellSlotMakers.set(
        ShellSlot::dmChatArea,
        [](state::ProviderContainer& graph, const ShellSlotArgs& args, QWidget* parent) -> QWidget* {
            contracts::UserPayload peer;
            peer.id = args.userId;
            if (auto known = peerOf(graph.read(friends::friendsControllerProvider), args.conversationId))
                peer = *known;
            return new DmChatArea(args.conversationId, peer, true, parent);
        });
    shell_slots::shellOpeners.set(shell_slots::ShellOpener::messageSearch,
                                  [](state::ProviderContainer& graph, QWidget* from, const ShellSlotArgs&) {
                                      chat::MessageSearch::toggle(graph, from);
                                  });
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::forwardDialog,
        [](state::ProviderContainer&, QWidget* from, const ShellSlotArgs& args) {
            const QStringList ids = args.id.split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!from || (ids.isEmpty() && args.name.isEmpty())) return;
            std::optional<QString> share;
            if (ids.isEmpty()) share = args.name;
            state::spawnFor(from)(chat::showForwardDialog(from, args.conversationId, ids, share),
                                  QStringLiteral("forward dialog"));
        });
    shell_slots::shellOpeners.set(shell_slots::ShellOpener::pinnedPanel,
                                  [](state::ProviderContainer& graph, QWidget* from, const ShellSlotArgs&) {
                                      PinnedPanel::toggle(graph, from);
                                  });
}

}  // namespace talemo::chat
