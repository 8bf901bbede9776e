#include "features/calls/channel/call_tile.h"

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

#include "features/calls/common/stream_ended_card.h"

#include "core/i18n/translator.h"
#include "features/calls/channel/call_texts.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/voice_marks.h"
#include "features/calls/rooms/screens/stage/guest_marks.h"
#include "features/voice/transport/video_frame_source.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

// The name plate along the bottom of a tile: the shown name and the person's marks.
class CallNamePlate : public QWidget {
public:
    explicit CallNamePlate(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        row_ = new QHBoxLayout(this);
        using M = CallTileMetrics;
        const M m = M::of(compact);
        row_->setContentsMargins(m.platePadding, 0, m.platePadding, 0);
        row_->setSpacing(m.plateGap);
        name_ = new ui::TextBox(
            {}, ui::TextStyle::of(m.plateNameSize, 500).lines(1).ink(QColor::fromRgba(kPlateInk)), this);
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        row_->addWidget(name_, 1, Qt::AlignVCenter);
        host_ =
            new ui::AppIcon(ui::AppIconName::crownSimpleFill, M::hostIcon, QColor(0xF0, 0xB2, 0x32), this);
        host_->setFixedSize(M::hostIcon, M::hostIcon);
        row_->addWidget(host_, 0, Qt::AlignVCenter);
        guest_ = new ui::ClassicChip(ui::ClassicChipKind::neutral, {}, std::nullopt, true, this);
        row_->addWidget(guest_, 0, Qt::AlignVCenter);
        viewer_ = new ui::AppIcon(ui::AppIconName::eye, M::viewerIcon, QColor::fromRgba(kPlateInkDim), this);
        viewer_->setFixedSize(M::viewerIcon, M::viewerIcon);
        row_->addWidget(viewer_, 0, Qt::AlignVCenter);
        const int markSize = m.plateMark;
        mark_ = new ui::AppIcon(ui::AppIconName::micSlashFill, markSize, QColor(0xF2, 0x6B, 0x6B), this);
        mark_->setFixedSize(markSize, markSize);
        row_->addWidget(mark_, 0, Qt::AlignVCenter);
        afk_ = new ui::ClassicChip(ui::ClassicChipKind::afk, QStringLiteral("AFK"), std::nullopt, true, this);
        row_->addWidget(afk_, 0, Qt::AlignVCenter);
        bars_ = new ui::SpeakingBars(QColor(0x8A, 0xB4, 0xFF), 12, 2, 2, this);
        row_->addWidget(bars_, 0, Qt::AlignVCenter);
        setFixedHeight(m.plateHeight);
    }

    void set(const contracts::VoiceParticipant& p, const QString& shown, bool host, bool guest,
             const i18n::Translator& tr, bool afk, bool viewer) {
        const QString& id = p.userId;
        setObjectName(QStringLiteral("plate:") + id);
        name_->setText(shown);
        host_->setObjectName(QStringLiteral("plate-host:") + id);
        host_->setVisible(host);
        const QString guestLabel = tr.t("member.guestPill");
        if (guestLabel != guestLabel_) {  // the chip's label is fixed: a new language makes a new chip
            auto* fresh = new calls::GuestChip(tr, true, this);
            delete row_->replaceWidget(guest_, fresh);
            delete guest_;
            guest_ = fresh;
            guestLabel_ = guestLabel;
        }
        guest_->setObjectName(QStringLiteral("plate-guest:") + id);
        guest_->setVisible(guest);
        viewer_->setObjectName(QStringLiteral("plate-watching:") + id);
        viewer_->setVisible(viewer && compact_);
        mark_->setIcon(p.deafened ? ui::AppIconName::speakerSlash : ui::AppIconName::micSlashFill);
        mark_->setObjectName(
            (p.deafened ? QStringLiteral("plate-deafened:") : QStringLiteral("plate-muted:")) + id);
        mark_->setVisible(p.deafened || p.muted);
        afk_->setObjectName(QStringLiteral("plate-afk:") + id);
        afk_->setVisible(afk);
        muted_ = p.deafened || p.muted;
        syncBars();
        adjustWidth();
    }
    void setSpeaking(bool speaking) {
        if (speaking_ == speaking) return;
        speaking_ = speaking;
        syncBars();
        adjustWidth();
    }
    // As wide as the name and marks need, within `maxWidth`.
    void setMaxWidth(int maxWidth) {
        maxWidth_ = maxWidth;
        adjustWidth();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal r = box.height() / 2;
        p.setPen(QPen(QColor::fromRgba(kPlateRim), 1));
        p.setBrush(QColor::fromRgba(kPlateFill));
        p.drawRoundedRect(box, r, r);
    }

private:
    void syncBars() {
        bars_->setObjectName(QStringLiteral("plate-speaking"));
        bars_->setVisible(speaking_ && !muted_);
    }
    void adjustWidth() {
        const int pad = 2 * CallTileMetrics::of(compact_).platePadding;
        int w = pad + qCeil(ui::measureText(name_->text(), name_->style(), 0).width()) +
                CallTileMetrics::nameSlack;
        for (QWidget* mark :
             {static_cast<QWidget*>(host_), static_cast<QWidget*>(guest_), static_cast<QWidget*>(viewer_),
              static_cast<QWidget*>(mark_), static_cast<QWidget*>(afk_), static_cast<QWidget*>(bars_)}) {
            if (!mark->isHidden()) w += row_->spacing() + mark->sizeHint().width();
        }
        setFixedWidth(std::max(height(), std::min(w, maxWidth_)));
    }

    bool compact_;
    bool speaking_ = false;
    bool muted_ = false;
    int maxWidth_ = 10000;
    QHBoxLayout* row_;
    ui::TextBox* name_;
    ui::AppIcon* host_;
    ui::ClassicChip* guest_;
    QString guestLabel_;
    ui::AppIcon* viewer_;
    ui::AppIcon* mark_;
    ui::ClassicChip* afk_;
    ui::SpeakingBars* bars_;
};

// A plate over video: 28 high, fully rounded, the dark translucent fill and the media plaque rim.
static void paintStagePlate(QWidget* w) {
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(kPlateRim), 1));
    p.setBrush(QColor::fromRgba(kPlateFill));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

// Who streams on the stage: the avatar at 20, the shown name (at most 220 wide) and the live chip.
class StageWhoPlate : public QWidget {
public:
    StageWhoPlate(const QString& liveLabel, QWidget* parent) : QWidget(parent) {
        using M = CallTileMetrics;
        setObjectName(QStringLiteral("stage-who"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(M::stagePlateHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(M::whoLeft, 0, M::whoRight, 0);
        row->setSpacing(M::whoGap);
        avatar_ = new ui::Avatar(ui::AvatarSpec{}, this);
        row->addWidget(avatar_, 0, Qt::AlignVCenter);
        name_ = new ui::TextBox(
            {}, ui::TextStyle::of(M::whoNameSize, 500).lines(1).ink(QColor::fromRgba(kPlateInk)), this);
        name_->setObjectName(QStringLiteral("stage-who-name"));
        row->addWidget(name_, 0, Qt::AlignVCenter);
        live_ = new VoiceLivePill(liveLabel, std::nullopt, true, this);
        row->addWidget(live_, 0, Qt::AlignVCenter);
    }
    void set(const contracts::VoiceParticipant& p, const QString& shown, const QString& avatarUrl) {
        ui::AvatarSpec look;
        look.imageUrl = avatarUrl;
        look.name = ui::Avatar::letterName(p.displayName, p.username);
        look.userId = p.userId;
        using M = CallTileMetrics;
        look.size = M::whoAvatar;
        avatar_->setSpec(look);
        avatar_->setFixedSize(M::whoAvatar, M::whoAvatar);
        name_->setText(shown);
        const int nameWidth =
            std::min(M::whoNameMost, qCeil(ui::measureText(shown, name_->style(), 0).width()) + 1);
        name_->setFixedWidth(nameWidth);
        setFixedWidth(M::whoLeft + M::whoAvatar + M::whoGap + nameWidth + M::whoGap +
                      live_->sizeHint().width() + M::whoRight);
    }

protected:
    void paintEvent(QPaintEvent*) override { paintStagePlate(this); }

private:
    ui::Avatar* avatar_;
    ui::TextBox* name_;
    VoiceLivePill* live_;
};

// What is streamed on the stage, for how long and to how many: an eye and the count (only with one), then
// the rest; with a start time it is made again every second.
class StageMetaPill : public QWidget {
public:
    explicit StageMetaPill(QWidget* parent) : QWidget(parent) {
        using M = CallTileMetrics;
        setObjectName(QStringLiteral("stage-meta"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(M::stagePlateHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(M::metaPadding, 0, M::metaPadding, 0);
        row->setSpacing(0);
        eye_ = new ui::AppIcon(ui::AppIconName::eye, M::metaEye, QColor::fromRgba(kPlateInk), this);
        eye_->setFixedSize(M::metaEye, M::metaEye);
        row->addWidget(eye_, 0, Qt::AlignVCenter);
        row->addSpacing(M::metaGap);
        viewers_ = new ui::TextBox(
            {}, ui::TextStyle::of(M::metaTextSize).figures().lines(1).ink(QColor::fromRgba(kPlateInk)), this);
        viewers_->setObjectName(QStringLiteral("stage-meta-viewers"));
        row->addWidget(viewers_, 0, Qt::AlignVCenter);
        gap_ = new QWidget(this);
        gap_->setFixedWidth(M::metaGap);
        row->addWidget(gap_);
        tail_ = new LiveClock(
            ui::TextStyle::of(M::metaTextSize).figures().lines(1).ink(QColor::fromRgba(kPlateInkDim)), this);
        tail_->setObjectName(QStringLiteral("stage-meta-tail"));
        row->addWidget(tail_, 0, Qt::AlignVCenter);
    }
    // `start`: when the stream began (wall time, ms), none when unknown: then the pill does not tick.
    // `guest`: the streamer is a guest of the channel's call room; the tail says so.
    void set(i18n::Translator tr, bool call, std::optional<QString> title, std::optional<qint64> start,
             int viewers, bool guest) {
        timed_ = start.has_value();
        if (start) tail_->setSinceWallMs(*start);
        tail_->setBuilder([this, tr, call, title, viewers, guest](const QString& elapsed) {
            VoiceStageMeta meta = voiceStageMeta(
                tr, call, title, timed_ ? std::optional<QString>(elapsed) : std::nullopt, viewers);
            if (guest)
                meta.tail = meta.tail.isEmpty()
                                ? tr.t("callRoom.stream.pill")
                                : meta.tail + QStringLiteral(" · ") + tr.t("callRoom.stream.pill");
            apply(meta);
            return tailText_;
        });
        tail_->render();
    }

protected:
    void paintEvent(QPaintEvent*) override { paintStagePlate(this); }

private:
    void apply(const VoiceStageMeta& meta) {
        const bool counted = meta.viewers.has_value();
        eye_->setVisible(counted);
        viewers_->setVisible(counted);
        viewers_->setText(counted ? meta.lead + QString::number(*meta.viewers) : QString());
        gap_->setVisible(counted && !meta.tail.isEmpty());
        tailText_ = meta.tail;
        tail_->setVisible(!meta.tail.isEmpty());
        using M = CallTileMetrics;
        const int tailWidth =
            std::min(M::metaTailMost, qCeil(ui::measureText(meta.tail, tail_->style(), 0).width()) + 1);
        tail_->setFixedWidth(tailWidth);
        int w = 2 * M::metaPadding;
        if (counted)
            w += M::metaEye + M::metaGap +
                 qCeil(ui::measureText(viewers_->text(), viewers_->style(), 0).width()) + 1;
        if (counted && !meta.tail.isEmpty()) w += M::metaGap;
        if (!meta.tail.isEmpty()) w += tailWidth;
        setFixedWidth(w);
        empty_ = !counted && meta.tail.isEmpty();
        move(right_ - width(), y());
    }

public:
    const QString& tailText() const { return tailText_; }
    bool empty() const { return empty_; }
    // Keeps the pill's right edge at `right` as its text grows and shrinks.
    void placeRight(int right, int top) {
        right_ = right;
        move(right_ - width(), top);
    }

private:
    ui::AppIcon* eye_;
    ui::TextBox* viewers_;
    QWidget* gap_;
    LiveClock* tail_;
    QString tailText_;
    bool timed_ = false;
    bool empty_ = true;
    int right_ = 0;
};

VoiceStageMeta voiceStageMeta(const i18n::Translator& tr, bool call, const std::optional<QString>& title,
                              const std::optional<QString>& elapsed, int viewers) {
    const QString source = title.value_or(QString()).trimmed();
    const bool withViewers = !call && viewers > 0;
    if (!source.isEmpty() && elapsed) {
        if (!withViewers)
            return {QString(), tr.t("voice.share.liveMetaCall", {{"time", *elapsed}, {"source", source}}),
                    std::nullopt};
        const QChar marker(u'\0');
        const QString text = tr.t("voice.share.liveMeta",
                                  {{"viewers", QString(marker)}, {"time", *elapsed}, {"source", source}});
        if (const qsizetype at = text.indexOf(marker); at >= 0) {
            QString tail = text.mid(at + 1);
            while (!tail.isEmpty() && tail.front().isSpace()) tail.remove(0, 1);
            return {text.left(at), tail, viewers};
        }
    }
    QStringList parts;
    if (elapsed) parts << *elapsed;
    if (!source.isEmpty()) parts << source;
    const QString joined = parts.join(QStringLiteral(" · "));
    if (withViewers)
        return {QString(), joined.isEmpty() ? QString() : QStringLiteral("· ") + joined, viewers};
    return {QString(), joined, std::nullopt};
}

// The tile's rim, and the rounded corners cut out of what lies under it, drawn over the content.
class TileRimOverlay : public QWidget {
public:
    explicit TileRimOverlay(CallTile* tile) : QWidget(tile), tile_(tile) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    qreal radius = 14;

protected:
    void paintEvent(QPaintEvent*) override {
        // The corners and the rim change only with the size, the ground and the rim: drawn once into a
        // picture, then copied on every repaint (video repaints the tile up to 30 times a second).
        const ui::Tokens& t = ui::tokensOf(this);
        const TileRim rim = tile_->rim();
        const qreal dpr = devicePixelRatioF();
        if (cache_.size() != size() * dpr || cachedRim_ != rim || cachedGround_ != t.bg) {
            cache_ = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
            cache_.setDevicePixelRatio(dpr);
            cache_.fill(Qt::transparent);
            QPainter p(&cache_);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF box(rect());
            QPainterPath outside;
            outside.addRect(box);
            QPainterPath inner;
            inner.addRoundedRect(box, radius, radius);
            p.fillPath(outside.subtracted(inner), t.bg);
            const qreal half = rim.width / 2;
            p.setPen(QPen(rim.colour, rim.width));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
            cachedRim_ = rim;
            cachedGround_ = t.bg;
        }
        QPainter p(this);
        // Only the picture's edges hold anything (the corners and the rim): its transparent middle, most of
        // a large tile, is not blended at every repaint. The strips are whole device pixels, copied 1:1.
        const int edge = int(std::ceil((std::max(radius, rim.width) + 1) * dpr));
        const int w = cache_.width();
        const int h = cache_.height();
        if (w <= 2 * edge || h <= 2 * edge) {
            p.drawImage(QPointF(0, 0), cache_);
            return;
        }
        for (const QRect part :
             {QRect(0, 0, w, edge), QRect(0, h - edge, w, edge), QRect(0, edge, edge, h - 2 * edge),
              QRect(w - edge, edge, edge, h - 2 * edge)})
            p.drawImage(QPointF(part.topLeft()) / dpr, cache_, QRectF(part));
    }

private:
    CallTile* tile_;
    QImage cache_;
    TileRim cachedRim_;
    QColor cachedGround_;
};

namespace {

QColor tileColour(const ui::Tokens& t) {
    return t.light ? t.step(800) : ui::over(t.step(900), t.bg, 0.6);
}

// The ground at 0.45 over the avatar of an offered or ended stream; the pointer passes through.
class TileScrim : public QWidget {
public:
    explicit TileScrim(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("tile-scrim"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor ground = ui::tokensOf(this).bg;
        ground.setAlphaF(CallTileMetrics::scrimAlpha);
        p.fillRect(rect(), ground);
    }
};

// The three dots open their menu on the mouse press (not on the release): the press sets the button's
// pressed-open mark and opens; the tap that follows only clears the mark.
class PressOpensMenu final : public QObject {
public:
    PressOpensMenu(QObject* parent, bool* pressOpened, std::function<void()> open)
        : QObject(parent), pressOpened_(pressOpened), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            *pressOpened_ = true;
            open_();
        }
        return false;
    }

private:
    bool* pressOpened_;
    std::function<void()> open_;
};

QColor mixed(const QColor& from, const QColor& to, double share) {
    auto lerp = [share](double a, double b) { return a + (b - a) * share; };
    return QColor::fromRgbF(float(lerp(from.redF(), to.redF())), float(lerp(from.greenF(), to.greenF())),
                            float(lerp(from.blueF(), to.blueF())), float(lerp(from.alphaF(), to.alphaF())));
}

}  // namespace

CallTile::CallTile(TileSize size, QWidget* parent) : QWidget(parent), size_(size) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    video_ = new AdaptiveVideoBox(this);
    video_->hide();
    avatar_ = new ui::Avatar(ui::AvatarSpec{}, this);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    scrim_ = new TileScrim(this);
    scrim_->hide();
    const CallTileMetrics m = CallTileMetrics::of(compact());
    waiting_ = new ui::TextBox(
        {},
        ui::TextStyle::of(CallTileMetrics::waitingSize).lines(1).aligned(Qt::AlignHCenter).ink(ui::Ink::n400),
        this);
    waiting_->setObjectName(QStringLiteral("tile-waiting"));
    waiting_->hide();
    plate_ = new CallNamePlate(compact(), this);
    const auto tr = trOf(parent);
    live_ = new VoiceLivePill(tr.t("voice.live"), std::nullopt, true, this);
    live_->hide();
    offerTitle_ = new ui::TextBox(
        {},
        ui::TextStyle::of(CallTileMetrics::offerTitleSize, 500).aligned(Qt::AlignHCenter).ink(ui::Ink::text),
        this);
    offerTitle_->setObjectName(QStringLiteral("tile-offer-title"));
    offerTitle_->hide();
    watch_ = new ui::ChromeButton(this);
    watch_->setRadius(m.watchRadius);
    watch_->setBackgroundOf(
        [](const ui::Tokens& t) { return std::optional<QColor>(ui::over(t.accent, t.surface, 0.16)); });
    watch_->setBorderColorOf(
        [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.accent, 0.45)); });
    auto* watchText =
        new ui::TextBox({}, ui::TextStyle::of(m.watchTextSize, 500).lines(1).ink(ui::Ink::text));
    watchText->setObjectName(QStringLiteral("tile-watch-label"));
    watch_->contentLayout()->setContentsMargins(m.watchPadding, 0, m.watchPadding, 0);
    watch_->contentLayout()->addWidget(watchText, 0, Qt::AlignCenter);
    watch_->setFixedHeight(m.watchHeight);
    watch_->hide();
    ended_ = new StreamEndedCard(this);
    ended_->hide();
    // A stream shown in its own window: said so, with the way back (only the glyph when compact).
    poppedOut_ = new QWidget(this);
    poppedOut_->setObjectName(QStringLiteral("tile-popped-out"));
    {
        auto* column = new QVBoxLayout(poppedOut_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        const int glyphSize = compact() ? 18 : 22;
        auto* glyph = new ui::AppIcon(ui::AppIconName::arrowSquareOut, glyphSize, std::nullopt, poppedOut_);
        glyph->setInk(ui::Ink::n400);
        glyph->setFixedSize(glyphSize, glyphSize);
        column->addWidget(glyph, 0, Qt::AlignHCenter);
        if (!compact()) {
            column->addSpacing(10);
            column->addWidget(new ui::TextBox(
                tr.t("voice.popout.poppedOut"),
                ui::TextStyle::of(13, 500).aligned(Qt::AlignHCenter).ink(ui::Ink::text), poppedOut_));
            column->addSpacing(12);
            auto* popIn = new ui::ChromeButton(poppedOut_);
            popIn->setObjectName(QStringLiteral("tile-pop-in"));
            popIn->setRadius(m.watchRadius);
            popIn->setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(t.accent); });
            auto* label =
                new ui::TextBox(tr.t("voice.popout.popIn"),
                                ui::TextStyle::of(m.watchTextSize, 500).lines(1).ink(ui::Ink::text));
            popIn->contentLayout()->setContentsMargins(m.watchPadding, 0, m.watchPadding, 0);
            popIn->contentLayout()->addWidget(label, 0, Qt::AlignCenter);
            popIn->setFixedHeight(m.watchHeight);
            popIn->setFixedWidth(2 * m.watchPadding +
                                 qCeil(ui::measureText(label->text(), label->style(), 0).width()) +
                                 CallTileMetrics::nameSlack);
            popIn->setOnTap([this] {
                if (actions_.popIn) actions_.popIn();
            });
            column->addWidget(popIn, 0, Qt::AlignHCenter);
        }
    }
    poppedOut_->hide();
    corner_ = new QWidget(this);
    auto* cornerRow = new QHBoxLayout(corner_);
    cornerRow->setContentsMargins(0, 0, 0, 0);
    cornerRow->setSpacing(CallTileMetrics::cornerGap);
    corner_->hide();
    rim_ = new TileRimOverlay(this);
    rim_->radius = radius();
    if (size == TileSize::stage) {
        stageWho_ = new StageWhoPlate(tr.t("voice.live"), this);
        stageWho_->hide();
        stageMeta_ = new StageMetaPill(this);
        stageMeta_->hide();
    }
    // What hovering reveals fades in and out; the speaking ring and rim come and go the same way.
    for (QWidget* revealed : {corner_, static_cast<QWidget*>(stageWho_), static_cast<QWidget*>(stageMeta_)}) {
        if (!revealed) continue;
        auto* effect = new QGraphicsOpacityEffect(revealed);
        effect->setOpacity(0);
        revealed->setGraphicsEffect(effect);
    }
    revealTween_ = std::make_unique<ui::Tween>([this](double v) { applyReveal(v); });
    speakTween_ = std::make_unique<ui::Tween>([this](double v) { applySpeakLevel(v); });
}

CallTile::~CallTile() = default;

TileRim CallTile::rim() const {
    const bool ownLive =
        isSelf() && model_.participant.streaming &&
        (model_.kind == voice::VoiceTileKind::stream || model_.kind == voice::VoiceTileKind::streamPreview);
    const ui::Tokens& t = ui::tokensOf(this);
    const double level = stageStream() ? 0.0 : speakLevel_;
    const TileRim quiet = voiceTileRim(t, ownLive, false);
    if (level <= 0.0) return quiet;
    const TileRim loud = voiceTileRim(t, ownLive, true);
    if (level >= 1.0) return loud;
    return {mixed(quiet.colour, loud.colour, level), quiet.width + (loud.width - quiet.width) * level};
}

void CallTile::applySpeakLevel(double v) {
    speakLevel_ = v;
    rim_->update();
    constexpr int around = CallTileMetrics::speakingRepaint;
    if (!avatar_->isHidden()) update(avatarBox().adjusted(-around, -around, around, around).toAlignedRect());
}

void CallTile::setModel(const voice::VoiceTileModel& model, const TileFacts& facts, bool focused,
                        const QString& shownName, const QString& avatarUrl) {
    const bool same =
        hasModel_ && model == model_ && focused == focused_ && shownName == shownName_ &&
        avatarUrl == avatarUrl_ && facts.selfId == facts_.selfId && facts.controls == facts_.controls &&
        facts.endedLengths.value(model.userId(), -1) == facts_.endedLengths.value(model.userId(), -1) &&
        facts.watched.contains(model.userId()) == facts_.watched.contains(model.userId()) &&
        facts.afk.contains(model.userId()) == facts_.afk.contains(model.userId()) &&
        facts.hostId == facts_.hostId && facts.callRoom == facts_.callRoom &&
        facts.guests.contains(model.userId()) == facts_.guests.contains(model.userId()) &&
        facts.viewers.contains(model.userId()) == facts_.viewers.contains(model.userId()) &&
        facts.viewerCounts.value(model.userId(), 0) == facts_.viewerCounts.value(model.userId(), 0) &&
        facts.call == facts_.call && facts.ownShareTitle == facts_.ownShareTitle &&
        facts.ownShareLive == facts_.ownShareLive && facts.ownCameraFront == facts_.ownCameraFront &&
        (facts.poppedOutUserId == model.userId()) == (facts_.poppedOutUserId == model.userId());
    facts_ = facts;
    if (same) {
        setSpeaking(facts.speaking.contains(model.userId()));
        return;
    }
    hasModel_ = true;
    model_ = model;
    focused_ = focused;
    shownName_ = shownName;
    avatarUrl_ = avatarUrl;
    speaking_ = facts.speaking.contains(model.userId());
    speakTween_->stop();
    speakLevel_ = speaking_ ? 1.0 : 0.0;
    syncContent();
    syncCorner();
    relayout();
    update();
}

void CallTile::setSpeaking(bool speaking) {
    if (speaking_ == speaking) return;
    speaking_ = speaking;
    plate_->setSpeaking(speaking);
    speakTween_->start(speakLevel_, speaking ? 1.0 : 0.0,
                       std::chrono::milliseconds(CallTileMetrics::changeMs));
    const QString key = QStringLiteral("tile-speaking:") + model_.userId();
    avatar_->setObjectName(speaking ? key : QStringLiteral("tile-avatar:") + model_.userId());
}

void CallTile::setFrames(std::shared_ptr<voice::VideoFrameSource> frames) {
    if (frames == frames_) return;
    frames_ = std::move(frames);
    syncContent();
    relayout();
}

void CallTile::syncContent() {
    const auto& p = model_.participant;
    const auto tr = trOf(this);
    const bool picture =
        model_.kind == voice::VoiceTileKind::stream || model_.kind == voice::VoiceTileKind::video;
    // A popped-out stream is not drawn here: its window shows it.
    const bool popped = poppedOutShown();
    video_->setSource(picture && !popped ? frames_ : nullptr);
    video_->setFill(model_.kind == voice::VoiceTileKind::video && isSelf());
    video_->setMirror(model_.kind == voice::VoiceTileKind::video && isSelf() && facts_.ownCameraFront);
    // A stream is fitted inside the tile, whole and plain; someone's camera gets the blurred bands.
    video_->setBands(model_.kind != voice::VoiceTileKind::stream);
    video_->setVisible(picture && !popped && frames_);
    waiting_->setText(tr.t("voice.stream.waiting"));
    waiting_->setVisible(picture && !popped && !frames_ && !compact());
    poppedOut_->setVisible(popped);
    avatar_->setVisible(!picture);
    scrim_->setVisible(model_.kind == voice::VoiceTileKind::streamPreview ||
                       model_.kind == voice::VoiceTileKind::streamEnded);
    ui::AvatarSpec look;
    look.imageUrl = avatarUrl_;
    look.name = ui::Avatar::letterName(p.displayName, p.username);
    look.userId = p.userId;
    look.size = avatarBox().width();
    avatar_->setSpec(look);
    avatar_->setObjectName((speaking_ ? QStringLiteral("tile-speaking:") : QStringLiteral("tile-avatar:")) +
                           p.userId);
    plate_->set(p, shownName_, facts_.hostId && *facts_.hostId == p.userId, facts_.guests.contains(p.userId),
                tr, facts_.afk.contains(p.userId), facts_.viewers.contains(p.userId));
    plate_->setSpeaking(speaking_);
    plate_->setVisible(!stageStream());
    if (stageWho_) {
        stageWho_->set(p, shownName_, avatarUrl_);
        std::optional<QString> title =
            isSelf() ? facts_.ownShareTitle : (p.stream ? p.stream->title : std::optional<QString>());
        std::optional<qint64> start;
        if (p.stream) {
            const QDateTime at = QDateTime::fromString(p.stream->startedAt, Qt::ISODateWithMs);
            if (at.isValid()) start = at.toMSecsSinceEpoch();
        }
        // A guest's stream is named so, in a call room's channel only.
        const bool guest = !isSelf() && facts_.callRoom && facts_.guests.contains(p.userId);
        stageMeta_->set(tr, facts_.call, std::move(title), start, facts_.viewerCounts.value(p.userId, 0),
                        guest);
    }
    live_->setObjectName(QStringLiteral("tile-live:") + p.userId);
    live_->setVisible(p.streaming && !stageStream());
    // The stream offer: someone else's stream to watch, or the own stream hidden.
    auto* watchText = watch_->findChild<ui::TextBox*>(QStringLiteral("tile-watch-label"));
    watch_->hide();
    offerTitle_->hide();
    if (model_.kind == voice::VoiceTileKind::streamPreview) {
        if (isSelf()) {
            offerTitle_->setText(tr.t("voice.stream.ownHidden"));
            offerTitle_->setVisible(!compact());
            watchText->setText(tr.t("voice.stream.ownShow"));
            watch_->setObjectName(QStringLiteral("own-stream-show"));
            watch_->setOnTap([this] {
                if (actions_.setOwnStreamShown) actions_.setOwnStreamShown(true);
            });
        } else {
            watchText->setText(tr.t("voice.stream.join"));
            watch_->setObjectName(compact() ? QStringLiteral("watch-stream-strip:") + p.userId
                                            : QStringLiteral("watch-stream-center"));
            const QString id = p.userId;
            watch_->setOnTap([this, id] {
                if (actions_.watchStream) actions_.watchStream(id);
            });
        }
        watch_->show();
    } else if (model_.kind == voice::VoiceTileKind::streamEnded && compact()) {
        watchText->setText(tr.t("voice.stream.ended"));
        watch_->setObjectName(QStringLiteral("stream-ended-close"));
        const QString id = p.userId;
        watch_->setOnTap([this, id] {
            if (actions_.dismissEnded) actions_.dismissEnded(id);
        });
        watch_->show();
    }
    // A large ended stream: the card names who streamed and for how long.
    const bool endedCard = model_.kind == voice::VoiceTileKind::streamEnded && !compact();
    if (endedCard) {
        StreamEndedFacts ended{p.userId, shownName_, avatarUrl_, std::nullopt};
        if (const auto it = facts_.endedLengths.find(p.userId); it != facts_.endedLengths.end())
            ended.length = std::chrono::milliseconds(*it);
        const QString id = p.userId;
        ended_->set(ended, [this, id] {
            if (actions_.dismissEnded) actions_.dismissEnded(id);
        });
    }
    ended_->setVisible(endedCard);
    plate_->setVisible(plate_->isVisibleTo(this) && !endedCard);
    live_->setVisible(live_->isVisibleTo(this) && !endedCard);
    watch_->setFixedWidth(watch_->contentLayout()->contentsMargins().left() * 2 +
                          qCeil(ui::measureText(watchText->text(), watchText->style(), 0).width()) +
                          CallTileMetrics::nameSlack);
}

ui::ChromeButton* CallTile::cornerButton(const QString& key, int icon, const QString& tooltip,
                                         std::function<void()> onTap) {
    auto* b = new ui::ChromeButton(corner_);
    b->setObjectName(key);
    using M = CallTileMetrics;
    b->setFixedSize(M::cornerButton, M::cornerButton);
    b->setRadius(M::cornerRadius);
    b->setBackground(QColor::fromRgba(kPlateFill));
    b->setGroundOf([b](const ui::ChromeState& s) {
        return std::optional<QColor>(s.hovered || s.pressed ? QColor::fromRgba(kPlateHover)
                                                            : QColor::fromRgba(kPlateFill));
        (void)b;
    });
    b->setTooltip(tooltip);
    auto* glyph =
        new ui::AppIcon(static_cast<ui::AppIconName>(icon), M::cornerIcon, QColor::fromRgba(kPlateInk));
    glyph->setFixedSize(M::cornerIcon, M::cornerIcon);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    b->contentLayout()->setContentsMargins(0, 0, 0, 0);
    b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    b->setOnTap(std::move(onTap));
    corner_->layout()->addWidget(b);
    return b;
}

void CallTile::syncCorner() {
    // Asked again after each delete: a focused button takes its focus ring, a child of the corner too, with
    // it.
    while (auto* old = corner_->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    if (compact()) return;
    const auto tr = trOf(this);
    const QString id = model_.userId();
    const bool streamish =
        model_.kind == voice::VoiceTileKind::stream || model_.kind == voice::VoiceTileKind::streamPreview;
    const bool watched = facts_.watched.contains(id);
    // Without a controls bar (a direct call's tiles) the own live stream carries its share settings.
    if (!facts_.controls && isSelf() && facts_.ownShareLive && streamish) {
        auto* gear = cornerButton(QStringLiteral("stage-stream-settings"), int(ui::AppIconName::gearSix),
                                  tr.t("voice.share.reconfigure"), {});
        gear->setBorderColorOf(
            [](const ui::Tokens&) { return std::optional<QColor>(QColor::fromRgba(kPlateRim)); });
        gear->setOnTap([this, gear] {
            if (actions_.shareSettings) actions_.shareSettings(gear);
        });
    }
    if (streamish && !isSelf() && watched) {
        cornerButton(QStringLiteral("tile-stop-watching"), int(ui::AppIconName::eyeSlash),
                     tr.t("voice.stream.stopWatching"), [this, id] {
                         if (actions_.stopWatching) actions_.stopWatching(id);
                     });
    }
    if (isSelf() && model_.kind == voice::VoiceTileKind::stream) {
        cornerButton(QStringLiteral("tile-hide-own-stream"), int(ui::AppIconName::eyeSlash),
                     tr.t("voice.stream.ownHide"), [this] {
                         if (actions_.setOwnStreamShown) actions_.setOwnStreamShown(false);
                     });
    }
    if ((model_.kind == voice::VoiceTileKind::stream && !poppedOutShown()) ||
        model_.kind == voice::VoiceTileKind::video) {
        cornerButton(QStringLiteral("tile-expand"),
                     int(focused_ ? ui::AppIconName::arrowsIn : ui::AppIconName::arrowsOut),
                     focused_ ? tr.t("voice.stream.collapse") : tr.t("voice.stream.expand"), [this, id] {
                         if (!actions_.focus) return;
                         actions_.focus(focused_ ? std::nullopt : std::optional<QString>(id));
                     });
    }
    if (!isSelf()) {
        auto* more = cornerButton(QStringLiteral("tile-more"), int(ui::AppIconName::dotsThreeVertical),
                                  tr.t("friends.action.more"), {});
        menuPressOpened_ = false;
        auto open = [this, more] {
            if (actions_.participantMenu)
                actions_.participantMenu(model_.userId(), shownName_,
                                         more->mapToGlobal(QPoint(0, more->height())));
        };
        more->installEventFilter(new PressOpensMenu(more, &menuPressOpened_, open));
        // A tap after the press that opened the menu only clears the mark; a tap of its own (the keyboard)
        // opens it.
        more->setOnTap([this, open] {
            if (menuPressOpened_) {
                menuPressOpened_ = false;
                return;
            }
            open();
        });
    }
    corner_->adjustSize();
}

bool CallTile::poppedOutShown() const {
    return model_.kind == voice::VoiceTileKind::stream && facts_.poppedOutUserId &&
           *facts_.poppedOutUserId == model_.userId();
}

QRectF CallTile::avatarBox() const {
    const qreal shorter = std::min(width(), height());
    using M = CallTileMetrics;
    const qreal d = std::max<qreal>(M::avatarLeast,
                                    std::min<qreal>(M::of(compact()).avatarMost, M::avatarShare * shorter));
    return {width() / 2.0 - d / 2, height() / 2.0 - d / 2, d, d};
}

void CallTile::relayout() {
    const QRect box = rect();
    video_->setGeometry(box);
    scrim_->setGeometry(box);
    ended_->setGeometry(box);
    rim_->setGeometry(box);
    ended_->raise();
    rim_->raise();
    const QRectF a = avatarBox();
    if (qAbs(avatar_->look().size - a.width()) > 0.5) {
        ui::AvatarSpec look = avatar_->look();
        look.size = a.width();
        avatar_->setSpec(look);
    }
    avatar_->setGeometry(a.toRect());
    const int in = int(inset());
    plate_->setMaxWidth(std::max(0, box.width() - 2 * in));
    plate_->move(in, box.height() - in - plate_->height());
    live_->adjustSize();
    live_->move(in, in);
    const QSize ws = watch_->size();
    if (offerTitle_->isVisibleTo(this)) {
        // The title, 10 and the button, centred together.
        const int titleHeight = offerTitle_->heightForWidth(box.width());
        const int top = (box.height() - titleHeight - CallTileMetrics::offerTitleGap - ws.height()) / 2;
        offerTitle_->setGeometry(0, top, box.width(), titleHeight);
        watch_->move((box.width() - ws.width()) / 2, top + titleHeight + CallTileMetrics::offerTitleGap);
    } else {
        watch_->move((box.width() - ws.width()) / 2, (box.height() - ws.height()) / 2);
    }
    waiting_->setGeometry(0, box.height() / 2 - CallTileMetrics::waitingHeight / 2, box.width(),
                          CallTileMetrics::waitingHeight);
    const QSize placeholder = poppedOut_->sizeHint();
    poppedOut_->setGeometry((box.width() - std::min(placeholder.width(), box.width())) / 2,
                            (box.height() - placeholder.height()) / 2,
                            std::min(placeholder.width(), box.width()), placeholder.height());
    corner_->adjustSize();
    if (stageStream())
        corner_->move(box.width() - in - corner_->width(), box.height() - in - corner_->height());
    else
        corner_->move(box.width() - in - corner_->width(), in);
    corner_->raise();
    syncStagePlates();
}

void CallTile::syncStagePlates() {
    // Revealed while hovered or fading out; fully faded out, they let the pointer through (hidden).
    const bool shown = hovered_ || reveal_ > 0.0;
    corner_->setVisible(shown && !compact() && corner_->layout()->count() > 0);
    if (!stageWho_) return;
    const bool stage = shown && stageStream();
    stageWho_->setVisible(stage);
    stageWho_->move(int(inset()), int(inset()));
    stageWho_->raise();
    stageMeta_->setVisible(stage && !stageMeta_->empty());
    stageMeta_->placeRight(width() - int(inset()), int(inset()));
    stageMeta_->raise();
}

void CallTile::setHovered(bool hovered) {
    hovered_ = hovered;
    syncStagePlates();
    revealTween_->start(reveal_, hovered ? 1.0 : 0.0, std::chrono::milliseconds(CallTileMetrics::changeMs));
}

void CallTile::applyReveal(double v) {
    reveal_ = v;
    // Fully shown, the fade steps aside: an opaque opacity effect draws its widget straight onto the window
    // and then fails every child that has an effect of its own (the live chip's blinking dot), each frame.
    for (QWidget* revealed : {corner_, static_cast<QWidget*>(stageWho_), static_cast<QWidget*>(stageMeta_)})
        if (revealed)
            if (auto* effect = static_cast<QGraphicsOpacityEffect*>(revealed->graphicsEffect())) {
                effect->setOpacity(v);
                effect->setEnabled(v < 1.0);
            }
    if (v <= 0.0 && !hovered_) syncStagePlates();
}

void CallTile::resizeEvent(QResizeEvent*) {
    relayout();
}

void CallTile::enterEvent(QEnterEvent*) {
    setHovered(true);
}

void CallTile::leaveEvent(QEvent*) {
    setHovered(false);
}

void CallTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const auto& p = model_.participant;
    const bool watched = facts_.watched.contains(p.userId);
    if (p.streaming && !isSelf() && !watched) {
        if (actions_.watchStream) actions_.watchStream(p.userId);
        return;
    }
    if (model_.kind != voice::VoiceTileKind::stream && model_.kind != voice::VoiceTileKind::video) return;
    if (actions_.focus) actions_.focus(focused_ ? std::nullopt : std::optional<QString>(p.userId));
}

void CallTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && actions_.participantMenu) {
        actions_.participantMenu(model_.userId(), shownName_, event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void CallTile::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(event->rect(), tileColour(t));
    if (!avatar_->isHidden()) {
        // The speaking ring: an accent ring reaching ring + 2 beyond the avatar, under a band of the tile
        // colour reaching ring beyond it.
        const qreal ring = CallTileMetrics::of(compact()).ring;
        const qreal outer = ring + CallTileMetrics::ringWidth;
        const QRectF a = avatarBox();
        if (speakLevel_ > 0.0) {
            // Both layers come in (and go) together, over 150 ms.
            p.setOpacity(speakLevel_);
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(a.adjusted(-outer, -outer, outer, outer));
            p.setBrush(tileColour(t));
            p.drawEllipse(a.adjusted(-ring, -ring, ring, ring));
            p.setOpacity(1.0);
        }
    }
}

}  // namespace talemo::calls
