#include "features/calls/rooms/screens/call_room_actions.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <optional>
#include <variant>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/call_room_ops.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/owner_token.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/guest_session.h"
#include "features/calls/rooms/screens/call_room_ask_card.h"
#include "features/calls/rooms/screens/call_room_rail_cell.h"
#include "features/calls/rooms/screens/guest_call_room_create.h"
#include "features/calls/rooms/screens/guest_screens.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/chat/list/cards/chat_cards.h"
#include "features/servers/server_channels.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::calls {

namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

bool phone(QWidget* context) {
    return context && platform::isMobileShell(context);
}

void showError(QWidget* context, const std::exception_ptr& failure) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) return;
    ui::showStatusToast(context, callRoomErrorText(graph->read(i18n::translatorProvider), failure));
}

void showNotice(QWidget* context, const QString& text, ui::AppIconName icon) {
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::notice;
    options.icon = icon;
    ui::showStatusToast(context, text, options);
}

bool failedWith(const std::exception_ptr& failure, const QString& code) {
    const auto refusal = net::gatewayRefusal(failure);
    return refusal && refusal->trimmed() == code;
}

// Opens the room and joins its voice, through the one runner that toasts a failure.
QCoro::Task<> openRoom(QPointer<QWidget> context, contracts::CallRoomPayload room) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    auto& rooms = graph->read(callRoomsControllerProvider.notifier());
    const bool chat = !phone(context);
    auto acting = callRoomAct(
        context, [&rooms, room, chat, context]() { return rooms.open(room, chat, true, context); });
    co_await std::move(acting);
}

// The user's room is still open: back to it, or a new one in its place. None when dismissed.
QCoro::Task<std::optional<bool>> askStillOpen(QPointer<QWidget> context, QString name, int count) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return std::nullopt;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    ui::ModalOptions options;
    options.width = 520;
    auto asking = ui::showAppModal<bool>(
        context,
        [tr, name, count](ui::Layer& layer) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("call-room-exists"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.t("callRoom.exists.title", {{"call", name}})));
            column->addWidget(new ui::ModalBody(
                tr.plural("callRoom.exists.body", count, {{"call", name}, {"count", count}})));
            auto* go = ui::makeSecondaryButton(tr.t("callRoom.exists.go"), [&layer] { layer.close(false); });
            go->setObjectName(QStringLiteral("call-room-exists-go"));
            auto* replace = ui::makePrimaryButton(
                tr.t("callRoom.exists.replace"), [&layer] { layer.close(true); }, true);
            replace->setObjectName(QStringLiteral("call-room-exists-replace"));
            column->addWidget(new ui::ModalFooter({go, replace}));
            return box;
        },
        options);
    co_return co_await std::move(asking);
}

QCoro::Task<> makeRoom(QPointer<QWidget> context, bool replace) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    auto creating = graph->read(callRoomsControllerProvider.notifier()).create(replace);
    const contracts::CallRoomPayload room = co_await std::move(creating);
    log().info(QStringLiteral("callRooms.created room=") + room.id + QStringLiteral(" replace=") +
               (replace ? QStringLiteral("true") : QStringLiteral("false")));
    if (!context) co_return;
    auto opening = openRoom(context, room);
    co_await std::move(opening);
}

QCoro::Task<> stillOpen(QPointer<QWidget> context) {
    try {
        // The room still open is the one of the account that asked, while the window still shows it.
        const QPointer<QWidget> window(context ? context->window() : nullptr);
        state::ProviderContainer* graph = ui::accountContainerOf(window);
        if (!graph) co_return;
        const state::OwnerToken account = graph->ownerToken();
        auto& rooms = graph->read(callRoomsControllerProvider.notifier());
        auto refreshing = state::owned(rooms.aliveToken(), rooms.refresh());
        co_await refreshing;
        if (ui::containerStillOf(window, account) != graph) co_return;
        const std::optional<contracts::CallRoomPayload> existing = graph->read(myCallRoomProvider);
        const QString name = existing ? existing->name : QString();
        const int count =
            existing ? graph->read(voice::voiceControllerProvider).presence.headcountOf(existing->channelId)
                     : 0;
        auto asking = askStillOpen(context, name, count);
        const std::optional<bool> choice = co_await std::move(asking);
        if (!choice || !context) co_return;
        if (*choice) {
            auto making = makeRoom(context, true);
            co_await std::move(making);
        } else if (existing) {
            auto opening = openRoom(context, *existing);
            co_await std::move(opening);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        log().warning(QStringLiteral("callRooms.stillOpen.failed: ") + state::errorText(failure));
        if (context) showError(context, failure);
    }
}

}  // namespace

QCoro::Task<> joinCallRoomByLink(QPointer<QWidget> context, QString code) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    try {
        auto joining = graph->read(callRoomsControllerProvider.notifier()).joinByCode(code);
        const std::optional<contracts::CallRoomPayload> room = co_await std::move(joining);
        if (!context || !callRoomGraphOf(context)) co_return;
        if (room) {
            auto opening = openRoom(context, *room);
            co_await std::move(opening);
            co_return;
        }
        showNotice(context,
                   callRoomGraphOf(context)->read(i18n::translatorProvider).t("callRoom.ask.waiting"),
                   ui::AppIconName::doorOpen);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        log().info(QStringLiteral("callRooms.link.failed: ") + state::errorText(failure));
        if (context) showError(context, failure);
    }
}

QCoro::Task<> startCallRoom(QPointer<QWidget> context) {
    std::exception_ptr failure;
    try {
        auto making = makeRoom(context, false);
        co_await std::move(making);
        co_return;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failedWith(failure, QStringLiteral("call_room_exists"))) {
        if (!context) co_return;
        auto asking = stillOpen(context);
        co_await std::move(asking);
        co_return;
    }
    log().warning(QStringLiteral("callRooms.create.failed: ") + state::errorText(failure));
    if (context) showError(context, failure);
}

namespace {

// Draws nothing and takes no input.
class CallRoomNoticeToaster : public QWidget {
public:
    CallRoomNoticeToaster(state::ProviderContainer& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
        setObjectName(QStringLiteral("call-room-notice-toaster"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(0, 0);
        unlisten_ = graph.read(callRoomsControllerProvider.notifier())
                        .listenNotices([this](const CallRoomNotice& notice) { say(notice); });
        pending_ = graph.listen(pendingCallRoomProvider, [this](const auto*, const auto&) { consumeSoon(); });
        connection_ =
            graph.listen(net::gatewayConnectionProvider, [this](const auto*, const auto&) { consumeSoon(); });
        consumeSoon();
    }
    ~CallRoomNoticeToaster() override {
        if (unlisten_) unlisten_();
        pending_.close();
        connection_.close();
    }

private:
    void consumeSoon() {
        QTimer::singleShot(0, this, [this] { consume(); });
    }

    // A call room link from outside, once the account can act on it.
    void consume() {
        if (graph_.disposed()) return;
        const auto& auth = graph_.read(accounts::authControllerProvider);
        if (!auth.user) return;
        if (!graph_.read(net::gatewayConnectionProvider).connected) return;
        auto& rooms = graph_.read(callRoomsControllerProvider.notifier());
        if (!rooms.served()) return;
        if (!graph_.read(pendingCallRoomProvider)) return;
        const auto intent = graph_.read(pendingCallRoomProvider.notifier()).take();
        if (!intent) return;
        log().info(QStringLiteral("callRooms.intent.take code=yes"));
        const bool guest = auth.user->guestAccount;
        // A guest's account is for one room: the guest's own entry goes straight in (the guest session joins
        // it or knocks).
        if (guest && !intent->outside) {
            state::spawnFor(this)(enterAsGuest(this, intent->code, intent->micClosed),
                                  QStringLiteral("callRooms guest enter"));
            return;
        }
        // A link from outside may name anybody's room: its card asks first, for guests too (the chat's links
        // join at once).
        state::spawnFor(this)(confirmThenJoin(this, intent->code, guest), QStringLiteral("callRooms intent"));
    }

    static QCoro::Task<> enterAsGuest(QPointer<QWidget> context, QString code, bool micClosed) {
        state::ProviderContainer* graph = callRoomGraphOf(context);
        if (!graph) co_return;
        if (micClosed) graph->read(callRoomsControllerProvider.notifier()).closeMicOnJoin(code);
        auto entering = graph->read(guestSessionProvider.notifier()).enterCall(code, context);
        co_await std::move(entering);
    }

    // The room's card, then, on Join, the join with the microphone closed: as a guest through the guest
    // session (which then keeps that room as the guest's), else as a link join.
    static QCoro::Task<> confirmThenJoin(QPointer<QWidget> context, QString code, bool guest) {
        state::ProviderContainer* graph = callRoomGraphOf(context);
        if (!graph) co_return;
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        contracts::CallRoomCardPayload card;
        try {
            auto resolving = graph->read(net::callRoomOpsProvider).callRoomResolve(code);
            card = co_await std::move(resolving);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            log().info(QStringLiteral("callRooms.link.failed: ") + state::errorText(failure));
            if (context) showError(context, failure);
            co_return;
        }
        if (!context) co_return;
        auto asking = ui::showAppModal<bool>(
            context,
            [tr, card](ui::Layer& layer) -> QWidget* {
                auto* box = new QWidget;
                box->setObjectName(QStringLiteral("call-room-link-confirm"));
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(new ui::ModalHeader(
                    card.name, tr.t("callRoom.linkConfirm.by", {{"name", card.creatorName}})));
                const QString line =
                    card.open ? tr.plural("callRoom.card.count", card.count) : tr.t("callRoom.card.closed");
                auto* body = new ui::ModalBody(line);
                body->setObjectName(QStringLiteral("call-room-link-confirm-body"));
                column->addWidget(body);
                auto* cancel =
                    ui::makeSecondaryButton(tr.t("common.cancel"), [&layer] { layer.close(false); });
                cancel->setObjectName(QStringLiteral("call-room-link-cancel"));
                std::vector<QWidget*> buttons{cancel};
                if (card.open) {
                    auto* join =
                        ui::makePrimaryButton(tr.t("callRoom.card.join"), [&layer] { layer.close(true); });
                    join->setObjectName(QStringLiteral("call-room-link-join"));
                    buttons.push_back(join);
                }
                column->addWidget(new ui::ModalFooter(buttons));
                return box;
            },
            {});
        const std::optional<bool> go = co_await std::move(asking);
        if (!go || !*go || !context) co_return;
        if (guest) {
            auto entering = enterAsGuest(context, code, true);
            co_await std::move(entering);
            co_return;
        }
        if (state::ProviderContainer* joiner = callRoomGraphOf(context))
            joiner->read(callRoomsControllerProvider.notifier()).closeMicOnJoin(code);
        auto joining = joinCallRoomByLink(context, code);
        co_await std::move(joining);
    }

    void say(const CallRoomNotice& notice) {
        if (graph_.disposed()) return;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        QPointer<QWidget> self(this);
        std::visit(
            [&](const auto& n) {
                using N = std::decay_t<decltype(n)>;
                if constexpr (std::is_same_v<N, CallRoomClosedNotice>) {
                    if (n.byMe || n.reason == QStringLiteral("replaced")) return;
                    if (n.reason == QStringLiteral("day"))
                        showNotice(this, tr.t("callRoom.toast.day", {{"call", n.name}}),
                                   ui::AppIconName::clock);
                    else if (n.reason == QStringLiteral("empty"))
                        showNotice(this, tr.t("callRoom.toast.empty", {{"call", n.name}}),
                                   ui::AppIconName::speakerSlash);
                    else
                        showNotice(this, tr.t("callRoom.toast.closed", {{"call", n.name}}),
                                   ui::AppIconName::speakerSlash);
                } else if constexpr (std::is_same_v<N, CallRoomRemovedNotice>) {
                    showNotice(this, tr.t("callRoom.toast.removed", {{"call", n.name}}),
                               ui::AppIconName::prohibit);
                } else if constexpr (std::is_same_v<N, CallRoomHostNotice>) {
                    showNotice(this, tr.t("callRoom.toast.host", {{"call", n.name}}),
                               ui::AppIconName::crownSimpleFill);
                } else if constexpr (std::is_same_v<N, CallRoomKnockNotice>) {
                    if (auto player = graph_.read(media::appSoundPlayerProvider))
                        player->play(media::AppSoundEvent::callRoomKnock);
                } else if constexpr (std::is_same_v<N, CallRoomAdmittedNotice>) {
                    log().info(QStringLiteral("callRooms.admitted room=") + n.room.id);
                    state::spawnFor(self.data())(openRoom(self, n.room),
                                                 QStringLiteral("callRooms admitted"));
                } else if constexpr (std::is_same_v<N, CallRoomLetInNotice>) {
                    // Let in without waiting for it here: the user goes in only when they choose to.
                    ui::ToastOptions options;
                    options.kind = ui::StatusToastKind::notice;
                    options.icon = ui::AppIconName::doorOpen;
                    const contracts::CallRoomPayload room = n.room;
                    options.action = ui::StatusToastAction{tr.t("callRoom.card.join"), [self, room] {
                                                               if (self) {
                                                                   const state::Owner owner(self.data());
                                                                   state::spawnFor(owner)(
                                                                       openRoom(self, room),
                                                                       QStringLiteral("callRooms let in"));
                                                               }
                                                           }};
                    ui::showStatusToast(this, tr.t("callRoom.toast.letIn", {{"call", n.room.name}}), options);
                }
            },
            notice);
    }

    state::ProviderContainer& graph_;
    std::function<void()> unlisten_;
    state::ProviderSubscription pending_;
    state::ProviderSubscription connection_;
};

}  // namespace

QWidget* makeCallRoomNoticeToaster(state::ProviderContainer& graph, QWidget* parent) {
    return new CallRoomNoticeToaster(graph, parent);
}

void registerCallRoomScreens() {
    using shell_slots::ShellOpener;
    using shell_slots::ShellSlot;
    // The sidebar's new-room row makes a room; a locked channel of a call room knocks at it.
    shell_slots::shellOpeners.set(
        ShellOpener::callRoomDialog,
        [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs& a) {
            if (a.channelId.isEmpty()) {
                state::spawnFor(from)(startCallRoom(from), QStringLiteral("callRooms start"));
                return;
            }
            contracts::ChannelPayload channel;
            for (const auto& known : graph.read(servers::serverChannelsProvider).channels)
                if (known.id == a.channelId) channel = known;
            if (channel.id.isEmpty() || !channel.callRoomId) return;
            // Beside the pressed row when the caller says where it is.
            std::optional<QRect> anchor;
            if (a.at) anchor = QRect(*a.at, QSize(1, 1));
            showCallRoomAsk(from, channel, anchor);
        });
    shell_slots::shellSlotMakers.set(
        ShellSlot::callRoomNoticeToaster,
        [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&, QWidget* parent) {
            return makeCallRoomNoticeToaster(graph, parent);
        });
    shell_slots::shellSlotMakers.set(ShellSlot::railCallRoom,
                                     [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) { return makeCallRoomRailCell(graph, parent); });
    chat::callRoomJoiner.set(
        [](QWidget* context, QString code) { return joinCallRoomByLink(context, code); });
    registerGuestCallRoomCreate();
    registerGuestScreens();
}

}  // namespace talemo::calls
