#include "features/shell/chrome/app_title_bar.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include "core/config/app_identity.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/shell/chrome/chrome_metrics.h"
#include "features/shell/chrome/connection_status_slot.h"
#include "features/shell/chrome/reconnect_curtain.h"
#include "features/shell/chrome/window_controls.h"
#include "features/shell/frame/right_panel.h"
#include "features/shell/frame/shell_layout.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surface_tap_group.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/title_bar_inert.h"

namespace talemo::shell {

namespace {

using Bar = TitleBarMetrics;

QString windowButtonKey(WindowButtonKind kind) {
    switch (kind) {
        case WindowButtonKind::minimize:
            return QStringLiteral("winbtn:minimize");
        case WindowButtonKind::maximize:
        case WindowButtonKind::restore:
            return QStringLiteral("winbtn:maximize");
        case WindowButtonKind::close:
            return QStringLiteral("winbtn:close");
    }
    return {};
}

// The restore glyph: a front square and the visible corner of the one behind it, in a 9 × 9 area.
void paintRestoreGlyph(QPainter& p, const QPointF& centre, const QColor& ink) {
    const qreal w = Bar::restoreGlyph, h = Bar::restoreGlyph, o = Bar::restoreGlyphOffset;
    p.save();
    p.translate(centre.x() - w / 2, centre.y() - h / 2);
    QPen pen(ink, Bar::restoreGlyphStroke);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0, o, w - o, h - o));
    QPainterPath back;
    back.moveTo(o, o);
    back.lineTo(o, 0);
    back.lineTo(w, 0);
    back.lineTo(w, h - o);
    back.lineTo(w - o, h - o);
    p.drawPath(back);
    p.restore();
}

}  // namespace

WindowButton::WindowButton(WindowButtonKind kind, std::function<void()> action, QWidget* parent)
    : ChromeButton(parent), kind_(kind) {
    setObjectName(windowButtonKey(kind));
    setFixedSize(Bar::buttonWidth, Bar::height);
    setRadius(0);
    setFeedback(ui::ChromeFeedback::underlay);
    setOnTap(std::move(action));
    if (kind == WindowButtonKind::close) {
        setGroundOf([this](const ui::ChromeState& s) -> std::optional<QColor> {
            const QColor danger = ui::tokensOf(this).danger;
            if (s.pressed) return ui::over(QColor(0, 0, 0), danger, 0.22);
            if (s.hovered) return danger;
            return std::nullopt;
        });
    }
}

void WindowButton::setKind(WindowButtonKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

void WindowButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintChrome(p);
    const ui::Tokens& t = ui::tokensOf(this);
    const ui::ChromeState s = state();
    const bool strong = s.enabled && !s.active && (s.hovered || s.pressed);
    QColor ink = strong ? t.text : t.step(400);
    if (kind_ == WindowButtonKind::close && (s.hovered || s.pressed)) ink = Qt::white;
    const QRectF box(rect());
    switch (kind_) {
        case WindowButtonKind::minimize:
            ui::paintAppIcon(p, box, ui::AppIconName::minus, Bar::minimizeIcon, ink);
            break;
        case WindowButtonKind::maximize:
            ui::paintAppIcon(p, box, ui::AppIconName::square, Bar::maximizeIcon, ink);
            break;
        case WindowButtonKind::restore:
            paintRestoreGlyph(p, box.center(), ink);
            break;
        case WindowButtonKind::close:
            ui::paintAppIcon(p, box, ui::AppIconName::x, Bar::closeIcon, ink);
            break;
    }
}

TitleBarDragArea::TitleBarDragArea(WindowControls& controls, QWidget* parent)
    : QWidget(parent), controls_(controls) {
    setObjectName(QStringLiteral("titlebar:drag"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TitleBarDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
}

void TitleBarDragArea::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    pressedAt_.reset();
    controls_.startMove();
}

void TitleBarDragArea::mouseReleaseEvent(QMouseEvent*) {
    pressedAt_.reset();
}

void TitleBarDragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_.reset();
    controls_.toggleMaximize();
}

TitleBarActions::TitleBarActions(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("titlebar-actions"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    watch(shell_slots::desktopShellPresenceProvider);
    watch(reconnectCurtainProvider);
    watch(shell_slots::incomingRingCoverProvider);
    watch(shell_slots::rootRouteWatchProvider);
    watch(i18n::translatorProvider);
    watch(state::select(accounts::authControllerProvider,
                        [](const accounts::AuthState& s) { return s.user && s.user->guestAccount; }));
    watch(shell::rightPanelInputsProvider);
    // Whether the member list shows depends on the window's width: the bar spans the window.
    if (parent) parent->installEventFilter(this);
    refresh();
}

bool TitleBarActions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) markDirty();
    return Screen::eventFilter(watched, event);
}

int TitleBarActions::windowWidth() const {
    return window() ? window()->width() : width();
}

void TitleBarActions::updatePlaques() {
    if (!plaques_) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (auto* pin = plaques_->findChild<ui::TitleBarPlaque*>(QStringLiteral("titlebar:pin")))
        pin->setTooltip(tr.t("pinnedMessages"));
    if (auto* search = plaques_->findChild<ui::TitleBarPlaque*>(QStringLiteral("titlebar:search")))
        search->setTooltip(tr.t("titlebar.search"));
    auto* members = plaques_->findChild<ui::TitleBarPlaque*>(QStringLiteral("chat-members-toggle"));
    if (!members) return;
    const shell::RightPanelInputs in = read(shell::rightPanelInputsProvider);
    const int W = windowWidth();
    const bool shown = in.kind == shell::RightPanelKind::members &&
                       shell::rightPanelPlacement(in.overlay, in.remembered, in.panelWidth(), W) !=
                           shell::RightPanelPlacement::none;
    const bool active = shown && !settingsOpen_;
    members->setPlaqueActive(active);
    members->setTooltip(active ? tr.t("memberList.hide") : tr.t("memberList.show"));
    if (!in.plaque || settingsOpen_) {
        members->setOnTap({});
        return;
    }
    const double membersWidth = shell::defaultPanelWidth(shell::RightPanelKind::members);
    const bool fitsAsColumn =
        membersWidth > 0 &&
        W - shell::kRailColumnWidth - shell::kSidebarMin - membersWidth >= shell::kContentMin;
    const bool voiceSlot = in.voiceSlot;
    members->setOnTap([this, fitsAsColumn, voiceSlot] {
        read(shell::rightPanelFocusReturnProvider)->notePointerDown();
        container().read(view::viewControllerProvider.notifier()).toggleMembers(!fitsAsColumn, voiceSlot);
    });
}

void TitleBarActions::refresh() {
    const int presence = read(shell_slots::desktopShellPresenceProvider);
    const shell_slots::RootOverlayKind kind = read(shell_slots::rootRouteWatchProvider);
    const auto auth = read(accounts::authControllerProvider);
    const bool guest = auth.user && auth.user->guestAccount;
    inert_ = read(reconnectCurtainProvider) || read(shell_slots::incomingRingCoverProvider) ||
             kind == shell_slots::RootOverlayKind::menu || kind == shell_slots::RootOverlayKind::dialog;
    const bool settingsOpen = kind == shell_slots::RootOverlayKind::settings;
    const int form = presence < 1 ? 0 : (guest ? 1 : 2);
    if (form != builtFor_ || settingsOpen != settingsOpen_) {
        builtFor_ = form;
        settingsOpen_ = settingsOpen;
        delete plaques_;
        plaques_ = nullptr;
        if (form > 0) {
            const i18n::Translator tr = read(i18n::translatorProvider);
            plaques_ = new QWidget(this);
            auto* row = new QHBoxLayout(plaques_);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(0);
            // The open conversation's pinned panel and search, from the parts that provide them (their
            // disabled forms without).
            auto* pin =
                new ui::TitleBarPlaque(ui::AppIconName::pin, tr.t("pinnedMessages"), {}, {}, plaques_);
            pin->setObjectName(QStringLiteral("titlebar:pin"));
            if (shell_slots::shellOpeners.has(shell_slots::ShellOpener::pinnedPanel)) {
                pin->setOnTap([this, pin] {
                    if (!inert_)
                        shell_slots::openShell(shell_slots::ShellOpener::pinnedPanel, container(), pin);
                });
            }
            row->addWidget(pin);
            row->addSpacing(Bar::pinGap);
            if (form == 2) {
                // The right panel offers the members plaque in server views; it is not offered here yet.
                auto* members = new ui::TitleBarPlaque(ui::AppIconName::members, tr.t("memberList.show"), {},
                                                       {}, plaques_);
                members->setObjectName(QStringLiteral("chat-members-toggle"));
                // A press on the toggle belongs to the panel it toggles: the overlay's outside tap leaves
                // it to the toggle, which closes it.
                ui::surface_tap_group::open(members, QByteArrayLiteral("rightPanel"));
                row->addWidget(members);
                // The notifications inbox, 2 px from the members toggle.
                row->addSpacing(Bar::inboxGap);
                row->addWidget(shell_slots::makeShellSlot(shell_slots::ShellSlot::notificationsInbox,
                                                          container(), {}, plaques_));
                // The download plaque, then the updater's (which takes no room where updates are not
                // supported).
                row->addSpacing(Bar::inboxGap);
                row->addWidget(shell_slots::makeShellSlot(shell_slots::ShellSlot::downloadTopBarButton,
                                                          container(), {}, plaques_));
                row->addSpacing(Bar::inboxGap);
                row->addWidget(shell_slots::makeShellSlot(shell_slots::ShellSlot::updateTopBarButton,
                                                          container(), {}, plaques_));
                row->addSpacing(Bar::membersGap);
                auto* search = new ui::TitleBarPlaque(ui::AppIconName::search, tr.t("titlebar.search"), {},
                                                      {}, plaques_);
                search->setObjectName(QStringLiteral("titlebar:search"));
                if (shell_slots::shellOpeners.has(shell_slots::ShellOpener::messageSearch)) {
                    search->setOnTap([this, search] {
                        if (!inert_)
                            shell_slots::openShell(shell_slots::ShellOpener::messageSearch, container(),
                                                   search);
                    });
                }
                row->addWidget(search);
            } else {
                // A guest's row ends with the download plaque.
                row->addWidget(shell_slots::makeShellSlot(shell_slots::ShellSlot::downloadTopBarButton,
                                                          container(), {}, plaques_));
            }
            layout()->addWidget(plaques_);
        } else {
            // Without a desktop shell on screen (the sign-in screen) the group is only the download plaque.
            plaques_ = new QWidget(this);
            auto* row = new QHBoxLayout(plaques_);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(shell_slots::makeShellSlot(shell_slots::ShellSlot::downloadTopBarButton,
                                                      container(), {}, plaques_));
            layout()->addWidget(plaques_);
        }
    }
    updatePlaques();
    ui::setTitleBarInert(this, inert_);
    if (plaques_) {
        plaques_->setAttribute(Qt::WA_TransparentForMouseEvents, inert_);
        for (QWidget* w : plaques_->findChildren<QWidget*>()) {
            if (auto* button = qobject_cast<ui::ChromeButton*>(w))
                button->setFocusPolicy(inert_ ? Qt::NoFocus : Qt::StrongFocus);
        }
        if (inert_ && plaques_->isAncestorOf(QApplication::focusWidget()))
            QApplication::focusWidget()->clearFocus();
    }
}

AppTitleBar::AppTitleBar(std::unique_ptr<WindowControls> controls, QWidget* parent)
    : Screen(parent), controls_(std::move(controls)) {
    setObjectName(QStringLiteral("app-title-bar"));
    setFixedHeight(Bar::height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The caption layout is fixed: no buttons on the left; minimise, maximise and close on the right.
    row->addSpacing(Bar::captionLeft);
    row->addWidget(new ui::AppLogo(Bar::logo, false, this), 0, Qt::AlignVCenter);
    row->addSpacing(Bar::logoGap);
    auto* name = new ui::TextBox(
        QStringLiteral("talemo"),
        ui::TextStyle::of(Bar::name, 600).spacing(Bar::nameLetterSpacing).lines(1).ink(ui::Ink::text), this);
    name->setObjectName(QStringLiteral("titlebar:name"));
    row->addWidget(name, 0, Qt::AlignVCenter);
    versionBox_ = new QHBoxLayout;
    versionBox_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(versionBox_);
    row->addWidget(new TitleBarDragArea(*controls_, this), 1);
    row->addWidget(new TitleBarActions(this));
    row->addSpacing(Bar::buttonsGap);
    row->addWidget(new WindowButton(
        WindowButtonKind::minimize, [this] { controls_->minimize(); }, this));
    maximize_ = new WindowButton(
        WindowButtonKind::maximize, [this] { controls_->toggleMaximize(); }, this);
    row->addWidget(maximize_);
    row->addWidget(new WindowButton(
        WindowButtonKind::close, [this] { controls_->close(); }, this));
    watch(state::select(shell_slots::desktopShellPresenceProvider, [](int count) { return count > 0; }));
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { keepTraversalOut(old, now); });
    refresh();
}

void AppTitleBar::keepTraversalOut(QWidget* old, QWidget* now) {
    if (!now || !isAncestorOf(now) || (old && isAncestorOf(old))) return;
    if (lastFocusIn_ != Qt::TabFocusReason && lastFocusIn_ != Qt::BacktabFocusReason) return;
    const bool back = lastFocusIn_ == Qt::BacktabFocusReason;
    // Focus that Qt passes on from a control being hidden (the sign-in form going away) goes nowhere; a
    // Tab pressed in the content moves on to the next control outside the bar.
    const bool pressed = old && old->isVisible();
    QTimer::singleShot(0, this, [this, from = QPointer<QWidget>(now), back, pressed] {
        if (!from || QApplication::focusWidget() != from) return;
        if (pressed) {
            for (QWidget* w = back ? from->previousInFocusChain() : from->nextInFocusChain(); w && w != from;
                 w = back ? w->previousInFocusChain() : w->nextInFocusChain()) {
                if (w == this || isAncestorOf(w) || w->window() != window()) continue;
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                    w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                    return;
                }
            }
        }
        from->clearFocus();
    });
}

AppTitleBar::~AppTitleBar() {
    // The children go after this destructor, and the focus moves while they go: the application's
    // signals and events must no longer reach the half-destroyed bar.
    qApp->removeEventFilter(this);
    QObject::disconnect(qApp, nullptr, this, nullptr);
    if (controls_) controls_->onMaximizedChanged({});
}

void AppTitleBar::refresh() {
    const QString version = config::AppIdentity::version();
    const bool live = read(shell_slots::desktopShellPresenceProvider) > 0;
    if (version_ && live == versionLive_) return;
    delete version_;
    version_ = nullptr;
    versionLive_ = live;
    if (version.isEmpty() && !live) return;
    const ui::TextStyle style = ui::TextStyle::of(Bar::version).lines(1).ink(ui::Ink::n400);
    QWidget* label;
    if (version.isEmpty()) {
        label = new QWidget;
        label->setFixedSize(0, 0);
    } else {
        auto* text = new ui::TextBox(QStringLiteral("· ") + version, style);
        label = new QWidget;
        auto* box = new QHBoxLayout(label);
        box->setContentsMargins(Bar::versionGap, 0, 0, 0);
        box->addWidget(text);
    }
    label->setObjectName(QStringLiteral("titlebar:version"));
    version_ =
        live ? new ConnectionStatusSlot(ConnectionLinePlace::windowHeader(), style, label, this) : label;
    versionBox_->addWidget(version_, 0, Qt::AlignVCenter);
}

void AppTitleBar::showEvent(QShowEvent* event) {
    Screen::showEvent(event);
    if (following_) return;
    following_ = true;
    controls_->onMaximizedChanged([this](bool maximized) { setMaximized(maximized); });
    if (const auto maximized = controls_->isMaximized()) setMaximized(*maximized);
}

void AppTitleBar::setMaximized(bool maximized) {
    maximized_ = maximized;
    maximize_->setKind(maximized ? WindowButtonKind::restore : WindowButtonKind::maximize);
}

bool AppTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) lastFocusIn_ = static_cast<QFocusEvent*>(event)->reason();
    // A press anywhere on the bar closes an open adaptive menu (the press still reaches the control).
    if (event->type() == QEvent::MouseButtonPress) {
        auto* widget = qobject_cast<QWidget*>(watched);
        ui::Env* env = ui::findEnv(this);
        if (widget && env && env->container() && (widget == this || isAncestorOf(widget))) {
            state::ProviderContainer& graph = *env->container();
            auto& watch = graph.read(shell_slots::rootRouteWatchProvider.notifier());
            if (graph.read(shell_slots::rootRouteWatchProvider) == shell_slots::RootOverlayKind::menu &&
                watch.maybePop)
                watch.maybePop();
        }
    }
    return false;
}

void AppTitleBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), t.sunken);
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.divider);
}

}  // namespace talemo::shell
