#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/widgets/kit/tokens.h"

class QPainter;
class QScrollArea;
class QScrollBar;
class QPalette;

namespace talemo::ui {

// Paints a rounded box (fill and/or a 1-pixel border inside its edge) from a cache of rendered boxes: the
// grounds of buttons, fields and cards are drawn on every frame, and an anti-aliased rounded outline is
// costly to rasterise each time.
void paintRoundedBox(QPainter& painter, const QRectF& box, qreal radius, const std::optional<QColor>& fill,
                     const std::optional<QColor>& border);

// Paints the ring shadow of a floating card behind the rounded box `box`: the shadow only outside the box
// (so it never shows through a translucent card), then a 1-pixel ring just outside it.
void paintRingShadow(QPainter& painter, const QRectF& box, qreal radius, const RingShadow& shadow);
// How far a ring shadow reaches outside its box (the visual margin of a shadowed card).
qreal ringShadowReach(const RingShadow& shadow);

// The glass surface under media overlays (the time over a sticker or a video note): a rounded box of the
// translucent glass colour. No backdrop blur is drawn (every use asks for none).
void paintGlassSurface(QPainter& painter, const QRectF& box, qreal radius, const QColor& glass);

// The dashed outline of empty slots and "add" tiles: dashes of `dash` with gaps of `gap` along the rounded
// outline of the box, round caps.
void paintDashedRoundedBorder(QPainter& painter, const QRectF& box, const QColor& colour, qreal radius,
                              qreal strokeWidth, qreal dash, qreal gap);

// A scroll view over the ground behind it: no frame, the content as wide as the view, no horizontal bar, a
// viewport that fills nothing. (QScrollArea::setWidget turns the content's own fill on: clear it after.)
void makePlainScroll(QScrollArea* scroll);

// A thin vertical scroll bar on a transparent track, its thumb in `thumb` (menus, modal dialogs): the
// platform's bar is light whatever the scheme.
void styleThinScrollBar(QScrollBar* bar, const QColor& thumb);
// The same with the thumb in the scheme's step 700, following the scheme of the bar's window.
void styleThinScrollBar(QScrollBar* bar);

// A toolkit dialog (the file dialog) in the scheme's colours: its palette from the tokens and thin scroll
// bars on its lists.
QPalette schemePalette(const Tokens& tokens);
void dressInScheme(QWidget* dialog, const Tokens& tokens);

// A rounded box that paints only its ground: a fill and/or a 1-pixel border inside its edge, each read from
// the scheme at paint time (none: not painted). Holds whatever is laid out in it.
class RoundedBox : public QWidget {
public:
    using Colour = std::function<std::optional<QColor>(const Tokens&)>;
    RoundedBox(qreal radius, Colour fill, Colour border, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
    Colour fill_;
    Colour border_;
};

// The unread counter: a dot or pill in `danger` (or `n700` when muted) with the count ("99+" from 99).
class CountBadge : public QWidget {
public:
    struct Look {
        qreal size = 16;
        qreal fontSize = 10;
        qreal padding = 4;
        bool muted = false;
        std::optional<QColor> borderColor;
        qreal borderWidth = 2;
    };
    CountBadge(int count, Look look, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    static QString labelOf(int count);
    QSize sizeHint() const override;
    // The size and look of a badge of `count` without a widget (a painted list's row).
    static QSize sizeFor(int count, const Look& look);
    static void paint(QPainter& painter, const QRectF& box, int count, const Look& look,
                      const Tokens& tokens);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int count_;
    Look look_;
};

// The grab handle at the top of phone sheets: a bar 36 × 4 in `n700` with 10 above and below.
class SheetGrabHandle : public QWidget {
public:
    explicit SheetGrabHandle(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The app's logo mark in `accent` (the raster asset of the brand is not part of this build), with an optional
// glow of `accent900`.
class AppLogo : public QWidget {
public:
    // The raster mark at `size` × `size`, read and decoded off the UI thread at the displayed pixel width
    // (the glyph in the accent meanwhile, and for good when the mark cannot be read). With `glow`, a soft
    // `accent900` glow behind it (0.45 opacity, blur 22, spread −2, corners 0.2 × `size`).
    AppLogo(qreal size, bool glow, QWidget* parent = nullptr);

    // The raster mark: "assets/icon/talemo-icon-mark-256.png" beside the program unless set (tests).
    static void setAssetPath(const QString& path);
    static QString assetPath();
    static RingShadow glowShadow(const Tokens& tokens);

    bool showsRaster() const { return !raster_.isNull(); }
    // False while the mark is being read.
    bool rasterSettled() const { return settled_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void request();
    static QCoro::Task<> readRaster(QString path, int pixels);
    void paintMark(QPainter& painter, const QRectF& box) const;

    qreal size_;
    bool glow_;
    QImage raster_;
    int requestedPixels_ = 0;
    bool settled_ = false;
    QPointer<QWidget> decoration_;  // "app-logo-glow": the glow and the mark, painted past the box
};

}  // namespace talemo::ui
