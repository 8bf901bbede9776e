#include "shared/widgets/surfaces.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <map>
#include <utility>
#include <vector>

#include "core/platform/file_io_queue.h"
#include "core/platform/image_reading.h"
#include "core/state/spawn.h"
#include "shared/widgets/kit/visual_margin.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QScrollArea>
#include <QScrollBar>
#include <QTransform>
#include <cmath>
#include <tuple>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

namespace {

qreal sigmaOf(qreal blur) {
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// A blurred rounded rectangle approximated by concentric strokes of falling opacity (cheap, no image pass).
void paintSoftRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal sigma) {
    if (sigma <= 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(rect, radius, radius);
        return;
    }
    const int steps = std::clamp(static_cast<int>(sigma * 1.5), 3, 12);
    const qreal reach = sigma * 2;
    painter.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        const qreal grow = reach * i / steps - sigma;
        QColor c = colour;
        c.setAlphaF(static_cast<float>(colour.alphaF() / steps * 1.6));
        painter.setBrush(c);
        const QRectF r = rect.adjusted(-grow, -grow, grow, grow);
        const qreal rr = std::max<qreal>(0, radius + grow);
        painter.drawRoundedRect(r, rr, rr);
    }
}

}  // namespace

void paintRoundedBox(QPainter& painter, const QRectF& box, qreal radius, const std::optional<QColor>& fill,
                     const std::optional<QColor>& border) {
    if ((!fill || fill->alpha() == 0) && (!border || border->alpha() == 0)) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size(qCeil(box.width()), qCeil(box.height()));
    if (size.isEmpty() || size.width() > 2000 || size.height() > 2000 ||
        box.topLeft() != box.topLeft().toPoint()) {
        // Unusual boxes are drawn directly.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(border ? QPen(*border, 1) : Qt::NoPen);
        painter.setBrush(fill ? QBrush(*fill) : Qt::NoBrush);
        const qreal inset = border ? 0.5 : 0;
        const qreal r = std::max<qreal>(0, radius - inset);
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), r, r);
        painter.restore();
        return;
    }
    // Only the corners of a box are curved: the cache keeps a small box (two corners and one pixel between
    // them each way) and the straight middle is stretched from its centre line, so a card or a panel costs a
    // few kilobytes of cache however large it is, not its whole area.
    const int corner = qCeil(radius) + 1;
    const bool sliced =
        dpr == std::floor(dpr) && size.width() > 2 * corner + 1 && size.height() > 2 * corner + 1;
    const QSize drawn = sliced ? QSize(2 * corner + 1, 2 * corner + 1) : size;
    const QString key = QStringLiteral("rb%1x%2r%3d%4f%5b%6")
                            .arg(drawn.width())
                            .arg(drawn.height())
                            .arg(radius)
                            .arg(dpr)
                            .arg(fill ? fill->rgba() : 0u)
                            .arg(border ? border->rgba() : 0u);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(QSize(qCeil(drawn.width() * dpr), qCeil(drawn.height() * dpr)));
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(border ? QPen(*border, 1) : Qt::NoPen);
        p.setBrush(fill ? QBrush(*fill) : Qt::NoBrush);
        const qreal inset = border ? 0.5 : 0;
        const qreal r = std::max<qreal>(0, radius - inset);
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(drawn)).adjusted(inset, inset, -inset, -inset), r, r);
        p.end();
        QPixmapCache::insert(key, pixmap);
    }
    if (!sliced) {
        painter.drawPixmap(box.topLeft(), pixmap);
        return;
    }
    // Source rectangles are in the pixmap's device pixels, targets in the painter's units.
    const int scale = static_cast<int>(dpr);
    const int c = corner * scale;
    const qreal x0 = box.left(), y0 = box.top();
    const qreal x1 = x0 + corner, y1 = y0 + corner;
    const qreal x2 = x0 + size.width() - corner, y2 = y0 + size.height() - corner;
    const qreal midW = x2 - x1, midH = y2 - y1;
    const int far = c + scale;  // where the far corners start in the pixmap
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const auto piece = [&](qreal tx, qreal ty, qreal tw, qreal th, int sx, int sy, int sw, int sh) {
        painter.drawPixmap(QRectF(tx, ty, tw, th), pixmap, QRectF(sx, sy, sw, sh));
    };
    piece(x0, y0, corner, corner, 0, 0, c, c);
    piece(x2, y0, corner, corner, far, 0, c, c);
    piece(x0, y2, corner, corner, 0, far, c, c);
    piece(x2, y2, corner, corner, far, far, c, c);
    piece(x1, y0, midW, corner, c, 0, 1, c);
    piece(x1, y2, midW, corner, c, far, 1, c);
    piece(x0, y1, corner, midH, 0, c, c, 1);
    piece(x2, y1, corner, midH, far, c, c, 1);
    piece(x1, y1, midW, midH, c, c, 1, 1);
    painter.restore();
}

void makePlainScroll(QScrollArea* scroll) {
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
}

void styleThinScrollBar(QScrollBar* bar, const QColor& thumb) {
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{width:6px;background:transparent;margin:2px 1px 2px 1px;}"
                       "QScrollBar::handle:vertical{background:%1;border-radius:2px;min-height:16px;}"
                       "QScrollBar::add-line,QScrollBar::sub-line{height:0;}"
                       "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}")
            .arg(thumb.name(QColor::HexArgb)));
}

void styleThinScrollBar(QScrollBar* bar) {
    followScheme(bar, [shown = QColor()](QWidget* w, const Tokens& t) mutable {
        const QColor thumb = t.step(700);
        if (thumb == shown) return;
        shown = thumb;
        styleThinScrollBar(static_cast<QScrollBar*>(w), thumb);
    });
}

QPalette schemePalette(const Tokens& t) {
    QPalette colours;
    const QColor ground = t.bg;
    const QColor surface = t.surface;
    const QColor text = t.text;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor ink = off ? t.step(500) : text;
        colours.setColor(group, QPalette::Window, ground);
        colours.setColor(group, QPalette::WindowText, ink);
        colours.setColor(group, QPalette::Base, surface);
        colours.setColor(group, QPalette::AlternateBase, t.sunken);
        colours.setColor(group, QPalette::Text, ink);
        colours.setColor(group, QPalette::Button, surface);
        colours.setColor(group, QPalette::ButtonText, ink);
        colours.setColor(group, QPalette::ToolTipBase, surface);
        colours.setColor(group, QPalette::ToolTipText, text);
        colours.setColor(group, QPalette::PlaceholderText, t.step(400));
        colours.setColor(group, QPalette::Highlight, t.accent);
        colours.setColor(group, QPalette::HighlightedText, t.light ? t.bg : text);
        colours.setColor(group, QPalette::Link, t.accent);
        colours.setColor(group, QPalette::Light, t.divider);
        colours.setColor(group, QPalette::Midlight, t.divider);
        colours.setColor(group, QPalette::Mid, t.step(600));
        colours.setColor(group, QPalette::Dark, t.sunken);
        colours.setColor(group, QPalette::Shadow, t.sunken);
    }
    return colours;
}

void dressInScheme(QWidget* dialog, const Tokens& tokens) {
    dialog->setPalette(schemePalette(tokens));
    for (auto* scroll : dialog->findChildren<QAbstractScrollArea*>())
        styleThinScrollBar(scroll->verticalScrollBar(), tokens.step(600));
}

void paintGlassSurface(QPainter& painter, const QRectF& box, qreal radius, const QColor& glass) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glass);
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

void paintDashedRoundedBorder(QPainter& painter, const QRectF& box, const QColor& colour, qreal radius,
                              qreal strokeWidth, qreal dash, qreal gap) {
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);
    QPen pen(colour, strokeWidth, Qt::CustomDashLine, Qt::RoundCap);
    // Qt's dash pattern is in units of the pen width.
    pen.setDashPattern({dash / strokeWidth, gap / strokeWidth});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

qreal ringShadowReach(const RingShadow& shadow) {
    return std::hypot(shadow.offset.x(), shadow.offset.y()) + std::abs(shadow.spread) +
           3 * sigmaOf(shadow.blur) + 2;
}

namespace {

// The shadow and ring of `box` as drawn directly: soft rects clipped to the outside of the box.
void paintRingShadowDirect(QPainter& painter, const QRectF& box, qreal radius, const RingShadow& shadow) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outside;
    outside.setFillRule(Qt::OddEvenFill);
    const qreal reach = ringShadowReach(shadow);
    outside.addRect(box.adjusted(-reach, -reach, reach, reach));
    outside.addRoundedRect(box, radius, radius);
    painter.setClipPath(outside);
    const QRectF moved =
        box.translated(shadow.offset).adjusted(-shadow.spread, -shadow.spread, shadow.spread, shadow.spread);
    paintSoftRect(painter, moved, radius + shadow.spread, shadow.color, sigmaOf(shadow.blur));
    painter.setClipping(false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(shadow.ring, 1));
    painter.drawRoundedRect(box.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
    painter.restore();
}

// The shadow of a small box with the same corners: its corners are those of any larger box, and a
// one-pixel line through its middle is what every straight stretch of the edges looks like.
struct ShadowPatch {
    QImage image;
    int edge = 0;   // the image's margin around the small box (the shadow's reach, rounded up)
    int inner = 0;  // from the small box's edge to its middle line
};

const ShadowPatch& shadowPatch(qreal radius, const RingShadow& shadow, int dpr) {
    struct Key {
        qreal radius;
        QRgb ring, color;
        qreal dx, dy, blur, spread;
        int dpr;
        bool operator<(const Key& o) const {
            return std::tie(radius, ring, color, dx, dy, blur, spread, dpr) <
                   std::tie(o.radius, o.ring, o.color, o.dx, o.dy, o.blur, o.spread, o.dpr);
        }
    };
    static std::map<Key, ShadowPatch> cache;
    const Key key{radius,
                  shadow.ring.rgba(),
                  shadow.color.rgba(),
                  shadow.offset.x(),
                  shadow.offset.y(),
                  shadow.blur,
                  shadow.spread,
                  dpr};
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    if (cache.size() > 32) cache.clear();
    ShadowPatch patch;
    patch.edge = qCeil(ringShadowReach(shadow));
    patch.inner = qCeil(radius + std::abs(shadow.spread) + std::abs(shadow.offset.x()) +
                        std::abs(shadow.offset.y()) + 4 * sigmaOf(shadow.blur)) +
                  2;
    const int side = 2 * patch.inner + 1;
    const int full = side + 2 * patch.edge;
    patch.image = QImage(full * dpr, full * dpr, QImage::Format_ARGB32_Premultiplied);
    patch.image.fill(Qt::transparent);
    {
        QPainter p(&patch.image);
        p.scale(dpr, dpr);
        paintRingShadowDirect(p, QRectF(patch.edge, patch.edge, side, side), radius, shadow);
    }
    return cache.emplace(key, std::move(patch)).first->second;
}

}  // namespace

void paintRingShadow(QPainter& painter, const QRectF& box, qreal radius, const RingShadow& shadow) {
    // Drawn from a cached patch in nine slices, the straight ones stretched from its middle line (a modal's
    // shadow otherwise costs a dozen antialiased fills of the card's whole area through a clip path).
    const qreal dprF = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int dpr = qRound(dprF);
    const QTransform& tf = painter.worldTransform();
    const bool plain = tf.type() <= QTransform::TxTranslate && qFuzzyCompare(dprF, qreal(dpr)) && dpr >= 1 &&
                       box.topLeft() == box.topLeft().toPoint() && box.size() == box.size().toSize() &&
                       tf.dx() == std::round(tf.dx()) && tf.dy() == std::round(tf.dy());
    if (!plain) {
        paintRingShadowDirect(painter, box, radius, shadow);
        return;
    }
    const ShadowPatch& patch = shadowPatch(radius, shadow, dpr);
    const int side = 2 * patch.inner + 1;
    if (box.width() < side || box.height() < side) {
        paintRingShadowDirect(painter, box, radius, shadow);
        return;
    }
    const int e = patch.edge;
    const int a = e + patch.inner;  // the middle line in the patch
    const int full = side + 2 * e;
    const QRect outer = box.toRect().adjusted(-e, -e, e, e);
    // Columns and rows of the target: the start, the stretched middle, the end.
    const int xs[] = {outer.left(), outer.left() + a, outer.right() + 1 - (full - a - 1), outer.right() + 1};
    const int ys[] = {outer.top(), outer.top() + a, outer.bottom() + 1 - (full - a - 1), outer.bottom() + 1};
    const int sx[] = {0, a, a + 1, full};
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1) continue;  // inside the box: nothing
            const QRect target(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
            const QRect source(QPoint(sx[col] * dpr, sx[row] * dpr),
                               QPoint(sx[col + 1] * dpr - 1, sx[row + 1] * dpr - 1));
            if (target.isEmpty()) continue;
            painter.drawImage(target, patch.image, source);
        }
    }
    painter.restore();
}

CountBadge::CountBadge(int count, Look look, QWidget* parent) : QWidget(parent), count_(count), look_(look) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

QString CountBadge::labelOf(int count) {
    if (count < 1) return {};
    if (count < 99) return QString::number(count);
    return QStringLiteral("99+");
}

void CountBadge::setCount(int count) {
    if (count_ == count) return;
    count_ = count;
    setFixedSize(sizeHint());
    update();
}

QSize CountBadge::sizeHint() const {
    return sizeFor(count_, look_);
}

QSize CountBadge::sizeFor(int count, const Look& look) {
    const qreal height = look.size;
    const QString label = labelOf(count);
    const TextStyle style = TextStyle::of(look.fontSize, 600, 1.0).figures();
    const qreal text = label.isEmpty() ? 0 : measureText(label, style, 0).width();
    return QSize(qCeil(std::max(height, text + 2 * look.padding)), qCeil(height));
}

void CountBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), count_, look_, tokensOf(this));
}

void CountBadge::paint(QPainter& painter, const QRectF& box, int count, const Look& look, const Tokens& t) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal r = box.height() / 2;
    painter.setBrush(look.muted ? t.step(700) : t.danger);
    if (look.borderColor) {
        painter.setPen(QPen(*look.borderColor, look.borderWidth));
        const qreal half = look.borderWidth / 2;
        painter.drawRoundedRect(box.adjusted(half, half, -half, -half), r - half, r - half);
    } else {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(box, r, r);
    }
    const QString label = labelOf(count);
    if (!label.isEmpty()) {
        const TextStyle style =
            TextStyle::of(look.fontSize, 600, 1.0).lines(1).figures().aligned(Qt::AlignHCenter);
        const qreal lineHeight = look.fontSize;
        paintText(painter,
                  QRectF(box.left(), box.top() + (box.height() - lineHeight) / 2, box.width(), lineHeight),
                  label, style, look.muted ? t.step(200) : t.onDanger);
    }
    painter.restore();
}

SheetGrabHandle::SheetGrabHandle(QWidget* parent) : QWidget(parent) {
    setObjectName("sheet-grab-handle");
    setFixedHeight(24);
}

void SheetGrabHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tokensOf(this).step(700));
    painter.drawRoundedRect(QRectF((width() - 36) / 2.0, 10, 36, 4), 2, 2);
}

namespace {

// The raster mark, decoded once per pixel width for the process; a width whose read failed stays failed.
struct LogoRasters {
    QString path;
    std::map<int, QImage> decoded;
    std::map<int, std::vector<QPointer<AppLogo>>> waiting;
};
LogoRasters& logoRasters() {
    static LogoRasters rasters;
    return rasters;
}

}  // namespace

AppLogo::AppLogo(qreal size, bool glow, QWidget* parent) : QWidget(parent), size_(size), glow_(glow) {
    setObjectName("app-logo");
    setFixedSize(qCeil(size), qCeil(size));
    if (glow_) {
        // The glow and the mark are painted by a decoration that reaches past the logo's box; the logo
        // itself paints nothing then.
        const Tokens tokens = tokensOf(this);
        const int reach = qCeil(ringShadowReach(glowShadow(tokens)));
        auto* decoration = new VisualMargin(
            this, QMargins(reach, reach, reach, reach), [this](QPainter& painter, const QRectF& box) {
                painter.setRenderHint(QPainter::Antialiasing);
                paintRingShadow(painter, box, size_ * 0.2, glowShadow(tokensOf(this)));
                paintMark(painter, box);
            });
        decoration->setObjectName("app-logo-glow");
        decoration_ = decoration;
    }
}

void AppLogo::setAssetPath(const QString& path) {
    LogoRasters& rasters = logoRasters();
    if (rasters.path == path) return;
    rasters.path = path;
    rasters.decoded.clear();
}

QString AppLogo::assetPath() {
    const LogoRasters& rasters = logoRasters();
    if (!rasters.path.isEmpty()) return rasters.path;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets/icon/talemo-icon-mark-256.png");
}

RingShadow AppLogo::glowShadow(const Tokens& tokens) {
    RingShadow shadow;
    shadow.ring = Qt::transparent;
    shadow.color = tint(tokens.accent900, 0.45);
    shadow.blur = 22;
    shadow.spread = -2;
    return shadow;
}

void AppLogo::showEvent(QShowEvent*) {
    request();
}

void AppLogo::request() {
    const int pixels = qMax(1, qRound(size_ * devicePixelRatioF()));
    if (pixels == requestedPixels_) return;
    requestedPixels_ = pixels;
    LogoRasters& rasters = logoRasters();
    if (auto found = rasters.decoded.find(pixels); found != rasters.decoded.end()) {
        if (!found->second.isNull()) raster_ = found->second;
        settled_ = true;
        update();
        return;
    }
    // The old picture stays while the new width loads.
    settled_ = false;
    auto& waiting = rasters.waiting[pixels];
    waiting.push_back(this);
    if (waiting.size() > 1) return;
    state::spawn(readRaster(assetPath(), pixels), QStringLiteral("app logo"));
}

QCoro::Task<> AppLogo::readRaster(QString path, int pixels) {
    auto job = [path, pixels] {
        QImageReader reader(path);
        if (platform::namedPng(path)) platform::decodeAsPng(reader);
        reader.setAutoTransform(true);
        const QSize natural = reader.size();
        if (natural.isValid()) reader.setScaledSize(natural.scaled(pixels, pixels, Qt::KeepAspectRatio));
        return reader.read();
    };
    auto work = platform::FileIoQueue::run(std::move(job));
    QImage image;
    try {
        image = co_await std::move(work);
    } catch (...) {
        image = QImage();
    }
    LogoRasters& rasters = logoRasters();
    // A read of a path set aside meanwhile (tests) is not kept.
    if (rasters.path.isEmpty() || rasters.path == path) rasters.decoded[pixels] = image;
    const auto logos = std::exchange(rasters.waiting[pixels], {});
    for (const QPointer<AppLogo>& logo : logos) {
        if (!logo || logo->requestedPixels_ != pixels) continue;
        if (!image.isNull()) logo->raster_ = image;
        logo->settled_ = true;
        logo->update();
        if (logo->decoration_) logo->decoration_->update();
    }
}

void AppLogo::paintMark(QPainter& painter, const QRectF& box) const {
    if (!raster_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF shown = QSizeF(raster_.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown);
        painter.drawImage(target, raster_);
        return;
    }
    paintAppIcon(painter, box, AppIconName::logo, size_ * 0.72, tokensOf(this).accent);
}

void AppLogo::paintEvent(QPaintEvent*) {
    if (glow_) return;  // the decoration paints it
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintMark(painter, QRectF(rect()));
}

RoundedBox::RoundedBox(qreal radius, Colour fill, Colour border, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill)), border_(std::move(border)) {}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Tokens& t = tokensOf(this);
    paintRoundedBox(p, QRectF(rect()), radius_, fill_ ? fill_(t) : std::nullopt,
                    border_ ? border_(t) : std::nullopt);
}

}  // namespace talemo::ui
