#include "features/control/editor/control_segment.h"

#include <QHBoxLayout>
#include <QPainter>

#include "features/control/control_grounds.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

QString controlSegmentSizeText(ControlSegmentSize size) {
    static const char* const names[] = {"compact", "regular", "large"};
    return QStringLiteral("ControlSegmentSize.") + QLatin1String(names[static_cast<int>(size)]);
}

ControlSegmentMetrics ControlSegmentMetrics::of(ControlSegmentSize size) {
    switch (size) {
        case ControlSegmentSize::compact:
            return {24, 12.5, 10, 6, 9};
        case ControlSegmentSize::regular:
            return {28, 12.5, 12, 6, 9};
        case ControlSegmentSize::large:
            return {36, 13.5, 16, 8, 11};
    }
    return {28, 12.5, 12, 6, 9};
}

namespace {

class SegmentItem : public ui::ChromeButton {
public:
    SegmentItem(ControlSegmentMetrics m, QWidget* parent) : ChromeButton(parent), m_(m) {
        setRadius(m.itemRadius);
        setFixedHeight(qRound(m.itemHeight));
        setFeedback(ui::ChromeFeedback::underlay);
    }
    void setItem(const QString& label, bool chosen) {
        if (label == label_ && chosen == chosen_) return;
        label_ = label;
        chosen_ = chosen;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const qreal w = ui::measureText(label_, style(), 10000).width() + 2 * m_.itemPadding;
        return {qCeil(w), qRound(m_.itemHeight)};
    }
    ui::TextStyle style() const { return ui::TextStyle::of(m_.fontSize, chosen_ ? 500 : 400, 1.0).lines(1); }

protected:
    void paintEvent(QPaintEvent* e) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, width(), height());
        if (chosen_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 77));
            p.drawRoundedRect(box.translated(0, 1), m_.itemRadius, m_.itemRadius);
            p.setBrush(t.surface);
            p.drawRoundedRect(box, m_.itemRadius, m_.itemRadius);
        } else {
            ChromeButton::paintEvent(e);
        }
        ui::paintText(p, box.adjusted(m_.itemPadding, 0, -m_.itemPadding, 0), label_,
                      style().aligned(Qt::AlignCenter), chosen_ ? t.text : t.step(400));
    }

private:
    ControlSegmentMetrics m_;
    QString label_;
    bool chosen_ = false;
};

}  // namespace

ControlSegment::ControlSegment(ControlSegmentSize size, bool expand, QWidget* parent)
    : QWidget(parent), size_(size), expand_(expand) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void ControlSegment::set(std::vector<ControlSegmentItem> items, const QString& selected, Changed onChange) {
    onChange_ = std::move(onChange);
    const auto m = ControlSegmentMetrics::of(size_);
    if (items != items_) {
        for (auto* v : views_) v->deleteLater();
        views_.clear();
        items_ = std::move(items);
        auto* row = static_cast<QHBoxLayout*>(layout());
        for (const auto& item : items_) {
            auto* view = new SegmentItem(m, this);
            if (item.key) view->setObjectName(*item.key);
            row->addWidget(view, expand_ ? 1 : 0);
            views_.push_back(view);
        }
    }
    selected_ = selected;
    restyle();
}

void ControlSegment::restyle() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto* view = static_cast<SegmentItem*>(views_[i]);
        const bool chosen = items_[i].value == selected_;
        view->setItem(items_[i].label, chosen);
        if (chosen || !onChange_) {
            view->setOnTap(nullptr);
        } else {
            view->setOnTap([this, value = items_[i].value] {
                if (onChange_) onChange_(value);
            });
        }
        view->setDimWhenDisabled(false);
    }
}

QSize ControlSegment::sizeHint() const {
    return QWidget::sizeHint();
}

void ControlSegment::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(controlSegmentTrack(t.steps())));
    const auto m = ControlSegmentMetrics::of(size_);
    p.drawRoundedRect(QRectF(0, 0, width(), height()), m.trackRadius, m.trackRadius);
}

}  // namespace talemo::control
