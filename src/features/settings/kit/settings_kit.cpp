#include "features/settings/kit/settings_kit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/platform/window_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::settings {

SettingsPalette settingsPalette(const QWidget* widget) {
    return SettingsPalette{ui::tokensOf(widget)};
}

ui::AppButtonSize settingsButtonSize(qreal height) {
    if (height >= 40) return ui::AppButtonSize::regular;
    if (height >= 38) return ui::AppButtonSize::compact;
    if (height >= 36) return ui::AppButtonSize::row;
    if (height >= 34) return ui::AppButtonSize::small;
    if (height >= 32) return ui::AppButtonSize::tiny;
    return ui::AppButtonSize::mini;
}

SettingsButton::SettingsButton(Kind kind, const QString& label, std::function<void()> onTap,
                               SettingsButtonOptions options, QWidget* parent)
    : QWidget(parent), kind_(kind), options_(options) {
    setObjectName(kind == Kind::accent ? QStringLiteral("settings-accent-button")
                                       : QStringLiteral("settings-outline-button"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    std::function<void()> tap = options.disabled ? std::function<void()>() : std::move(onTap);

    ui::AppButton::Options look;
    look.kind = kind == Kind::accent ? ui::AppButtonKind::primary
                : options.danger     ? ui::AppButtonKind::dangerOutline
                                     : ui::AppButtonKind::outline;
    look.size = settingsButtonSize(options.height);
    if (options.fontSize != 13) look.fontSize = options.fontSize;
    look.icon = options.icon;
    desktop_ = new ui::AppButton(label, tap, look, this);
    desktop_->setObjectName(QStringLiteral("settings-button-desktop"));
    box->addWidget(desktop_);

    phone_ = new ui::ChromeButton(this);
    phone_->setObjectName(QStringLiteral("settings-button-phone"));
    phone_->setRadius(options.radius);
    phone_->setMinimumHeight(static_cast<int>(std::ceil(options.height)));
    const bool accent = kind == Kind::accent;
    const bool danger = options.danger;
    phone_->setBackgroundOf([accent](const ui::Tokens& t) -> std::optional<QColor> {
        if (!accent) return std::nullopt;
        QColor fill = t.accent;
        fill.setAlphaF(0.16);
        return fill;
    });
    phone_->setBorderColorOf([accent, danger](const ui::Tokens& t) -> std::optional<QColor> {
        if (accent) return t.accent;
        if (danger) {
            QColor edge = t.danger;
            edge.setAlphaF(0.45);
            return edge;
        }
        return t.step(800);
    });
    const ui::Ink ink = accent ? ui::Ink::accent200 : danger ? ui::Ink::danger : ui::Ink::n300;
    auto* row = phone_->contentLayout();
    row->setContentsMargins(options.sidePadding, 0, options.sidePadding, 0);
    row->setSpacing(7);
    row->addStretch(1);
    if (options.icon) {
        auto* glyph = new ui::AppIcon(*options.icon, options.iconSize, std::nullopt, phone_);
        glyph->setFixedSize(options.iconSize, options.iconSize);
        glyph->setInk(ink);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
    }
    auto* text = new ui::TextBox(label, ui::TextStyle::of(options.fontSize, 500).lines(1).ink(ink), phone_);
    text->setObjectName(QStringLiteral("settings-button-label"));
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    phone_->setDimWhenDisabled(false);
    phone_->setOnTap(tap);
    if (options.disabled) {
        // A disabled phone button shows at half opacity.
        auto* half = new QGraphicsOpacityEffect(phone_);
        half->setOpacity(0.5);
        phone_->setGraphicsEffect(half);
    }
    box->addWidget(phone_);
    if (options.fillWidth)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pick();
}

bool SettingsButton::phoneShown() const {
    return phone_->isVisibleTo(this);
}

void SettingsButton::pick() {
    const bool phone = platform::isMobileShell(this);
    if (phone == phoneShown() && desktop_->isVisibleTo(this) != phone) return;
    desktop_->setVisible(!phone);
    phone_->setVisible(phone);
    updateGeometry();
}

QSize SettingsButton::sizeHint() const {
    const QWidget* shown = platform::isMobileShell(this) ? static_cast<const QWidget*>(phone_) : desktop_;
    return shown->sizeHint().expandedTo(shown->minimumSize()).expandedTo(shown->minimumSizeHint());
}

void SettingsButton::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pick();
}

void SettingsButton::paintEvent(QPaintEvent*) {
    // The look is picked at each paint: the kit button on the desktop, the bordered box on the phone.
    pick();
}

SettingsButton* settingsOutlineButton(const QString& label, std::function<void()> onTap,
                                      SettingsButtonOptions options) {
    return new SettingsButton(SettingsButton::Kind::outline, label, std::move(onTap), options);
}

SettingsButton* settingsAccentButton(const QString& label, std::function<void()> onTap,
                                     SettingsButtonOptions options) {
    return new SettingsButton(SettingsButton::Kind::accent, label, std::move(onTap), options);
}

SettingsIconButton::SettingsIconButton(ui::AppIconName icon, std::function<void()> onTap,
                                       const QString& tooltip, SettingsIconButtonOptions options,
                                       QWidget* parent)
    : ui::ChromeButton(parent), icon_(icon), options_(options) {
    setObjectName(QStringLiteral("settings-icon-button"));
    setRadius(8);
    setTooltip(tooltip);
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int SettingsIconButton::boxSide() const {
    return platform::isMobileShell(this) ? options_.boxSize : 36;
}

int SettingsIconButton::iconSide() const {
    return platform::isMobileShell(this) ? options_.iconSize : 17;
}

QColor SettingsIconButton::iconColour() const {
    if (options_.colour) return *options_.colour;
    return settingsPalette(this).tokens.step(platform::isMobileShell(this) ? 400 : 300);
}

void SettingsIconButton::paintEvent(QPaintEvent* event) {
    if (shownSide_ != boxSide()) {
        shownSide_ = boxSide();
        updateGeometry();
    }
    ui::ChromeButton::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = iconSide();
    const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    ui::paintAppIcon(p, box, icon_, side, iconColour());
}

SettingsFieldDecoration settingsFieldDecoration(const QWidget* widget) {
    const SettingsPalette palette = settingsPalette(widget);
    const ui::Tokens& t = palette.tokens;
    SettingsFieldDecoration d;
    const bool phone = platform::isMobileShell(widget);
    d.fill = phone ? palette.inset() : t.bg;
    d.border = phone ? t.divider : t.step(800);
    d.focusedBorder = t.accent;
    d.hint = t.step(500);
    return d;
}

SettingsTextField::SettingsTextField(const QString& hint, QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("settings-text-field"));
    setFrame(false);
    setPlaceholderText(hint);
    setTextMargins(12, 0, 12, 0);
    setMinimumHeight(40);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void SettingsTextField::showSearchIcon() {
    if (searchIcon_) return;
    searchIcon_ = new ui::AppIcon(ui::AppIconName::search, 16, std::nullopt, this);
    searchIcon_->setObjectName(QStringLiteral("settings-text-field-search-icon"));
    searchIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    searchIcon_->setFixedSize(16, 16);
    searchIcon_->setInk(ui::Ink::n500);  // the hint's colour
    setTextMargins(12 + 16 + 8, 0, 12, 0);
    searchIcon_->move(12, (height() - 16) / 2);
    searchIcon_->show();
}

void SettingsTextField::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    if (searchIcon_) searchIcon_->move(12, (height() - 16) / 2);
}

void SettingsTextField::paintEvent(QPaintEvent* event) {
    const SettingsFieldDecoration d = settingsFieldDecoration(this);
    const ui::Tokens& t = ui::tokensOf(this);
    QPalette look = palette();
    if (look.color(QPalette::PlaceholderText) != d.hint || look.color(QPalette::Text) != t.text ||
        look.color(QPalette::Base) != QColor(Qt::transparent)) {
        look.setColor(QPalette::Base, Qt::transparent);
        look.setColor(QPalette::Text, t.text);
        look.setColor(QPalette::PlaceholderText, d.hint);
        setPalette(look);
    }
    QFont f = font();
    if (f.pointSizeF() != d.hintSize * 0.75) {
        f.setPointSizeF(d.hintSize * 0.75);
        setFont(f);
    }
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(hasFocus() ? d.focusedBorder : d.border, 1));
        p.setBrush(d.fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), d.radius, d.radius);
    }
    QLineEdit::paintEvent(event);
}

std::array<FadeStop, 4> fadeDividerStops(qreal width, qreal fadeLength, bool bothEnds) {
    const qreal f = width <= 0 ? 0 : std::clamp(fadeLength / width, 0.0, 0.5);
    return {{{0, !bothEnds}, {bothEnds ? f : 0, true}, {1 - f, true}, {1, false}}};
}

SettingsFadeDivider::SettingsFadeDivider(qreal fadeLength, bool bothEnds, QWidget* parent)
    : QWidget(parent), fadeLength_(fadeLength), bothEnds_(bothEnds) {
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsFadeDivider::paintEvent(QPaintEvent*) {
    const QColor hairline = settingsPalette(this).tokens.divider;
    QColor clear = hairline;
    clear.setAlpha(0);
    QLinearGradient gradient(0, 0, width(), 0);
    for (const FadeStop& stop : fadeDividerStops(width(), fadeLength_, bothEnds_))
        gradient.setColorAt(stop.at, stop.drawn ? hairline : clear);
    QPainter p(this);
    p.fillRect(rect(), gradient);
}

SettingsPairRow::SettingsPairRow(std::vector<QWidget*> children, int gap, int breakpoint, QWidget* parent)
    : QWidget(parent), children_(std::move(children)), gap_(gap), breakpoint_(breakpoint) {
    for (QWidget* child : children_) child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize SettingsPairRow::sizeHint() const {
    int width = 0;
    for (QWidget* child : children_) width += child->sizeHint().width();
    width += gap_ * std::max(0, static_cast<int>(children_.size()) - 1);
    return {width, heightForWidth(width)};
}

QSize SettingsPairRow::minimumSizeHint() const {
    return {0, 0};
}

int SettingsPairRow::heightForWidth(int width) const {
    if (children_.empty()) return 0;
    const int n = static_cast<int>(children_.size());
    if (width >= breakpoint_) {
        const int share = (width - gap_ * (n - 1)) / n;
        int tallest = 0;
        for (QWidget* child : children_) {
            tallest = std::max(tallest, child->hasHeightForWidth() ? child->heightForWidth(share)
                                                                   : child->sizeHint().height());
        }
        return tallest;
    }
    int total = gap_ * (n - 1);
    for (QWidget* child : children_)
        total += child->hasHeightForWidth() ? child->heightForWidth(width) : child->sizeHint().height();
    return total;
}

void SettingsPairRow::resizeEvent(QResizeEvent*) {
    place();
}

void SettingsPairRow::place() {
    // The decision takes the width this row is given, not the window's.
    stacked_ = width() < breakpoint_;
    const int n = static_cast<int>(children_.size());
    if (n == 0) return;
    if (!stacked_) {
        const int share = (width() - gap_ * (n - 1)) / n;
        int x = 0;
        for (QWidget* child : children_) {
            child->setGeometry(x, 0, share, height());
            x += share + gap_;
        }
        return;
    }
    int y = 0;
    for (QWidget* child : children_) {
        const int h =
            child->hasHeightForWidth() ? child->heightForWidth(width()) : child->sizeHint().height();
        child->setGeometry(0, y, width(), h);
        y += h + gap_;
    }
}

namespace {
ui::TextStyle sized(ui::TextStyle style, qreal size) {
    style.size = size;
    return style;
}

// Takes the form of the shell again when the one the widget last took is not the one it is in now: when it
// is shown, moved under another tree (`e`, when given) or drawn.
template <class Pick>
void followShell(const QWidget* widget, bool shownPhone, QEvent* e, Pick pick) {
    if (e && e->type() != QEvent::ParentChange && e->type() != QEvent::Show) return;
    const bool phone = platform::isMobileShell(widget);
    if (phone != shownPhone) pick(phone);
}
}  // namespace

namespace {
// A row's link text, in accent tint 3 of the scheme it is drawn in.
class LinkText : public ui::TextBox {
public:
    using ui::TextBox::TextBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        ui::paintText(painter, QRectF(rect()), text(), style(), ui::tokensOf(this).accent300);
    }
};
}  // namespace

void SettingsRow::setHint(const QString& hint) {
    if (hint_) hint_->setText(hint);
}

SettingsRow::SettingsRow(const QString& title, const QString& hint, QWidget* control, const QString& linkText,
                         std::function<void()> onLink, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-row"));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 14, 0, 14);
    row_->setSpacing(16);
    texts_ = new QVBoxLayout;
    texts_->setSpacing(3);
    title_ = new ui::TextBox(title, ui::TextStyle::of(14.5).ink(ui::Ink::text));
    title_->setObjectName(QStringLiteral("settings-row-title"));
    texts_->addWidget(title_);
    if (!hint.isEmpty() || !linkText.isEmpty()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(0);
        if (!hint.isEmpty()) {
            hint_ = new ui::TextBox(hint, ui::TextStyle::of(12.5).ink(ui::Ink::n500));
            hint_->setObjectName(QStringLiteral("settings-row-hint"));
            line->addWidget(hint_);
        }
        if (!linkText.isEmpty()) {
            if (!hint.isEmpty()) {
                dot_ =
                    new ui::TextBox(QStringLiteral(" \u00B7 "), ui::TextStyle::of(12.5).ink(ui::Ink::n500));
                line->addWidget(dot_);
            }
            auto* link = new ui::ChromeButton(this);
            link->setObjectName(QStringLiteral("settings-row-sub-link"));
            link->contentLayout()->setContentsMargins(0, 0, 0, 0);
            link->contentLayout()->addWidget(new LinkText(linkText, ui::TextStyle::of(12.5)));
            link->setOnTap(std::move(onLink));
            link_ = link;
            line->addWidget(link);
        }
        line->addStretch(1);
        texts_->addLayout(line);
    }
    row_->addLayout(texts_, 1);
    if (control) row_->addWidget(control, 0, Qt::AlignVCenter);
    pick(platform::isMobileShell(this));
}

void SettingsRow::setTouch(bool touch) {
    touch_ = touch;
    pick(shownPhone_);
}

void SettingsRow::setPhoneGap(int gap) {
    phoneGap_ = gap;
    pick(shownPhone_);
}

void SettingsRow::pick(bool phone) {
    shownPhone_ = phone;
    title_->setStyle(sized(title_->style(), phone ? (touch_ ? 15 : 14) : 14.5));
    if (hint_) hint_->setStyle(sized(hint_->style(), phone ? (touch_ ? 12.5 : 12) : 12.5));
    texts_->setSpacing(phone ? (touch_ ? 2 : 1) : 3);
    row_->setSpacing(phone ? phoneGap_ : 16);
    // The phone row has no line, so no room kept for it; the link and its dot are desktop only.
    row_->setContentsMargins(0, phone ? 10 : 14, 0, phone ? 10 : 14);
    if (link_) link_->setVisible(!phone);
    if (dot_) dot_->setVisible(!phone);
}

bool SettingsRow::event(QEvent* e) {
    followShell(this, shownPhone_, e, [this](bool phone) { pick(phone); });
    return QWidget::event(e);
}

void SettingsRow::paintEvent(QPaintEvent*) {
    followShell(this, shownPhone_, nullptr, [this](bool phone) { pick(phone); });
    if (shownPhone_) return;
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), settingsPalette(this).tokens.divider);
}

SettingsLevelBlock::SettingsLevelBlock(const QString& label, const QString& valueText, QWidget* control,
                                       const QString& hint, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-level-block"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->addWidget(new ui::TextBox(label, ui::TextStyle::of(12).ink(ui::Ink::n400)), 1);
    ui::TextStyle figures = ui::TextStyle::of(12).ink(ui::Ink::n200);
    figures.tabular = true;
    value_ = new ui::TextBox(valueText, figures);
    value_->setObjectName(QStringLiteral("level-block-value"));
    head->addWidget(value_);
    column->addLayout(head);
    column->addSpacing(10);
    if (control) column->addWidget(control);
    column->addSpacing(6);
    if (!hint.isEmpty()) column->addWidget(new ui::TextBox(hint, ui::TextStyle::of(12).ink(ui::Ink::n500)));
}

void SettingsLevelBlock::setValueText(const QString& text) {
    value_->setText(text);
}

namespace {
ui::AppSelectLook selectLook(const SettingsSelectOptions& options) {
    ui::AppSelectLook look;
    look.optionKey = QStringLiteral("settings-select-option:");
    look.caretKey = QStringLiteral("settings-select-caret");
    look.dense = options.dense;
    look.raised = options.raised;
    look.alwaysNotify = options.alwaysNotify;
    look.fontSize = options.fontSize;
    look.width = options.width;
    return look;
}
}  // namespace

SettingsSelect::SettingsSelect(QVariant value, std::vector<ui::AppSelectOption> items,
                               std::function<void(QVariant)> onChanged, SettingsSelectOptions options,
                               QWidget* parent)
    : ui::AppSelectField(
          std::move(value), std::move(items),
          // The field reports every pick; the desktop look drops a pick of the current value unless
          // `alwaysNotify` is set, the phone look reports them all.
          onChanged ? std::function<void(QVariant)>([this, onChanged](QVariant picked) {
              if (!shownPhone_ && !options_.alwaysNotify && picked == this->value()) return;
              onChanged(std::move(picked));
          })
                    : std::function<void(QVariant)>(),
          options.label,
          [&] {
              SettingsSelectOptions notifying = options;
              notifying.alwaysNotify = true;
              return selectLook(notifying);
          }(),
          parent),
      options_(std::move(options)) {
    const SettingsSelect* self = this;
    button()->setBackgroundOf([self](const ui::Tokens& t) -> std::optional<QColor> {
        if (platform::isMobileShell(self)) return t.step(900);
        return self->options_.raised ? t.surface : t.bg;
    });
    button()->setBorderColorOf([self](const ui::Tokens& t) -> std::optional<QColor> {
        if (platform::isMobileShell(self)) return t.divider;
        return self->isOpen() ? t.accent : t.step(800);
    });
    pick(platform::isMobileShell(this));
}

void SettingsSelect::pick(bool phone) {
    shownPhone_ = phone;
    button()->setMinimumHeight(phone ? options_.minHeight : (options_.dense ? 40 : 42));
    if (auto* text = button()->findChild<ui::TextBox*>()) {
        ui::TextStyle style = text->style();
        style.size = phone ? options_.fontSize : (options_.dense ? 13.5 : 14);
        text->setStyle(style);
    }
}

bool SettingsSelect::event(QEvent* e) {
    followShell(this, shownPhone_, e, [this](bool phone) { pick(phone); });
    return ui::AppSelectField::event(e);
}

void SettingsSelect::paintEvent(QPaintEvent* e) {
    followShell(this, shownPhone_, nullptr, [this](bool phone) { pick(phone); });
    ui::AppSelectField::paintEvent(e);
}

ToggleGeometry toggleGeometry(SettingsToggleSize size) {
    switch (size) {
        case SettingsToggleSize::mini:
            return {36, 20, 14, 2};
        case SettingsToggleSize::touch:
            return {52, 30, 22, 3};
        case SettingsToggleSize::regular:
            break;
    }
    return {44, 24, 18, 2};
}

namespace {
// What assistive technology is told of a toggle in either look: a checkable control, checked while on, and
// disabled without a callback.
class ToggleAccessible : public QAccessibleWidget {
public:
    explicit ToggleAccessible(SettingsToggle* toggle) : QAccessibleWidget(toggle, QAccessible::CheckBox) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto* toggle = static_cast<const SettingsToggle*>(widget());
        s.checkable = true;
        s.checked = toggle->value();
        s.disabled = !toggle->enabled();
        return s;
    }
};

QAccessibleInterface* toggleAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget")) return nullptr;
    if (auto* toggle = dynamic_cast<SettingsToggle*>(object)) return new ToggleAccessible(toggle);
    return nullptr;
}
}  // namespace

SettingsToggle::SettingsToggle(bool value, std::function<void(bool)> onChanged, SettingsToggleSize size,
                               QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), size_(size), knob_(value ? 1 : 0) {
    setObjectName(QStringLiteral("settings-toggle"));
    setAccessibleName(QStringLiteral("settings-toggle"));
    static const bool announced = [] {
        QAccessible::installFactory(toggleAccessible);
        return true;
    }();
    (void)announced;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    std::function<void(bool)> report;
    if (onChanged_) {
        report = [this](bool next) {
            if (onChanged_) onChanged_(next);
        };
    }
    classic_ = new ui::ClassicSwitch(value_, report, this);
    classic_->setObjectName(QStringLiteral("settings-toggle-switch"));
    row->addWidget(classic_);
    slide_ = std::make_unique<ui::Tween>([this](double share) {
        knob_ = share;
        update();
    });
}

bool SettingsToggle::phone() const {
    return platform::isMobileShell(this);
}

void SettingsToggle::setValue(bool value) {
    if (value == value_) return;
    value_ = value;
    classic_->setValue(value);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    // The phone knob slides to its new end; without motion it is there at once.
    slide_->stop();
    if (!isVisible())
        knob_ = value ? 1 : 0;
    else
        slide_->start(knob_, value ? 1.0 : 0.0, std::chrono::milliseconds(140), ui::curves::easeOutCubic);
    update();
}

QSize SettingsToggle::sizeHint() const {
    if (!phone()) return classic_->sizeHint();
    const ToggleGeometry g = toggleGeometry(size_);
    return {static_cast<int>(g.width), static_cast<int>(g.height)};
}

void SettingsToggle::paintEvent(QPaintEvent*) {
    // The look is picked at each paint: the classic switch on the desktop, the pill on the phone.
    const bool pill = phone();
    if (classic_->isVisible() == pill) classic_->setVisible(!pill);
    if (!pill) return;
    const SettingsPalette palette = settingsPalette(this);
    const ui::Tokens& t = palette.tokens;
    const ToggleGeometry g = toggleGeometry(size_);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!onChanged_) p.setOpacity(0.5);
    const QRectF track(0.5, 0.5, g.width - 1, g.height - 1);
    // The track's colours and the knob move together with the knob's place.
    QColor onFill = t.accent;
    onFill.setAlphaF(0.3);
    const auto mix = [](QColor from, QColor to, qreal share) {
        return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                                from.greenF() + (to.greenF() - from.greenF()) * share,
                                from.blueF() + (to.blueF() - from.blueF()) * share,
                                from.alphaF() + (to.alphaF() - from.alphaF()) * share);
    };
    p.setPen(QPen(mix(palette.line700(), t.accent, knob_), 1));
    p.setBrush(mix(palette.inset(), onFill, knob_));
    p.drawRoundedRect(track, g.height / 2, g.height / 2);
    const qreal x = g.inset + (g.width - 2 * g.inset - g.knob) * knob_;
    p.setPen(Qt::NoPen);
    p.setBrush(mix(palette.neutral600(), t.accent, knob_));
    p.drawEllipse(QRectF(x, (g.height - g.knob) / 2, g.knob, g.knob));
}

void SettingsToggle::mouseReleaseEvent(QMouseEvent* event) {
    if (phone() && onChanged_ && event->button() == Qt::LeftButton && rect().contains(event->pos()))
        onChanged_(!value_);
}

SettingsSlider::SettingsSlider(double value, double min, double max, std::function<void(double)> onChanged,
                               SettingsSliderOptions options, QWidget* parent)
    : QWidget(parent),
      value_(value),
      min_(min),
      max_(max),
      onChanged_(std::move(onChanged)),
      options_(options) {
    setObjectName(options_.key.isEmpty() ? QStringLiteral("settings-slider") : options_.key);
    setFixedHeight(24);
    setFocusPolicy(onChanged_ ? Qt::StrongFocus : Qt::NoFocus);
}

void SettingsSlider::setValue(double value) {
    value_ = value;
    update();
}

double SettingsSlider::snapped(double v) const {
    v = std::clamp(v, min_, max_);
    if (options_.divisions && *options_.divisions > 0 && max_ > min_) {
        const double step = (max_ - min_) / *options_.divisions;
        v = min_ + std::round((v - min_) / step) * step;
    }
    return v;
}

double SettingsSlider::valueAt(qreal x) const {
    const qreal w = std::max<qreal>(1, width());
    return snapped(min_ + (max_ - min_) * std::clamp<qreal>(x / w, 0, 1));
}

void SettingsSlider::report(double v) {
    if (onChanged_) onChanged_(v);
}

void SettingsSlider::paintEvent(QPaintEvent*) {
    const SettingsPalette palette = settingsPalette(this);
    const ui::Tokens& t = palette.tokens;
    const bool enabled = static_cast<bool>(onChanged_);
    const bool pill = platform::isMobileShell(this);
    const double shown = std::clamp(value_, min_, max_);
    const qreal share = max_ > min_ ? (shown - min_) / (max_ - min_) : 0;
    constexpr qreal kTrack = 4;
    // The track runs the slider's whole width, centred in its height.
    const QRectF track(0, (height() - kTrack) / 2, width(), kTrack);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? palette.line700() : t.step(800));
    p.drawRoundedRect(track, kTrack / 2, kTrack / 2);
    p.setBrush(enabled ? t.accent : ui::tint(t.accent, 0.4));
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * share, kTrack), kTrack / 2,
                      kTrack / 2);
    const qreal radius = pill ? 8 : options_.thumbRadius;
    const QPointF centre(std::clamp<qreal>(width() * share, radius, width() - radius), height() / 2.0);
    // The desktop thumb keeps its colour when disabled.
    p.setBrush(pill ? (enabled ? t.accent : palette.neutral600()) : t.step(100));
    p.drawEllipse(centre, radius, radius);
    if (!pill && options_.ringed) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette.line700(), 1));
        p.drawEllipse(centre, radius - 0.5, radius - 0.5);
    }
}

void SettingsSlider::mousePressEvent(QMouseEvent* event) {
    if (!onChanged_ || event->button() != Qt::LeftButton) return;
    held_ = true;
    report(valueAt(event->position().x()));
}

void SettingsSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) held_ = false;
    QWidget::mouseReleaseEvent(event);
}

void SettingsSlider::hideEvent(QHideEvent* event) {
    held_ = false;
    QWidget::hideEvent(event);
}

void SettingsSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!onChanged_ || !(event->buttons() & Qt::LeftButton)) return;
    report(valueAt(event->position().x()));
}

void SettingsSlider::keyPressEvent(QKeyEvent* event) {
    if (!onChanged_) return QWidget::keyPressEvent(event);
    const double step = options_.divisions && *options_.divisions > 0 ? (max_ - min_) / *options_.divisions
                                                                      : (max_ - min_) / 100;
    const double from = std::clamp(value_, min_, max_);
    // A key at the end of the range changes nothing, so it reports nothing.
    const auto move = [&](double to) {
        if (to != from) report(to);
    };
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down:
            move(snapped(from - step));
            return;
        case Qt::Key_Right:
        case Qt::Key_Up:
            move(snapped(from + step));
            return;
        case Qt::Key_Home:
            move(min_);
            return;
        case Qt::Key_End:
            move(max_);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

SettingsSegment::SettingsSegment(QVariant value, std::vector<ui::AppSelectOption> options,
                                 std::function<void(QVariant)> onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-segment"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const int index = static_cast<int>(i);
        auto* cell = new ui::ChromeButton(this);
        cell->setObjectName(QStringLiteral("settings-segment:") + QString::number(i));
        cell->setMinimumHeight(32);
        cell->setBackgroundOf([this, index](const ui::Tokens& t) -> std::optional<QColor> {
            const double share = fillShare(index);
            if (share <= 0) return std::nullopt;
            return ui::tint(t.accent, 0.16 * share);
        });
        cell->contentLayout()->setContentsMargins(14, 0, 14, 0);
        auto* label = new ui::TextBox(options[i].label, ui::TextStyle::of(13).lines(1));
        cell->contentLayout()->addWidget(label, 0, Qt::AlignCenter);
        const QVariant picked = options[i].value;
        cell->setOnTap([onChanged, picked] {
            if (onChanged) onChanged(picked);
        });
        row->addWidget(cell);
        cells_.push_back({cell, label, options[i].value});
        // The last cell of the value is the selected one, as the select picks its label.
        if (options[i].value == value) to_ = index;
    }
    fade_ = std::make_unique<ui::Tween>([this](double share) {
        share_ = share;
        paintCells();
    });
    paintCells();
}

SettingsSegment::~SettingsSegment() = default;

void SettingsSegment::setValue(const QVariant& value) {
    int next = -1;
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i].value == value) next = static_cast<int>(i);
    if (next == to_) return;
    fade_->stop();
    from_ = share_ < 0.5 ? from_ : to_;
    to_ = next;
    share_ = 0;
    if (!isVisible())
        share_ = 1;
    else
        fade_->start(0, 1, std::chrono::milliseconds(200));
    paintCells();
}

double SettingsSegment::fillShare(int index) const {
    if (index == to_) return share_;
    if (index == from_) return 1 - share_;
    return 0;
}

void SettingsSegment::paintCells() {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const bool selected = static_cast<int>(i) == to_;
        cells_[i].button->setActive(selected);
        cells_[i].label->setStyle(
            cells_[i].label->style().ink(selected ? ui::Ink::accent200 : ui::Ink::n400));
        cells_[i].button->update();
    }
}

void SettingsSegment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(settingsPalette(this).tokens.step(800), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

SettingsSliderBlock::SettingsSliderBlock(const QString& title, const QString& valueText,
                                         SettingsSlider* slider, const QString& hint, QWidget* trailing,
                                         QWidget* parent)
    : QWidget(parent), slider_(slider), title_(title) {
    setObjectName(QStringLiteral("settings-slider-block"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    desktopHead_ = new QWidget(this);
    auto* head = new QHBoxLayout(desktopHead_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(12);
    head->addWidget(new ui::TextBox(title, ui::TextStyle::of(12).ink(ui::Ink::n400)), 1);
    value_ = new ui::TextBox(valueText, ui::TextStyle::of(12).figures().ink(ui::Ink::n200));
    value_->setObjectName(QStringLiteral("settings-slider-block-value"));
    head->addWidget(value_);
    column_->addWidget(desktopHead_);
    phoneHead_ = new ui::TextBox(title + QStringLiteral(" \u00B7 ") + valueText,
                                 ui::TextStyle::of(14).ink(ui::Ink::text), this);
    phoneHead_->setObjectName(QStringLiteral("settings-slider-block-line"));
    column_->addWidget(phoneHead_);
    if (trailing) {
        auto* line = new QHBoxLayout;
        line->setSpacing(14);
        line->addWidget(slider, 1);
        line->addWidget(trailing, 0, Qt::AlignVCenter);
        column_->addLayout(line);
    } else {
        column_->addWidget(slider);
    }
    hint_ = new ui::TextBox(hint, ui::TextStyle::of(12.5).ink(ui::Ink::n500), this);
    hint_->setObjectName(QStringLiteral("settings-slider-block-hint"));
    hint_->setVisible(!hint.isEmpty());
    column_->addWidget(hint_);
    pick(platform::isMobileShell(this));
}

void SettingsSliderBlock::setValueText(const QString& text) {
    value_->setText(text);
    phoneHead_->setText(title_ + QStringLiteral(" \u00B7 ") + text);
}

void SettingsSliderBlock::pick(bool phone) {
    shownPhone_ = phone;
    desktopHead_->setVisible(!phone);
    phoneHead_->setVisible(phone);
    column_->setSpacing(phone ? 8 : 10);
    ui::TextStyle style = hint_->style();
    style.size = phone ? 12 : 12.5;
    hint_->setStyle(style);
}

bool SettingsSliderBlock::event(QEvent* e) {
    followShell(this, shownPhone_, e, [this](bool phone) { pick(phone); });
    return QWidget::event(e);
}

void SettingsSliderBlock::paintEvent(QPaintEvent*) {
    followShell(this, shownPhone_, nullptr, [this](bool phone) { pick(phone); });
}

QWidget* settingsRadioCard(const QString& title, const QString& description, bool selected,
                           std::function<void()> onTap, const QString& badge, bool touch) {
    if (touch) return new SettingsTouchRadioCard(title, description, selected, std::move(onTap), badge);
    ui::ClassicRadioCard::Options options;
    options.description = description;
    options.chosenTag = selected ? badge : QString();
    options.compact = false;
    return new ui::ClassicRadioCard(title, selected, std::move(onTap), options);
}

namespace {
// The touch card's measures: padding, the radio mark, its gap, the title and description sizes.
constexpr int kCardPad = 14;
constexpr int kMark = 18;
constexpr int kMarkGap = 12;
const ui::TextStyle kCardTitle = ui::TextStyle::of(15.5, 500);
const ui::TextStyle kCardText = ui::TextStyle::of(13);
}  // namespace

SettingsTouchRadioCard::SettingsTouchRadioCard(const QString& title, const QString& description,
                                               bool selected, std::function<void()> onTap,
                                               const QString& badge, QWidget* parent)
    : ui::ChromeButton(parent),
      title_(title),
      description_(description),
      badge_(badge),
      selected_(selected),
      share_(selected ? 1 : 0) {
    setObjectName(QStringLiteral("settings-radio-card"));
    setRadius(14);
    setOnTap(std::move(onTap));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    fade_ = std::make_unique<ui::Tween>([this](double share) {
        share_ = share;
        update();
    });
}

void SettingsTouchRadioCard::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    fade_->stop();
    if (!isVisible())
        share_ = selected ? 1 : 0;
    else
        fade_->start(share_, selected ? 1.0 : 0.0, std::chrono::milliseconds(200));
    update();
}

int SettingsTouchRadioCard::heightForWidth(int width) const {
    const qreal textWidth = std::max(40, width - 2 * kCardPad - kMark - kMarkGap);
    const qreal h =
        ui::measureText(title_, kCardTitle, textWidth).height() + 3 +
        (description_.isEmpty() ? 0 : ui::measureText(description_, kCardText, textWidth).height());
    return static_cast<int>(std::ceil(std::max<qreal>(h, kMark + 2))) + 2 * kCardPad;
}

void SettingsTouchRadioCard::resizeEvent(QResizeEvent* event) {
    const int least = heightForWidth(width());
    if (minimumHeight() != least) setMinimumHeight(least);
    ui::ChromeButton::resizeEvent(event);
}

QSize SettingsTouchRadioCard::sizeHint() const {
    return {320, heightForWidth(320)};
}

void SettingsTouchRadioCard::paintEvent(QPaintEvent*) {
    const SettingsPalette palette = settingsPalette(this);
    const ui::Tokens& t = palette.tokens;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintChrome(p);  // the hover and press feedback under the card's own fill
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = t.accent;
    fill.setAlphaF(0.12 * share_);
    p.setPen(QPen(selected_ ? t.accent : t.step(800), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 14, 14);
    // The radio mark, 2 below the top of the row.
    const QRectF mark(kCardPad + 1, kCardPad + 2 + 1, kMark - 2, kMark - 2);
    p.setPen(QPen(selected_ ? t.accent : t.step(600), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(mark);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.accent);
        p.drawEllipse(QRectF(mark.center() - QPointF(4, 4), QSizeF(8, 8)));
    }
    const qreal left = kCardPad + kMark + kMarkGap;
    qreal right = width() - kCardPad;
    if (selected_ && !badge_.isEmpty()) {
        // The badge after the texts, as the kit's phone badge draws it.
        QFont f = font();
        f.setPointSizeF(10 * 0.75);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        const QString shown = badge_.toUpper();
        const QFontMetricsF metrics(f);
        const QSizeF size(metrics.horizontalAdvance(shown) + 16, metrics.height() + 6);
        const QRectF pill(right - size.width(), kCardPad, size.width(), size.height());
        p.setPen(Qt::NoPen);
        p.setBrush(palette.accent800());
        p.drawRoundedRect(pill, 6, 6);
        p.setFont(f);
        p.setPen(palette.accent100());
        p.drawText(pill, Qt::AlignCenter, shown);
        right = pill.left() - 12;
    }
    const qreal textWidth = std::max<qreal>(10, right - left);
    const qreal titleHeight = ui::measureText(title_, kCardTitle, textWidth).height();
    ui::paintText(p, QRectF(left, kCardPad, textWidth, titleHeight), title_, kCardTitle,
                  selected_ ? t.accent100 : t.step(200));
    if (!description_.isEmpty()) {
        const qreal top = kCardPad + titleHeight + 3;
        ui::paintText(p, QRectF(left, top, textWidth, height() - top), description_, kCardText,
                      selected_ ? t.accent300 : t.step(500));
    }
}

SettingsBadge::SettingsBadge(const QString& text, SettingsBadgeOptions options, QWidget* parent)
    : QWidget(parent), text_(text), options_(options) {
    setObjectName(QStringLiteral("settings-badge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SettingsBadge::shownText() const {
    return options_.capitals ? text_.toUpper() : text_;
}

QFont SettingsBadge::font(bool phone) const {
    QFont f = QWidget::font();
    // Sizes are the kit's text sizes, as its text boxes take them.
    f.setPointSizeF((phone ? options_.fontSize : 10.5) * 0.75);
    if (!phone) f.setWeight(QFont::DemiBold);
    if (options_.capitals) f.setLetterSpacing(QFont::AbsoluteSpacing, phone ? 0.8 : 0.42);
    return f;
}

QSize SettingsBadge::sizeHint() const {
    const bool phone = platform::isMobileShell(this);
    const QFontMetricsF metrics(font(phone));
    const int side = phone ? options_.sidePadding : 8;
    const int textWidth = static_cast<int>(std::ceil(metrics.horizontalAdvance(shownText())));
    const int height = phone ? static_cast<int>(std::ceil(metrics.height())) + 6 : 20;
    return {textWidth + 2 * side, height};
}

bool SettingsBadge::event(QEvent* e) {
    // The shell's form may change under the badge (a re-parent into a phone tree): measure again.
    if (e->type() == QEvent::ParentChange) updateGeometry();
    return QWidget::event(e);
}

void SettingsBadge::paintEvent(QPaintEvent*) {
    const bool phone = platform::isMobileShell(this);
    if (phone != shownPhone_) {
        shownPhone_ = phone;
        updateGeometry();
    }
    const SettingsPalette palette = settingsPalette(this);
    const QColor accent = palette.tokens.accent;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (phone) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.accent800());
        p.drawRoundedRect(box, 6, 6);
    } else {
        QColor fill = accent;
        fill.setAlphaF(0.14);
        QColor border = accent;
        border.setAlphaF(0.40);
        p.setPen(QPen(border, 1));
        p.setBrush(fill);
        const qreal radius = std::min<qreal>(10, box.height() / 2);
        p.drawRoundedRect(box, radius, radius);
    }
    p.setFont(font(phone));
    p.setPen(palette.accent100());
    p.drawText(rect(), Qt::AlignCenter, shownText());
}

SettingsTextBlock::SettingsTextBlock(std::vector<KitTextLine> lines, QWidget* parent) : QWidget(parent) {
    for (KitTextLine& line : lines)
        if (!line.text.isEmpty()) lines_.push_back(std::move(line));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

KitTextLook SettingsTextBlock::lookOf(std::size_t line) const {
    if (line >= lines_.size()) return {};
    return platform::isMobileShell(this) ? lines_[line].phone : lines_[line].desktop;
}

QString SettingsTextBlock::shownText(std::size_t line) const {
    if (line >= lines_.size()) return {};
    return lookOf(line).capitals ? lines_[line].text.toUpper() : lines_[line].text;
}

QFont SettingsTextBlock::fontOf(const KitTextLook& look) const {
    QFont f = font();
    // Sizes are the kit's text sizes, as its text boxes take them.
    f.setPointSizeF(look.size * 0.75);
    f.setWeight(look.weight);
    if (look.spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, look.spacing);
    return f;
}

QSize SettingsTextBlock::sizeHint() const {
    int width = 0;
    int height = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const KitTextLook look = lookOf(i);
        const QFontMetricsF metrics(fontOf(look));
        width = std::max(width, static_cast<int>(std::ceil(metrics.horizontalAdvance(shownText(i)))));
        height += look.above + static_cast<int>(std::ceil(metrics.height())) + look.below;
    }
    return {width, height};
}

void SettingsTextBlock::paintEvent(QPaintEvent*) {
    const bool phone = platform::isMobileShell(this);
    if (phone != shownPhone_) {
        shownPhone_ = phone;
        updateGeometry();
    }
    const ui::Tokens& tokens = ui::tokensOf(this);
    QPainter p(this);
    int y = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const KitTextLook look = lookOf(i);
        const QFont f = fontOf(look);
        const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(f).height()));
        y += look.above;
        p.setFont(f);
        p.setPen(look.step == 0 ? tokens.text : tokens.step(look.step));
        p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, shownText(i));
        y += lineHeight + look.below;
    }
}

SettingsTextBlock* settingsSectionTitle(const QString& title, const QString& note) {
    KitTextLine head{
        title, {26, QFont::Medium, -0.52, false, 0, 0, 0}, {20, QFont::Medium, 0, false, 0, 0, 0}};
    KitTextLine under{
        note, {13.5, QFont::Normal, 0, false, 400, 4, 0}, {12.5, QFont::Normal, 0, false, 500, 3, 0}};
    auto* block = new SettingsTextBlock({head, under});
    block->setObjectName(QStringLiteral("settings-section-title"));
    return block;
}

SettingsTextBlock* settingsGroupLabel(const QString& text, int spaceBelow) {
    const KitTextLook look{10, QFont::Normal, 1.2, true, 500, 0, spaceBelow};
    auto* block = new SettingsTextBlock({KitTextLine{text, look, look}});
    block->setObjectName(QStringLiteral("settings-group-label"));
    return block;
}

SettingsTextBlock* settingsGroupCaption(const QString& text) {
    const KitTextLook look{10, QFont::Normal, 1.2, true, 500, 6, 0};
    auto* block = new SettingsTextBlock({KitTextLine{text, look, look}});
    block->setObjectName(QStringLiteral("settings-group-caption"));
    return block;
}

SettingsTextBlock* settingsFieldLabel(const QString& text) {
    auto* block = new SettingsTextBlock({KitTextLine{
        text, {12, QFont::Normal, 0, false, 400, 0, 6}, {13, QFont::Normal, 0, false, 300, 0, 7}}});
    block->setObjectName(QStringLiteral("settings-field-label"));
    return block;
}

SettingsEmptyState::SettingsEmptyState(const QString& text, int minHeight, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settings-empty-state"));
    setMinimumHeight(minHeight);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 12, 16, 12);
    auto* label = new ui::TextBox(text, ui::TextStyle::of(13).ink(ui::Ink::n600).aligned(Qt::AlignHCenter));
    label->setObjectName(QStringLiteral("settings-empty-state-text"));
    box->addWidget(label, 0, Qt::AlignCenter);
}

void SettingsEmptyState::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintDashedRoundedBorder(p, QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6),
                                 ui::tokensOf(this).step(800), 8, 1.2, 4, 3.5);
}

SettingsCard::SettingsCard(QWidget* child, int padding, bool highlighted, bool outlined, QWidget* parent)
    : QWidget(parent), highlighted_(highlighted), outlined_(outlined) {
    setObjectName(QStringLiteral("settings-card"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(padding, padding, padding, padding);
    if (child) box->addWidget(child);
}

QColor SettingsCard::fill() const {
    const SettingsPalette palette = settingsPalette(this);
    if (!platform::isMobileShell(this)) return palette.tokens.surface;
    if (highlighted_) {
        QColor tint = palette.tokens.accent;
        tint.setAlphaF(0.10);
        return tint;
    }
    if (outlined_) return Qt::transparent;
    return palette.inset();
}

QColor SettingsCard::border() const {
    const SettingsPalette palette = settingsPalette(this);
    if (!platform::isMobileShell(this))
        return highlighted_ ? palette.tokens.accent : palette.tokens.step(800);
    if (highlighted_) return palette.tokens.accent;
    if (outlined_) return palette.tokens.step(800);
    return {};
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge = border();
    p.setPen(edge.isValid() ? QPen(edge, 1) : QPen(Qt::NoPen));
    p.setBrush(fill());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

SettingsCardList::SettingsCardList(std::vector<QWidget*> children, int radius, bool raised, QWidget* parent)
    : QWidget(parent), radius_(radius), raised_(raised) {
    setObjectName(QStringLiteral("settings-card-list"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(1);
    for (QWidget* child : children) box->addWidget(child);
    separators_ = std::max(0, static_cast<int>(children.size()) - 1);
}

void SettingsCardList::resizeEvent(QResizeEvent* e) {
    // Clipped to the rounded box, so the children's corners follow it.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), radius_, radius_);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    QWidget::resizeEvent(e);
}

void SettingsCardList::paintEvent(QPaintEvent*) {
    const SettingsPalette palette = settingsPalette(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(raised_ ? palette.tokens.surface : palette.inset());
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    // The hairlines sit in the 1-pixel gaps between the children.
    const auto* box = layout();
    for (int i = 1; i < box->count(); ++i) {
        const QWidget* child = box->itemAt(i)->widget();
        if (!child) continue;
        p.fillRect(QRect(0, child->y() - 1, width(), 1), palette.tokens.divider);
    }
}

SettingsCard* settingsHintCard(ui::AppIconName icon, const QString& text, qreal textSize, QWidget* button) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* glyph = new ui::AppIcon(icon, 18, std::nullopt, inner);
    glyph->setFixedSize(18, 18);
    glyph->setObjectName(QStringLiteral("settings-hint-card-icon"));
    row->addWidget(glyph, 0, Qt::AlignTop);
    auto* label = new ui::TextBox(text, ui::TextStyle::of(textSize, 400, 1.5).ink(ui::Ink::n300));
    label->setObjectName(QStringLiteral("settings-hint-card-text"));
    row->addWidget(label, 1);
    if (button) row->addWidget(button, 0, Qt::AlignVCenter);
    auto* card = new SettingsCard(inner, 14);
    card->setObjectName(QStringLiteral("settings-hint-card"));
    // The icon in accent tint 2 of the scheme the card is drawn in.
    glyph->setInk(ui::Ink::accent200);
    return card;
}

ui::ChromeButton* settingsMiniButton(const QString& label, std::function<void()> onTap,
                                     SettingsMiniButtonOptions options) {
    auto* button = new ui::ChromeButton;
    button->setObjectName(QStringLiteral("settings-mini-button"));
    button->setRadius(8);
    button->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.step(700)); });
    button->setMinimumHeight(options.height);
    auto* row = button->contentLayout();
    row->setContentsMargins(options.sidePadding, 0, options.sidePadding, 0);
    row->setSpacing(8);
    if (options.icon) {
        auto* glyph = new ui::AppIcon(*options.icon, options.iconSize, std::nullopt, button);
        glyph->setFixedSize(options.iconSize, options.iconSize);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        glyph->setInk(ui::Ink::n200);
    }
    auto* text = new ui::TextBox(label, ui::TextStyle::of(options.textSize).lines(1).ink(ui::Ink::n200));
    text->setObjectName(QStringLiteral("settings-mini-button-label"));
    row->addWidget(text, 0, Qt::AlignVCenter);
    button->setOnTap(std::move(onTap));
    return button;
}

}  // namespace talemo::settings
