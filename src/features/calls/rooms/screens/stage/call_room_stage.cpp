#include "features/calls/rooms/screens/stage/call_room_stage.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <QClipboard>
#include <QGuiApplication>
#include "core/config/app_config.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/system_share.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/state/ref.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/stage/call_room_stage_metrics.h"
#include "features/calls/rooms/screens/stage/guest_marks.h"
#include "features/members/menu/member_prompts.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::calls {

namespace {

// The translator of the widget's window (keys resolve to themselves in a window without one).
i18n::Translator trOf(const QWidget* widget) {
    const i18n::Translator* tr = ui::envOf(widget).translator();
    return tr ? *tr : i18n::Translator();
}

const logging::Logger& roomLog() {
    return logging::AppLogger::root();
}

void showFailure(QWidget* context, const std::exception_ptr& failure) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) return;
    ui::showStatusToast(context, callRoomErrorText(graph->read(i18n::translatorProvider), failure));
}

// The people in the room's voice channel now.
int headcountOf(state::ProviderContainer& graph, const contracts::CallRoomPayload& room) {
    return graph.read(voice::voiceControllerProvider).presence.headcountOf(room.channelId);
}

// The room cards' ground: the raised surface inside a hairline border.
void paintRoomCard(QWidget* card, qreal radius) {
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(card);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(card->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QString withoutScheme(QString link) {
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")})
        if (link.startsWith(scheme)) return link.mid(scheme.size());
    return link;
}

}  // namespace

const state::Provider<QString> voiceLeaveLabelProvider("voiceLeaveLabelProvider", [](state::Ref& ref) {
    const i18n::Translator tr = ref.watch(i18n::translatorProvider);
    const auto active =
        ref.watch(state::select(voice::voiceControllerProvider, [](const voice::VoiceUiState& s) {
            return s.active ? std::optional<QString>(s.active->id) : std::nullopt;
        }));
    if (active && ref.watch(callRoomOfChannelProvider(*active))) return tr.t("callRoom.leave");
    return tr.t("voice.controls.leave");
});

QString voiceLeaveLabel(state::ProviderContainer& graph) {
    return graph.read(voiceLeaveLabelProvider);
}

QString callRoomLink(const contracts::CallRoomPayload& room) {
    if (room.url && !room.url->isEmpty()) return *room.url;
    if (room.code.isEmpty()) return {};
    QString base = config::AppConfig::current().site;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/c/") + room.code;
}

void copyCallRoomLink(QWidget* context, const contracts::CallRoomPayload& room) {
    const QString link = callRoomLink(room);
    if (link.isEmpty() || !context) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::success;
    if (platform::isMobileShell(context)) options.lifetime = std::chrono::seconds(2);
    ui::showStatusToast(context, ui::envOf(context).text(i18n::trKey("callRoom.linkCopied")), options);
}

state::ProviderContainer* callRoomGraphOf(QWidget* context) {
    if (!context) return nullptr;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph || graph->disposed()) return nullptr;
    return graph;
}

QString callRoomErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    const QString code = net::refusalCode(failure, QString()).trimmed();
    struct Row {
        const char* code;
        const char* key;
    };
    static const Row rows[] = {
        {"call_room_closed", i18n::trKey("callRoom.error.closed")},
        {"call_room_not_found", i18n::trKey("callRoom.error.closed")},
        {"call_room_link_dead", i18n::trKey("callRoom.error.linkDead")},
        {"call_room_full", i18n::trKey("callRoom.error.full")},
        {"call_room_removed", i18n::trKey("callRoom.error.removed")},
        {"call_room_banned", i18n::trKey("callRoom.error.removed")},
        {"call_room_day", i18n::trKey("callRoom.error.day")},
        {"call_room_guests_off", i18n::trKey("callRoom.error.guestsOff")},
        {"call_room_bad_name", i18n::trKey("callRoom.error.badName")},
        {"call_room_knock_limit", i18n::trKey("callRoom.ask.noMore")},
    };
    for (const Row& row : rows)
        if (code == QLatin1String(row.code)) return tr.t(row.key);
    if (code == QLatin1String("call_room_too_often"))
        return tr.plural(i18n::trPluralKey("callRoom.error.tooOften"), 20);
    return tr.t("callRoom.error.failed");
}

QCoro::Task<> callRoomAct(QPointer<QWidget> context, std::function<QCoro::Task<>()> action) {
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        roomLog().info(QStringLiteral("callRooms.act.failed: ") + state::errorText(failure));
        if (context) showFailure(context, failure);
    }
}

namespace {

// The call rooms of the context's account, or none once it is gone.
CallRoomsController* roomsControllerOf(QWidget* context) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    return graph ? &graph->read(callRoomsControllerProvider.notifier()) : nullptr;
}

}  // namespace

QCoro::Task<> removeFromCallRoom(QPointer<QWidget> context, contracts::CallRoomPayload room, QString name,
                                 QString userId) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    auto asked = members::confirmMemberAction(context, tr.t("callRoom.remove.action"),
                                              tr.t("callRoom.remove.question"),
                                              tr.t("callRoom.remove.body", {{"name", name}}));
    const bool yes = co_await std::move(asked);
    CallRoomsController* rooms = yes ? roomsControllerOf(context) : nullptr;
    if (!rooms) co_return;
    auto acting = callRoomAct(context, [rooms, room, userId]() { return rooms->remove(room.id, userId); });
    co_await std::move(acting);
}

QCoro::Task<> renameCallRoom(QPointer<QWidget> context, contracts::CallRoomPayload room) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    members::MemberTextPrompt prompt;
    prompt.title = tr.t("callRoom.menu.rename");
    prompt.fieldLabel = tr.t("callRoom.rename.label");
    prompt.confirm = tr.t("common.save");
    prompt.initial = room.name;
    auto asking = members::promptMemberText(context, prompt);
    const std::optional<QString> text = co_await std::move(asking);
    // Nothing to send: cancelled, blank, or the name it has.
    if (!text || text->trimmed().isEmpty() || text->trimmed() == room.name) co_return;
    CallRoomsController* rooms = roomsControllerOf(context);
    if (!rooms) co_return;
    // The name goes as it was typed; the server answers with the room, which the controller keeps.
    const QString name = *text;
    auto renaming = callRoomAct(context, [rooms, room, name]() { return rooms->rename(room.id, name); });
    co_await std::move(renaming);
}

QCoro::Task<> newCallRoomLink(QPointer<QWidget> context, contracts::CallRoomPayload room) {
    CallRoomsController* rooms = roomsControllerOf(context);
    if (!rooms) co_return;
    auto renewing = callRoomAct(context, [rooms, room, context]() -> QCoro::Task<> {
        auto asking = rooms->newLink(room.id);
        const contracts::CallRoomPayload renewed = co_await std::move(asking);
        if (!context) co_return;
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(callRoomLink(renewed));
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        options.icon = ui::AppIconName::linkSimple;
        ui::showStatusToast(context, trOf(context).t("callRoom.newLink.toast"), options);
    });
    co_await std::move(renewing);
}

QCoro::Task<> closeCallRoomForAll(QPointer<QWidget> context, contracts::CallRoomPayload room) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    auto asked =
        members::confirmMemberAction(context, tr.t("callRoom.menu.close"), tr.t("callRoom.close.question"),
                                     tr.plural("callRoom.close.body", headcountOf(*graph, room)));
    const bool yes = co_await std::move(asked);
    // Through the controller, which knows this client closed it: the host is not told it was closed.
    CallRoomsController* rooms = yes ? roomsControllerOf(context) : nullptr;
    if (!rooms) co_return;
    auto acting = callRoomAct(context, [rooms, room]() { return rooms->close(room.id); });
    co_await std::move(acting);
}

QCoro::Task<> setCallRoomAskWithLink(QPointer<QWidget> context, contracts::CallRoomPayload room, bool ask) {
    CallRoomsController* rooms = roomsControllerOf(context);
    if (!rooms) co_return;
    auto updating =
        callRoomAct(context, [rooms, room, ask]() { return rooms->setAskWithLink(room.id, ask); });
    co_await std::move(updating);
}

namespace {

// Hides the host's rows of an open menu once the user no longer hosts the room (another host, the room
// gone); it lives as long as the first of the rows.
class HostRowsWatch : public QObject {
public:
    HostRowsWatch(state::ProviderContainer& graph, QString roomId, std::vector<QWidget*> rows)
        : QObject(rows.front()), roomId_(std::move(roomId)) {
        for (QWidget* row : rows) rows_.emplace_back(row);
        const std::optional<QString> self =
            graph.read(accounts::authControllerProvider).user
                ? std::optional<QString>(graph.read(accounts::authControllerProvider).user->id)
                : std::nullopt;
        subscription_ = graph.listen(callRoomsControllerProvider,
                                     [this, self](const CallRoomsState*, const CallRoomsState& next) {
                                         bool host = false;
                                         for (const auto& room : next.rooms)
                                             if (room.id == roomId_) host = self && room.hostId == self;
                                         if (host) return;
                                         for (const auto& row : rows_)
                                             if (row) row->hide();
                                     });
    }
    ~HostRowsWatch() override { subscription_.close(); }

private:
    QString roomId_;
    std::vector<QPointer<QWidget>> rows_;
    state::ProviderSubscription subscription_;
};

// Whether link joiners knock first at the room as the account's rooms hold it now (the given record when
// the room is not among them).
bool askWithLinkOf(state::ProviderContainer& graph, const contracts::CallRoomPayload& room) {
    for (const auto& known : graph.read(callRoomsControllerProvider).rooms)
        if (known.id == room.id) return known.askWithLink;
    return room.askWithLink;
}

// Moves an open menu's knocking switch with the room's record; it lives as long as the switch.
class AskSwitchWatch : public QObject {
public:
    AskSwitchWatch(state::ProviderContainer& graph, const contracts::CallRoomPayload& room,
                   ui::ClassicSwitch* toggle)
        : QObject(toggle), toggle_(toggle) {
        subscription_ = graph.listen(callRoomsControllerProvider,
                                     [this, id = room.id](const CallRoomsState*, const CallRoomsState& next) {
                                         for (const auto& known : next.rooms)
                                             if (known.id == id && toggle_)
                                                 toggle_->setValue(known.askWithLink);
                                     });
    }
    ~AskSwitchWatch() override { subscription_.close(); }

private:
    QPointer<ui::ClassicSwitch> toggle_;
    state::ProviderSubscription subscription_;
};

void followHost(state::ProviderContainer& graph, const QString& roomId, std::vector<QWidget*> rows) {
    if (!rows.empty()) new HostRowsWatch(graph, roomId, std::move(rows));
}

}  // namespace

std::vector<QWidget*> callRoomHeaderItems(ui::Layer& menu, QPointer<QWidget> context,
                                          const contracts::CallRoomPayload& room, bool host,
                                          std::function<void(std::function<void()>)> run) {
    Q_UNUSED(menu);
    std::vector<QWidget*> rows;
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) return rows;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const auto item = [&](const char* key, ui::AppIconName icon, QString label, std::function<void()> step) {
        ui::MenuItem row;
        row.key = QString::fromLatin1(key);
        row.icon = icon;
        row.label = std::move(label);
        row.onTap = [run, step] { run(step); };
        rows.push_back(new ui::MenuRow(row));
    };
    // A room known only as a server's channel has no link to copy.
    if (!callRoomLink(room).isEmpty())
        item("call-room-menu:copy", ui::AppIconName::linkSimple, tr.t("callRoom.copyLink"), [context, room] {
            if (context) copyCallRoomLink(context, room);
        });
    if (!host) return rows;
    const std::ptrdiff_t hostFrom = std::ptrdiff_t(rows.size());
    item("call-room-menu:rename", ui::AppIconName::pencilSimple, tr.t("callRoom.menu.rename"),
         [context, room] {
             if (context) {
                 const state::Owner owner(context.data());
                 state::spawnFor(owner)(renameCallRoom(context, room), QStringLiteral("callRoom rename"));
             }
         });
    // The knocking switch: the menu stays open; the switch follows the room as the server answers it, and
    // a tap on the row asks for the opposite of what the room holds now.
    {
        ui::MenuItem row;
        row.key = QStringLiteral("call-room-menu:ask");
        row.icon = ui::AppIconName::doorOpen;
        row.label = tr.t("callRoom.askWithLink");
        auto* toggle = new ui::ClassicSwitch(askWithLinkOf(*graph, room), [context, room](bool value) {
            if (context) {
                const state::Owner owner(context.data());
                state::spawnFor(owner)(setCallRoomAskWithLink(context, room, value),
                                       QStringLiteral("callRoom ask"));
            }
        });
        toggle->setObjectName(QStringLiteral("call-room-menu:ask-switch"));
        new AskSwitchWatch(*graph, room, toggle);
        row.trailing = toggle;
        row.onTap = [context, room] {
            state::ProviderContainer* now = callRoomGraphOf(context);
            if (!now) return;
            const state::Owner owner(context.data());
            state::spawnFor(owner)(setCallRoomAskWithLink(context, room, !askWithLinkOf(*now, room)),
                                   QStringLiteral("callRoom ask"));
        };
        rows.push_back(new ui::MenuRow(row));
    }
    item("call-room-menu:new-link", ui::AppIconName::arrowsClockwise, tr.t("callRoom.menu.newLink"),
         [context, room] {
             if (context) {
                 const state::Owner owner(context.data());
                 state::spawnFor(owner)(newCallRoomLink(context, room), QStringLiteral("callRoom newLink"));
             }
         });
    followHost(*graph, room.id, std::vector<QWidget*>(rows.begin() + hostFrom, rows.end()));
    return rows;
}

std::vector<QWidget*> callRoomCloseItem(QPointer<QWidget> context, const contracts::CallRoomPayload& room,
                                        bool host, std::function<void(std::function<void()>)> run) {
    std::vector<QWidget*> rows;
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!host || !graph) return rows;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    rows.push_back(ui::contextMenuSeparator());
    ui::MenuItem row;
    row.key = QStringLiteral("call-room-menu:close");
    row.icon = ui::AppIconName::phoneX;
    row.label = tr.t("callRoom.menu.close");
    row.danger = true;
    row.onTap = [run, context, room] {
        run([context, room] {
            if (context) {
                const state::Owner owner(context.data());
                state::spawnFor(owner)(closeCallRoomForAll(context, room), QStringLiteral("callRoom close"));
            }
        });
    };
    rows.push_back(new ui::MenuRow(row));
    followHost(*graph, room.id, rows);
    return rows;
}

// ---- the host's rows for a person

std::vector<QString> callRoomPersonItemKeys(const contracts::VoiceParticipant& person) {
    std::vector<QString> keys;
    if (!person.muted) keys.push_back(QStringLiteral("call-room-person:mic"));
    if (person.videoOn) keys.push_back(QStringLiteral("call-room-person:camera"));
    if (person.streaming) keys.push_back(QStringLiteral("call-room-person:screen"));
    keys.push_back(QStringLiteral("call-room-person:host"));
    keys.push_back(QStringLiteral("call-room-person:remove"));
    return keys;
}

namespace {

QWidget* personHead(const contracts::VoiceParticipant& person, const QString& name, const QString& avatarUrl,
                    bool guest, const i18n::Translator& tr) {
    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("call-room-person:head"));
    auto* row = new QHBoxLayout(head);
    using M = CallRoomPersonMetrics;
    row->setContentsMargins(M::headLeft, M::headTop, M::headRight, M::headBottom);
    row->setSpacing(M::headGap);
    ui::AvatarSpec spec;
    spec.size = M::headAvatar;
    spec.name = person.username;
    spec.userId = person.userId;
    spec.imageUrl = avatarUrl;
    row->addWidget(new ui::Avatar(spec, head), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addStretch(1);  // the texts stand in the middle of the avatar's height
    texts->addWidget(
        new ui::TextBox(name, ui::TextStyle::of(M::headNameSize, 500).lines(1).ink(ui::Ink::text), head));
    if (guest) {
        auto* marks = new QHBoxLayout;
        marks->setSpacing(M::headGap);
        auto* chip = new GuestChip(tr, false, head);
        chip->setObjectName(QStringLiteral("call-room-person:guest"));
        marks->addWidget(chip, 0, Qt::AlignVCenter);
        auto* noAccount =
            new ui::TextBox(tr.t("callRoom.person.noAccount"),
                            ui::TextStyle::of(M::noAccountSize).lines(1).ink(ui::Ink::n400), head);
        noAccount->setObjectName(QStringLiteral("call-room-person:no-account"));
        marks->addWidget(noAccount, 1, Qt::AlignVCenter);
        texts->addLayout(marks);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return head;
}

}  // namespace

std::vector<QWidget*> callRoomPersonItems(QPointer<QWidget> context, const contracts::CallRoomPayload& room,
                                          const contracts::VoiceParticipant& person, const QString& name,
                                          bool guest, std::function<void(std::function<void()>)> run) {
    std::vector<QWidget*> rows;
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) return rows;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    QString avatarUrl;
    try {
        if (const auto rest = graph->read(accounts::sharedRestClientProvider); rest && person.avatarId)
            avatarUrl = rest->mediaObjectUrl(*person.avatarId).value_or(QString());
    } catch (const std::exception&) {
        // A graph without a REST client shows the letters.
    }
    rows.push_back(personHead(person, name, avatarUrl, guest, tr));
    rows.push_back(ui::contextMenuSeparator());
    const QString userId = person.userId;
    // Each row closes the menu first, then acts while the context lives.
    const auto act = [run, context, room, userId](std::function<QCoro::Task<>(CallRoomsController&)> step) {
        return [run, context, room, userId, step] {
            run([context, step] {
                CallRoomsController* rooms = context ? roomsControllerOf(context) : nullptr;
                if (!rooms) return;
                state::spawnFor(rooms->aliveToken())(
                    callRoomAct(context, [rooms, step]() { return step(*rooms); }),
                    QStringLiteral("callRoom person"));
            });
        };
    };
    const auto turnOff = [act, room, userId](QString what) {
        return act([room, userId, what](CallRoomsController& rooms) {
            return rooms.turnOff(room.id, userId, what);
        });
    };
    for (const QString& key : callRoomPersonItemKeys(person)) {
        ui::MenuItem item;
        item.key = key;
        if (key.endsWith(QLatin1String(":mic"))) {
            item.label = tr.t("callRoom.person.micOff");
            item.icon = ui::AppIconName::microphoneSlash;
            item.onTap = turnOff(QStringLiteral("mic"));
        } else if (key.endsWith(QLatin1String(":camera"))) {
            item.label = tr.t("callRoom.person.cameraOff");
            item.icon = ui::AppIconName::videoCamera;
            item.onTap = turnOff(QStringLiteral("camera"));
        } else if (key.endsWith(QLatin1String(":screen"))) {
            item.label = tr.t("callRoom.person.screenOff");
            item.icon = ui::AppIconName::monitor;
            item.onTap = turnOff(QStringLiteral("screen"));
        } else if (key.endsWith(QLatin1String(":host"))) {
            item.label = tr.t("callRoom.person.makeHost");
            item.icon = ui::AppIconName::crownSimple;
            item.onTap =
                act([room, userId](CallRoomsController& rooms) { return rooms.makeHost(room.id, userId); });
        } else {
            rows.push_back(ui::contextMenuSeparator());
            item.label = tr.t("callRoom.person.remove");
            item.icon = ui::AppIconName::prohibit;
            item.danger = true;
            const QString username = person.username;
            item.onTap = [run, context, room, username, userId] {
                run([context, room, username, userId] {
                    if (context) {
                        const state::Owner owner(context.data());
                        state::spawnFor(owner)(removeFromCallRoom(context, room, username, userId),
                                               QStringLiteral("callRoom remove"));
                    }
                });
            };
        }
        rows.push_back(ui::contextMenuItem(std::move(item)));
    }
    return rows;
}

// ---- the glyph

CallRoomGlyph::CallRoomGlyph(qreal size, qreal radius, qreal iconSize, bool ended, QWidget* parent)
    : QWidget(parent), radius_(radius), ended_(ended) {
    setFixedSize(int(size), int(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    icon_ = new ui::AppIcon(ended ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHighFill,
                            iconSize, std::nullopt, this);
    icon_->setInk(ended ? ui::Ink::n400 : ui::Ink::accent);
    icon_->setFixedSize(int(iconSize), int(iconSize));
    icon_->move(int((size - iconSize) / 2), int((size - iconSize) / 2));
}

void CallRoomGlyph::setRadius(qreal radius) {
    if (radius_ == radius) return;
    radius_ = radius;
    update();
}

void CallRoomGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(tile, ended_ ? ui::over(t.text, t.surface, 0.08) : ui::over(t.accent, t.surface, 0.18));
}

// ---- the alone card

CallRoomAloneCard::CallRoomAloneCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("call-room-alone"));
    using M = CallRoomAloneCardMetrics;
    // At most 440 wide: a narrower stage (the phone's) gets a narrower card.
    setMaximumWidth(M::width);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const bool phone = platform::isMobileShell(parent);
    const ui::Env& env = ui::envOf(parent ? parent : this);
    const i18n::Translator tr = env.translator() ? *env.translator() : i18n::Translator();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(M::sidePadding, M::topPadding, M::sidePadding, M::bottomPadding);
    column->setSpacing(0);
    column->addWidget(new CallRoomGlyph(M::glyph, M::glyphRadius, M::glyphIcon, false, this), 0,
                      Qt::AlignHCenter);
    column->addSpacing(M::titleGap);
    auto* title = new ui::TextBox(
        tr.t("callRoom.alone.title"),
        ui::TextStyle::of(M::titleSize, 600).aligned(Qt::AlignHCenter).ink(ui::Ink::text), this);
    title->setObjectName(QStringLiteral("call-room-alone-title"));
    column->addWidget(title);
    column->addSpacing(M::bodyGap);
    column->addWidget(
        new ui::TextBox(tr.t("callRoom.alone.body"),
                        ui::TextStyle::of(M::bodySize).aligned(Qt::AlignHCenter).ink(ui::Ink::n300), this));
    column->addSpacing(M::linkGap);

    linkRow_ = new QWidget(this);
    auto* linkLine = new QHBoxLayout(linkRow_);
    linkLine->setContentsMargins(0, 0, 0, 0);
    linkLine->setSpacing(M::linkButtonGap);
    auto* linkBox = new QLineEdit(linkRow_);
    linkBox->setObjectName(QStringLiteral("call-room-alone-link"));
    linkBox->setReadOnly(true);
    linkBox->setFixedHeight(phone ? M::linkHeightPhone : M::linkHeight);
    linkBox->setFrame(false);
    linkBox->setTextMargins(M::linkTextMargin, 0, M::linkTextMargin, 0);
    linkBox->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: 1px solid %1; "
                                          "border-radius: 8px; color: %2; font-size: 13px; }")
                               .arg(ui::tokensOf(this).divider.name(QColor::HexArgb),
                                    ui::tokensOf(this).text.name(QColor::HexArgb)));
    linkLine->addWidget(linkBox, 1);
    ui::AppButton::Options copyLook;
    copyLook.kind = ui::AppButtonKind::outline;
    copyLook.icon = ui::AppIconName::copy;
    auto* copy = new ui::AppButton(
        phone ? QString() : tr.t("callRoom.alone.copy"),
        [this] {
            if (!room_.id.isEmpty()) copyCallRoomLink(this, room_);
        },
        copyLook, linkRow_);
    copy->setObjectName(QStringLiteral("call-room-alone-copy"));
    if (phone) {
        copy->setFixedSize(M::linkHeightPhone, M::linkHeightPhone);
        copy->setToolTip(tr.t("callRoom.alone.copy"));
    }
    linkLine->addWidget(copy, 0, Qt::AlignVCenter);
    column->addWidget(linkRow_);
    link_ = nullptr;
    share_ = nullptr;
    if (phone) {
        // The phone hands the full link to the system's share sheet.
        column->addSpacing(M::linkButtonGap);
        ui::AppButton::Options shareLook;
        shareLook.kind = ui::AppButtonKind::primary;
        shareLook.icon = ui::AppIconName::export_;
        share_ = new ui::AppButton(
            tr.t("callRoom.alone.share"),
            [this] {
                const QString link = callRoomLink(room_);
                state::ProviderContainer* graph = ui::envOf(this).container();
                if (link.isEmpty() || !graph || graph->disposed()) return;
                auto sharer = graph->read(platform::systemShareProvider);
                if (!sharer) return;
                const state::Owner owner(this);
                state::spawnFor(owner)(
                    [](std::shared_ptr<platform::SystemShare> sharer, QString link) -> QCoro::Task<> {
                        co_await sharer->share([link]() -> std::optional<platform::ShareParameters> {
                            return platform::ShareParameters{.text = link, .files = {}, .subject = {}};
                        });
                    }(sharer, link),
                    QStringLiteral("callRoom alone share"));
            },
            shareLook, this);
        share_->setObjectName(QStringLiteral("call-room-alone-share"));
        share_->setFixedHeight(M::linkHeightPhone);
        column->addWidget(share_);
    }

    askRow_ = new QWidget(this);
    auto* askLine = new QHBoxLayout(askRow_);
    askLine->setContentsMargins(0, M::linkGap, 0, 0);
    askLine->setSpacing(M::askGap);
    auto* askTexts = new QVBoxLayout;
    askTexts->setSpacing(M::askTextGap);
    auto* askLabel =
        new ui::TextBox(tr.t("callRoom.askWithLink"),
                        ui::TextStyle::of(M::askLabelSize, 500).lines(1).ink(ui::Ink::text), askRow_);
    askLabel->setMinimumHeight(M::askLabelHeight);
    askTexts->addWidget(askLabel);
    auto* askHint = new ui::TextBox(tr.t("callRoom.askWithLinkHint"),
                                    ui::TextStyle::of(M::askHintSize).lines(2).ink(ui::Ink::n400), askRow_);
    askHint->setMinimumHeight(M::askHintHeight);
    askTexts->addWidget(askHint);
    askLine->addLayout(askTexts, 1);
    ask_ = new ui::ClassicSwitch(false, [this](bool value) {
        // The switch shows the stored value until the room comes back updated.
        ask_->setValue(room_.askWithLink);
        const state::Owner owner(this);
        state::spawnFor(owner)(setCallRoomAskWithLink(this, room_, value), QStringLiteral("callRoom ask"));
    });
    ask_->setParent(askRow_);
    ask_->setObjectName(QStringLiteral("call-room-alone-ask"));
    askLine->addWidget(ask_, 0, Qt::AlignVCenter);
    column->addWidget(askRow_);
    column->addSpacing(M::titleGap);
    auto* note =
        new ui::TextBox(tr.t("callRoom.alone.note"),
                        ui::TextStyle::of(M::noteSize).aligned(Qt::AlignHCenter).ink(ui::Ink::n400), this);
    note->setObjectName(QStringLiteral("call-room-alone-note"));
    column->addWidget(note);
}

void CallRoomAloneCard::setRoom(const contracts::CallRoomPayload& room, bool host) {
    room_ = room;
    const QString link = callRoomLink(room);
    if (auto* box = findChild<QLineEdit*>(QStringLiteral("call-room-alone-link"))) {
        box->setText(withoutScheme(link));
        box->setCursorPosition(0);
    }
    // A room known only as a server's channel has no link yet.
    linkRow_->setVisible(!link.isEmpty());
    if (share_) share_->setVisible(!link.isEmpty());
    askRow_->setVisible(host);
    ask_->setValue(room.askWithLink);
}

void CallRoomAloneCard::paintEvent(QPaintEvent*) {
    paintRoomCard(this, CallRoomAloneCardMetrics::radius);
}

// ---- the knock cards

QString knockWaitingText(std::chrono::milliseconds waited) {
    const qint64 seconds = std::max<qint64>(0, waited.count() / 1000);
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// The call rooms of the widget's account (how long each knock has waited), or none.
CallRoomsState roomsOf(QWidget* widget) {
    if (state::ProviderContainer* graph = callRoomGraphOf(widget))
        return graph->read(callRoomsControllerProvider);
    return {};
}

// Where the knock came from and how long it waits ("by the link · waiting 0:07"); a guest's chip stands
// before it.
QString knockMeta(const contracts::CallRoomKnockPayload& knock, const i18n::Translator& tr,
                  std::chrono::milliseconds waited) {
    const QString origin =
        knock.via == QLatin1String("link")
            ? tr.t("callRoom.knock.viaLink")
            : tr.t("callRoom.knock.fromServer", {{"server", knock.serverName.value_or(QString())}});
    return origin + QStringLiteral(" · ") +
           tr.t("callRoom.knock.waiting", {{"time", knockWaitingText(waited)}});
}

// One knock: who asks, from where and for how long, with let-in and decline.
QWidget* knockRow(const contracts::CallRoomKnockPayload& knock, const i18n::Translator& tr, bool phone,
                  const QString& avatarUrl, std::chrono::milliseconds waited,
                  std::function<void(bool)> answer, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("call-room-knock:") + knock.user.id);
    auto* column = new QVBoxLayout(row);
    using M = CallRoomKnockMetrics;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(M::lineGap);
    auto* line = new QHBoxLayout;
    line->setSpacing(M::avatarGap);
    const QString name = knock.user.username;
    ui::AvatarSpec spec;
    spec.size = M::avatar;
    spec.name = name;
    spec.userId = knock.user.id;
    spec.imageUrl = avatarUrl;
    line->addWidget(new ui::Avatar(spec, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::textGap);
    auto* title = new CallRoomKnockTitle(name, tr.t("callRoom.knock.asks"), row);
    title->setObjectName(QStringLiteral("call-room-knock-title"));
    texts->addWidget(title);
    auto* metaLine = new QHBoxLayout;
    metaLine->setSpacing(M::chipGap);
    if (knock.guest) {
        auto* chip = new GuestChip(tr, false, row);
        chip->setObjectName(QStringLiteral("call-room-knock-guest"));
        metaLine->addWidget(chip, 0, Qt::AlignVCenter);
    }
    auto* meta = new ui::TextBox(knockMeta(knock, tr, waited),
                                 ui::TextStyle::of(M::metaSize).lines(1).ink(ui::Ink::n400), row);
    meta->setObjectName(QStringLiteral("call-room-knock-meta"));
    meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    metaLine->addWidget(meta, 1, Qt::AlignVCenter);
    texts->addLayout(metaLine);
    line->addLayout(texts, 1);
    column->addLayout(line);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(M::buttonGap);
    ui::AppButton::Options admitLook;
    admitLook.kind = ui::AppButtonKind::accentOutline;
    admitLook.size = phone ? ui::AppButtonSize::field : ui::AppButtonSize::small;
    ui::AppButton::Options declineLook;
    declineLook.kind = ui::AppButtonKind::text;
    declineLook.size = admitLook.size;
    auto* admit = new ui::AppButton(
        tr.t("callRoom.knock.admit"), [answer] { answer(true); }, admitLook, row);
    admit->setObjectName(QStringLiteral("call-room-knock-admit"));
    auto* decline = new ui::AppButton(
        tr.t("callRoom.knock.decline"), [answer] { answer(false); }, declineLook, row);
    decline->setObjectName(QStringLiteral("call-room-knock-decline"));
    if (phone) {
        buttons->addWidget(decline, 1);
        buttons->addWidget(admit, 1);
    } else {
        buttons->addSpacing(M::buttonIndent);
        buttons->addWidget(admit);
        buttons->addWidget(decline);
        buttons->addStretch(1);
    }
    column->addLayout(buttons);
    return row;
}

}  // namespace

CallRoomKnockTitle::CallRoomKnockTitle(QString name, const QString& rest, QWidget* parent)
    : QWidget(parent), name_(std::move(name)) {
    text_ = name_ + QLatin1Char(' ') + rest;
    // What it says, for assistive tools and for whoever reads the screen's texts.
    setAccessibleName(text_);
    setProperty("shownText", text_);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString CallRoomKnockTitle::text() const {
    return text_;
}

int CallRoomKnockTitle::weightAt(int index) const {
    return index >= 0 && index < name_.size() ? kNameWeight : 400;
}

int CallRoomKnockTitle::heightForWidth(int width) const {
    QTextLayout layout;
    return int(std::ceil(lay(layout, width) * lineHeight()));
}

QSize CallRoomKnockTitle::sizeHint() const {
    return {260, heightForWidth(260)};
}

QSize CallRoomKnockTitle::minimumSizeHint() const {
    return {0, int(std::ceil(lineHeight()))};
}

qreal CallRoomKnockTitle::lineHeight() const {
    return std::ceil(QFontMetricsF(ui::fontFor(ui::TextStyle::of(CallRoomKnockMetrics::titleSize))).height());
}

int CallRoomKnockTitle::lay(QTextLayout& layout, int width) const {
    layout.setText(text_);
    layout.setFont(ui::fontFor(ui::TextStyle::of(CallRoomKnockMetrics::titleSize)));
    QTextCharFormat bold;
    bold.setFont(ui::fontFor(ui::TextStyle::of(CallRoomKnockMetrics::titleSize, kNameWeight)));
    layout.setFormats({{0, int(name_.size()), bold}});
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (lines < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, lines * lineHeight()));
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

void CallRoomKnockTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ui::tokensOf(this).text);
    QTextLayout layout;
    const int lines = lay(layout, width());
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        const QPointF at(0, i * lineHeight());
        const int end = line.textStart() + line.textLength();
        if (i == lines - 1 && end < text_.size()) {
            // What does not fit ends the last line with an ellipsis.
            const QFont plain = ui::fontFor(ui::TextStyle::of(CallRoomKnockMetrics::titleSize));
            const QString rest = QFontMetricsF(plain).elidedText(text_.mid(line.textStart()).simplified(),
                                                                 Qt::ElideRight, width());
            p.setFont(line.textStart() < name_.size()
                          ? ui::fontFor(ui::TextStyle::of(CallRoomKnockMetrics::titleSize, kNameWeight))
                          : plain);
            p.drawText(QRectF(at, QSizeF(width(), lineHeight())), Qt::AlignLeft | Qt::AlignVCenter, rest);
            continue;
        }
        line.draw(&p, at - line.position());
    }
}

CallRoomKnockCards::CallRoomKnockCards(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("call-room-knocks"));
    using M = CallRoomKnockMetrics;
    // 340 over the desktop's stage; the phone's card takes the page's width.
    if (!platform::isMobileShell(parent)) setFixedWidth(M::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(M::sidePadding, M::topPadding, M::sidePadding, M::bottomPadding);
    column->setSpacing(0);
    rows_ = new QWidget(this);
    auto* rowsColumn = new QVBoxLayout(rows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(M::rowGap);
    column->addWidget(rows_);
    // The waiting times move on the kit's shared second tick while the card is shown; a tick once the
    // card is gone does nothing.
    ticker_ = std::make_unique<ui::SecondTick>([self = QPointer<CallRoomKnockCards>(this)] {
        if (self) self->tick();
    });
    hide();
}

CallRoomKnockCards::~CallRoomKnockCards() = default;

void CallRoomKnockCards::setKnocks(const contracts::CallRoomPayload& room,
                                   std::vector<contracts::CallRoomKnockPayload> knocks, bool host) {
    if (room == room_ && knocks == knocks_ && host == host_) return;
    room_ = room;
    knocks_ = std::move(knocks);
    host_ = host;
    rebuild();
}

void CallRoomKnockCards::tick() {
    if (!isVisible()) return;
    const i18n::Translator tr = trOf(this);
    const auto now = ui::kitClock().monotonicNow();
    const CallRoomsState rooms = roomsOf(this);
    for (const auto& knock : knocks_)
        if (auto* row = rows_->findChild<QWidget*>(QStringLiteral("call-room-knock:") + knock.user.id))
            if (auto* meta = row->findChild<ui::TextBox*>(QStringLiteral("call-room-knock-meta")))
                meta->setText(knockMeta(knock, tr, rooms.waited(knock, now)));
}

void CallRoomKnockCards::rebuild() {
    for (QWidget* child : rows_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    const bool shownNow = host_ && !knocks_.empty();
    setVisible(shownNow);
    if (!shownNow) return;
    const i18n::Translator tr = trOf(this);
    const bool phone = platform::isMobileShell(this);
    const auto now = ui::kitClock().monotonicNow();
    const CallRoomsState rooms = roomsOf(this);
    auto* column = static_cast<QVBoxLayout*>(rows_->layout());
    std::shared_ptr<net::RestClient> rest;
    if (state::ProviderContainer* graph = callRoomGraphOf(this)) {
        try {
            rest = graph->read(accounts::sharedRestClientProvider);
        } catch (const std::exception&) {
            rest.reset();  // a graph without a REST client shows the letters
        }
    }
    const QPointer<CallRoomKnockCards> self(this);
    const contracts::CallRoomPayload room = room_;
    const std::size_t count = expanded_ ? knocks_.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& knock = knocks_[i];
        QString avatar;
        if (rest && knock.user.avatarId)
            avatar = rest->mediaObjectUrl(*knock.user.avatarId).value_or(QString());
        const QString userId = knock.user.id;
        auto answer = [self, room, userId](bool admit) {
            CallRoomsController* rooms = self ? roomsControllerOf(self) : nullptr;
            if (!rooms) return;
            state::spawnFor(rooms->aliveToken())(
                callRoomAct(self.data(),
                            [rooms, room, userId, admit]() { return rooms->answer(room.id, userId, admit); }),
                QStringLiteral("callRoom answer"));
        };
        QWidget* row = knockRow(knock, tr, phone, avatar, rooms.waited(knock, now), answer, rows_);
        column->addWidget(row);
        row->show();
    }
    if (knocks_.size() >= 2) {
        auto* footer = new QWidget(rows_);
        auto* line = new QHBoxLayout(footer);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(CallRoomKnockMetrics::footerGap);
        ui::AppButton::Options look;
        look.kind = ui::AppButtonKind::text;
        look.size = ui::AppButtonSize::small;
        if (!expanded_) {
            auto* more = new ui::AppButton(
                tr.plural("callRoom.knock.more", int(knocks_.size()) - 1),
                [self] {
                    if (!self) return;
                    self->expanded_ = true;
                    QTimer::singleShot(0, self, [self] {
                        if (self) self->rebuild();
                    });
                },
                look, footer);
            more->setObjectName(QStringLiteral("call-room-knocks-more"));
            line->addWidget(more, 0, Qt::AlignVCenter);
            line->addWidget(
                new ui::TextBox(QStringLiteral(" · "),
                                ui::TextStyle::of(CallRoomKnockMetrics::metaSize).ink(ui::Ink::n400), footer),
                0, Qt::AlignVCenter);
        }
        auto* all = new ui::AppButton(
            tr.t("callRoom.knock.admitAll"),
            [self, room] {
                CallRoomsController* rooms = self ? roomsControllerOf(self) : nullptr;
                if (!rooms) return;
                state::spawnFor(rooms->aliveToken())(
                    callRoomAct(self.data(), [rooms, room]() { return rooms->admitAll(room.id); }),
                    QStringLiteral("callRoom admitAll"));
            },
            look, footer);
        all->setObjectName(QStringLiteral("call-room-knocks-all"));
        line->addWidget(all, 0, Qt::AlignVCenter);
        line->addStretch(1);
        column->addWidget(footer);
        footer->show();
    }
    rows_->layout()->activate();
    layout()->activate();
    adjustSize();
}

void CallRoomKnockCards::paintEvent(QPaintEvent*) {
    paintRoomCard(this, CallRoomKnockMetrics::radius);
}

}  // namespace talemo::calls
