#include "features/call_screens/common/stream_on_air.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core/i18n/translator.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::call_screens {

namespace {

const QString kOnAirTipName = QStringLiteral("stream-on-air-tooltip");

// The two-line tooltip panel: the title at 12 and the hint at 11.5 in a muted ink, each on one line, in a
// small rounded panel with the scheme's outline.
class OnAirTipPanel : public QWidget {
public:
    OnAirTipPanel() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("stream-on-air-tooltip-panel"));
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 6, 10, 7);
        column->setSpacing(1);
        title_ = new ui::TextBox({}, ui::TextStyle::of(12).lines(1), this);
        hint_ = new ui::TextBox({}, ui::TextStyle::of(11.5).lines(1), this);
        column->addWidget(title_);
        column->addWidget(hint_);
    }
    void set(const QString& title, const QString& hint, const ui::Tokens& t) {
        ground_ = t.surface;
        rim_ = t.divider;
        title_->setStyle(ui::TextStyle::of(12).lines(1).ink(t.text));
        hint_->setStyle(ui::TextStyle::of(11.5).lines(1).ink(t.step(400)));
        title_->setText(title);
        hint_->setText(hint);
        // Each line whole: as wide as the longer one.
        const QFontMetricsF title12(ui::fontFor(ui::TextStyle::of(12)));
        const QFontMetricsF hint11(ui::fontFor(ui::TextStyle::of(11.5)));
        const int w =
            int(std::ceil(std::max(title12.horizontalAdvance(title), hint11.horizontalAdvance(hint))));
        title_->setMinimumWidth(w + 2);
        hint_->setMinimumWidth(w + 2);
        adjustSize();
    }
    QString text() const { return title_->text() + QLatin1Char('\n') + hint_->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(rim_, 1));
        p.setBrush(ground_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }

private:
    ui::TextBox* title_;
    ui::TextBox* hint_;
    QColor ground_, rim_;
};

// Shows its panel under the target once the pointer rested on it for 500 ms; the toolkit's own tooltip of
// the target stands back meanwhile.
class OnAirTip : public QObject {
public:
    explicit OnAirTip(QWidget* target) : QObject(target), target_(target) {
        setObjectName(kOnAirTipName);
        wait_.setSingleShot(true);
        wait_.setInterval(500);
        connect(&wait_, &QTimer::timeout, this, [this] {
            if (!target_->isVisible()) return;
            panel_->set(title_, hint_, ui::tokensOf(target_));
            const QPoint below = target_->mapToGlobal(QPoint(target_->width() / 2, target_->height() + 6));
            panel_->move(below.x() - panel_->width() / 2, below.y());
            panel_->show();
        });
        target_->installEventFilter(this);
    }
    void set(const QString& title, const QString& hint) {
        title_ = title;
        hint_ = hint;
        if (panel_->isVisible()) panel_->set(title_, hint_, ui::tokensOf(target_));
    }
    QString text() const { return title_ + QLatin1Char('\n') + hint_; }
    QWidget* shownPanel() const { return panel_->isVisible() ? panel_.get() : nullptr; }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Enter:
                wait_.start();
                break;
            case QEvent::Leave:
            case QEvent::Hide:
            case QEvent::MouseButtonPress:
                wait_.stop();
                panel_->hide();
                break;
            case QEvent::ToolTip:
                return true;  // ours, on its own delay
            default:
                break;
        }
        return false;
    }

private:
    QWidget* target_;
    QTimer wait_;
    QString title_, hint_;
    std::unique_ptr<OnAirTipPanel> panel_ = std::make_unique<OnAirTipPanel>();
};

OnAirTip* onAirTipOf(const QWidget* child) {
    for (QObject* o : child->children())
        if (o->objectName() == kOnAirTipName) return static_cast<OnAirTip*>(o);
    return nullptr;
}

}  // namespace

void streamOnAirTooltip(const i18n::Translator& tr, QWidget* child, bool live) {
    OnAirTip* tip = onAirTipOf(child);
    if (!live) {
        delete tip;
        return;
    }
    if (!tip) tip = new OnAirTip(child);
    child->setToolTip(QString());
    tip->set(tr.t("voice.stream.menuTooltip"), tr.t("voice.stream.menuTooltip.shift"));
}

QString streamOnAirTooltipText(const QWidget* child) {
    const OnAirTip* tip = onAirTipOf(child);
    return tip ? tip->text() : QString();
}

QWidget* streamOnAirTooltipShown(const QWidget* child) {
    const OnAirTip* tip = onAirTipOf(child);
    return tip ? tip->shownPanel() : nullptr;
}

LiveDot::LiveDot(QWidget* parent) : QWidget(parent) {
    setFixedSize(6, 6);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* pulse = new ui::MrecPulse(this, std::chrono::milliseconds(1600));
    pulse->setActive(true);
}

void LiveDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tokensOf(this).danger);
    p.drawEllipse(QRectF(rect()));
}

}  // namespace talemo::call_screens
