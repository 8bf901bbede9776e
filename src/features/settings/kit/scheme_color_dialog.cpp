#include "features/settings/kit/scheme_color_dialog.h"

#include <QClipboard>
#include <QConicalGradient>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/theme/color.h"
#include "features/settings/kit/settings_kit.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"

namespace talemo::settings {

namespace {

const QColor kDarkInk(0x1B, 0x27, 0x33);

double ratio(const QColor& a, const QColor& b) {
    return theme::contrastRatio(theme::Color::fromArgb(a.rgba()), theme::Color::fromArgb(b.rgba()));
}

}  // namespace

QString schemeHex(const QColor& colour) {
    return QStringLiteral("%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor inkOn(const QColor& background) {
    return ratio(Qt::white, background) >= ratio(kDarkInk, background) ? QColor(Qt::white) : kDarkInk;
}

QString hexDigitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (digits.size() == 6) break;
        const char16_t u = c.unicode();
        if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'))
            digits.append(c);
    }
    return digits;
}

// ----- the wheel

SchemeColorWheel::SchemeColorWheel(QColor initial, int diameter, std::function<void(QColor)> onChanged,
                                   QWidget* parent)
    : QWidget(parent), diameter_(diameter), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("scheme-color-picker"));
    setFixedSize(diameter, diameter);
    setFocusPolicy(Qt::StrongFocus);
    setColor(initial);
}

void SchemeColorWheel::setColor(const QColor& colour) {
    const QColor hsv = colour.toHsv();
    // A grey has no hue of its own: keep the one the ring shows.
    if (hsv.hsvHueF() >= 0) hue_ = hsv.hsvHueF();
    saturation_ = hsv.hsvSaturationF();
    value_ = hsv.valueF();
    update();
}

QColor SchemeColorWheel::color() const {
    return QColor::fromHsvF(float(hue_), float(saturation_), float(value_)).toRgb();
}

QRectF SchemeColorWheel::square() const {
    // The largest square inside the ring's hole, a little off it.
    const double inner = diameter_ / 2.0 - ringWidth - 6;
    const double side = inner * std::sqrt(2.0);
    const QPointF c(width() / 2.0, height() / 2.0);
    return {c.x() - side / 2, c.y() - side / 2, side, side};
}

QPointF SchemeColorWheel::ringPoint(double hue) const {
    const double r = diameter_ / 2.0 - ringWidth / 2.0;
    const double a = hue * 2 * M_PI;
    return {width() / 2.0 + r * std::cos(a), height() / 2.0 - r * std::sin(a)};
}

QPointF SchemeColorWheel::squarePoint(double saturation, double value) const {
    const QRectF sq = square();
    return {sq.left() + saturation * sq.width(), sq.top() + (1 - value) * sq.height()};
}

void SchemeColorWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(width() / 2.0, height() / 2.0);
    // The ring: the hues counter-clockwise from red at three o'clock.
    QConicalGradient hues(c, 0);
    for (int i = 0; i <= 12; ++i) hues.setColorAt(i / 12.0, QColor::fromHsvF(float(i % 12) / 12.0f, 1, 1));
    QPainterPath ring;
    ring.addEllipse(c, diameter_ / 2.0, diameter_ / 2.0);
    QPainterPath hole;
    hole.addEllipse(c, diameter_ / 2.0 - ringWidth, diameter_ / 2.0 - ringWidth);
    p.fillPath(ring.subtracted(hole), hues);
    // The square: white to the hue left to right, then black from below.
    const QRectF sq = square();
    QPainterPath box;
    box.addRoundedRect(sq, 4, 4);
    QLinearGradient across(sq.topLeft(), sq.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor::fromHsvF(float(hue_), 1, 1));
    p.fillPath(box, across);
    QLinearGradient down(sq.topLeft(), sq.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillPath(box, down);
    // The two marks: rings in white over a dark edge.
    const auto mark = [&p](QPointF at, double r) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0, 0, 0, 140), 3));
        p.drawEllipse(at, r, r);
        p.setPen(QPen(Qt::white, 1.6));
        p.drawEllipse(at, r, r);
    };
    mark(ringPoint(hue_), ringWidth / 2.0 - 2);
    mark(squarePoint(saturation_, value_), 6);
    if (hasFocus()) {
        p.setPen(QPen(ui::tokensOf(this).accent, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(sq.adjusted(-2, -2, 2, 2), 5, 5);
    }
}

void SchemeColorWheel::set(double hue, double saturation, double value) {
    hue = hue - std::floor(hue);
    saturation = std::clamp(saturation, 0.0, 1.0);
    value = std::clamp(value, 0.0, 1.0);
    const QColor before = color();
    hue_ = hue;
    saturation_ = saturation;
    value_ = value;
    update();
    const QColor after = color();
    if (after.rgb() != before.rgb() && onChanged_) onChanged_(after);
}

void SchemeColorWheel::pointAt(QPointF at) {
    if (grab_ == Grab::ring) {
        const QPointF d = at - QPointF(width() / 2.0, height() / 2.0);
        double a = std::atan2(-d.y(), d.x()) / (2 * M_PI);
        if (a < 0) a += 1;
        set(a, saturation_, value_);
    } else if (grab_ == Grab::square) {
        const QRectF sq = square();
        set(hue_, (at.x() - sq.left()) / sq.width(), 1 - (at.y() - sq.top()) / sq.height());
    }
}

void SchemeColorWheel::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPointF at = event->position();
    const double r = QLineF(at, QPointF(width() / 2.0, height() / 2.0)).length();
    if (square().adjusted(-4, -4, 4, 4).contains(at))
        grab_ = Grab::square;
    else if (r <= diameter_ / 2.0 && r >= diameter_ / 2.0 - ringWidth - 4)
        grab_ = Grab::ring;
    else
        grab_ = Grab::none;
    pointAt(at);
}

void SchemeColorWheel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) pointAt(event->position());
}

void SchemeColorWheel::mouseReleaseEvent(QMouseEvent*) {
    grab_ = Grab::none;
}

void SchemeColorWheel::keyPressEvent(QKeyEvent* event) {
    const double step = 0.02;
    const bool hue = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
        case Qt::Key_Left:
            hue ? set(hue_ - step, saturation_, value_) : set(hue_, saturation_ - step, value_);
            break;
        case Qt::Key_Right:
            hue ? set(hue_ + step, saturation_, value_) : set(hue_, saturation_ + step, value_);
            break;
        case Qt::Key_Up:
            hue ? set(hue_ + step, saturation_, value_) : set(hue_, saturation_, value_ + step);
            break;
        case Qt::Key_Down:
            hue ? set(hue_ - step, saturation_, value_) : set(hue_, saturation_, value_ - step);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

// ----- the hex pill

SchemeHexPill::SchemeHexPill(QColor colour, std::function<void(QColor)> onChanged, QString copiedLabel,
                             bool compact, QWidget* parent)
    : QWidget(parent),
      colour_(colour),
      onChanged_(std::move(onChanged)),
      copiedLabel_(std::move(copiedLabel)),
      compact_(compact) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(compact ? 11 : 12, 0, 4, 0);
    row->setSpacing(compact ? 3 : 4);
    setMinimumHeight(compact ? 30 : 34);
    field_ = new QLineEdit(schemeHex(colour), this);
    field_->setObjectName(QStringLiteral("scheme-color-hex"));
    field_->setFrame(false);
    field_->setMaxLength(64);
    field_->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    if (compact) field_->setFixedWidth(56);
    row->addWidget(field_, compact ? 0 : 1);
    copyButton_ = new ui::ChromeButton(this);
    copyButton_->setObjectName(QStringLiteral("scheme-color-copy"));
    const int side = compact ? 26 : 28;
    copyButton_->setFixedSize(side, side);
    copyButton_->setRadius(6);
    copyIcon_ = new ui::AppIcon(ui::AppIconName::copy, compact ? 14 : 15);
    copyIcon_->setFixedSize(compact ? 14 : 15, compact ? 14 : 15);
    copyButton_->contentLayout()->addWidget(copyIcon_, 0, Qt::AlignCenter);
    QPointer<SchemeHexPill> self(this);
    copyButton_->setOnTap([self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(self->copy(), QStringLiteral("scheme.picker.copy"));
        }
    });
    row->addWidget(copyButton_, 0, Qt::AlignVCenter);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(1500);
    connect(timer_, &QTimer::timeout, this, [this] {
        copied_ = false;
        restyle();
    });
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { typed(text); });
    restyle();
}

SchemeHexPill::~SchemeHexPill() {
    timer_->stop();
}

void SchemeHexPill::typed(const QString& text) {
    const QString digits = hexDigitsOf(text);
    if (digits != text) {
        const int cursor =
            std::min<int>(field_->cursorPosition() - (text.size() - digits.size()), digits.size());
        field_->setText(digits);
        field_->setCursorPosition(std::max(0, cursor));
    }
    if (digits.size() != 6) return;
    bool ok = false;
    const uint v = digits.toUInt(&ok, 16);
    if (!ok) return;
    const QColor c = QColor::fromRgb(0xFF000000u | v);
    colour_ = c;
    update();
    restyle();
    if (onChanged_) onChanged_(c);
}

void SchemeHexPill::setColor(const QColor& colour) {
    colour_ = colour;
    const QString hex = schemeHex(colour);
    if (!field_->hasFocus() && field_->text() != hex) field_->setText(hex);
    restyle();
    update();
}

QCoro::Task<> SchemeHexPill::copy() {
    const QString text = schemeHex(colour_);
    QPointer<SchemeHexPill> self(this);
    QGuiApplication::clipboard()->setText(text);
    logging::AppLogger::root().fine(QStringLiteral("scheme.picker copy #") + text);
    if (!self) co_return;
    copied_ = true;
    timer_->start();
    restyle();
    co_return;
}

void SchemeHexPill::restyle() {
    const QColor ink = inkOn(colour_);
    // The kit's fonts keep fractional sizes (12.5).
    ui::TextStyle style = ui::TextStyle::of(compact_ ? 12.5 : 13);
    style.mono = true;
    style.letterSpacing = style.size * 0.04;
    QFont mono = ui::fontFor(style);
    mono.setStyleHint(QFont::Monospace);
    field_->setFont(mono);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, ink);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    field_->setPalette(palette);
    field_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;color:%1;}")
                              .arg(ink.name(QColor::HexArgb)));
    copyIcon_->setIcon(copied_ ? ui::AppIconName::check : ui::AppIconName::copy);
    copyIcon_->setColor(ink);
    copyButton_->setAccessibleName(copied_ ? copiedLabel_ : QString());
}

void SchemeHexPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

// ----- the picker

namespace {

class SchemeColorPicker : public QWidget {
public:
    SchemeColorPicker(ui::Layer& layer, const QString& title, QColor initial, const i18n::Translator& tr,
                      std::function<void(QColor)> onChanged, bool sheet)
        : layer_(&layer), title_(title), current_(initial), onChanged_(std::move(onChanged)) {
        setObjectName(QStringLiteral("scheme-color-dialog"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(14);
        pill_ = new SchemeHexPill(
            initial, [this](QColor c) { set(c, false); }, tr.t("settings.appearance.schemeColorCopied"),
            sheet);
        wheel_ = new SchemeColorWheel(initial, sheet ? 240 : 200, [this](QColor c) { set(c, true); });
        auto* titleBox =
            new ui::TextBox(title, ui::TextStyle::of(sheet ? 17 : 15, sheet ? 500 : 600).ink(ui::Ink::text));
        titleBox->setObjectName(QStringLiteral("scheme-color-title"));
        auto* cancel = settingsOutlineButton(tr.t("settings.appearance.schemeColorPickerCancel"),
                                             [this] { finish(false); },
                                             {.height = sheet ? 48.0 : 32.0, .fillWidth = sheet});
        cancel->desktopButton()->setObjectName(QStringLiteral("scheme-color-cancel"));
        cancel->phoneButton()->setObjectName(QStringLiteral("scheme-color-cancel"));
        auto* done =
            settingsAccentButton(tr.t("settings.appearance.schemeColorPickerDone"), [this] { finish(true); },
                                 {.height = sheet ? 48.0 : 32.0, .fillWidth = sheet});
        done->desktopButton()->setObjectName(QStringLiteral("scheme-color-done"));
        done->phoneButton()->setObjectName(QStringLiteral("scheme-color-done"));
        if (sheet) {
            auto* head = new QHBoxLayout;
            head->setSpacing(10);
            head->addWidget(titleBox, 1);
            head->addWidget(pill_);
            column->addLayout(head);
            column->addWidget(wheel_, 0, Qt::AlignHCenter);
            column->addWidget(
                new ui::TextBox(tr.t("settings.appearance.schemePickerSheetNote"),
                                ui::TextStyle::of(12).ink(ui::Ink::n500).aligned(Qt::AlignHCenter)));
            column->addSpacing(28);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(10);
            buttons->addWidget(cancel, 1);
            buttons->addWidget(done, 1);
            column->addLayout(buttons);
        } else {
            column->addWidget(titleBox);
            column->addWidget(wheel_, 0, Qt::AlignHCenter);
            column->addWidget(pill_);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(8);
            buttons->addStretch(1);
            buttons->addWidget(cancel);
            buttons->addWidget(done);
            column->addLayout(buttons);
        }
    }

private:
    void set(QColor c, bool fromWheel) {
        current_ = c;
        if (fromWheel)
            pill_->setColor(c);
        else
            wheel_->setColor(c);
        if (onChanged_) onChanged_(c);
    }
    void finish(bool done) {
        if (!layer_) return;
        if (done) {
            logging::AppLogger::root().fine(QStringLiteral("scheme.picker done ") + title_ +
                                            QStringLiteral(" #") + schemeHex(current_));
            layer_->close(current_);
        } else {
            logging::AppLogger::root().fine(QStringLiteral("scheme.picker cancel ") + title_);
            layer_->close();
        }
    }

    QPointer<ui::Layer> layer_;
    QString title_;
    QColor current_;
    std::function<void(QColor)> onChanged_;
    SchemeHexPill* pill_;
    SchemeColorWheel* wheel_;
};

}  // namespace

QCoro::Task<std::optional<QColor>> showSchemeColorDialog(QWidget* context, QColor initial,
                                                         std::function<void(QColor)> onChanged,
                                                         i18n::Translator tr, QString title) {
    if (!context) co_return std::nullopt;
    const bool sheet = platform::isMobileShell(context);
    const auto picker = [=](ui::Layer& layer) -> QWidget* {
        return new SchemeColorPicker(layer, title, initial, tr, onChanged, sheet);
    };
    if (sheet) {
        // The phone shell's bottom sheet, with wider sides and rounder top corners than the shared one.
        ui::PhoneSheetOptions options;
        options.sidePadding = 20;
        options.cornerRadius = 18;
        auto shown = ui::showPhoneSheet<QColor>(context, picker, QStringLiteral("app-modal"), options);
        co_return co_await std::move(shown);
    }
    ui::ModalOptions options;
    options.closeButton = false;
    options.width = 340;
    options.contentPadding = QMargins(20, 18, 20, 18);
    auto shown = ui::showAppModal<QColor>(context, picker, options);
    co_return co_await std::move(shown);
}

}  // namespace talemo::settings
