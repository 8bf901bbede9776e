#include "features/servers/sidebar/channel_row.h"

#include <QVBoxLayout>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "features/servers/sidebar/sidebar_metrics.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/control_state_dot.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/surfaces.h"

namespace talemo::servers {

using ui::AppIconName;
using ui::Ink;

namespace {

using M = ServerSidebarMetrics;
constexpr int kSide = M::rowSide;
constexpr int kTopGap = M::rowTopGap;
constexpr qreal kDimmed = M::lockedOpacity;

using RowSizes = ChannelRowSizes;
constexpr const RowSizes& kDesktopSizes = ChannelRowSizes::desktop;

constexpr const RowSizes& rowSizes(bool phone) {
    return ChannelRowSizes::of(phone);
}

// The unread pill: 3 × 18 in the accent, its right corners rounded by 2 (all four on the phone).
class PillMark : public QWidget {
public:
    explicit PillMark(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(M::pillWidth, M::pillHeight);
    }
    void setRoundAll(bool all) {
        if (all == roundAll_) return;
        roundAll_ = all;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintUnreadPill(p, rect(), roundAll_, ui::tokensOf(this).accent);
    }

private:
    bool roundAll_ = false;
};

// The state dot of a control channel (8 across).
class ControlDot : public QWidget {
public:
    ControlDot() {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(M::controlDot, M::controlDot);
    }
    void setState(const QString& state) {
        if (state == state_) return;
        state_ = state;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        ui::paintControlStateDot(p, QRectF(rect()), ui::tokensOf(this), state_);
    }

private:
    QString state_;
};

// The mentions badge: 20 high, its count at 11.
ui::CountBadge::Look mentionsLook(bool muted) {
    ui::CountBadge::Look look;
    look.size = 20;
    look.fontSize = 11;
    look.muted = muted;
    return look;
}

ui::AppIcon* markIcon(AppIconName name, qreal size, Ink ink) {
    auto* icon = new ui::AppIcon(name, size);
    icon->setInk(ink);
    icon->setFixedSize(static_cast<int>(size), static_cast<int>(size));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->hide();
    return icon;
}

// A small square button of the row (24 × 24, icon 16, corners of 6), shown on hover.
ui::ChromeButton* rowButton(AppIconName name) {
    auto* button = new ui::ChromeButton;
    button->setRadius(M::rowButtonRadius);
    button->setFixedSize(M::rowButton, M::rowButton);
    auto* icon = new ui::AppIcon(name, M::rowButtonIcon);
    icon->setInk(Ink::n400);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->contentLayout()->setContentsMargins(M::rowButtonPadding, M::rowButtonPadding, M::rowButtonPadding,
                                                M::rowButtonPadding);
    button->contentLayout()->addWidget(icon);
    button->setOnState([icon](const ui::ChromeState& s) {
        icon->setInk(s.enabled && !s.active && (s.hovered || s.pressed) ? Ink::text : Ink::n400);
    });
    button->hide();
    return button;
}

}  // namespace

void paintUnreadPill(QPainter& p, const QRectF& box, bool roundAll, const QColor& colour) {
    if (roundAll) {
        QPainterPath round;
        round.addRoundedRect(box, M::pillRoundAcross, M::pillCorner);
        p.fillPath(round, colour);
        return;
    }
    QPainterPath path;
    path.moveTo(box.left(), box.top());
    path.lineTo(box.right() - M::pillCorner, box.top());
    path.quadTo(box.right(), box.top(), box.right(), box.top() + M::pillCorner);
    path.lineTo(box.right(), box.bottom() - M::pillCorner);
    path.quadTo(box.right(), box.bottom(), box.right() - M::pillCorner, box.bottom());
    path.lineTo(box.left(), box.bottom());
    path.closeSubpath();
    p.fillPath(path, colour);
}

ChannelRowState channelRowState(const ChannelRowInputs& in) {
    if (in.selected) return ChannelRowState::open;
    if (in.dimmedByMute) return ChannelRowState::dimmed;
    if (in.unread > 0) return ChannelRowState::unread;
    if (in.channel.isPrivate) return ChannelRowState::dimmed;
    return ChannelRowState::read;
}

ChannelRowLook channelRowLook(const ChannelRowInputs& in, const i18n::Translator& tr) {
    const contracts::ChannelPayload& ch = in.channel;
    ChannelRowLook l;
    l.id = ch.id;
    l.name = ch.name;
    l.conversationId = ch.conversationId.value_or(QString());
    l.voice = ch.type == QStringLiteral("voice");
    l.control = ch.type == QStringLiteral("control");
    const int hidden = in.hiddenCount.value_or(0);
    l.occupied = l.voice && (in.participantCount > 0 || in.joined || hidden > 0);
    l.lockedLook = ch.locked.value_or(false) && !ch.callRoomId;
    l.entry = channelIsRoomEntry(ch);
    const std::optional<std::int64_t> limit = ch.room ? ch.room->userLimit : std::nullopt;
    l.full = limit && in.participantCount >= *limit && !in.joined;
    l.state = channelRowState(in);
    l.selected = in.selected;
    l.dropHighlight = in.dropHighlight;
    l.enabled = in.tappable;

    l.icon = l.entry     ? AppIconName::plusCircle
             : l.control ? AppIconName::terminalWindow
             : l.voice   ? (in.joined ? AppIconName::speakerHighFill : AppIconName::speakerHigh)
                         : AppIconName::hash;
    switch (l.state) {
        case ChannelRowState::open:
            l.iconInk = l.voice ? (l.occupied ? Ink::n200 : Ink::n300) : Ink::accent;
            l.nameInk = Ink::text;
            break;
        case ChannelRowState::unread:
            l.iconInk = Ink::n300;
            l.nameInk = Ink::text;
            break;
        case ChannelRowState::dimmed:
            l.iconInk = Ink::n500;
            l.nameInk = Ink::n500;
            break;
        case ChannelRowState::read:
            if (l.voice) {
                l.iconInk = l.occupied ? Ink::n200 : Ink::n500;
                l.nameInk = l.occupied ? Ink::n300 : Ink::n500;
            } else {
                l.iconInk = Ink::n500;
                l.nameInk = Ink::n300;
            }
            break;
    }
    l.iconGreen = l.voice && in.joined;
    if (l.entry) {
        l.iconInk = Ink::n400;
        l.iconGreen = false;
    }

    l.phone = in.phone;
    if (in.phone) {
        // No pointer hovers on the phone: no tooltip.
    } else if (l.entry) {
        l.tooltip = tr.t("voice.room.entryHint");
    } else if (l.full) {
        l.tooltip = tr.t("voice.room.full");
    } else if (l.lockedLook) {
        l.tooltip = tr.t("channel.locked");
    } else if (hidden >= 1) {
        l.tooltip = tr.plural("channel.membersHidden", hidden);
    }
    l.pill = l.state == ChannelRowState::unread;
    l.mentions = in.mentions > 0 && !in.selected ? in.mentions : 0;
    l.mentionsMuted = in.mutedLook;
    l.reactions = in.unreadReactions && ch.conversationId;
    if (limit) {
        l.occupancy = ChannelOccupancy::limit;
        l.limitText = QString::number(in.participantCount) + u'/' + QString::number(*limit);
    } else if (l.voice && !l.entry && in.participantCount >= 1) {
        l.occupancy = ChannelOccupancy::since;
        l.since = in.activeSince;
        l.count = in.participantCount;
    } else if (hidden >= 1) {
        l.occupancy = ChannelOccupancy::hidden;
        l.hidden = hidden;
    }
    l.eye = in.hiddenMembersMark && channelHidesMembers(ch);
    l.failed = in.failed && ch.conversationId;
    l.lock = ch.isPrivate;
    l.bell = in.mutedLook;
    if (l.control) l.controlState = ch.controlState.value_or(QStringLiteral("off"));
    l.inset = ch.room.has_value() || in.indent;
    l.settingsButton = in.hasSettings && !in.phone;
    l.openChatButton = in.hasOpenChat && !in.phone;
    return l;
}

// ---- active since

ActiveSinceMark::ActiveSinceMark(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

ActiveSinceMark::~ActiveSinceMark() = default;

QString ActiveSinceMark::text() const {
    if (!since_) return QString::number(count_);
    const std::int64_t nowMs = ui::kitClock().wallNowMs();
    return formatCallStageDuration((nowMs - since_->toMSecsSinceEpoch()) / 1000);
}

void ActiveSinceMark::set(std::optional<QDateTime> since, int count, const i18n::Translator* tr) {
    tr_ = tr;
    const bool rearm = since != since_ || !timer_;
    since_ = std::move(since);
    count_ = count;
    setObjectName(QStringLiteral("voice-active-since:") + QString::number(count));
    if (rearm) {
        if (timer_) timer_->stop();
        if (since_) {
            if (!timer_) timer_ = ui::kitClock().createTimer([this] { tick(); });
            timer_->start(std::chrono::seconds(1), true);
        }
    }
    tick();
}

void ActiveSinceMark::tick() {
    const QString next = text();
    if (since_ && tr_) {
        setToolTip(ui::plainToolTip(
            tr_->t("voice.channel.activeTooltip", {{"count", QString::number(count_)}, {"duration", next}})));
    } else {
        setToolTip(QString());
    }
    if (next == shown_) return;
    const bool wider = next.size() != shown_.size();
    shown_ = next;
    if (wider) updateGeometry();
    if (isVisible()) update();
}

QSize ActiveSinceMark::sizeHint() const {
    const QSizeF size = ui::measureText(shown_, ui::TextStyle::of(M::smallFigures).figures().lines(1), 0);
    return {static_cast<int>(std::ceil(size.width())) + 1, static_cast<int>(std::ceil(size.height()))};
}

void ActiveSinceMark::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    ui::paintText(p, rect(), shown_, ui::TextStyle::of(M::smallFigures).figures().lines(1), t.step(500));
}

// ---- row

state::Plug<QWidget*(const QString& channelId, QWidget* parent)> voiceParticipantsMaker;

ChannelRow::ChannelRow(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kSide, kTopGap, kSide, 0);
    outer->setSpacing(0);
    button_ = new ui::ChromeButton;
    button_->setRadius(M::rowRadius);
    button_->setFeedback(ui::ChromeFeedback::underlay);
    button_->setMinimumHeight(kDesktopSizes.height);
    outer->addWidget(button_);
    pill_ = new PillMark(this);
    pill_->move(kSide - kDesktopSizes.pillLeft, kTopGap + (kDesktopSizes.height - M::pillHeight) / 2);
    pill_->hide();

    auto* row = button_->contentLayout();
    row->setContentsMargins(M::rowLeftInset, 0, M::rowRightInset, 0);
    row->setSpacing(M::rowSpacing);
    icon_ = new ui::AppIcon(AppIconName::hash, M::channelIcon);
    icon_->setFixedSize(M::channelIcon, M::channelIcon);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    name_ = new ui::ChannelNameText({}, ui::TextStyle::of(M::channelName).lines(1));
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name_, 1, Qt::AlignVCenter);

    marks_ = new QWidget;
    auto* marks = new QHBoxLayout(marks_);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setSpacing(M::markSpacing);
    dot_ = new ControlDot;
    dot_->hide();
    marks->addWidget(dot_, 0, Qt::AlignVCenter);
    mentions_ = new ui::CountBadge(0, mentionsLook(false));
    mentions_->hide();
    marks->addWidget(mentions_, 0, Qt::AlignVCenter);
    limit_ = new ui::TextBox({}, ui::TextStyle::of(M::smallFigures).figures().lines(1).ink(Ink::n500));
    limit_->hide();
    marks->addWidget(limit_, 0, Qt::AlignVCenter);
    since_ = new ActiveSinceMark;
    since_->hide();
    marks->addWidget(since_, 0, Qt::AlignVCenter);
    hidden_ = new QWidget;
    auto* hiddenRow = new QHBoxLayout(hidden_);
    hiddenRow->setContentsMargins(0, 0, 0, 0);
    hiddenRow->setSpacing(M::hiddenSpacing);
    people_ = new ui::AppIcon(AppIconName::friends, 13);
    people_->setInk(Ink::n500);
    hiddenRow->addWidget(people_);
    hiddenText_ = new ui::TextBox({}, ui::TextStyle::of(12).figures().lines(1).ink(Ink::n500));
    hiddenRow->addWidget(hiddenText_);
    hidden_->hide();
    marks->addWidget(hidden_, 0, Qt::AlignVCenter);
    eye_ = markIcon(AppIconName::eyeSlash, 12, Ink::n500);
    marks->addWidget(eye_, 0, Qt::AlignVCenter);
    failed_ = markIcon(AppIconName::warningCircleFill, M::failedMark, Ink::danger);
    marks->addWidget(failed_, 0, Qt::AlignVCenter);
    lock_ = markIcon(AppIconName::lockKeyFill, 12, Ink::n500);
    marks->addWidget(lock_, 0, Qt::AlignVCenter);
    bell_ = markIcon(AppIconName::bellSlashFill, M::bellMark, Ink::n500);
    marks->addWidget(bell_, 0, Qt::AlignVCenter);
    marks_->hide();
    row->addWidget(marks_, 0, Qt::AlignVCenter);

    // The settings and open-chat buttons are made when the row is first hovered (never on the phone).

    button_->setBackgroundOf([this](const ui::Tokens& t) -> std::optional<QColor> {
        if (look_.selected) return ui::tint(t.text, M::selectedTint);
        if (menuOpen() || look_.dropHighlight) return ui::tint(t.text, M::highlightTint);
        return std::nullopt;
    });
    button_->setOnState([this](const ui::ChromeState& s) {
        if (s.hovered == hovered_) return;
        hovered_ = s.hovered;
        restyle();
    });
    button_->setOnSecondaryTap([this](QPoint at) { openMenu(at); });
    // A press on the button is also shown to the row, so that a list holding the row can start a drag.
    button_->installEventFilter(this);
}

bool ChannelRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && event->type() == QEvent::MouseButtonPress) {
        tapSwallowed_ = false;
        auto* press = static_cast<QMouseEvent*>(event);
        const QPointF at = button_->mapTo(this, press->position().toPoint());
        QMouseEvent copy(QEvent::MouseButtonPress, at, press->globalPosition(), press->button(),
                         press->buttons(), press->modifiers());
        QCoreApplication::sendEvent(this, &copy);
    }
    return false;
}

ChannelRow::~ChannelRow() = default;

QSize ChannelRow::sizeHint() const {
    // Fixed: the list asks every row on each layout pass, so no layout is computed here.
    if (collapsed_) return {0, 0};
    return {2 * kSide + 120, baseHeight() + belowHeight_};
}

int ChannelRow::baseHeight() const {
    return kTopGap + rowSizes(phoneSizes_).height;
}

void ChannelRow::setBelow(QWidget* below, std::function<void()> onExtentChanged) {
    delete below_;
    below_ = below;
    onExtentChanged_ = std::move(onExtentChanged);
    belowHeight_ = 0;
    if (below_) {
        below_->setParent(this);
        static_cast<QVBoxLayout*>(layout())->addWidget(below_);
        belowHeight_ = below_->isHidden() ? 0 : below_->sizeHint().height();
        below_->setVisible(!collapsed_);
    }
    updateGeometry();
}

bool ChannelRow::event(QEvent* event) {
    // The people under the row changed their height: the list lays its rows out again.
    if (event->type() == QEvent::LayoutRequest && below_) {
        const int h = below_->isHidden() || collapsed_ ? 0 : below_->sizeHint().height();
        if (h != belowHeight_) {
            belowHeight_ = h;
            updateGeometry();
            if (onExtentChanged_) onExtentChanged_();
        }
    }
    return QWidget::event(event);
}

void ChannelRow::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    button_->setVisible(!collapsed);
    if (below_) {
        below_->setVisible(!collapsed);
        belowHeight_ = collapsed ? 0 : below_->sizeHint().height();
    }
    pill_->setVisible(!collapsed && look_.pill);
    updateGeometry();
}

void ChannelRow::setActions(ChannelRowActions actions) {
    // The buttons get new handlers only when an action comes or goes: a new handler restyles the button.
    const bool tap = static_cast<bool>(actions.onTap);
    const bool settings = static_cast<bool>(actions.onSettings);
    const bool chat = static_cast<bool>(actions.onOpenChat);
    const bool changed = !actionsSet_ || tap != static_cast<bool>(actions_.onTap);
    const bool settingsChanged = !actionsSet_ || settings != static_cast<bool>(actions_.onSettings);
    const bool chatChanged = !actionsSet_ || chat != static_cast<bool>(actions_.onOpenChat);
    actions_ = std::move(actions);
    actionsSet_ = true;
    if (changed) {
        button_->setOnTap(tap ? std::function<void()>([this] {
            if (tapSwallowed_) {
                tapSwallowed_ = false;
                return;
            }
            if (actions_.onTap) actions_.onTap();
        })
                              : std::function<void()>());
        fullEffect_ = false;
        restyle();
    }
    if (settingsChanged && gear_) setButtonTap(gear_, &ChannelRowActions::onSettings);
    if (chatChanged && chat_) setButtonTap(chat_, &ChannelRowActions::onOpenChat);
}

void ChannelRow::setButtonTap(ui::ChromeButton* button, std::function<void()> ChannelRowActions::*action) {
    button->setOnTap(actions_.*action ? std::function<void()>([this, action] {
        if (actions_.*action) (actions_.*action)();
    })
                                      : std::function<void()>());
}

void ChannelRow::makeHoverButtons() {
    if (gear_) return;
    auto* row = button_->contentLayout();
    gear_ = rowButton(AppIconName::gearSix);
    row->addWidget(gear_, 0, Qt::AlignVCenter);
    chat_ = rowButton(AppIconName::chatCircleText);
    row->addWidget(chat_, 0, Qt::AlignVCenter);
    gear_->setObjectName(QStringLiteral("channel-gear:") + look_.id);
    chat_->setObjectName(QStringLiteral("channel-open-chat:") + look_.id);
    setButtonTap(gear_, &ChannelRowActions::onSettings);
    setButtonTap(chat_, &ChannelRowActions::onOpenChat);
}

void ChannelRow::openMenu(std::optional<QPoint> globalPos) {
    if (!actions_.onTap || !actions_.openMenu) return;
    ui::Layer* layer = actions_.openMenu(globalPos);
    if (!layer) return;
    menu_ = layer;
    menuLayer_ = layer;
    menuOpen_ = true;
    button_->update();
    QPointer<ChannelRow> self(this);
    connect(layer, &ui::Layer::closed, this, [self, layer] {
        if (!self || self->menuLayer_ != layer) return;
        self->menuOpen_ = false;
        self->button_->update();
    });
}

void ChannelRow::setMenuOnLongPress(bool on) {
    if (on == (longPress_ != nullptr)) return;
    if (!on) {
        delete longPress_;
        longPress_ = nullptr;
        return;
    }
    QPointer<ChannelRow> self(this);
    longPress_ = new ui::ContextPress(button_, [self](QPointF) {
        if (!self || !self->button_->enabledForTap()) return;
        // The finger is still down: its release must not also tap the row.
        self->tapSwallowed_ = true;
        self->openMenu(std::nullopt);
    });
    longPress_->setParent(this);
    ui::drawAtPressScale(*longPress_);
}

bool ChannelRow::menuOpen() const {
    return menuOpen_ && !menu_.isNull();
}

void ChannelRow::setLook(const ChannelRowLook& look) {
    if (!first_ && look == look_) return;
    const bool keys = first_ || look.id != look_.id || look.conversationId != look_.conversationId;
    const bool mutedChanged = first_ || look.mentionsMuted != look_.mentionsMuted;
    look_ = look;
    first_ = false;
    ++applied_;
    if (keys) {
        const QString& id = look.id;
        button_->setObjectName(QStringLiteral("channel-row:") + id);
        pill_->setObjectName(QStringLiteral("channel-pill:") + id);
        dot_->setObjectName(QStringLiteral("channel-dot:") + id);
        limit_->setObjectName(QStringLiteral("room-count:") + id);
        hidden_->setObjectName(QStringLiteral("channel-hidden-count:") + id);
        eye_->setObjectName(QStringLiteral("channel-members-hidden:") + id);
        failed_->setObjectName(QStringLiteral("channel-failed:") + look.conversationId);
        lock_->setObjectName(QStringLiteral("channel-lock:") + id);
        bell_->setObjectName(QStringLiteral("channel-muted:") + id);
        if (gear_) gear_->setObjectName(QStringLiteral("channel-gear:") + id);
        if (chat_) chat_->setObjectName(QStringLiteral("channel-open-chat:") + id);
        icon_->setObjectName(look.entry ? QStringLiteral("channel-entry:") + id : QString());
    }
    if (mutedChanged) {
        // The badge's look is fixed when it is made: a change of the muted look makes a new one.
        auto* layout = static_cast<QHBoxLayout*>(marks_->layout());
        const int at = layout->indexOf(mentions_);
        auto* next = new ui::CountBadge(look.mentions, mentionsLook(look.mentionsMuted));
        layout->insertWidget(at, next, 0, Qt::AlignVCenter);
        layout->removeWidget(mentions_);
        delete mentions_;
        mentions_ = next;
    }
    mentions_->setObjectName(QStringLiteral("channel-mentions:") + look.id);
    restyle();
}

void ChannelRow::applySizes() {
    const RowSizes& z = rowSizes(phoneSizes_);
    button_->setMinimumHeight(z.height);
    button_->contentLayout()->setSpacing(z.gap);
    icon_->setSize(z.icon);
    icon_->setFixedSize(z.icon, z.icon);
    lock_->setSize(z.lock);
    lock_->setFixedSize(z.lock, z.lock);
    eye_->setSize(z.eye);
    eye_->setFixedSize(z.eye, z.eye);
    people_->setSize(z.peopleIcon);
    people_->setFixedSize(static_cast<int>(z.peopleIcon), static_cast<int>(z.peopleIcon));
    hiddenText_->setStyle(ui::TextStyle::of(z.hiddenFont).figures().lines(1).ink(Ink::n500));
    static_cast<PillMark*>(pill_)->setRoundAll(phoneSizes_);
    pill_->move(kSide - z.pillLeft, kTopGap + (z.height - M::pillHeight) / 2);
    updateGeometry();
}

void ChannelRow::restyle() {
    const ChannelRowLook& l = look_;
    if (l.phone != phoneSizes_) {
        phoneSizes_ = l.phone;
        applySizes();
    }
    const RowSizes& z = rowSizes(phoneSizes_);
    const ui::Tokens& t = ui::tokensOf(this);
    const bool readHover = l.state == ChannelRowState::read && hovered_;
    Ink iconInk = l.iconInk;
    Ink nameInk = l.nameInk;
    if (readHover) {
        if (!l.entry) iconInk = Ink::n300;
        nameInk = Ink::text;
    }
    const qreal lockedShare = l.lockedLook ? kDimmed : 1.0;
    QColor iconColour = l.iconGreen ? t.online : ui::inkOf(t, iconInk);
    icon_->setIcon(l.icon);
    lock_->setIcon(phoneSizes_ ? AppIconName::lockSimple : AppIconName::lockKeyFill);
    icon_->setColor(ui::tint(iconColour, lockedShare));
    name_->setStyle(ui::TextStyle::of(z.nameFont, l.state == ChannelRowState::unread ? 500 : 400)
                        .lines(1)
                        .ink(ui::tint(ui::inkOf(t, nameInk), lockedShare)));
    name_->setEmojiSize(z.nameFont + 2);  // the emoji two pixels larger than the name's font
    name_->setText(l.name);
    button_->contentLayout()->setContentsMargins(z.inset + (l.inset ? 16 : 0), 0, 6, 0);
    button_->setTooltip(l.tooltip);

    dot_->setVisible(l.controlState.has_value());
    if (l.controlState) static_cast<ControlDot*>(dot_)->setState(*l.controlState);
    mentions_->setCount(l.mentions);
    mentions_->setVisible(l.mentions > 0);
    limit_->setVisible(l.occupancy == ChannelOccupancy::limit);
    limit_->setText(l.limitText);
    since_->setVisible(l.occupancy == ChannelOccupancy::since);
    if (l.occupancy == ChannelOccupancy::since) {
        since_->set(l.since, l.count, ui::envOf(this).translator());
    } else {
        since_->set(std::nullopt, 0, nullptr);
    }
    hidden_->setVisible(l.occupancy == ChannelOccupancy::hidden);
    hiddenText_->setText(QString::number(l.hidden));
    eye_->setVisible(l.eye);
    failed_->setVisible(l.failed);
    lock_->setVisible(l.lock);
    bell_->setVisible(l.bell);
    const bool anyMark = l.controlState || l.mentions > 0 || l.occupancy != ChannelOccupancy::none || l.eye ||
                         l.failed || l.lock || l.bell;
    marks_->setVisible(anyMark);
    const bool gear = hovered_ && l.settingsButton && l.enabled;
    const bool chat = hovered_ && l.openChatButton && l.enabled;
    if (gear || chat) makeHoverButtons();
    if (gear_) gear_->setVisible(gear);
    if (chat_) chat_->setVisible(chat);
    pill_->setVisible(l.pill && !collapsed_);

    // A full room is drawn at 45 %; a disabled row is dimmed by its button already.
    const bool dimFull = l.full && button_->enabledForTap();
    if (dimFull != fullEffect_) {
        fullEffect_ = dimFull;
        if (dimFull) {
            auto* effect = new QGraphicsOpacityEffect(button_);
            effect->setOpacity(kDimmed);
            button_->setGraphicsEffect(effect);
        } else {
            button_->setGraphicsEffect(nullptr);
        }
    }
    button_->update();
}

}  // namespace talemo::servers
