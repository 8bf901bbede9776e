#include "features/shell/chrome/fading_text.h"

#include <QPainter>
#include <QtMath>

#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

namespace {
constexpr std::chrono::milliseconds kCrossFade{240};
}

FadingText::FadingText(ui::TextStyle style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    tween_ = std::make_unique<ui::Tween>([this](double v) {
        fade_ = v;
        update();
    });
}

FadingText::~FadingText() = default;

void FadingText::setText(const QString& text) {
    if (text == text_) return;
    previous_ = text_;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    if (previous_.isEmpty() || ui::reducedMotion()) {
        tween_->stop();
        fade_ = 1;
        previous_.clear();
    } else {
        fade_ = 0;
        tween_->start(0, 1, kCrossFade, ui::curves::linear);
    }
    adjustSize();
    update();
}

void FadingText::setMaxWidth(qreal width) {
    maxWidth_ = width;
    updateGeometry();
}

QSizeF FadingText::measure(const QString& text) const {
    return ui::measureText(text, style_, maxWidth_);
}

QSize FadingText::sizeHint() const {
    const QSizeF now = measure(text_);
    QSizeF size = now;
    if (fade_ < 1 && !previous_.isEmpty()) size = size.expandedTo(measure(previous_));
    return {qCeil(size.width()), qCeil(size.height())};
}

void FadingText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor ink = style_.color ? *style_.color : ui::inkOf(t, style_.role);
    const QRectF box(rect());
    if (fade_ < 1 && !previous_.isEmpty()) {
        p.setOpacity(1 - fade_);
        ui::paintText(p, box, previous_, style_, ink);
    }
    p.setOpacity(fade_);
    ui::paintText(p, box, text_, style_, ink);
}

}  // namespace talemo::shell
