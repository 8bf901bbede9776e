#include "features/shell/rail/rail_parts.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cmath>

#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/visual_margin.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

namespace railink {
QColor ground(const ui::Tokens& t) {
    return t.sunken;
}
QColor card(const ui::Tokens& t) {
    return t.surface;
}
QColor line(const ui::Tokens& t) {
    return t.divider;
}
QColor strong(const ui::Tokens& t) {
    return t.text;
}
QColor soft(const ui::Tokens& t) {
    return t.n[1];
}
QColor muted(const ui::Tokens& t) {
    return t.n[2];
}
QColor fill22(const ui::Tokens& t) {
    return t.n[6];
}
QColor fill12(const ui::Tokens& t) {
    return t.n[7];
}
QColor fill5(const ui::Tokens& t) {
    return t.n[8];
}
QColor voice(const ui::Tokens& t) {
    return t.online;
}
}  // namespace railink

namespace {

using R = RailMetrics;

constexpr int kMarkReach = R::markReach;  // how far the marks reach above and below the cell
constexpr int kContentLeft = (RailMetrics::width - R::tile) / 2;

class Pill : public QWidget {
public:
    explicit Pill(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setPip(RailPip pip) {
        pip_ = pip;
        const int h = railPipHeight(pip);
        setGeometry(0, (RailMetrics::cellHeight - h) / 2, R::pillWidth, h);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (height() <= 0) return;
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        const qreal k = std::min<qreal>(R::pillCorner, r.height() / 2);
        path.moveTo(r.topLeft());
        path.lineTo(r.right() - k, r.top());
        path.quadTo(r.topRight(), QPointF(r.right(), r.top() + k));
        path.lineTo(r.right(), r.bottom() - k);
        path.quadTo(r.bottomRight(), QPointF(r.right() - k, r.bottom()));
        path.lineTo(r.bottomLeft());
        path.closeSubpath();
        p.fillPath(path, pip_ == RailPip::selected ? railink::strong(t) : railink::soft(t));
    }

private:
    RailPip pip_ = RailPip::none;
};

class CornerBadge : public QWidget {
public:
    explicit CornerBadge(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(R::corner, R::corner);
    }
    void setCorner(RailCorner corner) {
        corner_ = corner;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintRailCorner(p, rect(), corner_, ui::tokensOf(this));
    }

private:
    RailCorner corner_ = RailCorner::none;
};

}  // namespace

int railPipHeight(RailPip pip) {
    switch (pip) {
        case RailPip::none:
            return 0;
        case RailPip::unread:
            return R::unreadPill;
        case RailPip::selected:
            return R::selectedPill;
    }
    return 0;
}

void paintRailCorner(QPainter& p, const QRectF& box, RailCorner corner, const ui::Tokens& t) {
    if (corner == RailCorner::none) return;
    const bool self = corner == RailCorner::selfVoice;
    const QColor fill = self ? railink::voice(t) : railink::fill22(t);
    const QColor symbol = self ? railink::ground(t) : railink::soft(t);
    p.setPen(QPen(railink::ground(t), R::cornerRing));
    p.setBrush(fill);
    p.drawEllipse(box.adjusted(R::cornerRing / 2, R::cornerRing / 2, -R::cornerRing / 2, -R::cornerRing / 2));
    const QRectF glyph(box.center() - QPointF(R::cornerGlyph / 2, R::cornerGlyph / 2),
                       QSizeF(R::cornerGlyph, R::cornerGlyph));
    if (corner == RailCorner::muted) {
        ui::paintAppIcon(p, glyph, ui::AppIconName::bellSlashFill, R::cornerGlyph, symbol);
    } else {
        ui::paintSpeakerGlyph(p, glyph, symbol);
    }
}

RailCell::RailCell(QWidget* content, QString pillKey, QWidget* parent)
    : QWidget(parent), content_(content), pillKey_(std::move(pillKey)) {
    setFixedSize(RailMetrics::width, RailMetrics::cellHeight);
    content_->setParent(this);
    content_->setGeometry(kContentLeft, 0, R::tile, R::tile);
    if (!pillKey_.isEmpty()) {
        auto* pill = new Pill(this);
        pill->setObjectName(pillKey_);
        pill->setPip(RailPip::none);
        pill_ = pill;
    }
}

RailCell::~RailCell() {
    delete marks_.data();
}

void RailCell::resizeEvent(QResizeEvent*) {
    placeMarks();
}

void RailCell::setPip(RailPip pip) {
    pip_ = pip;
    if (!pill_ && pip != RailPip::none) {
        pill_ = new Pill(this);
        pill_->show();
    }
    if (pill_) {
        static_cast<Pill*>(pill_)->setPip(pip);
        pill_->raise();
    }
}

void RailCell::placeMarks() {
    if (!marks_) return;
    if (count_) {
        count_->adjustSize();
        count_->move(kContentLeft + R::tile + R::markReach - count_->width(), kMarkReach - R::countLift);
    }
    if (corner_)
        corner_->move(kContentLeft + R::tile + R::markReach - R::corner,
                      kMarkReach + R::tile + R::markReach - R::corner);
}

void RailCell::setCount(int count, const QString& key, bool muted) {
    if (count <= 0 && !count_) return;
    if (!marks_) {
        marks_ = new ui::VisualMargin(this, QMargins(0, kMarkReach, 0, kMarkReach),
                                      [](QPainter&, const QRectF&) {});
    }
    if (!count_) {
        count_ = new ui::CountBadge(count,
                                    ui::CountBadge::Look{R::countHeight, R::countText, R::countPadding, muted,
                                                         std::nullopt, R::countRing},
                                    marks_);
        count_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    count_->setObjectName(key);
    if (count_->count() != count || count_->property("muted").toBool() != muted) {
        // The look is fixed at creation: a change of the muted look makes a new badge.
        if (count_->property("muted").isValid() && count_->property("muted").toBool() != muted) {
            delete count_;
            count_ = new ui::CountBadge(count,
                                        ui::CountBadge::Look{R::countHeight, R::countText, R::countPadding,
                                                             muted, std::nullopt, R::countRing},
                                        marks_);
            count_->setAttribute(Qt::WA_TransparentForMouseEvents);
            count_->setObjectName(key);
        }
        count_->setCount(count);
    }
    count_->setProperty("muted", muted);
    count_->setVisible(count > 0);
    placeMarks();
}

void RailCell::setCorner(RailCorner corner, const QString& key) {
    if (corner == RailCorner::none && !corner_) return;
    if (!marks_) {
        marks_ = new ui::VisualMargin(this, QMargins(0, kMarkReach, 0, kMarkReach),
                                      [](QPainter&, const QRectF&) {});
    }
    if (!corner_) corner_ = new CornerBadge(marks_);
    corner_->setObjectName(key);
    static_cast<CornerBadge*>(corner_)->setCorner(corner);
    corner_->setVisible(corner != RailCorner::none);
    placeMarks();
}

void RailCell::setUnreadMarker(bool on, const QString& key) {
    if (!on) {
        delete unread_;
        unread_ = nullptr;
        return;
    }
    if (!unread_) {
        // Paints nothing (the cell paints the pip); it carries the mark's key where the pip is, so the mark
        // can be found as shown.
        unread_ = new QWidget(this);
        unread_->setAttribute(Qt::WA_TransparentForMouseEvents);
        unread_->setGeometry(0, height() / 2 - R::unreadPill / 2, R::pillWidth, R::unreadPill);
        unread_->show();
    }
    unread_->setObjectName(key);
}

RailGlyphButton::RailGlyphButton(Glyph glyph, qreal glyphSize, QWidget* parent)
    : ChromeButton(parent), glyph_(std::move(glyph)), size_(glyphSize) {
    setFixedSize(R::tile, R::tile);
    setRadius(R::tileRadius);
    setFeedback(ui::ChromeFeedback::underlay);
    connect(this, &ChromeButton::stateChanged, this, qOverload<>(&QWidget::update));
}

void RailGlyphButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setActive(selected);
    setRadius(selected ? R::openRadius : R::tileRadius);
    if (selected) {
        setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(railink::card(t)); });
    } else {
        setBackgroundOf({});
        setBackground(std::nullopt);
    }
    update();
}

void RailGlyphButton::setTurn(qreal angle, Glyph face) {
    turn_ = angle;
    turnFace_ = std::move(face);
    update();
}

void RailGlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintChrome(p);
    const ui::Tokens& t = ui::tokensOf(this);
    const ui::ChromeState s = state();
    const bool lit = selected_ || (s.enabled && (s.hovered || s.pressed));
    const QColor ink = lit ? railink::strong(t) : railink::muted(t);
    const QRectF box(QPointF(R::tile / 2 - size_ / 2, R::tile / 2 - size_ / 2), QSizeF(size_, size_));
    if (turn_ != 0) {
        // The face turned about the vertical axis, seen in perspective.
        QTransform turn;
        turn.translate(R::tile / 2, R::tile / 2);
        QTransform spin;
        spin.rotate(turn_ * 180.0 / M_PI, Qt::YAxis);
        p.setTransform(spin * turn, true);
        p.translate(-R::tile / 2, -R::tile / 2);
        const Glyph& face = turnFace_ ? turnFace_ : glyph_;
        ui::paintAppIcon(p, box, face(selected_), size_, ink);
        return;
    }
    ui::paintAppIcon(p, box, glyph_(selected_), size_, ink);
}

void paintRailDropRing(QPainter& p, const QRectF& box, qreal radius, const ui::Tokens& t) {
    using R = RailMetrics;
    ui::paintRoundedBox(p, box.adjusted(-R::dropRing, -R::dropRing, R::dropRing, R::dropRing),
                        radius + R::dropRing, t.accent, std::nullopt);
    ui::paintRoundedBox(p, box.adjusted(-R::dropGap, -R::dropGap, R::dropGap, R::dropGap),
                        radius + R::dropGap, railink::ground(t), std::nullopt);
}

void paintRailMiniGrid(
    QPainter& p, QPointF centre, std::size_t count, qreal cell, qreal gap,
    const std::function<void(QPainter&, std::size_t index, const QRectF& square)>& paintCell) {
    using R = RailMetrics;
    const QPointF origin = centre - QPointF(cell + gap / 2, cell + gap / 2);
    for (std::size_t i = 0; i < static_cast<std::size_t>(R::minis) && i < count; ++i) {
        const QRectF square(origin + QPointF(qreal(i % R::miniColumns) * (cell + gap),
                                             qreal(i / R::miniColumns) * (cell + gap)),
                            QSizeF(cell, cell));
        p.save();
        paintCell(p, i, square);
        p.restore();
    }
}

}  // namespace talemo::shell
