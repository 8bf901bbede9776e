#include "features/call_screens/common/stream_on_air.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include "core/i18n/translator.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::call_screens {

namespace {

const QString kOnAirTipName = QStringLiteral("stream-on-air-tooltip");

// Shows its text over the target once the pointer rested on it for 500 ms; the toolkit's own tooltip of
// the target stands back meanwhile.
class OnAirTip : public QObject {
public:
    explicit OnAirTip(QWidget* target) : QObject(target), target_(target) {
        setObjectName(kOnAirTipName);
        wait_.setSingleShot(true);
        wait_.setInterval(500);
        connect(&wait_, &QTimer::timeout, this, [this] {
            if (!target_->isVisible()) return;
            QToolTip::showText(target_->mapToGlobal(QPoint(target_->width() / 2, target_->height() + 6)),
                               text_, target_);
        });
        target_->installEventFilter(this);
    }
    ~OnAirTip() override {
        if (QToolTip::isVisible() && QToolTip::text() == text_) QToolTip::hideText();
    }
    void set(const QString& title, const QString& hint) {
        const QColor muted = ui::tokensOf(target_).step(400);
        // One line each (non-breaking spaces): the tooltip would otherwise wrap the hint at its own width.
        const auto line = [](const QString& text) {
            return text.toHtmlEscaped().replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
        };
        text_ = QStringLiteral(
                    "<div style=\"font-size:12px\">%1</div>"
                    "<div style=\"font-size:11.5px; color:%2\">%3</div>")
                    .arg(line(title), muted.name(), line(hint));
    }
    const QString& text() const { return text_; }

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
                if (QToolTip::isVisible() && QToolTip::text() == text_) QToolTip::hideText();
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
    QString text_;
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
