#include "features/shell/phone/mobile_root_chrome.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "features/shell/phone/mobile_tab_bar.h"
#include "features/shell/phone/mobile_voice_bar.h"
#include "features/shell/phone/phone_shell_metrics.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

MobileRootChrome::MobileRootChrome(MobileTab tab, QWidget* content, QWidget* floating, QWidget* parent)
    : Screen(parent), tab_(tab), floating_(floating) {
    setObjectName(QStringLiteral("mobile-root-chrome:") + mobileTabName(tab));
    scope_ = MobileTabScope::maybeOf(parent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("chrome:content")
                                                           : content->objectName());
    column->addWidget(content, 1);
    if (floating_) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("chrome:floating"));
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(floating_);
        box->installEventFilter(this);
        column->addWidget(box);
    }
    if (!scope_) return;
    // The top line of the dock: the offer to rejoin a voice channel left by a restart (empty and 0 high
    // while there is none; never while in voice, where the ribbon stands).
    if (shell_slots::shellSlotMakers.has(shell_slots::ShellSlot::voiceLostRow)) {
        lostRow_ = shell_slots::makeShellSlot(shell_slots::ShellSlot::voiceLostRow, container(), {}, this);
        lostRow_->installEventFilter(this);
        column->addWidget(lostRow_);
    }
    ribbon_ = new MobileVoiceBar(this);
    ribbon_->setObjectName(QStringLiteral("chrome:ribbon"));
    column->addWidget(ribbon_);
    const ui::PhoneInsets insets = ui::phoneInsetsOf(this);
    tabBar_ = new MobileTabBar(
        scope_->selected(),
        [scope = scope_](MobileTab t) {
            if (scope) scope->select(t);
        },
        ui::panelBottom(insets.keyboard, insets.safeBottom), this);
    tabBar_->setObjectName(QStringLiteral("chrome:capsule"));
    column->addWidget(tabBar_);
    connect(scope_, &MobileTabScope::selectedChanged, this, [this] { markDirty(); });
    if (auto* keyboard = ui::findPhoneKeyboardScope(parent))
        connect(keyboard, &ui::PhoneKeyboardScope::insetsChanged, this, [this] { markDirty(); });
    watch(state::select(voice::voiceControllerProvider,
                        [](const voice::VoiceUiState& s) { return s.active.has_value(); }));
    refresh();
}

MobileRootChrome::~MobileRootChrome() = default;

bool MobileRootChrome::ribbonShown() const {
    return read(voice::voiceControllerProvider).active.has_value();
}

std::optional<MobileChromeReport> MobileRootChrome::currentReport() const {
    if (!scope_) return std::nullopt;
    const ui::PhoneInsets insets = ui::phoneInsetsOf(this);
    const qreal ribbon = (ribbonShown() ? MobileChromeMetrics::ribbonHeight : 0) + lostRowHeight();
    const qreal floating = floating_ ? floatingHeight_ : 0;
    MobileChromeReport r;
    r.barHeight = ui::panelBottom(insets.keyboard, insets.safeBottom) + MobileTabBarMetrics::height + ribbon;
    r.totalHeight = r.barHeight + floating;
    r.restingHeight = ui::panelBottom(0, insets.safeBottom) + MobileTabBarMetrics::height + ribbon + floating;
    return r;
}

void MobileRootChrome::refresh() {
    if (!scope_ || !tabBar_) return;
    const ui::PhoneInsets insets = ui::phoneInsetsOf(this);
    tabBar_->setSelected(scope_->selected());
    tabBar_->setBottomInset(ui::panelBottom(insets.keyboard, insets.safeBottom));
    const MobileChromeReport report = *currentReport();
    if (lastReport_ == report) return;
    lastReport_ = report;
    ui::afterNextFrame(this, [self = QPointer<MobileRootChrome>(this), report] {
        if (self && self->scope_) self->scope_->report(self->tab_, report);
    });
}

qreal MobileRootChrome::lostRowHeight() const {
    return lostRow_ && !lostRow_->isHidden() ? lostRow_->maximumHeight() : 0;
}

bool MobileRootChrome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lostRow_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        markDirty();
        return Screen::eventFilter(watched, event);
    }
    if (event->type() == QEvent::Resize && watched->objectName() == QStringLiteral("chrome:floating")) {
        const qreal h = static_cast<QWidget*>(watched)->height();
        if (h != floatingHeight_) {
            floatingHeight_ = h;
            markDirty();
        }
    }
    return Screen::eventFilter(watched, event);
}

// ---- header parts

MobileHeaderButton::MobileHeaderButton(MobileHeaderButtonSetup setup, QWidget* parent)
    : ChromeButton(parent), setup_(std::move(setup)) {
    setFixedSize(setup_.width, MobileChromeMetrics::buttonHeight);
    setCircle(true);
    setTooltip(setup_.label);
    setAccessibleName(setup_.label);
    auto* icon = new ui::AppIcon(setup_.icon, setup_.iconSize);
    icon->setInk(setup_.ink.value_or(ui::Ink::n300));
    contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
    setOnTap(setup_.onTap);
    setBadge(setup_.badge);
}

void MobileHeaderButton::setBadge(int count) {
    if (count > 0 && !badge_) {
        badge_ = new ui::CountBadge(count,
                                    {.size = MobileChromeMetrics::badgeHeight,
                                     .fontSize = MobileChromeMetrics::badgeText,
                                     .padding = MobileChromeMetrics::badgePadding,
                                     .muted = false,
                                     .borderColor = std::nullopt},
                                    this);
        if (!setup_.badgeKey.isEmpty()) badge_->setObjectName(setup_.badgeKey);
    }
    if (badge_) {
        badge_->setCount(count);
        badge_->setVisible(count > 0);
        badge_->adjustSize();
        badge_->move(width() - MobileChromeMetrics::badgeRight - badge_->width(),
                     MobileChromeMetrics::badgeTop);
    }
}

void MobileHeaderButton::resizeEvent(QResizeEvent* event) {
    ChromeButton::resizeEvent(event);
    if (badge_)
        badge_->move(width() - MobileChromeMetrics::badgeRight - badge_->width(),
                     MobileChromeMetrics::badgeTop);
}

MobileBackButton::MobileBackButton(const QString& label, std::function<void()> onTap, int width, int count,
                                   QWidget* parent)
    : ChromeButton(parent) {
    setObjectName(QStringLiteral("mobile-back"));
    setCircle(count < 1);
    setRadius(MobileChromeMetrics::backRadius);
    setTooltip(label);
    setAccessibleName(label);
    setFixedHeight(MobileChromeMetrics::buttonHeight);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretLeft, MobileChromeMetrics::backCaret);
    caret->setInk(ui::Ink::n200);
    if (count < 1) {
        setFixedWidth(width);
        contentLayout()->addWidget(caret, 0, Qt::AlignCenter);
    } else {
        contentLayout()->setContentsMargins(MobileChromeMetrics::backSide, 0, MobileChromeMetrics::backSide,
                                            0);
        contentLayout()->setSpacing(MobileChromeMetrics::backSpacing);
        contentLayout()->addWidget(caret);
        class Chip : public ui::TextBox {
        public:
            using TextBox::TextBox;

        protected:
            void paintEvent(QPaintEvent* e) override {
                QPainter p(this);
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(ui::tokensOf(this).divider);
                p.drawRoundedRect(QRectF(rect()), MobileChromeMetrics::chipRadius,
                                  MobileChromeMetrics::chipRadius);
                p.end();
                TextBox::paintEvent(e);
            }
        };
        chip_ = new Chip(count >= 100 ? QStringLiteral("99+") : QString::number(count),
                         ui::TextStyle::of(MobileChromeMetrics::chipText, 500)
                             .lines(1)
                             .figures()
                             .ink(ui::Ink::text)
                             .aligned(Qt::AlignCenter));
        chip_->setObjectName(QStringLiteral("mobile-back-count"));
        chip_->setContentsMargins(MobileChromeMetrics::chipSide, MobileChromeMetrics::chipTopBottom,
                                  MobileChromeMetrics::chipSide, MobileChromeMetrics::chipTopBottom);
        chip_->setMinimumSize(MobileChromeMetrics::chipLeast, MobileChromeMetrics::chipLeast);
        contentLayout()->addWidget(chip_, 0, Qt::AlignVCenter);
    }
    setOnTap(std::move(onTap));
}

QString MobileBackButton::countText() const {
    return chip_ ? chip_->text() : QString();
}

MobileSearchField::MobileSearchField(MobileSearchFieldSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
    setFixedHeight(MobileChromeMetrics::searchHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(MobileChromeMetrics::searchLeft, 0, MobileChromeMetrics::searchRight, 0);
    row->setSpacing(MobileChromeMetrics::searchSpacing);
    auto* icon = new ui::AppIcon(setup_.icon, MobileChromeMetrics::searchIcon);
    icon->setInk(ui::Ink::n400);
    row->addWidget(icon);
    edit_ = new QLineEdit;
    if (!setup_.fieldKey.isEmpty()) edit_->setObjectName(setup_.fieldKey);
    edit_->setFrame(false);
    edit_->setPlaceholderText(setup_.hint);
    edit_->setFont(ui::fontFor(ui::TextStyle::of(MobileChromeMetrics::searchText)));
    ui::useFieldInk(edit_, 400);
    row->addWidget(edit_, 1);
    clear_ = new ui::ChromeButton;
    if (!setup_.clearKey.isEmpty()) clear_->setObjectName(setup_.clearKey);
    clear_->setFixedSize(MobileChromeMetrics::clearWidth, MobileChromeMetrics::clearHeight);
    clear_->setRadius(MobileChromeMetrics::clearRadius);
    auto* x = new ui::AppIcon(ui::AppIconName::x, MobileChromeMetrics::clearIcon);
    x->setInk(ui::Ink::n300);
    clear_->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    clear_->setOnTap([this] {
        {
            const QSignalBlocker block(edit_);
            edit_->clear();
        }
        sync();
        if (setup_.onClear)
            setup_.onClear();
        else if (setup_.onChange)
            setup_.onChange();
    });
    row->addWidget(clear_);
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        sync();
        if (setup_.onChange) setup_.onChange();
    });
    if (setup_.autofocus) edit_->setFocus();
    sync();
}

bool MobileSearchField::highlighted() const {
    return !edit_->text().isEmpty() || setup_.active;
}

void MobileSearchField::setActive(bool active) {
    setup_.active = active;
    sync();
}

void MobileSearchField::sync() {
    clear_->setVisible(!edit_->text().isEmpty() || setup_.showClear);
    // The outline takes one unit of the side room, so the content does not move.
    layout()->setContentsMargins(
        highlighted() ? MobileChromeMetrics::highlightedSearchLeft : MobileChromeMetrics::searchLeft, 0,
        MobileChromeMetrics::searchRight, 0);
    update();
}

void MobileSearchField::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintRoundedBox(p, QRectF(rect()), MobileChromeMetrics::searchRadius, t.surface,
                        highlighted() ? std::optional<QColor>(t.accent) : std::nullopt);
}

}  // namespace talemo::shell
