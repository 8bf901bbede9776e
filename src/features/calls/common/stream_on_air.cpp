#include "features/calls/common/stream_on_air.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core/i18n/translator.h"
#include "features/calls/common/call_common_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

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
        using M = StreamOnAirMetrics;
        column->setContentsMargins(M::tipLeft, M::tipTop, M::tipRight, M::tipBottom);
        column->setSpacing(M::tipLineGap);
        title_ = new ui::TextBox({}, ui::TextStyle::of(M::tipTitleSize).lines(1), this);
        hint_ = new ui::TextBox({}, ui::TextStyle::of(M::tipHintSize).lines(1), this);
        column->addWidget(title_);
        column->addWidget(hint_);
    }
    void set(const QString& title, const QString& hint, const ui::Tokens& t) {
        ground_ = t.surface;
        rim_ = t.divider;
        using M = StreamOnAirMetrics;
        title_->setStyle(ui::TextStyle::of(M::tipTitleSize).lines(1).ink(t.text));
        hint_->setStyle(ui::TextStyle::of(M::tipHintSize).lines(1).ink(t.step(400)));
        title_->setText(title);
        hint_->setText(hint);
        // Each line whole: as wide as the longer one.
        const QFontMetricsF titleFont(ui::fontFor(ui::TextStyle::of(M::tipTitleSize)));
        const QFontMetricsF hintFont(ui::fontFor(ui::TextStyle::of(M::tipHintSize)));
        const int w =
            int(std::ceil(std::max(titleFont.horizontalAdvance(title), hintFont.horizontalAdvance(hint))));
        title_->setMinimumWidth(w + M::tipLineSlack);
        hint_->setMinimumWidth(w + M::tipLineSlack);
        adjustSize();
    }
    QString text() const { return title_->text() + QLatin1Char('\n') + hint_->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(rim_, 1));
        p.setBrush(ground_);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), StreamOnAirMetrics::tipRadius,
                          StreamOnAirMetrics::tipRadius);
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
            const QPoint below = target_->mapToGlobal(
                QPoint(target_->width() / 2, target_->height() + StreamOnAirMetrics::tipBelow));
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
    setFixedSize(StreamOnAirMetrics::liveDot, StreamOnAirMetrics::liveDot);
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

ui::ChromeButton* screenShareSettingsButton(const i18n::Translator& tr, bool live, bool compact,
                                            bool withLabel, std::optional<QColor> ink, QWidget* parent) {
    auto* b = new ui::ChromeButton(parent);
    b->setObjectName(QStringLiteral("stage-stream-settings"));
    b->setTooltip(live ? tr.t("voice.share.reconfigure") : tr.t("voice.share.settingsTooltip"));
    b->setFeedback(ui::ChromeFeedback::overlay);
    using M = StreamOnAirMetrics;
    auto* row = b->contentLayout();
    row->setSpacing(M::settingsGap);
    const auto glyph = [&](ui::AppIconName name, int size) {
        auto* icon = new ui::AppIcon(name, size, ink, b);
        icon->setFixedSize(size, size);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon, 0, Qt::AlignVCenter);
    };
    if (compact) {
        b->setRadius(M::settingsChipRadius);
        b->setMinimumHeight(M::settingsChipHeight);
        b->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
        const int pad = withLabel ? M::settingsChipPadLabel : M::settingsChipPad;
        row->setContentsMargins(pad, 0, pad, 0);
        glyph(ui::AppIconName::gearSix, M::settingsChipGear);
        if (withLabel) {
            ui::TextStyle style = ui::TextStyle::of(M::settingsChipTextSize).lines(1);
            style = ink ? style.ink(*ink) : style.ink(ui::Ink::text);
            auto* text = new ui::TextBox(tr.t("voice.share.reconfigureShort"), style, b);
            text->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(text, 0, Qt::AlignVCenter);
        }
    } else {
        b->setRadius(M::settingsRadius);
        b->setMinimumHeight(M::settingsHeight);
        row->setContentsMargins(M::settingsPad, 0, M::settingsPad, 0);
        glyph(ui::AppIconName::gearSix, M::settingsGear);
        glyph(ui::AppIconName::caretUp, M::settingsCaret);
    }
    return b;
}

}  // namespace talemo::calls
