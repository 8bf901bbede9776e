#include "features/notice/screens/platform_notice_banner.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config/app_identity.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/preferences.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/notice/platform_notice.h"
#include "features/update/updater_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::notice {

namespace {

struct StripMetrics {
    static constexpr int radius = 10;
    static constexpr int icon = 18;
    static constexpr int padding = 10;
    static constexpr int gap = 10;
    static constexpr int spacing = 8;  // between strips
    static constexpr double text = 13.5;
};

// A raised card with rounded corners; maintenance strips in the warm colour, the others in the accent's.
class StripCard : public QWidget {
public:
    StripCard(bool maintenance, QWidget* parent) : QWidget(parent), maintenance_(maintenance) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        const QRectF box = QRectF(rect()).adjusted(2, 1, -2, -3);
        ui::paintRingShadow(p, box, StripMetrics::radius, t.smallShadow);
        const QColor tone = maintenance_ ? t.afk : t.accent;
        ui::paintRoundedBox(p, box, StripMetrics::radius, ui::over(tone, t.surface, 0.18),
                            ui::over(tone, t.surface, 0.4));
    }

private:
    bool maintenance_;
};

// The cover's ground: the surface colour over the whole shell.
class CoverGround : public QWidget {
public:
    explicit CoverGround(QWidget* parent) : QWidget(parent) { setAutoFillBackground(false); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), ui::tokensOf(this).bg); }
};

// Asks the updater for a new version; it reports its own progress and failures.
void checkForUpdate(state::ProviderContainer* graph) {
    graph->read(update::updaterControllerProvider.notifier()).check();
}

// The cover's one way out: it asks the updater for the new version, follows the check and the download, and
// once the update is ready installs it. The press on a ready update is the user's go-ahead; no dialog can
// show over the cover.
class CoverUpdateButton : public ui::Screen {
public:
    CoverUpdateButton(QString required, QWidget* parent) : Screen(parent), required_(std::move(required)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        button_ = new ui::AppButton(
            QString(), [this] { pressed(); }, ui::AppButton::Options{}, this);
        button_->setObjectName(QStringLiteral("notice-force-update"));
        column->addWidget(button_, 0, Qt::AlignHCenter);
        // The check found nothing newer yet: said, so that a press is seen to have done something.
        none_ = new ui::TextBox({}, ui::TextStyle::of(13).aligned(Qt::AlignHCenter).ink(ui::Ink::n300), this);
        none_->setObjectName(QStringLiteral("notice-force-none"));
        none_->hide();
        column->addWidget(none_);
        bindWhenPlaced();
    }

protected:
    void bind() override {
        watch(update::updaterControllerProvider);
        watch(i18n::translatorProvider);
        refresh();
    }
    void refresh() override {
        if (!bound()) return;
        const update::DesktopUpdateState s = read(update::updaterControllerProvider);
        const i18n::Translator tr = read(i18n::translatorProvider);
        const bool tooOld = readyBelowRequired(s);
        QString label;
        switch (tooOld ? update::DesktopUpdateStatus::notAvailable : s.status) {
            case update::DesktopUpdateStatus::checking:
                label = tr.t("desktopUpdate.action.checking");
                break;
            case update::DesktopUpdateStatus::downloading:
                label = tr.t(
                    "desktopUpdate.action.downloading",
                    {{"percent",
                      QString::number(s.progress ? std::clamp(qRound(s.progress->percent), 0, 100) : 0)}});
                break;
            case update::DesktopUpdateStatus::ready:
                label = tr.t("notice.update.install", {{"version", s.version.value_or(QString())}});
                break;
            case update::DesktopUpdateStatus::error:
                label = tr.t("desktopUpdate.action.error");
                break;
            default:
                label = tr.t("notice.update.action");
                break;
        }
        button_->setLabel(label);
        none_->setText(tr.t("notice.update.none"));
        none_->setVisible(tooOld || s.status == update::DesktopUpdateStatus::notAvailable);
        updateGeometry();
    }

private:
    // A ready update that still lies below the required version would only bring the cover back after the
    // restart: it is not offered, and the button stays a check.
    bool readyBelowRequired(const update::DesktopUpdateState& s) const {
        return s.status == update::DesktopUpdateStatus::ready &&
               versionBelow(s.version.value_or(QString()), required_);
    }

    void pressed() {
        const update::DesktopUpdateState s = read(update::updaterControllerProvider);
        auto& updater = container().read(update::updaterControllerProvider.notifier());
        switch (readyBelowRequired(s) ? update::DesktopUpdateStatus::notAvailable : s.status) {
            case update::DesktopUpdateStatus::checking:
            case update::DesktopUpdateStatus::downloading:
                return;  // under way: the label follows it
            case update::DesktopUpdateStatus::ready:
                updater.install();
                return;
            default:
                updater.check();
                return;
        }
    }

    QString required_;
    ui::AppButton* button_;
    ui::TextBox* none_;
};

// What stays usable over the forced cover outside it: the window's own buttons and its drag area.
bool windowControl(const QWidget* w) {
    for (; w; w = w->parentWidget()) {
        const QString key = w->objectName();
        if (key.startsWith(QLatin1String("winbtn:")) || key == QLatin1String("titlebar:drag")) return true;
    }
    return false;
}

ui::AppIconName iconOf(int icon) {
    return static_cast<ui::AppIconName>(icon);
}

}  // namespace

PlatformNoticeBanner::PlatformNoticeBanner(QWidget* parent)
    : Screen(parent),
      closedAnnouncement_(platform::Preferences::instance().text(QString::fromLatin1(kClosedKey))) {
    setObjectName(QStringLiteral("platformNoticeBanner"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The banner covers its parent whatever order the parent lays out its children in.
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    bindWhenPlaced();
}

bool PlatformNoticeBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        setGeometry(parentWidget()->rect());
        place();
    }
    if (watched == parentWidget() && event->type() == QEvent::DynamicPropertyChange &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == kTopInsetProperty)
        place();
    // The cover lies in the window, the banner in the content: when the content moves (a poke's shake moves
    // everything under the window's frame), the cover goes with it, and comes back with it. The whole
    // program's events come here while the cover is up.
    if (cover_ && event->type() == QEvent::Move && watched != parentWidget()) {
        auto* moved = qobject_cast<QWidget*>(watched);
        if (moved && moved->isAncestorOf(this)) cover_->setGeometry(QRect(mapTo(window(), QPoint()), size()));
    }
    if (cover_ && blocks(watched, event)) return true;
    return Screen::eventFilter(watched, event);
}

PlatformNoticeBanner::~PlatformNoticeBanner() {
    qApp->removeEventFilter(this);
    delete cover_.data();
}

bool PlatformNoticeBanner::outsideCover(QObject* target) const {
    QWidget* w = qobject_cast<QWidget*>(target);
    // A shortcut or an action belongs to the widget it sits on.
    for (QObject* o = target; !w && o; o = o->parent()) w = qobject_cast<QWidget*>(o);
    if (!w || !cover_ || w->window() != window()) return false;
    return w != cover_ && !cover_->isAncestorOf(w);
}

void PlatformNoticeBanner::focusCover() {
    if (!cover_) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == cover_ || cover_->isAncestorOf(focus))) return;
    if (QWidget* first = cover_->findChild<QWidget*>(QStringLiteral("notice-force-update")))
        first->setFocus(Qt::OtherFocusReason);
    else
        cover_->setFocus(Qt::OtherFocusReason);
}

// While the forced cover is up nothing under it takes keys, shortcuts or presses: the window's focus stays
// in the cover, and outside it only the window's own buttons answer the pointer.
bool PlatformNoticeBanner::blocks(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            if (!outsideCover(watched)) return false;
            focusCover();
            return true;
        case QEvent::FocusIn:
            if (outsideCover(watched)) {
                QPointer<PlatformNoticeBanner> self(this);
                QTimer::singleShot(0, this, [self] {
                    if (self) self->focusCover();
                });
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::ToolTip:
        // What does not answer does not light up under the pointer either.
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            return outsideCover(watched) && !windowControl(static_cast<QWidget*>(watched));
        default:
            return false;
    }
}

void PlatformNoticeBanner::bind() {
    watch(platformNoticeProvider);
    watch(i18n::translatorProvider);
    watch(state::select(update::updaterControllerProvider,
                        [](const update::DesktopUpdateState& s) { return s.supported; }));
    watch(state::select(view::viewControllerProvider,
                        [](const view::ViewState& v) { return v.view == view::AppView::logsView; }));
    refresh();
}

void PlatformNoticeBanner::clear() {
    for (QWidget* strip : strips_) {
        strip->hide();
        strip->deleteLater();
    }
    strips_.clear();
    if (cover_) {
        cover_->hide();
        cover_->deleteLater();
    }
    cover_ = nullptr;
}

void PlatformNoticeBanner::refresh() {
    if (!bound()) return;
    const bool covered = cover_ != nullptr;
    clear();
    const i18n::Translator tr = read(i18n::translatorProvider);
    const PlatformNotice& notice = read(platformNoticeProvider);
    const std::optional<QString> required = notice.requiredFor(config::AppIdentity::version());
    const bool inLogs = read(view::viewControllerProvider).view == view::AppView::logsView;
    // Where the program cannot replace itself the user updates it from where it came.
    const bool canUpdate = read(update::updaterControllerProvider).supported;
    // What opens from elsewhere (a support toast) asks this rather than whether the cover is on screen.
    setProperty("updateForced", required && notice.force);
    if (required && notice.force) {
        if (!inLogs) {
            cover_ = makeCover(*required, canUpdate);
        } else {
            // Reading the logs: the shell stays visible under a strip that cannot be closed.
            strips_.push_back(makeStrip(
                QStringLiteral("notice-force-strip"), static_cast<int>(ui::AppIconName::monitorArrowUp),
                tr.t("notice.update.blocking", {{"version", *required}}), false, false, {}));
        }
    } else {
        const auto& a = notice.announcement;
        if (a && a->liveAt(ui::kitClock().wallNowMs()) && closedAnnouncement_ != a->text) {
            const QString text = a->text;
            strips_.push_back(makeStrip(
                QStringLiteral("notice-announcement"),
                static_cast<int>(a->maintenance ? ui::AppIconName::warning : ui::AppIconName::info), text,
                a->maintenance, true, [this, text] {
                    closedAnnouncement_ = text;
                    platform::Preferences::instance().setText(QString::fromLatin1(kClosedKey), text);
                    markDirty();
                }));
        }
        if (required && !updateClosed_) {
            strips_.push_back(
                makeStrip(QStringLiteral("notice-update"), static_cast<int>(ui::AppIconName::monitorArrowUp),
                          tr.t("notice.update.banner", {{"version", *required}}) +
                              (canUpdate ? QString() : QStringLiteral(" ") + tr.t("notice.update.store")),
                          false, true, [this] {
                              updateClosed_ = true;
                              markDirty();
                          }));
            if (canUpdate) {
                state::ProviderContainer* graph = &container();
                ui::AppButton::Options look;
                look.kind = ui::AppButtonKind::text;
                look.size = ui::AppButtonSize::compact;
                auto* action = new ui::AppButton(
                    tr.t("notice.update.action"), [graph] { checkForUpdate(graph); }, look, strips_.back());
                action->setObjectName(QStringLiteral("notice-update-action"));
                auto* row = static_cast<QHBoxLayout*>(strips_.back()->layout());
                row->insertWidget(row->count() - 1, action, 0, Qt::AlignVCenter);
            }
        }
    }
    for (QWidget* strip : strips_) strip->show();
    if (cover_) {
        cover_->setFocusPolicy(Qt::StrongFocus);
        ui::LayerHost& layers = ui::envOf(window()).layers();
        // What was open when the cover came is of no use under it: the settings screen and the modals close,
        // so that the logs and the shell are what the user finds behind it.
        if (!covered) {
            for (ui::Layer* layer : layers.layers()) layer->close();
        }
        layers.addAbove(cover_);
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
    place();
    focusCover();
}

QWidget* PlatformNoticeBanner::makeStrip(const QString& key, int icon, const QString& text, bool maintenance,
                                         bool closable, std::function<void()> onClose) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* card = new StripCard(maintenance, this);
    card->setObjectName(key);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(StripMetrics::padding + 2, StripMetrics::padding - 2, StripMetrics::padding,
                            StripMetrics::padding);
    row->setSpacing(StripMetrics::gap);
    auto* glyph = new ui::AppIcon(iconOf(icon), StripMetrics::icon, std::nullopt, card);
    glyph->setInk(maintenance ? ui::Ink::text : ui::Ink::accent);
    glyph->setFixedSize(StripMetrics::icon, StripMetrics::icon);
    row->addWidget(glyph, 0, Qt::AlignVCenter);
    // Plain text: what the service sends never becomes markup or a link.
    auto* label = new ui::TextBox(text, ui::TextStyle::of(StripMetrics::text, 500).ink(ui::Ink::text), card);
    label->setObjectName(key + QStringLiteral("-text"));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1, Qt::AlignVCenter);
    if (closable) {
        auto* close = new ui::ChromeButton(card);
        close->setObjectName(key + QStringLiteral("-close"));
        close->setTooltip(tr.t("notice.dismiss"));
        close->setRadius(8);
        close->setFixedSize(26, 26);
        auto* x = new ui::AppIcon(ui::AppIconName::x, 15);
        close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
        close->setOnState([close, x](const ui::ChromeState& s) {
            const ui::Tokens& tokens = ui::tokensOf(close);
            x->setColor(s.hovered || s.pressed ? tokens.text : tokens.step(400));
        });
        close->setOnTap(std::move(onClose));
        row->addWidget(close, 0, Qt::AlignVCenter);
    }
    return card;
}

QWidget* PlatformNoticeBanner::makeCover(const QString& required, bool canUpdate) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    // The cover is a widget of the window itself, kept above every layer of its window (the settings
    // screen, modals) so that what it offers stays reachable whatever is open.
    auto* cover = new CoverGround(window());
    cover->setObjectName(QStringLiteral("notice-force"));
    auto* outer = new QVBoxLayout(cover);
    outer->addStretch(1);
    auto* column = new QWidget(cover);
    // A fixed width, so that the wrapped texts get the height they need.
    column->setFixedWidth(kCoverWidth);
    auto* box = new QVBoxLayout(column);
    box->setContentsMargins(24, 0, 24, 0);
    box->setSpacing(12);
    auto* sign = new ui::AppIcon(ui::AppIconName::monitorArrowUp, 48, std::nullopt, column);
    sign->setInk(ui::Ink::accent);
    sign->setFixedSize(48, 48);
    box->addWidget(sign, 0, Qt::AlignHCenter);
    auto* title =
        new ui::TextBox(tr.t("notice.update.title"),
                        ui::TextStyle::of(20, 600).aligned(Qt::AlignHCenter).ink(ui::Ink::text), column);
    title->setObjectName(QStringLiteral("notice-force-title"));
    box->addWidget(title);
    auto* text = new ui::TextBox(tr.t("notice.update.blocking", {{"version", required}}),
                                 ui::TextStyle::of(14).aligned(Qt::AlignHCenter).ink(ui::Ink::n300), column);
    text->setObjectName(QStringLiteral("notice-force-text"));
    box->addWidget(text);
    state::ProviderContainer* graph = &container();
    if (canUpdate) {
        box->addSpacing(8);
        box->addWidget(new CoverUpdateButton(required, column));
    } else {
        // The program cannot update itself: where to get the new version, instead of the update button.
        auto* store =
            new ui::TextBox(tr.t("notice.update.store"),
                            ui::TextStyle::of(14, 500).aligned(Qt::AlignHCenter).ink(ui::Ink::text), column);
        store->setObjectName(QStringLiteral("notice-force-store"));
        box->addWidget(store);
    }
    box->addSpacing(8);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    ui::AppButton::Options logsLook;
    logsLook.kind = ui::AppButtonKind::outline;
    logsLook.icon = ui::AppIconName::scroll;
    auto* logs = new ui::AppButton(
        tr.t("notice.update.logs"),
        [graph] { graph->read(view::viewControllerProvider.notifier()).selectLogs(); }, logsLook, column);
    logs->setObjectName(QStringLiteral("notice-force-logs"));
    actions->addWidget(logs);
    ui::AppButton::Options signOutLook = logsLook;
    signOutLook.icon = ui::AppIconName::signOut;
    auto* signOut = new ui::AppButton(
        tr.t("notice.update.signOut"),
        [graph] {
            const state::Owner owner(graph->ownerToken());
            state::spawnFor(owner)(graph->read(accounts::authControllerProvider.notifier()).logout(),
                                   QStringLiteral("notice signOut"));
        },
        signOutLook, column);
    signOut->setObjectName(QStringLiteral("notice-force-signout"));
    actions->addWidget(signOut);
    actions->addStretch(1);
    box->addLayout(actions);
    auto* middle = new QHBoxLayout;
    middle->addStretch(1);
    middle->addWidget(column);
    middle->addStretch(1);
    outer->addLayout(middle);
    outer->addStretch(1);
    return cover;
}

void PlatformNoticeBanner::place() {
    // With nothing to show the banner is hidden: no frame of the shell paints it.
    const bool any = cover_ || !strips_.empty();
    if (isHidden() == any) setVisible(any);
    if (cover_ || strips_.empty()) tellHeight(0);
    if (cover_) {
        // Over the banner's place in the window; the cover takes the presses, the banner none.
        cover_->setGeometry(QRect(mapTo(window(), QPoint()), size()));
        cover_->setVisible(isVisible());
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        return;
    }
    if (strips_.empty()) {
        // Nothing to show: no room taken, no presses taken, nothing painted.
        clearMask();
        setAttribute(Qt::WA_TransparentForMouseEvents, true);
        return;
    }
    const int w = std::min(kMaxWidth, std::max(0, width() - 2 * 16));
    const int left = (width() - w) / 2;
    // Below what the shell keeps at its top (the guest strip), never over it.
    const int inset = std::max(0, parentWidget() ? parentWidget()->property(kTopInsetProperty).toInt() : 0);
    int y = kTop + inset;
    QRegion region;
    for (QWidget* strip : strips_) {
        const int h = std::max(strip->sizeHint().height(), strip->heightForWidth(w));
        strip->setGeometry(left, y, w, h);
        region += strip->geometry();
        y += h + StripMetrics::spacing;
    }
    // The strips' place with the same margin below them as above.
    tellHeight(y - StripMetrics::spacing + kTop - inset);
    setMask(region);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void PlatformNoticeBanner::tellHeight(int height) {
    QWidget* parent = parentWidget();
    if (parent && parent->property(kHeightProperty).toInt() != height)
        parent->setProperty(kHeightProperty, height);
}

void PlatformNoticeBanner::resizeEvent(QResizeEvent*) {
    place();
}

void PlatformNoticeBanner::showEvent(QShowEvent*) {
    place();
}

void PlatformNoticeBanner::hideEvent(QHideEvent*) {
    // The shell went out of sight (signed out, another screen): its cover goes with it.
    if (cover_) cover_->hide();
}

void PlatformNoticeBanner::paintEvent(QPaintEvent*) {}

void registerNoticeScreens() {
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::platformNoticeBanner,
        [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            // The notice is fetched from the shell's start on.
            graph.read(platformNoticeProvider);
            return new PlatformNoticeBanner(parent);
        });
}

}  // namespace talemo::notice
