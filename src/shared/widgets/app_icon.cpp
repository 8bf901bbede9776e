#include "shared/widgets/app_icon.h"

#include <QCache>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

namespace {

constexpr const char* kSvgs[] = {
#include "shared/widgets/app_icon_data.inc"
};

constexpr const char* kNames[] = {
#define X(name) #name,
#include "shared/widgets/app_icon_names.inc"
#undef X
};

static_assert(std::size(kSvgs) == std::size(kNames));

// What a rendered icon depends on; a plain value, so that a lookup on every paint makes no text.
struct IconKey {
    int icon;
    qreal size;
    QRgb rgba;
    qreal dpr;
    bool operator==(const IconKey&) const = default;
};
size_t qHash(const IconKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.icon, k.size, k.rgba, k.dpr);
}

QPixmap render(AppIconName icon, qreal size, const QColor& colour, qreal dpr) {
    const IconKey key{static_cast<int>(icon), size, colour.rgba(), dpr};
    // Bounded in bytes (about 2 MB): an icon drawn large weighs its pixels.
    static QCache<IconKey, QPixmap> cache(2 * 1024 * 1024);
    if (QPixmap* hit = cache.object(key)) return *hit;
    // Each icon's picture is parsed once; a new size or colour only draws it again.
    static std::vector<std::unique_ptr<QSvgRenderer>> parsed(std::size(kSvgs));
    std::unique_ptr<QSvgRenderer>& slot = parsed[static_cast<std::size_t>(icon)];
    if (!slot) slot = std::make_unique<QSvgRenderer>(QByteArray(appIconSvg(icon)));
    QSvgRenderer& renderer = *slot;
    const QSizeF box = renderer.viewBoxF().size();
    const qreal height = size;
    const qreal width = box.height() > 0 ? size * box.width() / box.height() : size;
    QPixmap pixmap(QSize(qCeil(width * dpr), qCeil(height * dpr)));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
    // Source-in: every covered pixel takes the colour and keeps its coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, width, height), colour);
    painter.end();
    cache.insert(key, new QPixmap(pixmap),
                 std::max<qsizetype>(1, qsizetype(pixmap.width()) * pixmap.height() * pixmap.depth() / 8));
    return pixmap;
}

}  // namespace

const char* appIconSvg(AppIconName name) {
    return kSvgs[static_cast<int>(name)];
}
const char* appIconNameText(AppIconName name) {
    return kNames[static_cast<int>(name)];
}
int appIconCount() {
    return static_cast<int>(std::size(kNames));
}

void paintAppIcon(QPainter& painter, const QRectF& box, AppIconName icon, qreal size, const QColor& colour) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = render(icon, size, colour, dpr);
    const QSizeF logical = QSizeF(pixmap.size()) / dpr;
    const QPointF at(box.center().x() - logical.width() / 2, box.center().y() - logical.height() / 2);
    painter.drawPixmap(at, pixmap);
}

AppIcon::AppIcon(AppIconName icon, qreal size, std::optional<QColor> colour, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), colour_(colour) {
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AppIcon::setIcon(AppIconName icon) {
    if (icon_ == icon) return;
    icon_ = icon;
    update();
}

void AppIcon::setColor(std::optional<QColor> colour) {
    if (colour_ == colour) return;
    colour_ = colour;
    update();
}

void AppIcon::setInk(Ink role) {
    role_ = role;
    update();
}

void AppIcon::setSize(qreal size) {
    if (size == size_) return;
    size_ = size;
    updateGeometry();
    update();
}

QSize AppIcon::sizeHint() const {
    return QSize(qCeil(size_), qCeil(size_));
}

void AppIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour =
        role_ != Ink::none ? inkOf(tokensOf(this), role_) : colour_.value_or(QColor(Qt::white));
    paintAppIcon(painter, QRectF(rect()), icon_, size_, colour);
}

}  // namespace talemo::ui
