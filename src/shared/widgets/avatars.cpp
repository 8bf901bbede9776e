#include "shared/widgets/avatars.h"

#include <QApplication>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatar_motion.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/visual_margin.h"

namespace talemo::ui {

namespace {

// Room outside the box for the speaking glow and the dot's overhang.
constexpr int kOutside = 10;

std::optional<QColor> presenceColour(const Tokens& t, const QString& status) {
    if (status == QLatin1String("online")) return t.online;
    if (status == QLatin1String("idle")) return t.idleDot;
    if (status == QLatin1String("dnd")) return t.danger;
    return std::nullopt;
}

}  // namespace

state::Plug<void(const QString& url, int pixels, std::function<void(QImage)> done)> avatarPictureLoader;

namespace {

// The pictures of painted avatars by pixel size and address. Kept while the program runs, up to a bound:
// past it the finished entries are let go (and loaded again when painted again).
struct PaintedPicture {
    QImage image;
    bool done = false;
    std::vector<QPointer<QWidget>> waiting;
};
constexpr int kPaintedPictureBound = 512;

QHash<QString, PaintedPicture>& paintedPictures() {
    static QHash<QString, PaintedPicture> all;
    return all;
}

}  // namespace

namespace {

// The animations of painted avatars by pixel size and address, asked once a still picture has loaded, and
// the painted lists that showed one lately: they are repainted on a shared tick while they keep showing it.
struct PaintedMotion {
    std::shared_ptr<const AvatarAnimation> animation;
    std::chrono::milliseconds started{0};  // on the kit clock
};
constexpr int kPaintedMotionBound = 128;
constexpr std::chrono::milliseconds kPaintedTick{50};
constexpr std::chrono::milliseconds kPaintedLinger{500};

QHash<QString, PaintedMotion>& paintedMotions() {
    static QHash<QString, PaintedMotion> all;
    return all;
}

struct PaintedRepaints {
    std::vector<std::pair<QPointer<QWidget>, std::chrono::milliseconds>> seen;  // requester, last shown
    QTimer* timer = nullptr;
};

PaintedRepaints& paintedRepaints() {
    static PaintedRepaints repaints;
    return repaints;
}

void repaintMoving() {
    auto& r = paintedRepaints();
    const auto now = kitClock().monotonicNow();
    std::erase_if(r.seen,
                  [now](const auto& entry) { return !entry.first || now - entry.second > kPaintedLinger; });
    for (const auto& entry : r.seen) entry.first->update();
    if (r.seen.empty() && r.timer) r.timer->stop();
}

void keepRepainting(QWidget* requester) {
    if (!requester) return;
    auto& r = paintedRepaints();
    const auto now = kitClock().monotonicNow();
    auto it = std::find_if(r.seen.begin(), r.seen.end(),
                           [requester](const auto& e) { return e.first == requester; });
    if (it == r.seen.end())
        r.seen.emplace_back(requester, now);
    else
        it->second = now;
    if (!r.timer) {
        r.timer = new QTimer(qApp);
        r.timer->setInterval(kPaintedTick);
        QObject::connect(r.timer, &QTimer::timeout, [] { repaintMoving(); });
    }
    if (!r.timer->isActive()) r.timer->start();
}

// The frame of a loaded animation at this moment, or a null image (none loaded, not moving).
QImage paintedFrame(const QString& key, const QString& url, int pixels, QWidget* requester) {
    if (!avatarsAnimate() || !avatarAnimationLoader) return {};
    auto& all = paintedMotions();
    auto found = all.find(key);
    if (found == all.end()) {
        if (all.size() >= kPaintedMotionBound) all.clear();
        all.insert(key, PaintedMotion{});
        QPointer<QWidget> asker(requester);
        avatarAnimationLoader(url, pixels, [key, asker](std::shared_ptr<const AvatarAnimation> animation) {
            auto it = paintedMotions().find(key);
            if (it == paintedMotions().end() || !animation || animation->frames.size() < 2) return;
            it->animation = std::move(animation);
            it->started = kitClock().monotonicNow();
            if (asker) asker->update();
        });
        found = all.find(key);
        if (found == all.end()) return {};
    }
    const auto& animation = found->animation;
    if (!animation) return {};
    // The frame by the time since it arrived: the delays in turn, looping as the picture asks.
    qint64 total = 0;
    for (std::size_t i = 0; i < animation->frames.size(); ++i)
        total += std::max(20, i < animation->delaysMs.size() ? animation->delaysMs[i] : 100);
    qint64 at = (kitClock().monotonicNow() - found->started).count();
    std::size_t frame = animation->frames.size() - 1;
    const bool ended = animation->loopCount >= 0 && at >= total * (animation->loopCount + 1);
    if (!ended) {
        at %= std::max<qint64>(1, total);
        for (std::size_t i = 0; i < animation->frames.size(); ++i) {
            at -= std::max(20, i < animation->delaysMs.size() ? animation->delaysMs[i] : 100);
            if (at < 0) {
                frame = i;
                break;
            }
        }
        keepRepainting(requester);
    }
    return animation->frames[frame];
}

}  // namespace

void clearPaintedAvatarPictures() {
    auto& all = paintedPictures();
    for (auto it = all.begin(); it != all.end();) {
        if (it->done)
            it = all.erase(it);
        else
            ++it;
    }
}

QImage paintedAvatarPicture(const QString& url, int pixels, QWidget* requester) {
    const QImage still = paintedStillPicture(url, pixels, requester);
    if (still.isNull()) return still;
    const QImage moving =
        paintedFrame(QString::number(pixels) + QLatin1Char(' ') + url, url, pixels, requester);
    return moving.isNull() ? still : moving;
}

QImage paintedStillPicture(const QString& url, int pixels, QWidget* requester) {
    if (url.isEmpty() || pixels <= 0 || !avatarPictureLoader) return {};
    auto& all = paintedPictures();
    const QString key = QString::number(pixels) + QLatin1Char(' ') + url;
    auto found = all.find(key);
    if (found != all.end()) {
        if (!found->done && requester &&
            std::find(found->waiting.begin(), found->waiting.end(), requester) == found->waiting.end()) {
            found->waiting.emplace_back(requester);
        }
        return found->image;
    }
    if (all.size() >= kPaintedPictureBound) {
        for (auto it = all.begin(); it != all.end();) it = it->done ? all.erase(it) : std::next(it);
    }
    PaintedPicture& entry = all[key];
    if (requester) entry.waiting.emplace_back(requester);
    avatarPictureLoader(url, pixels, [key](QImage image) {
        auto it = paintedPictures().find(key);
        if (it == paintedPictures().end()) return;
        it->image = std::move(image);
        it->done = true;
        const std::vector<QPointer<QWidget>> waiting = std::move(it->waiting);
        for (const QPointer<QWidget>& w : waiting) {
            if (w) w->update();
        }
    });
    // The loader may have answered at once.
    return all.value(key).image;
}

Avatar::Avatar(AvatarSpec look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    setFixedSize(sizeHint());
    motion_ = new AvatarMotion(this);
    outside_ = new VisualMargin(this, QMargins(kOutside, kOutside, kOutside, kOutside),
                                [this](QPainter& p, const QRectF& box) { paintOutside(p, box); });
    dot_ = new VisualMargin(this, QMargins(0, 0, kOutside, kOutside),
                            [this](QPainter& p, const QRectF& box) { paintDot(p, box); });
    keyDot();
    loadPicture();
}

Avatar::~Avatar() {
    delete outside_.data();
    delete dot_.data();
}

void Avatar::keyDot() {
    if (!dot_) return;
    const bool shown = !look_.deleted && !look_.status.isEmpty() && dotColour().has_value();
    dot_->setObjectName(shown ? QStringLiteral("avatar-status-dot") : QString());
}

void Avatar::setSpec(AvatarSpec look) {
    const bool newPicture = look.imageUrl != look_.imageUrl || look.size != look_.size;
    look_ = std::move(look);
    setFixedSize(sizeHint());
    if (newPicture) loadPicture();
    keyDot();
    update();
    if (outside_) outside_->update();
    if (dot_) dot_->update();
}

QSize Avatar::sizeHint() const {
    const int s = int(std::ceil(look_.size));
    return {s, s};
}

QString Avatar::fallbackText(const QString& name, int letters) {
    if (name.trimmed().isEmpty()) return QStringLiteral("?");
    QString out;
    int taken = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0 && taken < letters; end = finder.toNextBoundary()) {
        const QString piece = name.mid(start, end - start);
        start = end;
        if (piece.trimmed().isEmpty()) continue;
        out += piece;
        ++taken;
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

QString Avatar::letterName(const QString& displayName, const QString& username) {
    return displayName.trimmed().isEmpty() ? username : displayName;
}

qreal Avatar::defaultDotSize(qreal size) {
    return std::clamp(size * 0.32, 8.0, 16.0);
}

qreal Avatar::desktopDotSize(qreal size) {
    switch (int(std::lround(size))) {
        case 32:
            return 11;
        case 34:
        case 38:
        case 40:
            return 12;
        case 44:
            return 13;
        case 68:
            return 16;
        case 88:
            return 20;
        default:
            return defaultDotSize(size);
    }
}

bool Avatar::isSelf() const {
    const QString& self = envOf(this).selfUserId();
    return !look_.userId.isEmpty() && !self.isEmpty() && look_.userId == self;
}

namespace {

int lettersOf(const AvatarSpec& look, bool self) {
    if (self) return 1;
    return look.letters.value_or(look.size > 30 ? 2 : 1);
}

std::pair<QColor, QColor> coloursOf(const Tokens& t, const AvatarSpec& look, bool self) {
    if (self) return {t.accent800, t.accent100};
    if (look.userId.isEmpty()) return {t.step(800), t.step(200)};
    const AvatarColors c = avatarColorsFor(look.userId);
    return {c.bg, c.fg};
}

// The presence dot over the bottom-right corner of `box`, reaching 1 beyond its right and bottom edges.
void paintPresenceDot(QPainter& p, const QRectF& box, const AvatarSpec& look, const Tokens& t) {
    if (look.deleted) return;
    const auto colour = presenceColour(t, look.status);
    if (!colour) return;
    const qreal d = look.dotSize.value_or(Avatar::defaultDotSize(look.size));
    const QRectF dot(box.right() + 1 - d, box.bottom() + 1 - d, d, d);
    const qreal ring = look.dotBorderWidth;
    p.setPen(Qt::NoPen);
    p.setBrush(look.dotBorderColor.value_or(t.bg));
    p.drawEllipse(dot.adjusted(-ring, -ring, ring, ring));
    p.setBrush(*colour);
    p.drawEllipse(dot);
}

// The deleted mark on the neutral fill.
void paintDeletedAvatar(QPainter& p, const QPainterPath& clip, const QRectF& box, const Tokens& t) {
    p.fillPath(clip, t.step(800));
    paintAppIcon(p, box, AppIconName::user, 0.55 * box.height(), t.step(500));
}

}  // namespace

void paintLetterAvatar(QPainter& p, const QRectF& box, const AvatarSpec& look, const Tokens& t, bool self,
                       const QImage& picture) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal radius = look.radius.value_or(look.size / 2);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    if (look.deleted) {
        paintDeletedAvatar(p, clip, box, t);
    } else if (!picture.isNull()) {
        // As the widget draws it: the fill, then the picture covering the box (scaled to fill, centred).
        p.fillPath(clip, t.step(800));
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF scaled = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), picture);
        p.restore();
    } else {
        p.fillPath(clip, t.step(800));
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        const auto [fill, ink] = coloursOf(t, look, self);
        paintAvatarInitials(p, box, Avatar::fallbackText(look.name, lettersOf(look, self)), fill, ink);
        p.restore();
    }
    paintPresenceDot(p, box, look, t);
    p.restore();
}

int Avatar::letterCount() const {
    return lettersOf(look_, isSelf());
}

bool Avatar::awaitsPicture() const {
    return !look_.imageUrl.isEmpty() && avatarPictureLoader && !pictureFailed_ && picture_.isNull();
}

QString Avatar::shownLetters() const {
    if (look_.deleted || hasPicture() || awaitsPicture()) return {};
    return fallbackText(look_.name, letterCount());
}

std::pair<QColor, QColor> Avatar::shownColours() const {
    return coloursOf(tokensOf(this), look_, isSelf());
}

std::optional<QColor> Avatar::dotColour() const {
    if (look_.deleted) return std::nullopt;
    return presenceColour(tokensOf(this), look_.status);
}

bool Avatar::animating() const {
    return motion_->playing();
}

int Avatar::animationFrame() const {
    return motion_->frameIndex();
}

void Avatar::loadPicture() {
    picture_ = QImage();
    pictureFailed_ = false;
    motion_->load(QString(), 0);
    const int generation = ++generation_;
    if (look_.imageUrl.isEmpty() || look_.deleted || !avatarPictureLoader) return;
    const int pixels = int(std::ceil(look_.size * devicePixelRatioF()));
    QPointer<Avatar> self(this);
    avatarPictureLoader(look_.imageUrl, pixels, [self, generation, pixels](QImage image) {
        // The avatar may be gone or showing another picture by now.
        if (!self || self->generation_ != generation) return;
        self->pictureFailed_ = image.isNull();
        self->picture_ = std::move(image);
        // A picture that loaded may move: its frames play over the still one.
        if (!self->picture_.isNull()) self->motion_->load(self->look_.imageUrl, pixels);
        self->update();
    });
}

void Avatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const Tokens& t = tokensOf(this);
    const QRectF box(0, 0, look_.size, look_.size);
    const qreal radius = look_.radius.value_or(look_.size / 2);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    if (look_.deleted) {
        paintDeletedAvatar(p, clip, box, t);
        return;
    }
    p.fillPath(clip, t.step(800));
    p.setClipPath(clip);
    if (!picture_.isNull()) {
        const QImage moving = motion_->frame();
        const QImage& shown = moving.isNull() ? picture_ : moving;
        // Cover the box: scale to fill, centre, crop.
        const QSizeF scaled = QSizeF(shown.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
        p.drawImage(target, shown);
    } else if (awaitsPicture()) {
        // Loading: the fill alone.
    } else {
        const auto [fill, ink] = shownColours();
        paintAvatarInitials(p, box, fallbackText(look_.name, letterCount()), fill, ink);
    }
    if (look_.speaking) {
        p.setClipping(false);
        p.setPen(QPen(t.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1),
                          std::max<qreal>(0, radius - 1));
    }
}

void Avatar::paintOutside(QPainter& p, const QRectF& box) const {
    if (look_.deleted) return;
    p.setRenderHint(QPainter::Antialiasing);
    const Tokens& t = tokensOf(this);
    const qreal radius = look_.radius.value_or(look_.size / 2);
    if (look_.speaking) {
        // The outer glow: a soft accent ring (50 %) fading over the blur.
        for (int i = 8; i >= 1; --i) {
            QColor c = tint(t.accent, 0.5 * (1.0 - i / 9.0) / 4);
            p.setPen(QPen(c, 2));
            p.setBrush(Qt::NoBrush);
            const qreal grow = 1 + i * 0.5;
            p.drawRoundedRect(box.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        }
    }
}

void Avatar::paintDot(QPainter& p, const QRectF& box) const {
    p.setRenderHint(QPainter::Antialiasing);
    paintPresenceDot(p, box, look_, tokensOf(this));
}

void paintAvatarInitials(QPainter& p, const QRectF& box, const QString& text, const QColor& background,
                         const QColor& foreground) {
    p.save();
    p.fillRect(box, background);
    const bool single = graphemeCount(text) < 2;
    const qreal size = box.height();
    TextStyle style = TextStyle::of(single ? std::round(size * 0.42) : std::round(size * 0.34), 600, 1.0);
    if (!single) style = style.spacing(0.01 * style.size);
    QFont font = fontFor(style);
    p.setFont(font);
    p.setPen(foreground);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text.toUpper());
    p.restore();
}

void paintVoiceCornerBadge(QPainter& p, const QRectF& box, const QColor& cutout, qreal borderWidth,
                           qreal glyphSize, const QColor& fill, const QColor& glyph) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(cutout);
    p.drawEllipse(box.adjusted(-borderWidth, -borderWidth, borderWidth, borderWidth));
    p.setBrush(fill);
    p.drawEllipse(box);
    const QRectF glyphBox(box.center() - QPointF(glyphSize / 2, glyphSize / 2), QSizeF(glyphSize, glyphSize));
    paintSpeakerGlyph(p, glyphBox, glyph);
    p.restore();
}

// --- VoiceCornerAvatar ---

AvatarSpec VoiceCornerAvatar::avatarSpec(const Spec& look) {
    AvatarSpec a;
    a.imageUrl = look.imageUrl;
    a.name = look.name;
    a.userId = look.userId;
    a.size = look.size;
    a.deleted = look.deleted;
    if (look.inVoice && contracts::VoiceCornerSpec::desktopFor(look.size)) {
        a.dotBorderWidth = 2;  // no status: the badge stands where the dot would
    } else {
        a.status = look.status;
        a.dotSize = Avatar::desktopDotSize(look.size);
        a.dotBorderColor = look.cutoutColor;
        a.dotBorderWidth = look.size >= 68 ? 3 : 2.5;
    }
    return a;
}

VoiceCornerAvatar::VoiceCornerAvatar(Spec look, QWidget* parent) : Avatar(avatarSpec(look), parent) {
    const auto corner = look.inVoice ? contracts::VoiceCornerSpec::desktopFor(look.size) : std::nullopt;
    if (!corner) return;
    const qreal b = corner->badgeSize, ring = corner->ringWidth, glyph = corner->glyphSize;
    const qreal out = -corner->inset;  // how far the badge sits beyond the bottom-right corner
    const int m = int(std::ceil(out + ring + 1));
    const QColor cutout = look.cutoutColor;
    badge_ = new VisualMargin(this, QMargins(0, 0, m, m), [=, this](QPainter& p, const QRectF& box) {
        const Tokens& t = tokensOf(this);
        const QRectF disc(box.right() + out - b, box.bottom() + out - b, b, b);
        paintVoiceCornerBadge(p, disc, cutout, ring, glyph, t.online, t.bg);
    });
    badge_->setObjectName(QStringLiteral("voice-corner-badge"));
}

VoiceCornerAvatar::~VoiceCornerAvatar() {
    delete badge_.data();
}

bool VoiceCornerAvatar::showsBadge() const {
    return !badge_.isNull();
}

// --- BotTag ---

namespace {
TextStyle botTagStyle() {
    return TextStyle::of(10, 500, 1.2).ink(QColor(Qt::white));
}
}  // namespace

BotTag::BotTag(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bot-tag"));
    setFixedSize(sizeHint());
}

QSize BotTag::sizeHint() const {
    const QFontMetricsF fm(fontFor(botTagStyle()));
    const QString label = envOf(this).text(i18n::trKey("message.bot"));
    return {int(std::ceil(fm.horizontalAdvance(label) + 10)), int(std::ceil(10 * 1.2 + 2))};
}

void BotTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tokens& t = tokensOf(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, t.accent);
    g.setColorAt(1, t.accent900);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    p.setFont(fontFor(botTagStyle()));
    p.setPen(Qt::white);
    p.drawText(QRectF(rect()), Qt::AlignCenter, envOf(this).text(i18n::trKey("message.bot")));
}

}  // namespace talemo::ui
