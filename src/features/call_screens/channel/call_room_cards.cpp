#include "features/call_screens/channel/call_room_cards.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/call_screens/channel/call_room_cards_metrics.h"
#include "features/call_screens/channel/call_texts.h"
#include "features/call_screens/common/call_rooms.h"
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

namespace talemo::call_screens {

namespace {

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

state::ProviderContainer* callRoomGraphOf(QWidget* context) {
    if (!context) return nullptr;
    state::ProviderContainer* graph = ui::envOf(context).container();
    if (!graph || graph->disposed()) return nullptr;
    return graph;
}

QString callRoomErrorText(const i18n::Translator& tr, const std::exception_ptr& failure) {
    QString code;
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const net::GatewayException& e) {
        code = e.message();
    } catch (...) {
        code = state::errorText(std::current_exception());
    }
    code = code.trimmed();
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

QCoro::Task<> actOnCallRoom(QPointer<QWidget> context, CallRoomUpdate update,
                            std::function<void(const contracts::CallRoomPayload&)> after) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    const net::CallRoomOps ops = graph->read(net::callRoomOpsProvider);
    CallRoomsController& rooms = graph->read(callRoomsControllerProvider.notifier());
    const state::AliveToken alive = rooms.aliveToken();
    auto step = [ops, update, after, &rooms, alive]() -> QCoro::Task<> {
        auto request = update(ops);
        contracts::CallRoomPayload updated = co_await std::move(request);
        if (!alive) co_return;
        rooms.upsert(updated);
        if (after) after(updated);
    };
    auto acting = callRoomAct(context, step);
    co_await std::move(acting);
}

QCoro::Task<> removeFromCallRoom(QPointer<QWidget> context, contracts::CallRoomPayload room, QString name,
                                 QString userId) {
    state::ProviderContainer* graph = callRoomGraphOf(context);
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    auto asked = members::confirmMemberAction(context, tr.t("callRoom.remove.action"),
                                              tr.t("callRoom.remove.question"),
                                              tr.t("callRoom.remove.body", {{"name", name}}));
    const bool yes = co_await std::move(asked);
    graph = callRoomGraphOf(context);
    if (!yes || !graph) co_return;
    const net::CallRoomOps ops = graph->read(net::callRoomOpsProvider);
    auto remove = [ops, room, userId]() { return ops.callRoomRemove(room.id, userId); };
    auto acting = callRoomAct(context, remove);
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
    graph = callRoomGraphOf(context);
    if (!graph) co_return;
    const QString name = *text;
    auto renaming = actOnCallRoom(
        context, [room, name](const net::CallRoomOps& ops) { return ops.callRoomUpdate(room.id, name); });
    co_await std::move(renaming);
}

QCoro::Task<> newCallRoomLink(QPointer<QWidget> context, contracts::CallRoomPayload room) {
    auto renewing = actOnCallRoom(
        context, [room](const net::CallRoomOps& ops) { return ops.callRoomNewLink(room.id); },
        [context](const contracts::CallRoomPayload& renewed) {
            if (!context) return;
            copyCallRoomLink(context, renewed);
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
    graph = callRoomGraphOf(context);
    if (!yes || !graph) co_return;
    // Through the controller, which knows this client closed it: the host is not told it was closed.
    CallRoomsController* rooms = &graph->read(callRoomsControllerProvider.notifier());
    auto close = [rooms, room]() { return rooms->close(room.id); };
    auto acting = callRoomAct(context, close);
    co_await std::move(acting);
}

QCoro::Task<> setCallRoomAskWithLink(QPointer<QWidget> context, contracts::CallRoomPayload room, bool ask) {
    auto updating = actOnCallRoom(context, [room, ask](const net::CallRoomOps& ops) {
        return ops.callRoomUpdate(room.id, std::nullopt, ask);
    });
    co_await std::move(updating);
}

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
    item("call-room-menu:rename", ui::AppIconName::pencilSimple, tr.t("callRoom.menu.rename"),
         [context, room] {
             if (context) state::spawn(renameCallRoom(context, room), QStringLiteral("callRoom rename"));
         });
    // The knocking switch: the menu stays open; the switch follows the room as the server answers it.
    {
        ui::MenuItem row;
        row.key = QStringLiteral("call-room-menu:ask");
        row.icon = ui::AppIconName::doorOpen;
        row.label = tr.t("callRoom.askWithLink");
        auto* toggle = new ui::ClassicSwitch(room.askWithLink, [context, room](bool value) {
            if (context)
                state::spawn(setCallRoomAskWithLink(context, room, value), QStringLiteral("callRoom ask"));
        });
        toggle->setObjectName(QStringLiteral("call-room-menu:ask-switch"));
        row.trailing = toggle;
        row.onTap = [context, room] {
            if (context)
                state::spawn(setCallRoomAskWithLink(context, room, !room.askWithLink),
                             QStringLiteral("callRoom ask"));
        };
        rows.push_back(new ui::MenuRow(row));
    }
    item("call-room-menu:new-link", ui::AppIconName::arrowsClockwise, tr.t("callRoom.menu.newLink"),
         [context, room] {
             if (context) state::spawn(newCallRoomLink(context, room), QStringLiteral("callRoom newLink"));
         });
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
            if (context) state::spawn(closeCallRoomForAll(context, room), QStringLiteral("callRoom close"));
        });
    };
    rows.push_back(new ui::MenuRow(row));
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
    setFixedWidth(M::width);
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
    linkLine->addWidget(copy, 0, Qt::AlignVCenter);
    column->addWidget(linkRow_);
    link_ = nullptr;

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
        state::spawn(setCallRoomAskWithLink(this, room_, value), QStringLiteral("callRoom ask"));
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

// Where the knock came from and how long it waits ("Guest · by the link · waiting 0:07").
QString knockMeta(const contracts::CallRoomKnockPayload& knock, const i18n::Translator& tr,
                  std::chrono::milliseconds waited) {
    const QString origin =
        knock.via == QLatin1String("link")
            ? tr.t("callRoom.knock.viaLink")
            : tr.t("callRoom.knock.fromServer", {{"server", knock.serverName.value_or(QString())}});
    QString line =
        origin + QStringLiteral(" · ") + tr.t("callRoom.knock.waiting", {{"time", knockWaitingText(waited)}});
    if (knock.guest) line = tr.t("member.guestPill") + QStringLiteral(" · ") + line;
    return line;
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
    auto* title = new ui::TextBox(name + QLatin1Char(' ') + tr.t("callRoom.knock.asks"),
                                  ui::TextStyle::of(M::titleSize, 600).lines(2).ink(ui::Ink::text), row);
    title->setObjectName(QStringLiteral("call-room-knock-title"));
    texts->addWidget(title);
    auto* meta = new ui::TextBox(knockMeta(knock, tr, waited),
                                 ui::TextStyle::of(M::metaSize).lines(1).ink(ui::Ink::n400), row);
    meta->setObjectName(QStringLiteral("call-room-knock-meta"));
    texts->addWidget(meta);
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

CallRoomKnockCards::CallRoomKnockCards(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("call-room-knocks"));
    using M = CallRoomKnockMetrics;
    setFixedWidth(M::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(M::sidePadding, M::topPadding, M::sidePadding, M::bottomPadding);
    column->setSpacing(0);
    rows_ = new QWidget(this);
    auto* rowsColumn = new QVBoxLayout(rows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(M::rowGap);
    column->addWidget(rows_);
    // The waiting times move once a second while the card is shown.
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    QObject::connect(ticker_, &QTimer::timeout, this, [this] { tick(); });
    ticker_->start();
    hide();
}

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
            state::ProviderContainer* graph = self ? callRoomGraphOf(self) : nullptr;
            if (!graph) return;
            const net::CallRoomOps ops = graph->read(net::callRoomOpsProvider);
            state::spawn(
                callRoomAct(self.data(), [ops, room, userId,
                                          admit]() { return ops.callRoomAnswer(room.id, admit, userId); }),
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
                state::ProviderContainer* graph = self ? callRoomGraphOf(self) : nullptr;
                if (!graph) return;
                const net::CallRoomOps ops = graph->read(net::callRoomOpsProvider);
                state::spawn(callRoomAct(self.data(),
                                         [ops, room]() {
                                             return ops.callRoomAnswer(room.id, true, std::nullopt, true);
                                         }),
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

}  // namespace talemo::call_screens
