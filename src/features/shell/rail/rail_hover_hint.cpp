#include "features/shell/rail/rail_hover_hint.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/state/clock.h"
#include "features/shell/rail/rail_metrics.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

namespace {
using Hint = RailHintMetrics;
constexpr int kDelayMs = 400;
}  // namespace

// The card itself: radius 8, a 1-wide border in the line colour, the raised shadow, 10 / 6 inside; the
// title (13.5, medium, one line) over the text (12, at most two lines, muted). The widget reaches past the
// card by the shadow's reach so the shadow paints inside it.
class RailHintCard : public QWidget {
public:
    explicit RailHintCard(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("rail-folder-hint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        reach_ = static_cast<int>(std::ceil(ui::ringShadowReach(ui::tokensOf(this).panelShadow)));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(reach_ + Hint::side, reach_ + Hint::topBottom, reach_ + Hint::side,
                                   reach_ + Hint::topBottom);
        column->setSpacing(0);
        title_ = new ui::TextBox({}, ui::TextStyle::of(Hint::title, 500).lines(1).ink(ui::Ink::text), this);
        title_->setObjectName(QStringLiteral("rail-folder-hint-title"));
        text_ = new ui::TextBox({}, ui::TextStyle::of(Hint::text).lines(2).ink(ui::Ink::n400), this);
        text_->setObjectName(QStringLiteral("rail-folder-hint-text"));
        column->addWidget(title_);
        column->addWidget(text_);
    }
    void setTexts(const std::optional<QString>& title, const QString& text) {
        title_->setVisible(title.has_value());
        title_->setText(title.value_or(QString()));
        text_->setText(text);
    }
    // Beside the anchor (window coordinates), vertically centred on it and kept inside the window.
    void placeBeside(const QRect& anchor, qreal gap) {
        const QSize room = parentWidget()->size();
        const int maxWidth =
            std::clamp(static_cast<int>(room.width() - anchor.right() - 1 - gap - Hint::windowMargin), 0,
                       Hint::mostWidth);
        const int maxHeight = std::max(0, room.height() - 2 * Hint::windowMargin);
        const int inner =
            std::max(!title_->isHidden() ? title_->sizeHint().width() : 0, text_->sizeHint().width());
        const int cardWidth = std::min(maxWidth, inner + 2 * Hint::side);
        const int contentWidth = std::max(0, cardWidth - 2 * Hint::side);
        int cardHeight = 2 * Hint::topBottom + text_->heightForWidth(contentWidth);
        // The title counts while the card itself is still hidden (placed before it shows).
        if (!title_->isHidden()) cardHeight += title_->sizeHint().height();
        cardHeight = std::min(cardHeight, maxHeight);
        const int x = static_cast<int>(anchor.right() + 1 + gap);
        const int upper = room.height() - cardHeight - Hint::windowMargin;
        int y = anchor.center().y() - cardHeight / 2;
        y = upper < Hint::windowMargin ? Hint::windowMargin : std::clamp(y, Hint::windowMargin, upper);
        card_ = QRect(x, y, cardWidth, cardHeight);
        setGeometry(card_.adjusted(-reach_, -reach_, reach_, reach_));
    }
    QRect cardRect() const { return card_; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(reach_, reach_, width() - 2 * reach_, height() - 2 * reach_);
        ui::paintRingShadow(p, box, Hint::radius, t.panelShadow);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), Hint::radius - 0.5, Hint::radius - 0.5);
    }

private:
    int reach_ = 0;
    QRect card_;
    ui::TextBox* title_;
    ui::TextBox* text_;
};

RailHoverHint::RailHoverHint(QWidget* anchor, std::function<void(bool)> hovered, qreal gap)
    : QObject(anchor), anchor_(anchor), hovered_(std::move(hovered)), gap_(gap) {
    anchor->installEventFilter(this);
    timer_ = ui::kitClock().createTimer([this] { show(); });
}

RailHoverHint::~RailHoverHint() {
    timer_.reset();
    delete card_.data();
}

void RailHoverHint::set(std::optional<QString> title, QString text, bool enabled) {
    title_ = std::move(title);
    text_ = std::move(text);
    enabled_ = enabled;
    if (!enabled_) {
        hide();
        return;
    }
    if (card_) card_->setTexts(title_, text_);
}

QWidget* RailHoverHint::card() const {
    return card_ && card_->isVisible() ? card_.data() : nullptr;
}

bool RailHoverHint::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            if (hovered_) hovered_(true);
            if (enabled_) {
                timer_->stop();
                timer_->start(std::chrono::milliseconds(kDelayMs));
            }
            break;
        case QEvent::Leave:
            if (hovered_) hovered_(false);
            hide();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
    }
    return false;
}

void RailHoverHint::show() {
    if (!anchor_ || !enabled_ || !anchor_->isVisible()) return;
    QWidget* window = anchor_->window();
    if (!card_) card_ = new RailHintCard(window);
    card_->setTexts(title_, text_);
    card_->placeBeside(QRect(anchor_->mapTo(window, QPoint(0, 0)), anchor_->size()), gap_);
    card_->show();
    card_->raise();
}

void RailHoverHint::hide() {
    if (timer_) timer_->stop();
    if (card_) card_->hide();
}

}  // namespace talemo::shell
