#include "features/calls/rooms/screens/call_room_chat_card.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/ops/call_room_ops.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/state/spawn.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/screens/call_room_actions.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/chat/list/cards/card_frame.h"
#include "features/chat/list/cards/card_live_widget.h"
#include "features/chat/list/rows/row_blocks.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::calls {

using chat::CardBlock;
using chat::CardLiveWidget;
using namespace chat::cards;

namespace {

class CallRoomCardWidget;

std::optional<QDateTime> instantOf(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QDateTime t = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}

QDateTime wallNow() {
    return QDateTime::fromMSecsSinceEpoch(ui::kitClock().wallNowMs(), QTimeZone::utc());
}

}  // namespace

QString callRoomDuration(const i18n::Translator& tr, std::chrono::milliseconds lasted) {
    const qint64 minutes =
        std::max<qint64>(1, std::chrono::duration_cast<std::chrono::minutes>(lasted).count());
    const qint64 hours = minutes / 60, rest = minutes % 60;
    if (hours == 0) return tr.t("callRoom.duration.m", {{"m", QString::number(rest)}});
    return tr.t("callRoom.duration.hm", {{"h", QString::number(hours)}, {"m", QString::number(rest)}});
}

// The rooms looked up for the cards of one account, the cards on screen, and their one tick.
class CallRoomCardWorld {
public:
    struct Entry {
        bool loading = false;
        bool tried = false;  // a lookup has ended, with an answer or not
        std::optional<contracts::CallRoomCardPayload> record;
        std::chrono::milliseconds fetchedAt{0};  // when the last lookup started (kit clock, monotonic)
    };

    state::ProviderContainer* container = nullptr;
    state::AliveToken alive;
    bool usable() const { return container && alive && !container->disposed(); }

    const Entry* find(const QString& code) const {
        auto it = entries_.find(code);
        return it == entries_.end() ? nullptr : &it->second;
    }
    i18n::Translator translator() const {
        return usable() ? container->read(i18n::translatorProvider) : i18n::Translator();
    }

    // A card came on screen: its room is looked up unless that happened less than 20 s ago.
    void attach(CallRoomCardWidget* card, const QString& code);
    void detach(CallRoomCardWidget* card);
    // The room is looked up again now (a failed join changed what the card should show).
    void invalidate(const QString& code) { fetch(code); }
    CallRoomCardStats stats() const {
        int bound = 0;
        for (const auto& card : cards_)
            if (card) ++bound;
        return {lookups_, bound, tick_ != nullptr};
    }

private:
    void fetchIfStale(const QString& code);
    void fetch(const QString& code);
    static QCoro::Task<> run(std::weak_ptr<CallRoomCardWorld> weak, QString code);
    void answered(const QString& code);
    void onTick();

    std::map<QString, Entry> entries_;
    std::vector<QPointer<CallRoomCardWidget>> cards_;
    std::unique_ptr<ui::SecondTick> tick_;
    int lookups_ = 0;

public:
    std::weak_ptr<CallRoomCardWorld> self;
};

namespace {

// What a card shows for its record.
struct CardLook {
    enum class State { loading, dead, closed, empty, present, inside };
    State state = State::loading;
    QString name;
    QString line;
    bool action = false;   // the join button
    bool primary = false;  // people are in: the main button and the green line
    bool ticking = false;  // the line holds a running time
    // The user's own request to enter this room, when there is one: what stands in place of joining.
    std::optional<CallRoomRequestStatus> request;
    // Its text in the action's place (waiting, refused, closed); the room's line stays.
    QString status;
};

std::optional<CallRoomRequestStatus> requestFor(const CallRoomCardWorld& world, const QString& code) {
    if (!world.usable()) return std::nullopt;
    const auto& request = world.container->read(callRoomsControllerProvider).request;
    if (!request || request->code != code) return std::nullopt;
    return request->status;
}

// Waiting, refused or closed: the request's state stands where Join stood, beside the room's line
// (waiting, with Withdraw; after the waiting time ran out, the button asks again).
void applyRequest(CardLook& look, const i18n::Translator& tr, std::optional<CallRoomRequestStatus> request) {
    using Status = CallRoomRequestStatus;
    if (!request || !look.action) return;
    look.request = request;
    switch (*request) {
        case Status::waiting:
            look.status = tr.t("callRoom.ask.waiting");
            break;
        case Status::declined:
            look.status = tr.t("callRoom.ask.declined", {{"call", look.name}});
            look.action = false;
            break;
        case Status::expired:
            break;
        case Status::closed:
            look.status = tr.t("callRoom.ask.closed");
            look.action = false;
            break;
    }
}

// The request's text in the action's place, small and muted, at most 140 wide on the desktop: one line over
// the small Withdraw button while waiting, else up to two lines.
constexpr int kStatusWidth = 140;
constexpr int kStatusGap = 8;
constexpr int kStatusLine = 17;
constexpr int kWithdrawTop = 20;  // the desktop's Withdraw: 20 below the body's top, 28 high
ui::TextStyle statusStyle(bool withButton) {
    return ui::TextStyle::of(12).lines(withButton ? 1 : 2);
}
int statusWidthOf(const QString& status, bool withButton) {
    if (status.isEmpty()) return 0;
    return std::min(kStatusWidth,
                    int(std::ceil(ui::measureText(status, statusStyle(withButton), kStatusWidth).width())));
}

CardLook lookOf(const i18n::Translator& tr, const CallRoomCardWorld::Entry* e, const QDateTime& now) {
    CardLook look;
    if (!e || !e->record) {
        if (e && e->tried && !e->loading) {
            look.state = CardLook::State::dead;
            look.line = tr.t("callRoom.ended.linkTitle");
        }
        return look;
    }
    const auto& room = *e->record;
    look.name = room.name;
    if (!room.open) {
        look.state = CardLook::State::closed;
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
        look.state = CardLook::State::inside;
        look.line = count < 1 ? tr.t("callRoom.card.empty") : tr.plural("callRoom.card.count", count);
        return look;
    }
    look.action = true;
    if (count < 1) {
        look.state = CardLook::State::empty;
        look.line = tr.t("callRoom.card.empty");
        if (const auto closes = instantOf(room.emptyClosesAt)) {
            const qint64 left = std::clamp<qint64>(now.secsTo(*closes), 0, 36000);
            look.line += QStringLiteral(" · ") +
                         (left < 60 ? tr.plural("callRoom.card.closesInSec", int(left))
                                    : tr.plural("callRoom.card.closesIn", int((left + 59) / 60)));
        }
        return look;
    }
    look.state = CardLook::State::present;
    look.primary = true;
    look.line = tr.plural("callRoom.card.count", count);
    if (const auto created = instantOf(room.createdAt)) {
        look.ticking = true;
        look.line += QStringLiteral(" · ") + calls::formatCallStageDuration(std::chrono::milliseconds(
                                                 std::max<qint64>(0, created->msecsTo(now))));
    }
    return look;
}

CardLook lookOf(const CallRoomCardWorld& world, const QString& code) {
    const i18n::Translator tr = world.translator();
    CardLook look = lookOf(tr, world.find(code), wallNow());
    applyRequest(look, tr, requestFor(world, code));
    return look;
}

// The waiting request's progress ring before its text: its size and the gap to the text.
constexpr int kWaitRing = 12;
constexpr int kWaitRingGap = 6;

ui::TextStyle nameStyle() {
    return ui::TextStyle::of(CardMetrics::nameText, 500).lines(1);
}
ui::TextStyle lineStyle() {
    return ui::TextStyle::of(CardMetrics::secondText).lines(CardMetrics::roomLines);
}

// The room's speaker tile (live: the accent's filled speaker; ended: a muted crossed one), or the broken
// link's outlined tile of a room that cannot be found.
void paintGlyph(QPainter& p, const QRectF& box, const ui::Tokens& tokens, bool ended, bool dead) {
    QPainterPath path;
    path.addRoundedRect(box, CardMetrics::tileRadius, CardMetrics::tileRadius);
    if (dead) {
        p.setPen(QPen(tokens.divider, 1));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), CardMetrics::tileRadius,
                          CardMetrics::tileRadius);
        ui::paintAppIcon(p, box, ui::AppIconName::linkBreak, CardMetrics::tileIcon, tokens.step(400));
        return;
    }
    p.fillPath(path, ended ? ui::over(tokens.text, tokens.surface, 0.08)
                           : ui::over(tokens.accent, tokens.surface, 0.18));
    ui::paintAppIcon(p, box, ended ? ui::AppIconName::speakerSlash : ui::AppIconName::speakerHighFill,
                     CardMetrics::tileIcon, ended ? tokens.step(400) : tokens.accent);
}

class CallRoomChatCard final : public CardBlock<CallRoomCardWidget, CallRoomChatCard> {
public:
    CallRoomChatCard(QString code, std::shared_ptr<CallRoomCardWorld> world)
        : CardBlock(QStringLiteral("call-room-card"), false),
          code_(std::move(code)),
          world_(std::move(world)) {}

    const QString& code() const { return code_; }
    const std::shared_ptr<CallRoomCardWorld>& world() const { return world_; }

    void paintStatic(QPainter& p, const QRect& rect, const ui::Tokens& tokens) const override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect);
        const i18n::Translator tr = world_->translator();
        paintFrame(p, r, tokens, tr.t("callRoom.card.label"));
        const QRectF body = bodyRect(r);
        const QRectF tile(body.left(), body.top(), kBody, kBody);
        const CardLook look = lookOf(*world_, code_);
        using State = CardLook::State;
        paintGlyph(p, tile, tokens, look.state == State::loading || look.state == State::closed,
                   look.state == State::dead);
        using M = CardMetrics;
        const qreal textLeft = tile.right() + M::textGap;
        // The desktop's action place at the body's end: the button, or the request's text (over Withdraw).
        const bool withdraw = look.action && !look.status.isEmpty();
        const int statusW = statusWidthOf(look.status, withdraw);
        const qreal buttonW = look.action ? (withdraw ? withdrawWidth(tr) : actionWidth(tr)) : 0;
        // While the user's knock waits, its progress ring stands just before the waiting text.
        const qreal ringW =
            withdraw && look.request == CallRoomRequestStatus::waiting ? kWaitRing + kWaitRingGap : 0;
        const qreal actionW = phone_ ? buttonW : std::max<qreal>(buttonW, statusW + ringW);
        const qreal textRight = body.right() - (actionW > 0 && !phone_ ? actionW + M::textGap : 0);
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
        if (!look.status.isEmpty()) {
            const ui::TextStyle style = statusStyle(withdraw);
            QRectF at;
            if (phone_) {
                // The phone's row under the body: the text, and Withdraw at its end.
                const QRect row = actionRectIn(rect, true, int(buttonW));
                const qreal width =
                    std::max(0.0, row.width() - buttonW - (withdraw ? kStatusGap : 0) - ringW);
                const qreal h = ui::measureText(look.status, style, width).height();
                at = QRectF(row.left() + ringW, row.center().y() + 0.5 - h / 2, width, h);
            } else if (withdraw) {
                at = QRectF(body.right() - statusW, body.top() + 1, statusW, kStatusLine);
            } else {
                const qreal h = ui::measureText(look.status, style, statusW).height();
                at = QRectF(body.right() - statusW, body.center().y() - h / 2, statusW, h);
            }
            ui::paintText(p, at, look.status, phone_ ? style : style.aligned(Qt::AlignRight),
                          tokens.step(400));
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

    std::vector<Piece> parts() const override {
        const CardLook look = lookOf(*world_, code_);
        std::vector<Piece> pieces{{QStringLiteral("call-room-card-line:") + code_, {}, look.line}};
        if (!look.status.isEmpty())
            pieces.push_back({QStringLiteral("call-room-card-state:") + code_, {}, look.status});
        return pieces;
    }

    QRect actionRect(const QRect& card, const i18n::Translator& tr) const {
        return actionRectIn(card, phone_, actionWidth(tr));
    }
    // Withdraw beside the waiting text: at its end of the action place (on the phone, of the row under the
    // body), as wide as its label needs.
    QRect withdrawRect(const QRect& card, const i18n::Translator& tr) const {
        const int w = withdrawWidth(tr);
        const QRect row = actionRectIn(card, phone_, w);
        const int h = withdrawButton().size == ui::AppButtonSize::mini ? 28 : row.height();
        const int top =
            phone_ ? row.center().y() + 1 - h / 2 : int(bodyRect(QRectF(card)).top()) + kWithdrawTop;
        return QRect(row.right() + 1 - w, top, w, h);
    }
    // The waiting request's progress ring just before its text: left of the right-aligned text at the
    // desktop's action place, at the start of the phone's row under the body.
    QRect waitRingRect(const QRect& card, const i18n::Translator& tr, const QString& status) const {
        if (phone_) {
            const QRect row = actionRectIn(card, true, withdrawWidth(tr));
            return QRect(row.left(), row.center().y() + 1 - kWaitRing / 2, kWaitRing, kWaitRing);
        }
        const QRectF body = bodyRect(QRectF(card));
        const int statusW = statusWidthOf(status, true);
        return QRect(int(body.right()) - statusW - kWaitRingGap - kWaitRing,
                     int(body.top()) + 1 + (kStatusLine - kWaitRing) / 2, kWaitRing, kWaitRing);
    }
    static ui::AppButton::Options withdrawButton() {
        return cardButton(ui::AppButtonKind::text, ui::AppButtonSize::mini);
    }
    static int withdrawWidth(const i18n::Translator& tr) {
        ui::AppButton probe(tr.t("callRoom.ask.withdraw"), nullptr, withdrawButton());
        return probe.leastWidth();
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
    std::shared_ptr<CallRoomCardWorld> world_;
};

// The on-screen part of a call room card: its button and the keys of what it shows.
class CallRoomCardWidget final : public CardLiveWidget {
public:
    explicit CallRoomCardWidget(QWidget* parent) : CardLiveWidget(parent) {
        action_ = new ui::AppButton(QString(), nullptr, cardButton(ui::AppButtonKind::primary), this);
        action_->hide();
        withdraw_ = new ui::AppButton(QString(), nullptr, CallRoomChatCard::withdrawButton(), this);
        withdraw_->hide();
        setBoxKey(QStringLiteral("call-room-card-box"));
    }
    // The ring made when a request first waits; hidden otherwise.
    QWidget* waitRing() const { return ring_; }
    ~CallRoomCardWidget() override {
        request_.close();
        if (world_) world_->detach(this);
    }

    const QString& code() const { return code_; }

    void bind(const CallRoomChatCard& block) {
        if (world_) world_->detach(this);
        code_ = block.code();
        world_ = block.world();
        // The user's own request moves the card on (waiting, refused, closed).
        request_.close();
        request_ = {};
        if (world_->usable())
            request_ = world_->container->listen(
                state::select(callRoomsControllerProvider, [](const CallRoomsState& s) { return s.request; }),
                [this](const auto*, const auto&) { answered(); }, false);
        follow([this](std::function<void()>) { world_->attach(this, code_); });
    }
    void unbind() {
        release();
        request_.close();
        request_ = {};
        if (world_) world_->detach(this);
        world_.reset();
    }

    // The record changed: the widget and the painted card follow.
    void answered() {
        refresh();
        repaintCard();
    }
    // The second of the shared tick: a card with a running time paints it again.
    void tick() {
        if (!world_ || !isVisible()) return;
        if (lookOf(*world_, code_).ticking) repaintCard();
    }

private:
    void refresh() override {
        if (!world_) return;
        const i18n::Translator tr = world_->translator();
        const CardLook look = lookOf(*world_, code_);
        using State = CardLook::State;
        using Status = CallRoomRequestStatus;
        setObjectName(QStringLiteral("call-room-card:") + code_);
        QString marker;
        if (look.state == State::loading) marker = QStringLiteral("call-room-card-loading:") + code_;
        if (look.state == State::dead) marker = QStringLiteral("call-room-card-dead:") + code_;
        if (look.state == State::closed) marker = QStringLiteral("call-room-card-closed:") + code_;
        if (look.state == State::inside) marker = QStringLiteral("call-room-card-inside:") + code_;
        if (look.request == Status::waiting) marker = QStringLiteral("call-room-card-waiting:") + code_;
        if (look.request == Status::declined) marker = QStringLiteral("call-room-card-declined:") + code_;
        setMarker(marker);
        QStringList said;
        for (const QString& text : {look.name, look.line, look.status})
            if (!text.isEmpty()) said << text;
        setAccessibleName(said.join(QStringLiteral(", ")));
        const bool waiting = look.request == Status::waiting && look.action;
        if (waiting && !ring_) {
            ring_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, kWaitRing,
                                         ui::tokensOf(this).step(400), std::chrono::seconds(1), this);
            ring_->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (ring_) {
            CallRoomChatCard placing(code_, world_);
            placing.setPhone(platform::isMobileShell(this));
            ring_->setObjectName(QStringLiteral("call-room-card-ring:") + code_);
            ring_->setGeometry(placing.waitRingRect(rect(), tr, look.status));
            ring_->setVisible(waiting);
        }
        if (!look.action) {
            action_->hide();
            withdraw_->hide();
            return;
        }
        QPointer<CallRoomCardWidget> self(this);
        CallRoomChatCard probe(code_, world_);
        probe.setPhone(platform::isMobileShell(this));
        if (look.request == Status::waiting) {
            // Waiting for the host: the request can be taken back.
            action_->hide();
            withdraw_->setGeometry(probe.withdrawRect(rect(), tr));
            withdraw_->setObjectName(QStringLiteral("call-room-card-withdraw:") + code_);
            withdraw_->setLabel(tr.t("callRoom.ask.withdraw"));
            state::ProviderContainer* graph = world_->container;
            const std::shared_ptr<CallRoomCardWorld> world = world_;
            withdraw_->setOnTap([graph, world] {
                if (!world->usable()) return;
                auto& rooms = graph->read(callRoomsControllerProvider.notifier());
                state::spawnFor(rooms.aliveToken())(rooms.cancelRequest(),
                                                    QStringLiteral("callRooms card withdraw"));
            });
            withdraw_->show();
            return;
        }
        withdraw_->hide();
        action_->setGeometry(probe.actionRect(rect(), tr));
        action_->setObjectName(QStringLiteral("call-room-card-join:") + code_);
        action_->setLabel(look.request == Status::expired ? tr.t("callRoom.ask.again")
                                                          : tr.t("callRoom.card.join"));
        action_->setKind(look.primary ? ui::AppButtonKind::primary : ui::AppButtonKind::outline);
        action_->setEnabled(!joining_);
        action_->setOnTap([self] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(join(self), QStringLiteral("callRooms card join"));
            }
        });
        action_->show();
    }

    static QCoro::Task<> join(QPointer<CallRoomCardWidget> self) {
        if (!self || self->joining_ || !self->world_ || !self->world_->usable()) co_return;
        const std::shared_ptr<CallRoomCardWorld> world = self->world_;
        const QString code = self->code_;
        const auto* entry = world->find(code);
        const QString name = entry && entry->record ? entry->record->name : QString();
        const bool chat = !platform::isMobileShell(self);
        // The toaster and the texts are taken now: the card may leave the screen while the join runs.
        const i18n::Translator tr = world->translator();
        QPointer<QWidget> toaster(self->window());
        self->joining_ = true;
        self->refresh();
        try {
            auto& rooms = world->container->read(callRoomsControllerProvider.notifier());
            auto joining = rooms.joinByCode(code, name, true);
            const std::optional<contracts::CallRoomPayload> room = co_await std::move(joining);
            // None: the host was asked; the card follows the request.
            if (room && world->usable()) {
                auto opening = world->container->read(callRoomsControllerProvider.notifier())
                                   .open(*room, chat, true, self ? self.data() : toaster.data());
                co_await std::move(opening);
            }
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (toaster) ui::showStatusToast(toaster, callRoomErrorText(tr, failure));
            if (world->usable()) world->invalidate(code);
        }
        if (!self) co_return;
        self->joining_ = false;
        self->refresh();
    }

    QString code_;
    std::shared_ptr<CallRoomCardWorld> world_;
    state::ProviderSubscription request_;
    bool joining_ = false;
    ui::AppButton* action_;
    ui::AppButton* withdraw_;
    ui::SpinningIcon* ring_ = nullptr;
};

}  // namespace

void CallRoomCardWorld::attach(CallRoomCardWidget* card, const QString& code) {
    cards_.erase(std::remove_if(cards_.begin(), cards_.end(),
                                [card](const QPointer<CallRoomCardWidget>& c) { return !c || c == card; }),
                 cards_.end());
    cards_.emplace_back(card);
    if (!tick_) {
        std::weak_ptr<CallRoomCardWorld> weak = self;
        tick_ = std::make_unique<ui::SecondTick>([weak] {
            if (auto world = weak.lock()) world->onTick();
        });
    }
    fetchIfStale(code);
}

void CallRoomCardWorld::detach(CallRoomCardWidget* card) {
    cards_.erase(std::remove_if(cards_.begin(), cards_.end(),
                                [card](const QPointer<CallRoomCardWidget>& c) { return !c || c == card; }),
                 cards_.end());
    // No card on screen: the world stops listening to the shared tick.
    if (cards_.empty()) tick_.reset();
}

void CallRoomCardWorld::fetchIfStale(const QString& code) {
    auto it = entries_.find(code);
    if (it != entries_.end() &&
        (it->second.loading || ui::kitClock().monotonicNow() - it->second.fetchedAt < kCallRoomCardRefresh))
        return;
    fetch(code);
}

void CallRoomCardWorld::fetch(const QString& code) {
    if (!usable()) return;
    Entry& entry = entries_[code];
    if (entry.loading) return;
    entry.loading = true;
    entry.fetchedAt = ui::kitClock().monotonicNow();
    ++lookups_;
    state::spawnFor(alive)(run(self, code), QStringLiteral("callRooms card lookup"));
}

QCoro::Task<> CallRoomCardWorld::run(std::weak_ptr<CallRoomCardWorld> weak, QString code) {
    std::optional<contracts::CallRoomCardPayload> record;
    bool failed = false;
    {
        auto world = weak.lock();
        if (!world || !world->usable()) co_return;
        try {
            auto resolving = world->container->read(net::callRoomOpsProvider).callRoomResolve(code);
            world.reset();
            record = co_await std::move(resolving);
        } catch (...) {
            failed = true;
        }
    }
    auto world = weak.lock();
    if (!world) co_return;
    Entry& entry = world->entries_[code];
    entry.loading = false;
    entry.tried = true;
    // A failed lookup after a good one keeps what the card showed; a later one may bring the room back.
    if (!failed) entry.record = std::move(record);
    world->answered(code);
}

void CallRoomCardWorld::answered(const QString& code) {
    const auto cards = cards_;
    for (const auto& card : cards)
        if (card && card->code() == code) card->answered();
}

void CallRoomCardWorld::onTick() {
    std::set<QString> shown;
    const auto cards = cards_;
    for (const auto& card : cards) {
        if (!card || !card->isVisible()) continue;
        card->tick();
        shown.insert(card->code());
    }
    // Only the rooms of cards on screen are asked again, each at most once in 20 s.
    for (const QString& code : shown) fetchIfStale(code);
}

std::shared_ptr<CallRoomCardWorld> installCallRoomChatCards(state::ProviderContainer* container,
                                                            state::AliveToken alive) {
    auto world = std::make_shared<CallRoomCardWorld>();
    world->container = container;
    world->alive = alive;
    world->self = world;
    chat::rowBlockMakers.set(chat::PlaceholderBlock::Kind::callRoomCard,
                             [world](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!world->usable() || spec.code.isEmpty()) return nullptr;
                                 auto block = std::make_shared<CallRoomChatCard>(spec.code, world);
                                 block->setPhone(spec.phone);
                                 return block;
                             });
    return world;
}

CallRoomCardStats callRoomCardStats(const CallRoomCardWorld& world) {
    return world.stats();
}

}  // namespace talemo::calls
