#include "features/chat/actions/message_hover_bar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "features/chat/actions/hover_placement.h"
#include "features/chat/actions/message_actions_metrics.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/twemoji_image.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {
using HoverBar = MessageHoverBarMetrics;
}  // namespace

// One quick-reaction cell: the emoji at 18 px on a chrome button, the accent ground when the user reacted.
class QuickCell final : public ui::ChromeButton {
public:
    explicit QuickCell(QWidget* parent)
        : ChromeButton(parent), grow_([this](double v) {
              scale_ = v;
              update();
          }) {
        setFixedSize(HoverBar::cell, HoverBar::cell);
        setRadius(HoverBar::cellRadius);
        // The glyph grows to 1.12 while hovered, over 120 ms; without animations it keeps its size.
        setOnState([this](const ui::ChromeState& s) {
            const double target = s.hovered && !ui::reducedMotion() ? HoverBar::hoverGrow : 1.0;
            if (target == target_) return;
            target_ = target;
            grow_.start(scale_, target, ui::kShortTransition, ui::curves::easeOut);
        });
        setFeedback(ui::ChromeFeedback::underlay);
        setGroundOf([this](const ui::ChromeState& s) -> std::optional<QColor> {
            if (!chosen_) return std::nullopt;
            QColor c = ui::tokensOf(this).accent;
            c.setAlphaF(HoverBar::chosenAlpha);
            (void)s;
            return c;
        });
    }
    void set(const QString& emoji, bool chosen) {
        if (emoji == emoji_ && chosen == chosen_) return;
        emoji_ = emoji;
        chosen_ = chosen;
        setObjectName(QStringLiteral("hover-quick:") + emoji);
        setAccessibleName(emoji);
        update();
    }
    const QString& emoji() const { return emoji_; }
    bool chosen() const { return chosen_; }

protected:
    void paintEvent(QPaintEvent* e) override {
        ChromeButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal edge = 18 * (ui::reducedMotion() ? 1.0 : scale_);
        const QRectF box((width() - edge) / 2, (height() - edge) / 2, edge, edge);
        paintReactionGlyph(p, box, emoji_, ui::tokensOf(this).text);
    }

public:
    // The glyph's scale on screen (1 at rest, 1.12 while hovered).
    double glyphScale() const { return ui::reducedMotion() ? 1.0 : scale_; }

private:
    QString emoji_;
    bool chosen_ = false;
    ui::Tween grow_;
    double scale_ = 1.0;
    double target_ = 1.0;
};

MessageHoverBar::MessageHoverBar(HoverBarCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("hover-bar"));
    setAttribute(Qt::WA_Hover);
    setFixedHeight(int(HoverBarMetrics::height));
    for (int i = 0; i < HoverBar::quickCells; ++i) {
        auto* cell = new QuickCell(this);
        cell->setOnTap([this, cell] {
            if (callbacks_.onQuick) callbacks_.onQuick(cell->emoji());
        });
        cell->hide();
        cells_.push_back(cell);
    }
    line_ = new QWidget(this);
    line_->setObjectName(QStringLiteral("hover-quick-line"));
    line_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line_->hide();
    react_ = makeButton(QStringLiteral("hover-react"));
    reply_ = makeButton(QStringLiteral("hover-reply"));
    forward_ = makeButton(QStringLiteral("hover-forward"));
    edit_ = makeButton(QStringLiteral("hover-edit"));
    more_ = makeButton(QStringLiteral("hover-more"));
    const auto icon = [](ui::ChromeButton* b, ui::AppIconName name) {
        auto* i = new ui::AppIcon(name, HoverBar::icon);
        i->setFixedSize(HoverBar::icon, HoverBar::icon);
        i->setInk(ui::Ink::n300);
        b->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
        return i;
    };
    icon(react_, ui::AppIconName::emoji);
    icon(reply_, ui::AppIconName::arrowBendUpLeft);
    icon(forward_, ui::AppIconName::shareFat);
    icon(edit_, ui::AppIconName::pencilSimple);
    moreIcon_ = icon(more_, ui::AppIconName::dotsThree);
    react_->setOnTap([this] {
        if (callbacks_.onReact) callbacks_.onReact();
    });
    reply_->setOnTap([this] {
        if (callbacks_.onReply) callbacks_.onReply();
    });
    forward_->setOnTap([this] {
        if (callbacks_.onForward) callbacks_.onForward();
    });
    edit_->setOnTap([this] {
        if (callbacks_.onEdit) callbacks_.onEdit();
    });
    more_->setOnTap([this] {
        if (shiftDown_ && spec_.remove) {
            if (callbacks_.onDelete) callbacks_.onDelete();
            return;
        }
        if (callbacks_.onMore) callbacks_.onMore(globalRectOf(more_));
    });
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setOpacity(1.0);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    fadeTween_ = std::make_unique<ui::Tween>([this](double v) {
        fade_->setOpacity(v);
        if (v >= 1.0) fade_->setEnabled(false);
    });
    shiftDown_ = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    qApp->installEventFilter(this);
    relayout();
    hide();
}

MessageHoverBar::~MessageHoverBar() {
    qApp->removeEventFilter(this);
}

ui::ChromeButton* MessageHoverBar::makeButton(const QString& key) {
    auto* b = new ui::ChromeButton(this);
    b->setObjectName(key);
    b->setFixedSize(HoverBar::cell, HoverBar::cell);
    b->setRadius(HoverBar::cellRadius);
    b->setFeedback(ui::ChromeFeedback::underlay);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    return b;
}

void MessageHoverBar::setTexts(HoverBarTexts texts) {
    texts_ = std::move(texts);
    restyle();
}

double MessageHoverBar::widthFor(const HoverBarSpec& spec) {
    return HoverBarMetrics::width(spec.edit, !spec.react && !spec.forward, !spec.quick.isEmpty());
}

void MessageHoverBar::setSpec(const HoverBarSpec& spec) {
    if (spec == spec_ && isVisible()) return;
    spec_ = spec;
    relayout();
}

void MessageHoverBar::relayout() {
    const bool compact = !spec_.react && !spec_.forward;
    const int shownQuick = compact ? 0 : std::min<int>(HoverBar::quickCells, int(spec_.quick.size()));
    int x = HoverBar::frame;
    const int y = HoverBar::frame;
    for (int i = 0; i < HoverBar::quickCells; ++i) {
        QuickCell* cell = cells_[std::size_t(i)];
        if (i < shownQuick) {
            cell->set(spec_.quick[i], spec_.mine.contains(spec_.quick[i]));
            cell->setGeometry(x, y, HoverBar::cell, HoverBar::cell);
            cell->show();
            x += HoverBar::cell + HoverBar::gap;
        } else {
            cell->hide();
        }
    }
    // The three cells' room is kept when fewer are offered.
    if (shownQuick > 0) {
        x = HoverBar::frame + HoverBar::quickCells * (HoverBar::cell + HoverBar::gap);
        line_->setGeometry(x + HoverBar::dividerInset, (height() - HoverBar::dividerHeight) / 2, 1,
                           HoverBar::dividerHeight);
        line_->show();
        x += HoverBar::dividerRoom + HoverBar::gap;
    } else {
        line_->hide();
    }
    const auto place = [&](ui::ChromeButton* b, bool shown) {
        b->setVisible(shown);
        if (!shown) return;
        b->setGeometry(x, y, HoverBar::cell, HoverBar::cell);
        x += HoverBar::cell + HoverBar::gap;
    };
    // Without reactions in a normal feed the bar keeps the react button's room (its last 30 px stay empty).
    place(react_, spec_.react && !compact);
    place(reply_, true);
    place(forward_, spec_.forward);
    place(edit_, spec_.edit);
    place(more_, true);
    setFixedWidth(int(widthFor(spec_)));
    restyle();
    update();
}

void MessageHoverBar::restyle() {
    react_->setActive(spec_.reactActive);
    react_->setTooltip(texts_.react);
    reply_->setTooltip(texts_.reply);
    forward_->setTooltip(texts_.forward);
    edit_->setTooltip(texts_.edit);
    const bool asDelete = shiftDown_ && spec_.remove;
    moreIcon_->setIcon(asDelete ? ui::AppIconName::trash : ui::AppIconName::dotsThree);
    moreIcon_->setObjectName(asDelete ? QStringLiteral("hover-more-delete") : QString());
    if (asDelete) {
        moreIcon_->setInk(ui::Ink::none);
        moreIcon_->setColor(ui::tokensOf(this).danger);
        more_->setActive(false);
        more_->setTooltip(texts_.remove);
    } else {
        moreIcon_->setColor(std::nullopt);
        moreIcon_->setInk(ui::Ink::n300);
        more_->setActive(spec_.moreActive);
        more_->setTooltip(spec_.remove ? texts_.more + QLatin1Char('\n') + texts_.shiftDelete : texts_.more);
    }
}

void MessageHoverBar::setShift(bool down) {
    if (down == shiftDown_) return;
    shiftDown_ = down;
    restyle();
}

QRect MessageHoverBar::globalRectOf(QWidget* w) const {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

void MessageHoverBar::reveal(bool animate) {
    fadeTween_->stop();
    if (animate && !ui::reducedMotion()) {
        fade_->setEnabled(true);
        fade_->setOpacity(0);
        show();
        raise();
        fadeTween_->start(0, 1, std::chrono::milliseconds(80), ui::curves::easeOut);
    } else {
        fade_->setOpacity(1);
        fade_->setEnabled(false);
        show();
        raise();
    }
}

void MessageHoverBar::conceal() {
    fadeTween_->stop();
    fade_->setEnabled(false);
    hide();
    if (hovered_) {
        hovered_ = false;
        if (callbacks_.onHover) callbacks_.onHover(false);
    }
}

void MessageHoverBar::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), HoverBar::radius, HoverBar::radius);
    if (line_->isVisible()) p.fillRect(line_->geometry(), t.divider);
}

void MessageHoverBar::enterEvent(QEnterEvent*) {
    if (hovered_) return;
    hovered_ = true;
    if (callbacks_.onHover) callbacks_.onHover(true);
}

void MessageHoverBar::leaveEvent(QEvent*) {
    if (!hovered_) return;
    hovered_ = false;
    if (callbacks_.onHover) callbacks_.onHover(false);
}

void MessageHoverBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void MessageHoverBar::wheelEvent(QWheelEvent* event) {
    if (callbacks_.onWheel) callbacks_.onWheel(event);
}

bool MessageHoverBar::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Shift) setShift(event->type() == QEvent::KeyPress);
            break;
        }
        case QEvent::MouseButtonPress: {
            // Where a press on the bar began (the quick cells' stray-tap guard reads it).
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w == this || isAncestorOf(w)) && callbacks_.onPress)
                callbacks_.onPress(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace talemo::chat
