#include "features/expressions/expression_pictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "features/expressions/emoji/custom_emoji.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/emoji/twemoji_image.h"
#include "features/expressions/expressions_metrics.h"
#include "features/expressions/gifs/gif_attachment_view.h"
#include "features/expressions/gifs/gif_video.h"
#include "features/expressions/media/expression_media.h"
#include "features/preferences/settings_controller.h"
#include "shared/markdown_view/inline_pictures.h"
#include "shared/media_image/media_image.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::expressions {

namespace {

const QColor kFaint(128, 128, 128, 38);
const QColor kMiddle(128, 128, 128, 150);
const QColor kPlaqueGround = QColor::fromRgba(0xB80B0C0E);
const QColor kPlaqueInk = QColor::fromRgba(0xFFF2F3F5);
const QColor kVideoGround = QColor::fromRgba(0xFF101014);

std::shared_ptr<const EmojiCatalog> catalogOf(const ExpressionEnv& env) {
    if (!env.usable()) return nullptr;
    try {
        return loadedCatalog(env.container->read(emojiCatalogProvider));
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<ExpressionMedia> mediaOf(const ExpressionEnv& env) {
    if (!env.usable()) return nullptr;
    try {
        return env.container->read(expressionMediaProvider);
    } catch (...) {
        return nullptr;
    }
}

// Scales `image` to cover `box`, cropping what overflows (the caller clips to the box).
void drawCovering(QPainter& painter, const QRectF& box, const QImage& image) {
    if (image.isNull()) return;
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatioByExpanding);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                             size.width(), size.height()),
                      image);
    painter.restore();
}

void drawContained(QPainter& painter, const QRectF& box, const QImage& image, std::optional<QColor> tint) {
    if (image.isNull()) return;
    QSizeF size = image.size();
    size.scale(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                        size.width(), size.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (tint) {
        // Every visible pixel in the tint, the alpha kept.
        QImage silhouette = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&silhouette);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(silhouette.rect(), *tint);
        p.end();
        painter.drawImage(target, silhouette);
    } else {
        painter.drawImage(target, image);
    }
    painter.restore();
}

void paintFaintBox(QPainter& painter, const QRectF& box) {
    const qreal radius = box.width() >= 48 ? 16 : std::min<qreal>(8, box.width() / 4);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, kFaint);
}

void paintPending(QPainter& painter, const QRectF& box) {
    paintFaintBox(painter, box);
    const qreal edge = std::clamp<qreal>(0.36 * box.width(), 12, 22);
    const QRectF spinner(box.center().x() - edge / 2, box.center().y() - edge / 2, edge, edge);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kMiddle, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(spinner.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
    painter.restore();
}

void paintError(QPainter& painter, const QRectF& box) {
    paintFaintBox(painter, box);
    // A folded-corner sticker outline at 0.4 of the edge.
    const qreal e = 0.4 * box.width();
    const QRectF r(box.center().x() - e / 2, box.center().y() - e / 2, e, e);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kMiddle, std::max<qreal>(1, e / 14)));
    QPainterPath path;
    path.moveTo(r.left() + e * 0.2, r.top());
    path.lineTo(r.right() - e * 0.2, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + e * 0.2);
    path.lineTo(r.right(), r.bottom() - e * 0.35);
    path.lineTo(r.right() - e * 0.35, r.bottom());
    path.lineTo(r.left() + e * 0.2, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - e * 0.2);
    path.lineTo(r.left(), r.top() + e * 0.2);
    path.quadTo(r.left(), r.top(), r.left() + e * 0.2, r.top());
    painter.drawPath(path);
    painter.drawLine(QPointF(r.right(), r.bottom() - e * 0.35),
                     QPointF(r.right() - e * 0.35, r.bottom() - e * 0.35));
    painter.drawLine(QPointF(r.right() - e * 0.35, r.bottom() - e * 0.35),
                     QPointF(r.right() - e * 0.35, r.bottom()));
    painter.restore();
}

void paintEmojiText(QPainter& painter, const QRectF& box, const QString& text, const QColor& ink) {
    if (text.isEmpty()) return;
    painter.save();
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(std::max(1, int(std::round(box.height() * 0.8))));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

// A Unicode emoji: its picture of the image set, else the emoji in the colour-emoji font.
class TwemojiPicture : public markdown::InlinePicture {
public:
    TwemojiPicture(QString key, QString text) : key_(std::move(key)), text_(std::move(text)) {}
    void paint(QPainter& painter, const QRectF& box) const override {
        if (!paintTwemoji(painter, box, key_)) paintEmojiText(painter, box, text_, painter.pen().color());
    }

private:
    QString key_;
    QString text_;
};

// A custom emoji token: the picture of its media; when its pack is gone, the emoji that stood for it.
class CustomEmojiPicture : public markdown::InlinePicture {
public:
    CustomEmojiPicture(ExpressionEnv env, QString mediaId, QString format, QColor ink)
        : env_(std::move(env)), mediaId_(std::move(mediaId)), format_(std::move(format)), ink_(ink) {}

    void paint(QPainter& painter, const QRectF& box) const override {
        if (!env_.usable()) {
            paintFaintBox(painter, box);
            return;
        }
        std::optional<ResolvedEmoji> info;
        try {
            info = knownCustomEmoji(*env_.container, mediaId_);
            if (!info) env_.container->read(customEmojiResolverProvider.notifier()).request(mediaId_);
        } catch (...) {
        }
        if (info && !info->packId) {
            const QString stood = info->emoji.value_or(QString());
            const auto catalog = catalogOf(env_);
            const auto key = catalog && !stood.isEmpty() ? catalog->fileFor(stood) : std::nullopt;
            if (!key || !paintTwemoji(painter, box, *key)) paintEmojiText(painter, box, stood, ink_);
            return;
        }
        const auto sticker = customEmojiPayload(mediaId_, format_);
        paintSticker(painter, box, sticker, env_,
                     info && info->textColor ? std::optional<QColor>(ink_) : std::nullopt, this);
    }
    // A press opens the emoji's card.
    bool tappable() const override { return true; }

private:
    ExpressionEnv env_;
    QString mediaId_;
    QString format_;
    QColor ink_;
};

class StickerBlock : public ui::RowBlock {
public:
    StickerBlock(contracts::StickerPayload sticker, ExpressionEnv env)
        : sticker_(std::move(sticker)), env_(std::move(env)) {}
    QSize sizeFor(int width) const override {
        const int edge = std::min(kMessageStickerEdge, std::max(1, width));
        return {edge, edge};
    }
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens&) const override {
        const int edge = std::min(rect.width(), rect.height());
        paintSticker(painter, QRectF(rect.left(), rect.top(), edge, edge), sticker_, env_, std::nullopt,
                     this);
    }
    ui::ItemHit hitTest(QPoint) const override { return {}; }

private:
    contracts::StickerPayload sticker_;
    ExpressionEnv env_;
};

void paintPlaque(QPainter& painter, const QPointF& at) {
    painter.save();
    QFont font(QStringLiteral("Inter"));
    using M = GifPlaqueMetrics;
    font.setPixelSize(M::text);
    font.setWeight(QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, M::letterSpacing);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("GIF"));
    const QRectF plaque(at, QSizeF(textWidth + M::padding, M::height));
    QPainterPath path;
    path.addRoundedRect(plaque, M::radius, M::radius);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, kPlaqueGround);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1));
    painter.drawPath(path);
    painter.setFont(font);
    painter.setPen(kPlaqueInk);
    painter.drawText(plaque, Qt::AlignCenter, QStringLiteral("GIF"));
    painter.restore();
}

class GifBlock : public ui::RowBlock {
public:
    GifBlock(GifBlockSpec spec, ExpressionEnv env) : spec_(std::move(spec)), env_(std::move(env)) {}
    QSize sizeFor(int width) const override {
        const QSizeF box = gifBoxSize(spec_.width, spec_.height, std::min<qreal>(spec_.maxWidth, width));
        return QSize(int(std::floor(box.width())), int(std::floor(box.height())));
    }
    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override {
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect), spec_.radius, spec_.radius);
        painter.setClipPath(clip, Qt::IntersectClip);
        // The GIF as its video while it may play; the poster under it until the video has started (without
        // a poster, a dark fill).
        GifPlayback* video = playback();
        painter.fillRect(
            rect, video && spec_.thumbUrl.isEmpty() ? kVideoGround : talemo::media::mediaPlateColour(tokens));
        const auto media = mediaOf(env_);
        QWidget* widget = paintedWidget(painter);
        bool drawn = false;
        if (video && !video->failed()) {
            const qreal ratio = widget ? widget->devicePixelRatioF() : painter.device()->devicePixelRatioF();
            const QImage frame = video->frameFor(widget, painter.worldTransform().mapRect(rect),
                                                 (QSizeF(rect.size()) * ratio).toSize());
            if (!frame.isNull()) {
                drawCovering(painter, QRectF(rect), frame);
                drawn = true;
            }
        }
        if (!drawn && media && !spec_.url.isEmpty() && (!video || video->failed())) {
            const PictureLoad gif = media->picture(absolute(spec_.url), widget, kMaxGifBytes);
            if (gif.status == PictureLoad::Status::ready) {
                const QImage& frame = AnimationBudget::instance().frameFor(
                    *gif.decoded, AnimationBudget::Kind::gif, this, widget);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRectF(rect), frame);
                drawn = true;
            }
        }
        if (!drawn && media && !spec_.thumbUrl.isEmpty() && spec_.thumbUrl != spec_.url) {
            const PictureLoad poster = media->picture(absolute(spec_.thumbUrl), widget, kMaxGifBytes);
            if (poster.status == PictureLoad::Status::ready)
                drawCovering(painter, QRectF(rect), poster.decoded->frames.front());
        }
        paintPlaque(painter,
                    QPointF(rect.left() + GifPlaqueMetrics::inset, rect.top() + GifPlaqueMetrics::inset));
        painter.restore();
    }
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        hit.cursor = Qt::PointingHandCursor;
        return hit;
    }
    // The star over the GIF lives in a widget of its own while the row is on screen.
    QString liveKind() const override { return QStringLiteral("gif-attachment"); }
    QWidget* createLive(QWidget* parent) const override { return new GifAttachmentOverlay(parent); }
    void bindLive(QWidget* widget) const override {
        if (auto* overlay = dynamic_cast<GifAttachmentOverlay*>(widget)) overlay->bind(spec_, env_);
    }
    void unbindLive(QWidget* widget) const override {
        if (auto* overlay = dynamic_cast<GifAttachmentOverlay*>(widget)) overlay->unbind();
        // The row left the screen: its video pauses.
        if (playback_) playback_->leave();
    }

private:
    GifPlayback* playback() const {
        if (!playback_ && spec_.makeVideo && !spec_.videoUrl.isEmpty())
            playback_ = std::make_unique<GifPlayback>(spec_.makeVideo, env_, this);
        return playback_.get();
    }
    QString absolute(const QString& url) const {
        const auto media = mediaOf(env_);
        return media ? media->absoluteUrl(url) : url;
    }

    GifBlockSpec spec_;
    ExpressionEnv env_;
    mutable std::unique_ptr<GifPlayback> playback_;
};

// The video players of the account's video sticker views, by view: a view keeps its player while it
// shows the same sticker; views without a player are forgotten once many are known.
struct StickerVideos {
    struct Entry {
        QString url;
        std::unique_ptr<GifPlayback> playback;
    };
    static constexpr std::size_t kForgetPast = 64;
    std::unordered_map<const void*, Entry> views;
};

const state::Provider<std::shared_ptr<StickerVideos>> stickerVideosProvider(
    "stickerVideosProvider", [](state::Ref&) { return std::make_shared<StickerVideos>(); });

// The playback of the video sticker at `url` shown by `viewId`, or null where no video player exists.
GifPlayback* stickerPlayback(const ExpressionEnv& env, const void* viewId, const QString& url,
                             const ExpressionMedia& media) {
    StickerVideoMaker maker;
    std::shared_ptr<StickerVideos> videos;
    try {
        maker = env.container->read(stickerVideoMakerProvider);
        if (maker) videos = env.container->read(stickerVideosProvider);
    } catch (...) {
        return nullptr;
    }
    if (!maker || !videos) return nullptr;
    auto it = videos->views.find(viewId);
    if (it != videos->views.end() && it->second.url == url) return it->second.playback.get();
    if (it != videos->views.end()) videos->views.erase(it);
    if (videos->views.size() >= StickerVideos::kForgetPast)
        std::erase_if(videos->views, [](const auto& view) { return !view.second.playback->hasPlayer(); });
    // Looping follows "stickersLoop" as it is when the player is made.
    bool loop = true;
    try {
        loop = env.container->read(preferences::settingsControllerProvider).stickersLoop;
    } catch (...) {
    }
    GifVideoMaker make = [maker, file = media.stickerFile(url), loop]() { return maker(file, loop); };
    auto& entry = videos->views[viewId];
    entry.url = url;
    entry.playback = std::make_unique<GifPlayback>(std::move(make), env, viewId, true);
    return entry.playback.get();
}

}  // namespace

const state::Provider<GifUrlVideoMaker> gifUrlVideoMakerProvider("gifUrlVideoMakerProvider", [](state::Ref&) {
    return GifUrlVideoMaker{};
});

const state::Provider<StickerVideoMaker> stickerVideoMakerProvider("stickerVideoMakerProvider",
                                                                   [](state::Ref&) {
                                                                       return StickerVideoMaker{};
                                                                   });

std::optional<QString> stickerPictureUrl(const contracts::StickerPayload& sticker, const ExpressionEnv& env) {
    if (sticker.pending) return std::nullopt;
    const auto media = mediaOf(env);
    return media ? media->objectUrl(sticker.mediaId) : std::nullopt;
}

void paintStickerError(QPainter& painter, const QRectF& box) {
    paintError(painter, box);
}

void paintSticker(QPainter& painter, const QRectF& box, const contracts::StickerPayload& sticker,
                  const ExpressionEnv& env, std::optional<QColor> tint, const void* viewId) {
    if (sticker.pending) {
        paintPending(painter, box);
        return;
    }
    const auto media = mediaOf(env);
    const auto url = media ? media->objectUrl(sticker.mediaId) : std::nullopt;
    if (!url || !media) {
        paintError(painter, box);
        return;
    }
    QWidget* widget = paintedWidget(painter);
    // Decoded (or, for a vector sticker, drawn) at the device pixels of its box: a grid of small stickers
    // holds small frames.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF drawn = painter.transform().mapRect(box);
    const int pixels = int(std::ceil(std::max(drawn.width(), drawn.height()) * ratio));
    // Animated stickers loop only with "stickersLoop" on, and move only while the window has the focus
    // when "gifsOnlyWhenFocused" is on. A container without the settings or the window's focus (tests)
    // loops and moves.
    bool loop = true;
    bool still = false;
    if (env.usable()) {
        try {
            const auto& prefs = env.container->read(preferences::settingsControllerProvider);
            loop = prefs.stickersLoop;
            still = prefs.gifsOnlyWhenFocused && !env.container->read(platform::windowFocusProvider);
        } catch (...) {
        }
    }
    PictureLoad load;
    if (sticker.format == QLatin1String("tgs")) {
        // Every frame only for a view that moves (one of the budget's places); the others hold their first
        // frame alone, which also shows while the frames of a moving view are drawn.
        const bool moves = !still && AnimationBudget::instance().hold(AnimationBudget::Kind::sticker, viewId);
        load = moves ? media->vectorSticker(*url, widget, pixels) : media->vectorStill(*url, widget, pixels);
        if (moves && load.status == PictureLoad::Status::loading) {
            const PictureLoad first = media->vectorStill(*url, widget, pixels);
            if (first.status == PictureLoad::Status::ready) load = first;
        }
    } else {
        load = sticker.format == QLatin1String("webm")
                   ? media->videoSticker(*url, widget, pixels)
                   : media->picture(*url, widget, kMaxStickerBytes, pixels);
    }
    // A video sticker plays through its player within the sticker budget; the still of its first frame
    // shows until the player has a frame, and while it may not play.
    if (sticker.format == QLatin1String("webm") && widget) {
        if (GifPlayback* playback = stickerPlayback(env, viewId, *url, *media)) {
            const QImage video = playback->frameFor(widget, drawn.toAlignedRect(), QSize(pixels, pixels));
            if (!video.isNull()) {
                drawContained(painter, box, video, tint);
                return;
            }
        }
    }
    switch (load.status) {
        case PictureLoad::Status::loading:
            paintFaintBox(painter, box);
            return;
        case PictureLoad::Status::failed:
            paintError(painter, box);
            return;
        case PictureLoad::Status::ready: {
            const QImage& frame = AnimationBudget::instance().frameFor(
                *load.decoded, AnimationBudget::Kind::sticker, viewId, widget, !loop, still);
            drawContained(painter, box, frame, tint);
            return;
        }
    }
}

namespace {
// The account whose pictures message text draws (the last one installed).
ExpressionEnv& installedExpressionEnv() {
    static ExpressionEnv env;
    return env;
}
}  // namespace

bool isCustomEmojiToken(const QString& text) {
    // Most texts asked about (a reaction's emoji, on every paint) are no token: no pattern match for them.
    if (!text.startsWith(u"<:") || !text.endsWith(u'>')) return false;
    const auto match = customEmojiRe().match(text);
    return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

bool paintCustomEmojiToken(QPainter& painter, const QRectF& box, const QString& text, const QColor& ink) {
    const ExpressionEnv& env = installedExpressionEnv();
    if (!env.usable()) return false;
    const auto match = customEmojiRe().match(text);
    if (!match.hasMatch() || match.capturedStart() != 0 || match.capturedLength() != text.size())
        return false;
    const CustomEmojiPicture picture(env, match.captured(1), match.captured(2), ink);
    picture.paint(painter, box);
    return true;
}

void paintEmojiValue(QPainter& painter, const QRectF& box, const QString& text, const ExpressionEnv& env,
                     const QColor& ink) {
    const auto match = customEmojiRe().match(text);
    if (match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size()) {
        CustomEmojiPicture(env, match.captured(1), match.captured(2), ink).paint(painter, box);
        return;
    }
    const auto catalog = catalogOf(env);
    const auto key = catalog ? catalog->fileFor(text) : std::nullopt;
    if (!key || !paintTwemoji(painter, box, *key)) paintEmojiText(painter, box, text, ink);
}

std::vector<EmojiSpan> emojiSpansOf(const ExpressionEnv& env, const QString& text) {
    const auto catalog = catalogOf(env);
    if (!catalog) {
        if (text.isEmpty()) return {};
        EmojiSpan whole;
        whole.text = text;
        whole.length = int(text.size());
        return {whole};
    }
    return twemojiSpans(text, *catalog);
}

void installExpressionPictures(ExpressionEnv env) {
    installedExpressionEnv() = env;
    // Channel and conversation names draw their emoji from the same pictures, and are painted again once the
    // catalog has loaded.
    ui::installNameEmoji([env](const QString& name) {
        std::vector<ui::NameEmoji> found;
        for (const EmojiSpan& span : emojiSpansOf(env, name)) {
            if (span.kind != EmojiSpan::Kind::emoji) continue;
            found.push_back({span.start, span.length,
                             [key = span.key, text = span.text](QPainter& painter, const QRectF& box) {
                                 if (!paintTwemoji(painter, box, key))
                                     paintEmojiText(painter, box, text, painter.pen().color());
                             }});
        }
        return found;
    });
    if (env.usable()) {
        static state::ProviderSubscription catalogWatch;
        catalogWatch.close();
        catalogWatch = env.container->listen(
            emojiCatalogProvider,
            [](const state::AsyncValue<std::shared_ptr<const EmojiCatalog>>*,
               const state::AsyncValue<std::shared_ptr<const EmojiCatalog>>&) { ui::nameEmojiChanged(); });
    }
    const int id = markdown::installInlinePictures(
        [env](const QString& text, qreal fontSize, const QColor& ink) -> std::vector<markdown::InlineRun> {
            std::vector<markdown::InlineRun> runs;
            if (!env.usable()) return runs;
            if (!text.contains(QLatin1String("<:"))) {
                // Quick exit for text without anything that could be an emoji.
                bool maybe = false;
                for (const QChar c : text) {
                    if (c.unicode() >= 0xA9 || c == '#' || c == '*' || c.isDigit()) {
                        maybe = true;
                        break;
                    }
                }
                if (!maybe) return runs;
            }
            const auto catalog = catalogOf(env);
            const qreal edge = emojiImageSize(fontSize);
            for (const EmojiSpan& span : emojiSpans(text, catalog.get())) {
                if (span.kind == EmojiSpan::Kind::emoji)
                    runs.push_back({span.start, span.length, edge,
                                    std::make_shared<TwemojiPicture>(span.key, span.text)});
                else if (span.kind == EmojiSpan::Kind::custom)
                    runs.push_back(
                        {span.start, span.length, edge,
                         std::make_shared<CustomEmojiPicture>(env, span.mediaId, span.format, ink)});
            }
            return runs;
        });
    (void)id;
}

std::unique_ptr<ui::RowBlock> makeStickerBlock(contracts::StickerPayload sticker, ExpressionEnv env) {
    return std::make_unique<StickerBlock>(std::move(sticker), std::move(env));
}

std::unique_ptr<ui::RowBlock> makeGifBlock(GifBlockSpec spec, ExpressionEnv env) {
    return std::make_unique<GifBlock>(std::move(spec), std::move(env));
}

QSizeF gifBoxSize(std::optional<int> width, std::optional<int> height, qreal maxWidth, qreal maxHeight) {
    // The box of every media attachment: no side under 48, and 320 x 200 at most when the size is unknown.
    const auto side = [](std::optional<int> v) { return v ? std::optional<double>(*v) : std::nullopt; };
    return media::mediaBoxSize(side(width), side(height), maxWidth, maxHeight);
}

}  // namespace talemo::expressions
