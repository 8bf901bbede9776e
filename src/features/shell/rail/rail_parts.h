#pragma once

// The small parts every section of the server rail is built from: the 72 × 48 cell with its selection
// pill and marks (count badge, corner badge, unread marker), the glyph button, the server icon, and the
// rail's colours.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/shell/rail/rail_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

namespace talemo::ui {
class CountBadge;
struct Tokens;
class VisualMargin;
}  // namespace talemo::ui

namespace talemo::shell {

// The rail's colours from the scheme.
namespace railink {
QColor ground(const ui::Tokens& t);  // the rail's own ground
QColor card(const ui::Tokens& t);    // the card ground (selected glyph buttons, "+N")
QColor line(const ui::Tokens& t);    // the edge line
QColor strong(const ui::Tokens& t);  // the strong ink
QColor soft(const ui::Tokens& t);    // the soft ink (second step of the neutral ramp)
QColor muted(const ui::Tokens& t);   // the muted ink (third step)
QColor fill22(const ui::Tokens& t);  // the neutral fills: 22 %, 12 % and 5 % ink
QColor fill12(const ui::Tokens& t);
QColor fill5(const ui::Tokens& t);
QColor voice(const ui::Tokens& t);
}  // namespace railink

enum class RailPip { none, unread, selected };
enum class RailCorner { none, muted, othersVoice, selfVoice };
int railPipHeight(RailPip pip);  // 0, 8, 36

// One cell of the rail: 72 × 48 with the content centred (48 × 48), the pill at the left edge (keyed
// when a pill key is given), and the marks over the content, drawn outside the cell where they reach out.
class RailCell : public QWidget {
public:
    RailCell(QWidget* content, QString pillKey = {}, QWidget* parent = nullptr);
    ~RailCell() override;

    void setPip(RailPip pip);
    RailPip pip() const { return pip_; }
    QWidget* content() const { return content_; }
    // The count badge 3 above and 4 beyond the top-right corner of the content; hidden at 0.
    void setCount(int count, const QString& key, bool muted = false);
    // The corner badge 4 beyond the bottom-right corner; none hides it.
    void setCorner(RailCorner corner, const QString& key);
    // The empty marker that says "unread" (present only while on).
    void setUnreadMarker(bool on, const QString& key);

    QSize sizeHint() const override { return {RailMetrics::width, RailMetrics::cellHeight}; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void placeMarks();
    QWidget* content_;
    QWidget* pill_ = nullptr;
    QString pillKey_;
    RailPip pip_ = RailPip::none;
    QPointer<ui::VisualMargin> marks_;
    ui::CountBadge* count_ = nullptr;
    QWidget* corner_ = nullptr;
    QWidget* unread_ = nullptr;
};

// A 48 × 48 button that draws a glyph: the card ground and radius 14 when selected, else 16; the ink is
// strong when selected or hovered, muted otherwise.
class RailGlyphButton : public ui::ChromeButton {
public:
    using Glyph = std::function<ui::AppIconName(bool selected)>;
    RailGlyphButton(Glyph glyph, qreal glyphSize, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // Draws the glyph turned about the vertical axis by `angle` (radians) with a perspective (the coin).
    void setTurn(qreal angle, Glyph face);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Glyph glyph_;
    Glyph turnFace_;
    qreal size_;
    qreal turn_ = 0;
    bool selected_ = false;
};

// Paints the corner badge: a 20 × 20 circle ringed 2.5 in the rail ground, the speaker or the crossed bell.
void paintRailCorner(QPainter& p, const QRectF& box, RailCorner corner, const ui::Tokens& t);

// The accent ring 2 away from a tile that a carry would drop into: a 4-wide accent spread under a 2-wide
// spread of the rail ground, following the tile's corner radius.
void paintRailDropRing(QPainter& p, const QRectF& box, qreal radius, const ui::Tokens& t);

// The 2 × 2 grid of a folder's first four members centred on `centre`: cells of `cell` in reading order,
// `gap` apart; `paintCell` draws member `index` into its square. Cells past the members stay empty.
void paintRailMiniGrid(
    QPainter& p, QPointF centre, std::size_t count, qreal cell, qreal gap,
    const std::function<void(QPainter&, std::size_t index, const QRectF& square)>& paintCell);

}  // namespace talemo::shell
