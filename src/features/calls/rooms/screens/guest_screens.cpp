#include "features/calls/rooms/screens/guest_screens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/ops/call_room_ops.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/common/guest_registration.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/guest_session.h"
#include "features/calls/rooms/screens/guest_call_room_create.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/invites/invite_errors.h"
#include "features/signin/sign_in_screen.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::calls {

namespace {

constexpr int cardWidth = 480;
constexpr int wideWindow = 600;
constexpr int pitchWidth = 324;

bool phone(const QWidget* w) {
    return platform::isMobileShell(w);
}

ui::AppButton* button(const QString& label, std::function<void()> onPressed, ui::AppButtonKind kind,
                      const QString& key, bool enabled = true) {
    ui::AppButton::Options o;
    o.kind = kind;
    auto* b = new ui::AppButton(label, enabled ? std::move(onPressed) : std::function<void()>(), o);
    b->setObjectName(key);
    b->setEnabled(enabled);
    return b;
}

ui::TextBox* centred(const QString& text, ui::TextStyle style, const QString& key = {}) {
    auto* box = new ui::TextBox(text, style.aligned(Qt::AlignHCenter));
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

ui::TextStyle titleStyle() {
    return ui::TextStyle::of(22, 500, 1.25).ink(ui::Ink::text);
}
ui::TextStyle bodyStyle() {
    return ui::TextStyle::of(13.5, 400, 1.45).ink(ui::Ink::n300);
}
ui::TextStyle smallStyle() {
    return ui::TextStyle::of(12, 400, 1.4).ink(ui::Ink::n400);
}

// The 64 px circle with an icon in a muted fill.
class Sign : public QWidget {
public:
    explicit Sign(ui::AppIconName icon) {
        setFixedSize(64, 64);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new ui::AppIcon(icon, 28);
        glyph->setInk(ui::Ink::n300);
        box->addWidget(glyph, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).sunken);
        p.drawEllipse(rect());
    }
};

// The card around a guest page in a wide desktop window; otherwise only the width limit.
class PageCard : public QWidget {
public:
    explicit PageCard(bool framed) : framed_(framed) {
        auto* column = new QVBoxLayout(this);
        column->setSpacing(18);
        if (framed_) {
            setFixedWidth(cardWidth);
            column->setContentsMargins(32, 32, 32, 28);
        } else {
            setMaximumWidth(cardWidth);
            column->setContentsMargins(0, 0, 0, 0);
        }
    }
    void add(QWidget* child, Qt::Alignment align = Qt::AlignHCenter) {
        static_cast<QVBoxLayout*>(layout())->addWidget(child, 0, align);
    }
    void add(QLayout* child) { static_cast<QVBoxLayout*>(layout())->addLayout(child); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!framed_) return;
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        for (int i = 3; i >= 1; --i) {
            QColor ring = t.divider;
            ring.setAlphaF(0.08 * (4 - i));
            p.setPen(QPen(ring, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(-i, -i, i, i), 16 + i, 16 + i);
        }
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(box, 16, 16);
    }

private:
    bool framed_;
};

// A full page: the page background, the card centred in a scrolling area with 16 px around it.
class GuestPage : public QWidget {
public:
    explicit GuestPage(QWidget* parent) : QWidget(parent) {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        scroll_ = new QScrollArea(this);
        ui::makePlainScroll(scroll_);
        scroll_->setWidgetResizable(true);
        box->addWidget(scroll_);
    }
    // A new page in place of the old one, keyed `key`.
    PageCard* start(const QString& key) {
        auto* inner = new QWidget;
        inner->setObjectName(key);
        auto* centre = new QVBoxLayout(inner);
        centre->setContentsMargins(16, 16, 16, 16);
        centre->addStretch(1);
        const bool framed = window() && window()->width() >= wideWindow && !phone(this);
        auto* card = new PageCard(framed);
        centre->addWidget(card, 0, Qt::AlignHCenter);
        centre->addStretch(1);
        scroll_->setWidget(inner);
        return card;
    }
    QString key() const { return scroll_->widget() ? scroll_->widget()->objectName() : QString(); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }

private:
    QScrollArea* scroll_;
};

QString callName(const accounts::GuestEntry* entry) {
    return entry && entry->channelName ? *entry->channelName : QString();
}

QString usernameOf(state::ProviderContainer& graph) {
    const auto& auth = graph.read(accounts::authControllerProvider);
    return auth.user ? auth.user->username : QString();
}

// ---- strip

class GuestStrip : public QWidget {
public:
    GuestStrip(state::ProviderContainer& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
        setObjectName(QStringLiteral("guest-strip"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 8, 6);
        row->setSpacing(0);
        auto* icon = new ui::AppIcon(ui::AppIconName::userCircleDashed, 17);
        icon->setInk(ui::Ink::n300);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addSpacing(10);
        text_ = new ui::TextBox({}, ui::TextStyle::of(13.5, 400, 1.35).ink(ui::Ink::n200));
        text_->setObjectName(QStringLiteral("guest-strip-text"));
        row->addWidget(text_, 1, Qt::AlignVCenter);
        row->addSpacing(12);
        ui::AppButton::Options o;
        o.kind = ui::AppButtonKind::accentOutline;
        o.size = ui::AppButtonSize::slim;
        register_ = new ui::AppButton(
            {}, [this] { openGuestRegistration(this); }, o);
        register_->setObjectName(QStringLiteral("guest-strip-register"));
        row->addWidget(register_, 0, Qt::AlignVCenter);
        setMinimumHeight(44);
        session_ = graph.listen(
            guestSessionProvider, [this](const auto*, const auto&) { refresh(); }, false);
        language_ = graph.listen(
            i18n::translatorProvider, [this](const auto*, const auto&) { refresh(); }, false);
        refresh();
    }
    ~GuestStrip() override {
        session_.close();
        language_.close();
    }
    QSize sizeHint() const override {
        return {QWidget::sizeHint().width(), std::max(44, QWidget::sizeHint().height())};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.fillRect(rect(), ui::over(t.accent, t.bg, 0.07));
        p.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
    }

private:
    void refresh() {
        if (graph_.disposed()) return;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        const auto& s = graph_.read(guestSessionProvider);
        const bool onPhone = phone(this);
        const accounts::GuestEntry* entry = s.entry ? &*s.entry : nullptr;
        if (entry && entry->isCallRoom()) {
            text_->setText(tr.t(onPhone ? "callRoom.guest.stripPhone" : "callRoom.guest.strip",
                                {{"call", callName(entry)}}));
            register_->setLabel(tr.t(onPhone ? "callRoom.guest.signUpShort" : "guest.register"));
        } else {
            text_->setText(
                tr.t("guest.strip", {{"server", entry && entry->serverName ? *entry->serverName : QString()},
                                     {"channel", callName(entry)}}));
            register_->setLabel(tr.t("guest.register"));
        }
        text_->setStyle(ui::TextStyle::of(13.5, 400, 1.35).ink(ui::Ink::n200).lines(onPhone ? 0 : 4));
        updateGeometry();
    }

    state::ProviderContainer& graph_;
    ui::TextBox* text_;
    ui::AppButton* register_;
    state::ProviderSubscription session_;
    state::ProviderSubscription language_;
};

// ---- left card

class GuestLeftCard : public GuestPage {
public:
    GuestLeftCard(state::ProviderContainer& graph, QWidget* parent) : GuestPage(parent), graph_(graph) {
        setObjectName(QStringLiteral("guest-left-card"));
        session_ = graph.listen(
            guestSessionProvider, [this](const auto*, const auto&) { refresh(); }, false);
        refresh();
    }
    ~GuestLeftCard() override { session_.close(); }

private:
    void refresh() {
        if (graph_.disposed()) return;
        const auto& s = graph_.read(guestSessionProvider);
        setVisible(s.left);
        if (!s.left) return;
        raise();
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        if (s.entry && s.entry->isCallRoom())
            callRoomPage(tr, s);
        else
            invitePage(tr, s);
    }

    void back() { state::spawnFor(this)(goingBack(this), QStringLiteral("guest session rejoin")); }
    static QCoro::Task<> goingBack(QPointer<GuestLeftCard> self) {
        state::ProviderContainer* graph = &self->graph_;
        auto joining = graph->read(guestSessionProvider.notifier()).rejoin(self->window());
        const GuestCallOutcome outcome = co_await std::move(joining);
        if (!self || !outcome.failure || !self->isVisible()) co_return;
        const i18n::Translator tr = self->graph_.read(i18n::translatorProvider);
        ui::showStatusToast(self, outcome.invite ? invites::inviteErrorText(tr, outcome.failure)
                                                 : calls::callRoomErrorText(tr, outcome.failure));
    }

    void createOwn() { openCallRoomCreate(this); }

    void callRoomPage(const i18n::Translator& tr, const GuestState& s) {
        const accounts::GuestEntry& entry = *s.entry;
        const QString ended = entry.ended.value_or(QString());
        const QString key =
            QStringLiteral("call-room-left:") + (entry.ended ? ended : QStringLiteral("left"));
        PageCard* card = start(key);
        const QString call = callName(&entry);
        const QString minutesLine =
            entry.minutes ? tr.plural("callRoom.left.minutes", *entry.minutes, {{"count", *entry.minutes}})
                          : QString();
        auto* pitch = centred(tr.t("callRoom.left.pitch", {{"name", usernameOf(graph_)}}), bodyStyle(),
                              QStringLiteral("call-room-left-pitch"));
        pitch->setMaximumWidth(pitchWidth);
        const auto registerButton = [this, &tr] {
            return button(
                tr.t("guest.register"), [this] { openGuestRegistration(this); }, ui::AppButtonKind::primary,
                QStringLiteral("call-room-left-register"));
        };
        auto* buttons = new QVBoxLayout;
        buttons->setSpacing(10);
        const auto title = [&](const QString& text) {
            card->add(centred(text, titleStyle(), QStringLiteral("call-room-left-title")));
        };
        const auto body = [&](const QString& text) {
            card->add(centred(text, bodyStyle(), QStringLiteral("call-room-left-body")));
        };
        const auto createButton = [this, &tr](ui::AppButtonKind kind) {
            return button(
                tr.t("callRoom.createOwn"), [this] { createOwn(); }, kind,
                QStringLiteral("call-room-left-create"));
        };
        bool plain = false;
        const bool closedReason = ended == QStringLiteral("host") || ended == QStringLiteral("staff") ||
                                  ended == QStringLiteral("replaced") || ended == QStringLiteral("empty") ||
                                  ended == QStringLiteral("day");
        if (ended == QStringLiteral("removed")) {
            card->add(new Sign(ui::AppIconName::prohibit));
            title(tr.t("callRoom.ended.removedTitle"));
            body(tr.t("callRoom.ended.removedBody", {{"call", call}}));
            buttons->addWidget(createButton(ui::AppButtonKind::primary));
        } else if (ended == QStringLiteral("link")) {
            card->add(new Sign(ui::AppIconName::linkBreak));
            title(tr.t("callRoom.ended.linkTitle"));
            body(tr.t("callRoom.ended.linkBody"));
            buttons->addWidget(createButton(ui::AppButtonKind::primary));
        } else if (ended == QStringLiteral("full")) {
            card->add(new Sign(ui::AppIconName::friends));
            title(tr.t("callRoom.error.full"));
            body(tr.t("callRoom.ended.fullBody", {{"call", call}, {"max", 10}}));
            card->add(centred(tr.t("callRoom.ended.fullHint"), smallStyle()));
            buttons->addWidget(registerButton());
            buttons->addWidget(button(
                tr.t("callRoom.ended.tryAgain"), [this] { back(); }, ui::AppButtonKind::outline,
                QStringLiteral("call-room-left-again"), !s.rejoining));
        } else if (ended == QStringLiteral("guestsOff")) {
            card->add(new Sign(ui::AppIconName::lockSimple));
            title(tr.t("callRoom.ended.closedTitle"));
            body(tr.t("callRoom.error.guestsOff"));
            buttons->addWidget(registerButton());
        } else if (closedReason) {
            card->add(new calls::CallRoomGlyph(64, 20, 28, true));
            title(tr.t("callRoom.ended.closedTitle"));
            const char* text = ended == QStringLiteral("empty") ? "callRoom.ended.empty"
                               : ended == QStringLiteral("day") ? "callRoom.ended.day"
                                                                : "callRoom.ended.host";
            QString line = tr.t(text, {{"call", call}});
            if (!minutesLine.isEmpty()) line += QStringLiteral(" · ") + minutesLine;
            body(line);
            card->add(pitch);
            buttons->addWidget(registerButton());
            buttons->addWidget(createButton(ui::AppButtonKind::outline));
        } else {
            // Left by the guest, or an end this card does not know: the plain page with its way out. An end
            // of any other value carries no back button: the session's refresh clears `inviteAlive` for every
            // stay that ended for a reason, since a room that ended so cannot be gone back to.
            plain = true;
            card->add(new calls::CallRoomGlyph(64, 20, 28, false));
            title(tr.t("callRoom.left.title", {{"call", call}}));
            if (!minutesLine.isEmpty())
                card->add(centred(minutesLine, smallStyle(), QStringLiteral("call-room-left-minutes")));
            card->add(pitch);
            buttons->addWidget(registerButton());
            if (s.inviteAlive)
                buttons->addWidget(button(
                    tr.t("callRoom.left.back"), [this] { back(); }, ui::AppButtonKind::outline,
                    QStringLiteral("call-room-left-back"), !s.rejoining));
        }
        if (pitch->parent() == nullptr) delete pitch;
        card->add(buttons);
        if (plain)
            card->add(button(
                tr.t("callRoom.left.orCreate"), [this] { createOwn(); }, ui::AppButtonKind::text,
                QStringLiteral("call-room-left-or-create")));
    }

    void invitePage(const i18n::Translator& tr, const GuestState& s) {
        PageCard* card = start(QStringLiteral("guest-left"));
        const accounts::GuestEntry* entry = s.entry ? &*s.entry : nullptr;
        const QString server = entry && entry->serverName ? *entry->serverName : QString();
        ui::ServerIconSpec icon;
        icon.serverId = entry ? entry->serverId : QString();
        icon.name = server;
        icon.size = 64;
        card->add(new ui::ServerIcon(icon));
        auto* head = new QVBoxLayout;
        head->setSpacing(4);
        head->addWidget(centred(tr.t("guest.left.title", {{"channel", callName(entry)}}), titleStyle(),
                                QStringLiteral("guest-left-title")));
        QString line = server;
        if (entry && entry->minutes)
            line += QStringLiteral(" · ") +
                    tr.plural("guest.left.minutes", *entry->minutes, {{"count", *entry->minutes}});
        head->addWidget(centred(line, bodyStyle()));
        card->add(head);
        auto* pitch = centred(tr.t("guest.left.pitch", {{"name", usernameOf(graph_)}, {"server", server}}),
                              bodyStyle());
        pitch->setMaximumWidth(pitchWidth);
        card->add(pitch);
        auto* buttons = new QVBoxLayout;
        buttons->setSpacing(10);
        buttons->addWidget(button(
            tr.t("guest.register"), [this] { openGuestRegistration(this); }, ui::AppButtonKind::primary,
            QStringLiteral("guest-left-register")));
        if (s.inviteAlive)
            buttons->addWidget(button(
                tr.t("guest.left.back"), [this] { back(); }, ui::AppButtonKind::outline,
                QStringLiteral("guest-left-back"), !s.rejoining));
        card->add(buttons);
        QString term;
        if (!s.inviteAlive) {
            term = tr.t("guest.left.inviteClosed");
        } else {
            const auto days = inviteDaysLeft(s.inviteExpiresAt, QDateTime::currentDateTimeUtc());
            term = days ? tr.plural("guest.left.inviteDays", *days, {{"count", *days}})
                        : tr.t("guest.left.inviteForever");
        }
        card->add(centred(term, ui::TextStyle::of(12).ink(ui::Ink::n400), QStringLiteral("guest-left-term")));
    }

    state::ProviderContainer& graph_;
    state::ProviderSubscription session_;
};

// ---- wait card

class CallRoomGuestWait : public GuestPage {
public:
    CallRoomGuestWait(state::ProviderContainer& graph, QWidget* parent) : GuestPage(parent), graph_(graph) {
        setObjectName(QStringLiteral("call-room-guest-wait"));
        request_ = graph.listen(
            guestCallRequestProvider, [this](const auto*, const auto&) { refresh(); }, false);
        session_ = graph.listen(
            guestSessionProvider, [this](const auto*, const auto&) { refresh(); }, false);
        // The clocks move on the kit's shared second tick, in place; a tick once the card is gone does
        // nothing.
        ticker_ = std::make_unique<ui::SecondTick>([self = QPointer<CallRoomGuestWait>(this)] {
            if (self && self->isVisible()) self->moveClocks();
        });
        refresh();
    }
    ~CallRoomGuestWait() override {
        request_.close();
        session_.close();
        card_.close();
    }

private:
    void watchCard(const std::optional<QString>& code) {
        if (code == cardCode_) return;
        card_.close();
        cardCode_ = code;
        loaded_.reset();
        if (!code) return;
        state::spawnFor(this)(resolve(this, *code), QStringLiteral("callRooms wait card"));
    }
    static QCoro::Task<> resolve(QPointer<CallRoomGuestWait> self, QString code) {
        try {
            auto resolving = self->graph_.read(net::callRoomOpsProvider).callRoomResolve(code);
            const contracts::CallRoomCardPayload card = co_await std::move(resolving);
            if (!self || self->cardCode_ != code) co_return;
            self->loaded_ = card;
            self->refresh();
        } catch (...) {
        }
    }

    // The page is built again only when what it shows changes (the status, the room's card, whether a
    // retry time is given); the clock texts and the again button change in place, so a press on a button
    // is never cut by a tick.
    void refresh() {
        if (graph_.disposed()) return;
        const auto request = graph_.read(guestCallRequestProvider);
        const bool show = request && !graph_.read(guestSessionProvider).left;
        setVisible(show);
        if (!show) {
            built_.clear();
            return;
        }
        raise();
        watchCard(request->code);
        const QString shape =
            QStringLiteral("call-room-wait:") + statusName(request->status) + u'|' +
            (loaded_ ? loaded_->name + u'|' + loaded_->creatorName : request->name.value_or(QString())) +
            u'|' + (request->retryAt ? u'r' : u'-') + u'|' + request->code.value_or(QString());
        if (shape != built_) {
            built_ = shape;
            build(*request);
        }
        moveClocks();
    }

    // The waiting time and the retry countdown, from the clock.
    void moveClocks() {
        if (graph_.disposed()) return;
        const auto request = graph_.read(guestCallRequestProvider);
        if (!request) return;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        const std::int64_t now = ui::kitClock().wallNowMs();
        if (waited_ && request->status == CallRoomRequestStatus::waiting) {
            const auto waited = std::chrono::milliseconds(now - request->askedAt.millisecondsSinceEpoch());
            waited_->setText(tr.t("callRoom.wait.time", {{"time", guestClockText(waited)}}));
        }
        if (again_) {
            bool enabled = request->code.has_value();
            QString label = tr.t("callRoom.ask.again");
            if (request->status == CallRoomRequestStatus::declined && request->retryAt) {
                const auto left = std::chrono::milliseconds(request->retryAt->millisecondsSinceEpoch() - now);
                if (left.count() >= 0) {
                    enabled = false;
                    label += QStringLiteral(" · ") + guestClockText(left);
                }
            }
            if (again_->label() != label) again_->setLabel(label);
            if (again_->isEnabled() != enabled) again_->setEnabled(enabled);
        }
    }

    void build(const contracts::CallRoomRequest& request) {
        waited_ = nullptr;
        again_ = nullptr;
        const i18n::Translator tr = graph_.read(i18n::translatorProvider);
        const QString call = loaded_ ? loaded_->name : request.name.value_or(QString());
        PageCard* card = start(built_.section(u'|', 0, 0));
        const auto title = [&](const QString& text) {
            card->add(centred(text, titleStyle(), QStringLiteral("call-room-wait-title")));
        };
        const auto body = [&](const QString& text) {
            card->add(centred(text, bodyStyle(), QStringLiteral("call-room-wait-body")));
        };
        const auto again = [&] {
            // Enabled and labelled by the clock (moveClocks); a press while disabled does nothing.
            again_ = button(
                tr.t("callRoom.ask.again"),
                [this, code = request.code] {
                    if (again_ && again_->isEnabled()) tryAgain(code);
                },
                ui::AppButtonKind::outline, QStringLiteral("call-room-wait-again"));
            card->add(again_, {});
        };
        switch (request.status) {
            case CallRoomRequestStatus::waiting: {
                card->add(new calls::CallRoomGlyph(72, 22, 32, false));
                if (loaded_)
                    card->add(
                        centred(tr.t("callRoom.wait.host", {{"host", loaded_->creatorName}, {"call", call}}),
                                smallStyle(), QStringLiteral("call-room-wait-host")));
                title(tr.t("callRoom.wait.title"));
                body(tr.t("callRoom.wait.body"));
                auto* row = new QHBoxLayout;
                row->setSpacing(8);
                row->addStretch(1);
                row->addWidget(
                    new ui::SpinningIcon(ui::AppIconName::circleNotch, 16, ui::tokensOf(this).n[3]));
                waited_ = new ui::TextBox({}, ui::TextStyle::of(13, 500).ink(ui::Ink::n300));
                waited_->setObjectName(QStringLiteral("call-room-wait-time"));
                row->addWidget(waited_);
                row->addStretch(1);
                card->add(row);
                card->add(button(
                    tr.t("callRoom.ask.withdraw"), [this] { withdraw(); }, ui::AppButtonKind::text,
                    QStringLiteral("call-room-wait-withdraw")));
                break;
            }
            case CallRoomRequestStatus::declined: {
                card->add(new Sign(ui::AppIconName::prohibit));
                title(tr.t("callRoom.ask.declined", {{"call", call}}));
                if (!request.retryAt) {
                    body(tr.t("callRoom.ask.noMore"));
                    break;
                }
                body(tr.plural("callRoom.ask.retryIn", 2, {{"count", 2}}));
                again();
                break;
            }
            case CallRoomRequestStatus::expired:
                card->add(new Sign(ui::AppIconName::clock));
                title(tr.t("callRoom.ask.noAnswer"));
                again();
                break;
            case CallRoomRequestStatus::closed:
                card->add(new calls::CallRoomGlyph(64, 20, 28, true));
                title(tr.t("callRoom.ended.closedTitle"));
                card->add(button(
                    tr.t("callRoom.createOwn"), [this] { openCallRoomCreate(this); },
                    ui::AppButtonKind::primary, QStringLiteral("call-room-wait-create")));
                break;
        }
    }

    static QString statusName(CallRoomRequestStatus status) {
        switch (status) {
            case CallRoomRequestStatus::waiting:
                return QStringLiteral("waiting");
            case CallRoomRequestStatus::declined:
                return QStringLiteral("declined");
            case CallRoomRequestStatus::expired:
                return QStringLiteral("expired");
            case CallRoomRequestStatus::closed:
                return QStringLiteral("closed");
        }
        return {};
    }

    void withdraw() {
        auto& rooms = graph_.read(callRoomsControllerProvider.notifier());
        state::spawnFor(rooms.aliveToken())(rooms.cancelRequest(), QStringLiteral("callRooms withdraw"));
        graph_.read(guestSessionProvider.notifier()).abandonCall();
    }

    void tryAgain(const std::optional<QString>& code) {
        if (!code) return;
        state::spawnFor(graph_.ownerToken())(
            [](state::ProviderContainer* graph, QString c, QPointer<QWidget> from) -> QCoro::Task<> {
                auto entering = graph->read(guestSessionProvider.notifier()).enterCall(c, from);
                co_await std::move(entering);
            }(&graph_, *code, window()),
            QStringLiteral("guest session again"));
    }

    state::ProviderContainer& graph_;
    state::ProviderSubscription request_;
    state::ProviderSubscription session_;
    state::ProviderSubscription card_;
    std::optional<QString> cardCode_;
    std::optional<contracts::CallRoomCardPayload> loaded_;
    QString built_;  // what the page shows, built; empty: nothing built
    QPointer<ui::TextBox> waited_;
    QPointer<ui::AppButton> again_;
    std::unique_ptr<ui::SecondTick> ticker_;
};

}  // namespace

QString guestClockText(std::chrono::milliseconds duration) {
    const qint64 seconds = std::max<qint64>(0, duration.count() / 1000);
    return QString::number(seconds / 60) + QLatin1Char(':') +
           QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QWidget* makeGuestStrip(state::ProviderContainer& graph, QWidget* parent) {
    return new GuestStrip(graph, parent);
}

QWidget* makeGuestLeftCard(state::ProviderContainer& graph, QWidget* parent) {
    return new GuestLeftCard(graph, parent);
}

QWidget* makeCallRoomGuestWait(state::ProviderContainer& graph, QWidget* parent) {
    return new CallRoomGuestWait(graph, parent);
}

QWidget* makeGuestCardActions(const i18n::Translator& tr, std::function<void()> done, QWidget* parent) {
    auto* column = new QWidget(parent);
    column->setObjectName(QStringLiteral("guest-card-actions"));
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(10);
    auto* line = new ui::TextBox(tr.t("guest.cardLine"),
                                 ui::TextStyle::of(12.5, 400, 1.35).ink(ui::Ink::n300), column);
    line->setObjectName(QStringLiteral("guest-card-line"));
    box->addWidget(line);
    ui::AppButton::Options o;
    o.kind = ui::AppButtonKind::outline;
    o.size = ui::AppButtonSize::medium;
    // The registration opens over the window first: closing the card may take the column with it.
    auto* registerButton = new ui::AppButton(
        tr.t("guest.register"),
        [column = QPointer<QWidget>(column), done] {
            if (column) openGuestRegistration(column);
            if (done) done();
        },
        o, column);
    registerButton->setObjectName(QStringLiteral("guest-card-register"));
    box->addWidget(registerButton);
    return column;
}

void openGuestRegistration(QWidget* context) {
    if (!context) return;
    auto* layer = new ui::Layer(QStringLiteral("guest-registration"));
    layer->setBelowTitleBar(true);
    auto* box = new QVBoxLayout(layer);
    box->setContentsMargins(0, 0, 0, 0);
    signin::SignInOptions options;
    options.guestClaim = true;
    options.close = [page = QPointer<ui::Layer>(layer)] {
        if (page) page->close();
    };
    // The screen takes its container from the window it sits in: the page is in the window first.
    ui::envOf(context).layers().push(layer);
    box->addWidget(new signin::SignInScreen(options));
}

void registerGuestScreens() {
    using shell_slots::ShellSlot;
    guestRegistrationOpener.set([](QWidget* context) { openGuestRegistration(context); });
    shell_slots::shellSlotMakers.set(ShellSlot::guestStrip,
                                     [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) { return makeGuestStrip(graph, parent); });
    shell_slots::shellSlotMakers.set(ShellSlot::guestLeftCard,
                                     [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) { return makeGuestLeftCard(graph, parent); });
    shell_slots::shellSlotMakers.set(
        ShellSlot::guestCardActions,
        [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs& args, QWidget* parent) {
            return makeGuestCardActions(graph.read(i18n::translatorProvider), args.onBack, parent);
        });
    shell_slots::shellSlotMakers.set(ShellSlot::callRoomWaitView,
                                     [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) { return makeCallRoomGuestWait(graph, parent); });
}

}  // namespace talemo::calls
