#include "features/messages/list/cards/chat_cards.h"
#include "features/call_rooms/call_rooms_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/screens/invite_preview.h"
#include "features/messages/list/cards/card_frame.h"
#include "features/messages/list/cards/card_live_widget.h"
#include "features/messages/list/cards/code_lookups.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/contracts/invite.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/ops/call_room_results.gen.h"
#include "core/net/ops/member_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/messages/list/rows/row_blocks.h"
#include "features/servers/servers_controller.h"
#include "features/shell/shell_slots.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/shapes.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::messages {

namespace {

using Kind = PlaceholderBlock::Kind;

using InviteLookups = CodeLookups<contracts::InvitePreviewPayload>;
using CallRoomLookups = CodeLookups<contracts::CallRoomCardPayload>;

struct CardWorld {
    ChatCardEnv env;
    std::shared_ptr<InviteLookups> invites;
    std::shared_ptr<CallRoomLookups> rooms;
};

// The world installed for the running account (cards made before another install keep theirs).
std::shared_ptr<CardWorld>& installedWorld() {
    static std::shared_ptr<CardWorld> world;
    return world;
}

CallRoomJoiner& joinerSlot() {
    static CallRoomJoiner joiner;
    return joiner;
}

using namespace cards;

ui::TextStyle nameStyle() {
    return ui::TextStyle::of(CardMetrics::nameText, 500).lines(1);
}
ui::TextStyle lineStyle() {
    return ui::TextStyle::of(CardMetrics::secondText).lines(CardMetrics::roomLines);
}

// A tile of the body's height, rounded, with an icon, filled or outlined.
void paintTile(QPainter& p, const QRectF& box, const ui::Tokens& tokens, std::optional<ui::AppIconName> icon,
               bool outlined, const QColor& fill, const QColor& ink) {
    QPainterPath path;
    path.addRoundedRect(box, CardMetrics::tileRadius, CardMetrics::tileRadius);
    p.fillPath(path, fill);
    if (outlined) {
        p.setPen(QPen(tokens.divider, 1));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), CardMetrics::tileRadius,
                          CardMetrics::tileRadius);
    }
    if (icon) ui::paintAppIcon(p, box, *icon, CardMetrics::tileIcon, ink);
}

// The texts of the running account (keys as themselves without one).
i18n::Translator translatorOf(const ChatCardEnv& env) {
    if (!env.usable()) return {};
    return env.container->read(i18n::translatorProvider);
}

bool phoneOf(const QWidget* widget) {
    return widget && platform::isMobileShell(widget);
}

// ---- invite card

QString serverIconUrl(const ChatCardEnv& env, const std::optional<QString>& iconId) {
    if (!env.usable() || !iconId) return {};
    try {
        const auto rest = env.container->read(accounts::sharedRestClientProvider);
        return rest ? rest->mediaObjectUrl(iconId).value_or(QString()) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

// The counts as the preview shows them: a dot of 8 in the voice green before the online count, a muted
// one before the member count, 6 from their texts and 16 between the two; the second one is cut first.
void paintCounts(QPainter& p, const QRectF& box, const i18n::Translator& tr,
                 const contracts::InvitePreviewPayload& preview, const ui::TextStyle& style,
                 const ui::Tokens& tokens) {
    constexpr qreal dot = 8, gap = 6, spacing = 16;
    qreal x = box.left();
    const auto entry = [&](const QColor& colour, const QString& text) {
        if (x + dot > box.right()) return;
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(x, box.center().y() - dot / 2, dot, dot));
        x += dot + gap;
        const qreal width =
            std::min(ui::measureText(text, style, 0).width() + 1, std::max(0.0, box.right() - x));
        ui::paintText(p, QRectF(x, box.top(), width, box.height()), text, style, tokens.step(400));
        x += width + spacing;
    };
    entry(tokens.online, invites::inviteOnlineText(tr, preview.onlineCount));
    entry(tokens.step(500), invites::inviteMembersText(tr, preview.memberCount));
}

class InviteCardWidget;

class InviteCardBlock final : public CardBlock<InviteCardWidget, InviteCardBlock> {
public:
    InviteCardBlock(QString code, bool own, std::shared_ptr<CardWorld> world)
        : CardBlock(QStringLiteral("invite-card"), false),
          code_(std::move(code)),
          own_(own),
          world_(std::move(world)) {}

    const QString& code() const { return code_; }
    bool own() const { return own_; }
    const std::shared_ptr<CardWorld>& world() const { return world_; }

    const InviteLookups::Entry* entry() const { return world_->invites->find(code_); }
    bool hasAction() const {
        const auto* e = entry();
        return e && e->done && e->value;
    }

    void paintStatic(QPainter& p, const QRect& rect, const ui::Tokens& tokens) const override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect);
        const i18n::Translator tr = translatorOf(world_->env);
        paintFrame(p, r, tokens, own_ ? tr.t("invite.card.own") : tr.t("invite.card.label"));
        const QRectF body = bodyRect(r);
        const QRectF tile(body.left(), body.top(), kBody, kBody);
        const auto* e = entry();
        using M = CardMetrics;
        const qreal textLeft = tile.right() + M::textGap;
        const qreal textRight = body.right() - (hasAction() && !phone_ ? actionWidth(tr) + M::textGap : 0);
        if (!e || !e->done) {
            paintTile(p, tile, tokens, std::nullopt, false, tokens.step(800), tokens.step(400));
        } else if (!e->value) {
            paintTile(p, tile, tokens, ui::AppIconName::linkBreak, true, Qt::transparent, tokens.step(400));
            const qreal w = std::max(0.0, body.right() - textLeft);
            ui::paintText(p, QRectF(textLeft, body.top() + M::nameTop, w, M::nameLine),
                          tr.t("invite.card.invalid"), ui::TextStyle::of(M::nameText).lines(1), tokens.text);
            ui::paintText(p, QRectF(textLeft, body.top() + M::secondTop, w, M::secondLine),
                          tr.t("invite.card.invalidHint"), ui::TextStyle::of(M::secondText).lines(1),
                          tokens.step(400));
        } else {
            const auto& preview = *e->value;
            ui::ServerIconSpec spec;
            spec.serverId = preview.server.id;
            spec.name = preview.server.name;
            spec.imageUrl = serverIconUrl(world_->env, preview.server.iconId);
            spec.size = kBody;
            spec.radius = M::tileRadius;
            spec.fontSize = M::serverIconText;
            ui::paintServerIcon(p, tile, spec, nullptr);
            const qreal w = std::max(0.0, textRight - textLeft);
            ui::paintText(p, QRectF(textLeft, body.top() + M::nameTop, w, M::nameLine), preview.server.name,
                          nameStyle(), tokens.text);
            paintCounts(p, QRectF(textLeft, body.top() + M::secondTop, w, M::secondLine), tr, preview,
                        ui::TextStyle::of(M::secondText).lines(1), tokens);
        }
        p.restore();
    }

    // The action button's place in the card.
    QRect actionRect(const QRect& card, const i18n::Translator& tr) const {
        return actionRectIn(card, phone_, actionWidth(tr));
    }

private:
    int actionWidth(const i18n::Translator& tr) const {
        const auto* e = entry();
        const bool member = e && e->value && e->value->isMember.value_or(false);
        ui::AppButton probe(member ? tr.t("invite.card.go") : tr.t("invite.card.join"), nullptr,
                            cardButton(member ? ui::AppButtonKind::outline : ui::AppButtonKind::primary));
        return probe.leastWidth();
    }

    QString code_;
    bool own_;
    std::shared_ptr<CardWorld> world_;
};

// The on-screen part of an invite card: the action button over the painted card, and the keys of what
// the card shows for tests and assistive technology.
class InviteCardWidget final : public CardLiveWidget {
public:
    explicit InviteCardWidget(QWidget* parent) : CardLiveWidget(parent) {
        action_ = new ui::AppButton(QString(), nullptr, cardButton(ui::AppButtonKind::primary), this);
        action_->hide();
        setBoxKey(QStringLiteral("invite-card-box"));
    }

    void bind(const InviteCardBlock& block) {
        code_ = block.code();
        world_ = block.world();
        follow(
            [this](std::function<void()> answered) { world_->invites->request(code_, std::move(answered)); });
    }
    void unbind() {
        release();
        world_.reset();
    }

private:
    void refresh() override {
        if (!world_) return;
        const i18n::Translator tr = translatorOf(world_->env);
        const auto* e = world_->invites->find(code_);
        const bool shown = e && e->done && e->value;
        const bool invalid = e && e->done && !e->value;
        setObjectName(QStringLiteral("invite-card:") + code_);
        setMarker(invalid ? QStringLiteral("invite-card-invalid:") + code_ : QString());
        if (!shown) {
            action_->hide();
            setAccessibleName(invalid ? tr.t("invite.card.invalid") : QString());
            return;
        }
        const bool member = e->value->isMember.value_or(false);
        action_->setObjectName(QStringLiteral("invite-card-action:") + code_);
        action_->setLabel(member ? tr.t("invite.card.go") : tr.t("invite.card.join"));
        action_->setKind(member ? ui::AppButtonKind::outline : ui::AppButtonKind::primary);
        QPointer<InviteCardWidget> self(this);
        const QString code = code_;
        action_->setOnTap([self, code] {
            if (!self) return;
            state::spawn(showInvitePreview(self, code), QStringLiteral("messages invitePreview"));
        });
        InviteCardBlock probe(code_, false, world_);
        probe.setPhone(phoneOf(this));
        action_->setGeometry(probe.actionRect(rect(), tr));
        action_->show();
        setAccessibleName(e->value->server.name);
    }

    QString code_;
    std::shared_ptr<CardWorld> world_;
    ui::AppButton* action_;
};

// ---- call-room card

// "m:ss" below an hour, else "h:mm:ss".
QString elapsedText(qint64 seconds) {
    seconds = std::max<qint64>(0, seconds);
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (h == 0) return two(m) + QLatin1Char(':') + two(s);
    return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
}

}  // namespace

QString callRoomDuration(const i18n::Translator& tr, std::chrono::milliseconds lasted) {
    const qint64 minutes =
        std::max<qint64>(1, std::chrono::duration_cast<std::chrono::minutes>(lasted).count());
    const qint64 hours = minutes / 60, rest = minutes % 60;
    if (hours == 0) return tr.t("callRoom.duration.m", {{"m", QString::number(rest)}});
    return tr.t("callRoom.duration.hm", {{"h", QString::number(hours)}, {"m", QString::number(rest)}});
}

namespace {

std::optional<QDateTime> instantOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}

// What a call-room card shows for its lookup.
struct CallRoomCardLook {
    enum class State { loading, dead, closed, empty, present, inside };
    State state = State::loading;
    QString name;
    QString line;
    bool action = false;   // the join button
    bool primary = false;  // people are in: the main button and the green line
    // The user's own request to enter this room, when there is one: what stands in place of joining.
    std::optional<call_rooms::CallRoomRequestStatus> request;
};

// The status of the user's request to enter the room of `code`, if the request is for it.
std::optional<call_rooms::CallRoomRequestStatus> requestFor(const CardWorld& world, const QString& code) {
    if (!world.env.usable()) return std::nullopt;
    const auto& request = world.env.container->read(call_rooms::callRoomsControllerProvider).request;
    if (!request || request->code != code) return std::nullopt;
    return request->status;
}

// Waiting, refused or closed: the request's state takes the line and the join button goes (after the
// waiting time ran out, the button asks again).
void applyRequest(CallRoomCardLook& look, const i18n::Translator& tr,
                  std::optional<call_rooms::CallRoomRequestStatus> request) {
    using Status = call_rooms::CallRoomRequestStatus;
    if (!request || !look.action) return;
    look.request = request;
    look.primary = false;
    switch (*request) {
        case Status::waiting:
            look.line = tr.t("callRoom.ask.waiting");
            break;
        case Status::declined:
            look.line = tr.t("callRoom.ask.declined", {{"call", look.name}});
            look.action = false;
            break;
        case Status::expired:
            break;
        case Status::closed:
            look.line = tr.t("callRoom.ask.closed");
            look.action = false;
            break;
    }
}

CallRoomCardLook callRoomCardLook(const i18n::Translator& tr, const CallRoomLookups::Entry* e,
                                  const QDateTime& now) {
    CallRoomCardLook look;
    if (!e || !e->done) return look;
    if (!e->value) {
        look.state = CallRoomCardLook::State::dead;
        look.line = tr.t("callRoom.ended.linkTitle");
        return look;
    }
    const auto& room = *e->value;
    look.name = room.name;
    if (!room.open) {
        look.state = CallRoomCardLook::State::closed;
        look.line = tr.t("callRoom.card.closed");
        const auto created = instantOf(room.createdAt), closed = instantOf(room.closedAt);
        if (created && closed)
            look.line += QStringLiteral(" · ") +
                         tr.t("callRoom.card.lasted",
                              {{"duration",
                                callRoomDuration(tr, std::chrono::milliseconds(created->msecsTo(*closed)))}});
        return look;
    }
    const int count = int(room.count);
    if (room.inside) {
        look.state = CallRoomCardLook::State::inside;
        look.line = count < 1 ? tr.t("callRoom.card.empty") : tr.plural("callRoom.card.count", count);
        return look;
    }
    look.action = true;
    if (count < 1) {
        look.state = CallRoomCardLook::State::empty;
        look.line = tr.t("callRoom.card.empty");
        if (const auto closes = instantOf(room.emptyClosesAt)) {
            const qint64 left = std::clamp<qint64>(now.secsTo(*closes), 0, 36000);
            look.line += QStringLiteral(" · ") +
                         (left < 60 ? tr.plural("callRoom.card.closesInSec", int(left))
                                    : tr.plural("callRoom.card.closesIn", int((left + 59) / 60)));
        }
        return look;
    }
    look.state = CallRoomCardLook::State::present;
    look.primary = true;
    look.line = tr.plural("callRoom.card.count", count);
    if (const auto created = instantOf(room.createdAt))
        look.line += QStringLiteral(" · ") + elapsedText(created->secsTo(now));
    return look;
}

class CallRoomCardWidget;

class CallRoomCardBlock final : public CardBlock<CallRoomCardWidget, CallRoomCardBlock> {
public:
    CallRoomCardBlock(QString code, std::shared_ptr<CardWorld> world)
        : CardBlock(QStringLiteral("call-room-card"), false),
          code_(std::move(code)),
          world_(std::move(world)) {}

    const QString& code() const { return code_; }
    const std::shared_ptr<CardWorld>& world() const { return world_; }

    void paintStatic(QPainter& p, const QRect& rect, const ui::Tokens& tokens) const override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect);
        const i18n::Translator tr = translatorOf(world_->env);
        paintFrame(p, r, tokens, tr.t("callRoom.card.label"));
        const QRectF body = bodyRect(r);
        const QRectF tile(body.left(), body.top(), kBody, kBody);
        CallRoomCardLook look =
            callRoomCardLook(tr, world_->rooms->find(code_),
                             QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs(), QTimeZone::utc()));
        applyRequest(look, tr, requestFor(*world_, code_));
        using State = CallRoomCardLook::State;
        const bool ended = look.state == State::loading || look.state == State::closed;
        if (look.state == State::dead) {
            paintTile(p, tile, tokens, ui::AppIconName::linkBreak, true, Qt::transparent, tokens.step(400));
        } else {
            // The room's speaker tile: crossed out and muted once the room has ended.
            paintTile(p, tile, tokens,
                      ended ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHighFill, false,
                      ended ? tokens.step(800) : ui::tint(tokens.accent, CardMetrics::liveTint),
                      ended ? tokens.step(400) : tokens.accent);
        }
        using M = CardMetrics;
        const qreal textLeft = tile.right() + M::textGap;
        const qreal textRight = body.right() - (look.action && !phone_ ? actionWidth(tr) + M::textGap : 0);
        const qreal w = std::max(0.0, textRight - textLeft);
        if (look.state == State::dead) {
            ui::paintText(p, QRectF(textLeft, body.top() + M::goneLineTop, w, M::nameLine), look.line,
                          ui::TextStyle::of(M::nameText).lines(1), tokens.text);
        } else if (look.state != State::loading) {
            ui::paintText(p, QRectF(textLeft, body.top() + M::roomNameTop, w, M::nameLine), look.name,
                          nameStyle(), look.state == State::closed ? tokens.step(400) : tokens.text);
            ui::paintText(p, QRectF(textLeft, body.top() + M::roomLineTop, w, M::roomLineHeight), look.line,
                          lineStyle(), look.primary ? tokens.online : tokens.step(400));
        }
        if (look.state == State::inside && !phone_) {
            const QString inside = tr.t("callRoom.card.inside");
            const ui::TextStyle style = ui::TextStyle::of(M::asideText).lines(1);
            const qreal iw = ui::measureText(inside, style, M::asideWidth).width();
            ui::paintText(p, QRectF(body.right() - iw, body.top() + M::asideTop, iw, M::asideLine), inside,
                          style, tokens.step(400));
        }
        p.restore();
    }

    QRect actionRect(const QRect& card, const i18n::Translator& tr) const {
        return actionRectIn(card, phone_, actionWidth(tr));
    }

private:
    int actionWidth(const i18n::Translator& tr) const {
        // The main button's padding is the wider one: every look fits, whichever label the request gives.
        int widest = 0;
        for (const char* key : {"callRoom.card.join", "callRoom.ask.withdraw", "callRoom.ask.again"}) {
            ui::AppButton probe(tr.t(key), nullptr, cardButton(ui::AppButtonKind::primary));
            widest = std::max(widest, probe.leastWidth());
        }
        return widest;
    }

    QString code_;
    std::shared_ptr<CardWorld> world_;
};

class CallRoomCardWidget final : public CardLiveWidget {
public:
    explicit CallRoomCardWidget(QWidget* parent) : CardLiveWidget(parent) {
        action_ = new ui::AppButton(QString(), nullptr, cardButton(ui::AppButtonKind::primary), this);
        action_->hide();
        // The elapsed time of a running call moves every second; the room is asked again every 20 s.
        ticker_ = new QTimer(this);
        ticker_->setInterval(1000);
        QObject::connect(ticker_, &QTimer::timeout, this, [this] {
            if (!world_ || !isVisible()) return;
            if (++ticks_ % 20 == 0) {
                world_->rooms->refresh(code_, answeredNow());
                return;
            }
            repaintCard();
        });
        ticker_->start();
    }

    void bind(const CallRoomCardBlock& block) {
        code_ = block.code();
        world_ = block.world();
        // The user's own request moves the card on (waiting, refused, closed).
        request_ = {};
        if (world_->env.usable())
            request_ = world_->env.container->listen(
                state::select(call_rooms::callRoomsControllerProvider,
                              [](const call_rooms::CallRoomsState& s) { return s.request; }),
                [this](const auto*, const auto&) {
                    refresh();
                    repaintCard();
                },
                false);
        follow(
            [this](std::function<void()> answered) { world_->rooms->request(code_, std::move(answered)); });
    }
    void unbind() {
        release();
        request_ = {};
        world_.reset();
    }

private:
    void refresh() override {
        if (!world_) return;
        const i18n::Translator tr = translatorOf(world_->env);
        CallRoomCardLook look =
            callRoomCardLook(tr, world_->rooms->find(code_),
                             QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs(), QTimeZone::utc()));
        applyRequest(look, tr, requestFor(*world_, code_));
        using State = CallRoomCardLook::State;
        using Status = call_rooms::CallRoomRequestStatus;
        setObjectName(QStringLiteral("call-room-card:") + code_);
        QString marker;
        if (look.state == State::dead) marker = QStringLiteral("call-room-card-dead:") + code_;
        if (look.state == State::closed) marker = QStringLiteral("call-room-card-closed:") + code_;
        if (look.state == State::inside) marker = QStringLiteral("call-room-card-inside:") + code_;
        if (look.request == Status::waiting) marker = QStringLiteral("call-room-card-waiting:") + code_;
        if (look.request == Status::declined) marker = QStringLiteral("call-room-card-declined:") + code_;
        setMarker(marker);
        setAccessibleName(look.name.isEmpty() ? look.line : look.name + QStringLiteral(", ") + look.line);
        if (!look.action) {
            action_->hide();
            return;
        }
        QPointer<CallRoomCardWidget> self(this);
        if (look.request == Status::waiting) {
            // Waiting for the host: the request can be taken back.
            action_->setObjectName(QStringLiteral("call-room-card-withdraw:") + code_);
            action_->setLabel(tr.t("callRoom.ask.withdraw"));
            action_->setKind(ui::AppButtonKind::text);
            state::ProviderContainer* graph = world_->env.container;
            action_->setOnTap([graph] {
                state::spawn(graph->read(call_rooms::callRoomsControllerProvider.notifier()).cancelRequest(),
                             QStringLiteral("messages callRoomWithdraw"));
            });
            CallRoomCardBlock probe(code_, world_);
            probe.setPhone(phoneOf(this));
            action_->setGeometry(probe.actionRect(rect(), tr));
            action_->show();
            return;
        }
        action_->setObjectName(QStringLiteral("call-room-card-join:") + code_);
        action_->setLabel(look.request == Status::expired ? tr.t("callRoom.ask.again")
                                                          : tr.t("callRoom.card.join"));
        action_->setKind(look.primary ? ui::AppButtonKind::primary : ui::AppButtonKind::outline);
        action_->setOnTap(joining_ ? std::function<void()>() : std::function<void()>([self] {
            if (self) state::spawn(join(self), QStringLiteral("messages callRoomJoin"));
        }));
        CallRoomCardBlock probe(code_, world_);
        probe.setPhone(phoneOf(this));
        action_->setGeometry(probe.actionRect(rect(), tr));
        action_->show();
    }

    static QCoro::Task<> join(QPointer<CallRoomCardWidget> self) {
        if (!self || self->joining_ || !self->world_) co_return;
        self->joining_ = true;
        self->refresh();
        const QString code = self->code_;
        const std::shared_ptr<CardWorld> world = self->world_;
        auto joining = joinCallRoomByLink(self, code);
        co_await std::move(joining);
        if (!self) co_return;
        self->joining_ = false;
        // The room's state changed by joining: the card asks again.
        world->rooms->refresh(code, self->answeredNow());
        self->refresh();
    }

    QString code_;
    std::shared_ptr<CardWorld> world_;
    int ticks_ = 0;
    QTimer* ticker_ = nullptr;
    state::ProviderSubscription request_;
    bool joining_ = false;
    ui::AppButton* action_;
};

}  // namespace

void installChatCardViews(ChatCardEnv env) {
    auto world = std::make_shared<CardWorld>();
    world->env = env;
    state::ProviderContainer* graph = env.container;
    world->invites = std::make_shared<InviteLookups>(
        [graph](QString code) { return graph->read(net::memberOpsProvider).resolveInvite(std::move(code)); });
    world->rooms = std::make_shared<CallRoomLookups>([graph](QString code) {
        return graph->read(net::callRoomOpsProvider).callRoomResolve(std::move(code));
    });
    installedWorld() = world;
    setRowBlockMaker(Kind::inviteCard, [world](const RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
        if (!world->env.usable() || spec.code.isEmpty()) return nullptr;
        auto block = std::make_shared<InviteCardBlock>(spec.code, spec.mine, world);
        block->setPhone(spec.phone);
        return block;
    });
    setRowBlockMaker(Kind::callRoomCard, [world](const RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
        if (!world->env.usable() || spec.code.isEmpty()) return nullptr;
        auto block = std::make_shared<CallRoomCardBlock>(spec.code, world);
        block->setPhone(spec.phone);
        return block;
    });
}

QCoro::Task<> showInvitePreview(QWidget* context, QString code) {
    auto preview = invites::showInvitePreview(context, code);
    co_await std::move(preview);
    // A join changes what the cards of that invite show: they ask again.
    if (const std::shared_ptr<CardWorld> world = installedWorld(); world && world->env.usable())
        world->invites->forget(code);
}

void setCallRoomJoiner(CallRoomJoiner joiner) {
    joinerSlot() = std::move(joiner);
}

QCoro::Task<> joinCallRoomByLink(QWidget* context, QString code) {
    if (const CallRoomJoiner& joiner = joinerSlot()) {
        auto joining = joiner(context, code);
        co_await std::move(joining);
        co_return;
    }
    const std::shared_ptr<CardWorld> world = installedWorld();
    if (!world || !world->env.usable()) co_return;
    QPointer<QWidget> from(context);
    const i18n::Translator tr = translatorOf(world->env);
    try {
        auto request =
            world->env.container->read(call_rooms::callRoomsControllerProvider.notifier()).joinByCode(code);
        const std::optional<contracts::CallRoomPayload> entered = co_await std::move(request);
        if (!from || !world->env.usable()) co_return;
        const bool waiting =
            world->env.container->read(call_rooms::callRoomsControllerProvider).request.has_value();
        if (!entered && !waiting) co_return;
        ui::ToastOptions told;
        told.kind = ui::StatusToastKind::success;
        ui::showStatusToast(from, entered ? tr.t("callRoom.card.joined") : tr.t("callRoom.ask.waiting"),
                            told);
        // Let in: the room is entered, its server opened and its voice joined, as a tap on its row does.
        if (entered) {
            const contracts::CallRoomPayload room = *entered;
            state::ProviderContainer* graph = world->env.container;
            auto opening = graph->read(servers::serversControllerProvider.notifier())
                               .openCallRoomServer(room.serverId, room.name);
            co_await std::move(opening);
            if (!from || !world->env.usable()) co_return;
            shell::openShell(shell::ShellOpener::joinVoiceChannel, *graph, from,
                             {.serverId = room.serverId, .channelId = room.channelId, .name = room.name});
        }
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("messages callRoomJoin.error: ") +
                                           QString::fromUtf8(e.what()));
        if (from) ui::showStatusToast(from, tr.t("callRoom.card.joinFailed"));
    }
}

}  // namespace talemo::messages
