#include "shared/widgets/choice_controls.h"

#include <QHBoxLayout>
#include <QPainter>

#include "core/theme/media_plaque.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

ClassicSwitch::ClassicSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : ChromeButton(parent), value_(value), onChanged_(std::move(onChanged)) {
    setObjectName("classic-switch");
    setFixedSize(36, 20);
    setRadius(10);
    tween_ = std::make_unique<Tween>([this](double) { update(); });
    tween_->start(value ? 1 : 0, value ? 1 : 0, std::chrono::milliseconds(0));
    if (onChanged_) {
        setOnTap([this] {
            auto changed = onChanged_;
            changed(!value_);
        });
    } else {
        setOnTap({});
    }
}

ClassicSwitch::~ClassicSwitch() = default;

void ClassicSwitch::setValue(bool value) {
    if (value_ == value) return;
    value_ = value;
    tween_->start(tween_->value(), value ? 1 : 0, kShortTransition, curves::easeOut);
}

double ClassicSwitch::knobPosition() const {
    return tween_->value();
}

void ClassicSwitch::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    const Tokens& t = tokensOf(this);
    const double p = tween_->value();
    QPainter painter(this);
    paintChrome(painter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(over(t.accent, t.step(700), p));
    painter.drawRoundedRect(QRectF(0, 0, 36, 20), 10, 10);
    painter.setBrush(over(t.bg, t.step(200), p));
    painter.drawEllipse(QRectF(2 + 16 * p, 2, 16, 16));
}

void paintClassicRadio(QPainter& painter, const QRectF& box, bool selected, const Tokens& t) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.accent);
        painter.drawEllipse(box);
        painter.setBrush(t.bg);
        painter.drawEllipse(box.adjusted(5, 5, -5, -5));
    } else {
        painter.setPen(QPen(t.step(500), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    painter.restore();
}

QColor ClassicRadioCard::chosenGround(const Tokens& t) {
    return over(t.accent, t.surface, 0.10);
}

ClassicRadioCard::ClassicRadioCard(const QString& label, bool selected, std::function<void()> onTap,
                                   Options options, QWidget* parent)
    : ChromeButton(parent), selected_(selected), options_(std::move(options)) {
    setRadius(8);
    setActive(selected);
    setOnTap(std::move(onTap));
    const bool compact = options_.compact;
    setBackgroundOf([selected, compact](const Tokens& t) -> std::optional<QColor> {
        return selected ? chosenGround(t) : (compact ? t.bg : t.surface);
    });
    auto* row = contentLayout();
    if (options_.compact) {
        setMinimumHeight(40);
        row->setContentsMargins(12 + 16 + 10, 0, 12, 0);
        row->addWidget(new TextBox(label, TextStyle::of(14).ink(Ink::text).lines(1)), 1, Qt::AlignVCenter);
        return;
    }
    row->setContentsMargins(14 + 18 + 12, 14, 14, 14);
    auto* column = new QWidget;
    auto* lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lines->addWidget(new TextBox(label, TextStyle::of(14.5, 400, 1.55).ink(Ink::text)));
    if (selected && !options_.chosenTag.isEmpty()) {
        lines->addSpacing(8);
        auto* chip = new ClassicChip(ClassicChipKind::chosen, options_.chosenTag);
        chip->setObjectName("radio-card-chosen");
        lines->addWidget(chip, 0, Qt::AlignLeft);
    }
    if (!options_.description.isEmpty()) {
        lines->addSpacing(4);
        lines->addWidget(new TextBox(options_.description,
                                     TextStyle::of(12.5, 400, 1.45).ink(selected ? Ink::n300 : Ink::n400)));
    }
    row->addWidget(column, 1);
}

void ClassicRadioCard::paintEvent(QPaintEvent* event) {
    Q_UNUSED(event);
    const Tokens& t = tokensOf(this);
    QPainter painter(this);
    paintChrome(painter);
    paintRoundedBox(painter, QRectF(rect()), 8, std::nullopt, selected_ ? t.accent : t.step(800));
    painter.setRenderHint(QPainter::Antialiasing);
    if (options_.compact) {
        paintClassicRadio(painter, QRectF(12, (height() - 16) / 2.0, 16, 16), selected_, t);
    } else {
        paintClassicRadio(painter, QRectF(14, 14 + 1 + 2, 18, 18), selected_, t);
    }
}

ClassicChip::ClassicChip(ClassicChipKind kind, const QString& label, std::optional<QColor> under, bool strong,
                         QWidget* parent)
    : QWidget(parent), kind_(kind), label_(label), under_(under), strong_(strong) {
    setFixedSize(sizeHint());
    if (kind_ == ClassicChipKind::live) {
        // The live dot blinks with a period of 1200 ms (steady under reduced motion).
        struct Dot : QWidget {
            bool strong;
            Dot(QWidget* parent, bool strong) : QWidget(parent), strong(strong) {}
            void paintEvent(QPaintEvent*) override {
                const Tokens& t = tokensOf(this);
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(strong ? t.onDanger : t.danger);
                painter.drawEllipse(QRectF(0, 0.5, 5, 5));  // centred in the 20-high chip
            }
        };
        liveDot_ = new Dot(this, strong_);
        liveDot_->setObjectName("chip-live-dot");
        liveDot_->setAttribute(Qt::WA_TransparentForMouseEvents);
        liveDot_->setGeometry(7, 7, 5, 6);
        livePulse_ = new MrecPulse(liveDot_, std::chrono::milliseconds(1200));
        livePulse_->setActive(true);
    }
}

namespace {
TextStyle chipStyle(ClassicChipKind kind) {
    if (kind == ClassicChipKind::chosen) return TextStyle::of(10.5, 600, 1.0).spacing(0.42).caps().lines(1);
    return TextStyle::of(11, 500, 1.0).spacing(0.22).lines(1).figures();
}
qreal chipPadding(ClassicChipKind kind) {
    return kind == ClassicChipKind::chosen ? 8 : 7;
}
}  // namespace

QSize ClassicChip::sizeHint() const {
    qreal width = measureText(label_, chipStyle(kind_), 0).width() + 2 * chipPadding(kind_);
    if (kind_ == ClassicChipKind::live) width += 5 + 5;
    if (kind_ == ClassicChipKind::afk) width += 10 + 5;
    return QSize(qCeil(width), 20);
}

ClassicChip::Colours ClassicChip::colours(const Tokens& t) const {
    switch (kind_) {
        case ClassicChipKind::live:
        case ClassicChipKind::afk: {
            const QColor base = kind_ == ClassicChipKind::live ? t.danger : t.afk;
            if (kind_ == ClassicChipKind::live && strong_) return {t.danger, std::nullopt, t.onDanger};
            const QColor ground = tint(base, 0.16);
            // A strong chip sits on media: its ink is the plaque ink of the base over its own ground.
            const QColor ink =
                strong_ ? QColor::fromRgba(theme::MediaPlaque::ink(base.rgba(), false, ground.rgba()))
                        : pillInk(t, base, under_.value_or(t.surface));
            return {ground, tint(base, 0.45), ink};
        }
        case ClassicChipKind::chosen:
            return {tint(t.accent, 0.14), tint(t.accent, 0.4), t.accent100};
        case ClassicChipKind::neutral:
            return {t.step(800), std::nullopt, t.step(200)};
    }
    return {};
}

void ClassicChip::paintEvent(QPaintEvent*) {
    const Tokens& t = tokensOf(this);
    const Colours c = colours(t);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(painter, QRectF(rect()), 10, c.ground, c.border);
    qreal x = chipPadding(kind_);
    if (kind_ == ClassicChipKind::live) {
        x += 10;  // the blinking dot is a child of its own
    } else if (kind_ == ClassicChipKind::afk) {
        paintAppIcon(painter, QRectF(x, 5, 10, 10), AppIconName::moonFill, 10, c.ink);
        x += 15;
    }
    const TextStyle style = chipStyle(kind_);
    paintText(painter, QRectF(x, (20 - style.size) / 2, width() - x - chipPadding(kind_), style.size), label_,
              style, c.ink);
}

}  // namespace talemo::ui
