#include "shared/widgets/server_icon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "core/state/clock.h"
#include "shared/widgets/avatar_motion.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::ui {

namespace {

// The pictures of server icons by address and pixel size, shared by every tile: loaded once, kept while
// the program runs (a few dozen small pictures at most). A failure keeps the letter and is asked for again
// after a pause (a picture that failed while the network was down comes back without a restart).
constexpr std::chrono::milliseconds kFailedPictureRetry{30000};

struct Picture {
    QImage image;
    bool done = false;
    std::optional<std::chrono::milliseconds> failedAt;  // on the kit clock
    std::vector<QPointer<QWidget>> waiting;
};

QHash<QString, Picture>& pictures() {
    static QHash<QString, Picture> all;
    return all;
}

// The picture of `url` at `pixels`, or a null image while it loads or when it failed; asks for it once.
QImage pictureFor(const QString& url, int pixels, QWidget* requester) {
    if (url.isEmpty() || !avatarPictureLoader) return {};
    const QString key = QString::number(pixels) + QLatin1Char(' ') + url;
    auto found = pictures().find(key);
    if (found != pictures().end() && found->failedAt &&
        kitClock().monotonicNow() - *found->failedAt >= kFailedPictureRetry) {
        pictures().erase(found);
        found = pictures().end();
    }
    if (found != pictures().end()) {
        if (!found->done && requester &&
            std::find(found->waiting.begin(), found->waiting.end(), requester) == found->waiting.end()) {
            found->waiting.emplace_back(requester);
        }
        return found->image;
    }
    Picture& entry = pictures()[key];
    if (requester) entry.waiting.emplace_back(requester);
    avatarPictureLoader(url, pixels, [key](QImage image) {
        auto it = pictures().find(key);
        if (it == pictures().end()) return;
        it->image = std::move(image);
        it->done = true;
        if (it->image.isNull()) it->failedAt = kitClock().monotonicNow();
        const std::vector<QPointer<QWidget>> waiting = std::move(it->waiting);
        for (const QPointer<QWidget>& w : waiting) {
            if (w) w->update();
        }
    });
    return pictures().value(key).image;
}

void paintTile(QPainter& p, const QRectF& box, const ServerIconSpec& spec, const QImage& picture,
               const Tokens* tokens) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(box, spec.radius, spec.radius);
    p.setClipPath(clip, Qt::IntersectClip);
    if (!picture.isNull()) {
        if (tokens) p.fillRect(box, tokens->step(800));
        // Cover the box: scale to fill, centre, crop.
        const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), picture);
    } else {
        const AvatarColors colours = avatarColorsFor(spec.serverId);
        p.fillRect(box, colours.bg);
        QFont font = p.font();
        font.setFamily(QStringLiteral("Inter"));
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(spec.fontSize))));
        font.setWeight(QFont::Weight(spec.fontWeight));
        p.setFont(font);
        p.setPen(colours.fg);
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, ServerIcon::letterOf(spec.name));
    }
    p.restore();
}

int pixelsOf(const QWidget* w, qreal side) {
    return static_cast<int>(std::ceil(side * (w ? w->devicePixelRatioF() : 1.0)));
}

}  // namespace

ServerIcon::ServerIcon(ServerIconSpec spec, QWidget* parent) : QWidget(parent), spec_(std::move(spec)) {
    setFixedSize(QSizeF(spec_.size, spec_.size).toSize());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    motion_ = new AvatarMotion(this);
}

void ServerIcon::setSpec(ServerIconSpec spec) {
    if (spec == spec_) return;
    if (spec.size != spec_.size) setFixedSize(QSizeF(spec.size, spec.size).toSize());
    spec_ = std::move(spec);
    update();
}

void ServerIcon::setRadius(qreal radius) {
    if (radius == spec_.radius) return;
    spec_.radius = radius;
    update();
}

void ServerIcon::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QString ServerIcon::letterOf(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("?");
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    const qsizetype end = finder.toNextBoundary();
    return trimmed.left(end > 0 ? end : trimmed.size()).toUpper();
}

bool ServerIcon::hasPicture() const {
    if (spec_.imageUrl.isEmpty()) return false;
    const QString key = QString::number(pixelsOf(this, spec_.size)) + QLatin1Char(' ') + spec_.imageUrl;
    return !pictures().value(key).image.isNull();
}

bool ServerIcon::animating() const {
    return motion_->playing();
}

int ServerIcon::animationFrame() const {
    return motion_->frameIndex();
}

QString ServerIcon::shownLetter() const {
    return hasPicture() ? QString() : letterOf(spec_.name);
}

QSize ServerIcon::sizeHint() const {
    return QSizeF(spec_.size, spec_.size).toSize();
}

void ServerIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(opacity_);
    const int pixels = pixelsOf(this, spec_.size);
    const QImage picture = pictureFor(spec_.imageUrl, pixels, this);
    // A loaded picture may move: its frames play over the still one.
    motion_->load(picture.isNull() ? QString() : spec_.imageUrl, pixels);
    const QImage moving = motion_->frame();
    paintTile(p, QRectF(0, 0, spec_.size, spec_.size), spec_, moving.isNull() ? picture : moving,
              &tokensOf(this));
}

void paintServerIcon(QPainter& p, const QRectF& box, const ServerIconSpec& spec, QWidget* requester) {
    const QImage picture = pictureFor(spec.imageUrl, pixelsOf(requester, box.width()), requester);
    paintTile(p, box, spec, picture, requester ? &tokensOf(requester) : nullptr);
}

}  // namespace talemo::ui
