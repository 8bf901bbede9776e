#include "features/calls/channel/phone_call_layouts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtMath>

#include "core/platform/window_state.h"
#include "features/calls/channel/call_texts.h"
#include "features/calls/channel/phone_call_metrics.h"
#include "features/calls/common/live_clock.h"
#include "features/calls/common/stream_ended_card.h"
#include "features/calls/common/stream_on_air.h"
#include "features/calls/common/voice_marks.h"
#include "features/voice/transport/video_frame_source.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/visual_margin.h"

namespace talemo::calls {

qreal phoneGridTileWidth(int tiles, QSizeF area) {
    if (tiles <= 0) return 0;
    const int columns = tiles >= 2 ? 2 : 1;
    const int rows = (tiles + 1) / 2;
    using M = PhoneCallLayoutMetrics;
    const qreal w = area.width() - 2 * M::gridMargin;
    const qreal h = area.height() - 2 * M::gridMargin;
    qreal width = std::min((w - qreal(M::gap) * (columns - 1)) / columns,
                           ((h - qreal(M::gap) * (rows - 1)) / rows) * 16.0 / 9.0);
    if (rows == 1 && tiles == 1) width = std::min<qreal>(width, M::loneTileMost);
    return std::max<qreal>(0, width);
}

namespace {

// Calls `open` with the pointer's global position when the primary button is pressed on the watched widget.
class PressOpens final : public QObject {
public:
    PressOpens(QObject* parent, std::function<void(QPoint)> open) : QObject(parent), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) open_(mouse->globalPosition().toPoint());
        }
        return false;
    }

private:
    std::function<void(QPoint)> open_;
};

// A filled rounded button with white content (the pills and plates of the tile's control row).
ui::ChromeButton* phoneButton(const QString& key, const std::optional<QString>& label,
                              std::optional<ui::AppIconName> icon, QColor fill, qreal radius, QSize fixed,
                              const QString& tooltip, std::function<void()> onTap, QWidget* parent) {
    auto* b = new ui::ChromeButton(parent);
    if (!key.isEmpty()) b->setObjectName(key);
    b->setRadius(radius);
    b->setBackground(fill);
    b->setFeedback(ui::ChromeFeedback::overlay);
    if (fixed.isValid()) b->setFixedSize(fixed);
    using M = PhoneCallTileMetrics;
    const int pad = fixed.isValid() ? 0 : M::buttonPadding;
    b->contentLayout()->setContentsMargins(pad, 0, pad, 0);
    b->contentLayout()->setSpacing(M::buttonGap);
    if (!fixed.isValid()) b->setMinimumHeight(M::buttonHeight);
    if (icon) {
        auto* glyph = new ui::AppIcon(*icon, M::buttonGlyph, QColor(Qt::white), b);
        glyph->setFixedSize(M::buttonGlyph, M::buttonGlyph);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
        b->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    }
    if (label) {
        auto* text = new ui::TextBox(
            *label, ui::TextStyle::of(M::buttonTextSize, 700).lines(1).ink(QColor(Qt::white)), b);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        b->contentLayout()->addWidget(text, 0, Qt::AlignCenter);
    }
    if (!tooltip.isEmpty()) b->setTooltip(tooltip);
    b->setOnTap(std::move(onTap));
    return b;
}

QColor alpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

// A plate of text on black at 45 %.
class PlateLabel : public QWidget {
public:
    PlateLabel(const QString& text, const QString& key, QWidget* parent) : QWidget(parent) {
        if (!key.isEmpty()) setObjectName(key);
        auto* row = new QHBoxLayout(this);
        using M = PhoneCallTileMetrics;
        row->setContentsMargins(M::labelLeft, M::labelTop, M::labelLeft, M::labelTop);
        text_ =
            new ui::TextBox(text, ui::TextStyle::of(M::labelSize).lines(1).ink(alpha(Qt::white, 0.7)), this);
        row->addWidget(text_);
    }
    ui::TextBox* text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(Qt::black, 0.45));
        p.drawRoundedRect(QRectF(rect()), PhoneCallTileMetrics::labelRadius,
                          PhoneCallTileMetrics::labelRadius);
    }

private:
    ui::TextBox* text_;
};

// A pill of its own fill and radius (the name pill and the viewers plate).
class Pill : public QWidget {
public:
    Pill(QColor fill, qreal radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        const qreal r = radius_ < 0 ? height() / 2.0 : radius_;
        p.drawRoundedRect(QRectF(rect()), r, r);
    }

private:
    QColor fill_;
    qreal radius_;
};

}  // namespace

// ---- the tile

PhoneCallTile::PhoneCallTile(bool compact, QWidget* parent) : QWidget(parent), compact_(compact) {
    video_ = new AdaptiveVideoBox(this);
    video_->hide();
}

PhoneCallTile::~PhoneCallTile() = default;

void PhoneCallTile::set(const voice::VoiceTileModel& model, const PhoneTileFacts& facts, bool focused,
                        const QString& name, const QString& avatarUrl,
                        std::shared_ptr<voice::VideoFrameSource> frames, PhoneTileActions actions) {
    model_ = model;
    facts_ = facts;
    focused_ = focused;
    speaking_ = facts.speaking.contains(model.userId());
    name_ = name;
    avatarUrl_ = avatarUrl;
    frames_ = std::move(frames);
    actions_ = std::move(actions);
    rebuild();
}

void PhoneCallTile::rebuild() {
    delete layer_;
    layer_ = new QWidget(this);
    layer_->setAttribute(Qt::WA_TranslucentBackground);
    const auto tr = trOf(this);
    const auto& p = model_.participant;
    const QString id = p.userId;
    const bool poppedOut = facts_.poppedOut && *facts_.poppedOut == id;
    const bool picture =
        model_.kind == voice::VoiceTileKind::stream || model_.kind == voice::VoiceTileKind::video;

    // The picture: video, a placeholder, or the avatar.
    video_->setSource(picture && !poppedOut ? frames_ : nullptr);
    video_->setFill(model_.kind == voice::VoiceTileKind::video && isSelf());
    // Only the own camera's picture is mirrored, and only while it faces the user.
    video_->setMirror(model_.kind == voice::VoiceTileKind::video && isSelf() && facts_.ownCameraFront);
    video_->setVisible(picture && !poppedOut && frames_);
    using M = PhoneCallTileMetrics;
    const M m = M::of(compact_);
    auto* center = new QVBoxLayout;
    center->setSpacing(M::centerGap);
    center->addStretch(1);
    if (model_.kind == voice::VoiceTileKind::stream && poppedOut) {
        auto* glyph =
            new ui::AppIcon(ui::AppIconName::arrowSquareOut, m.poppedOutGlyph, std::nullopt, layer_);
        glyph->setObjectName(QStringLiteral("phone-tile-popped-out"));
        glyph->setInk(ui::Ink::n400);
        glyph->setFixedSize(m.poppedOutGlyph, m.poppedOutGlyph);
        center->addWidget(glyph, 0, Qt::AlignHCenter);
        if (!compact_) {
            center->addWidget(new ui::TextBox(
                tr.t("voice.popout.poppedOut"),
                ui::TextStyle::of(M::poppedOutSize, 500).aligned(Qt::AlignHCenter).ink(ui::Ink::text),
                layer_));
            center->addSpacing(M::popInExtraGap);
            auto popIn = actions_.popIn;
            center->addWidget(phoneButton(QStringLiteral("phone-tile-pop-in"), tr.t("voice.popout.popIn"), {},
                                          ui::tokensOf(this).accent, M::buttonRadius, {}, {}, popIn, layer_),
                              0, Qt::AlignHCenter);
        }
    } else if (picture && !frames_) {
        auto* spinner = new ui::AppIcon(ui::AppIconName::circleNotch, M::spinner, std::nullopt, layer_);
        spinner->setObjectName(QStringLiteral("phone-tile-waiting"));
        spinner->setInk(ui::Ink::n400);
        spinner->setFixedSize(M::spinner, M::spinner);
        center->addWidget(spinner, 0, Qt::AlignHCenter);
        if (!compact_)
            center->addWidget(new ui::TextBox(
                tr.t("voice.stream.waiting"),
                ui::TextStyle::of(M::waitingSize).aligned(Qt::AlignHCenter).ink(ui::Ink::n400), layer_));
    } else if (!picture) {
        ui::AvatarSpec look;
        look.imageUrl = avatarUrl_;
        look.name = name_;
        look.userId = id;
        look.size = m.avatar;
        look.speaking = speaking_;
        auto* avatar = new ui::Avatar(look, layer_);
        avatar->setObjectName(QStringLiteral("tile-avatar:") + id);
        avatar->setFixedSize(int(look.size), int(look.size));
        center->addWidget(avatar, 0, Qt::AlignHCenter);
    }
    // The offers over a stream preview.
    // The offers over a stream preview, centred over the whole tile (above the dimmed avatar).
    auto* offer = new QVBoxLayout;
    offer->addStretch(1);
    if (model_.kind == voice::VoiceTileKind::streamPreview && !compact_) {
        const QColor accent = ui::tokensOf(this).accent;
        if (isSelf()) {
            auto* box = new QWidget(layer_);
            box->setObjectName(QStringLiteral("own-stream-hidden"));
            auto* col = new QVBoxLayout(box);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(M::offerGap);
            col->addWidget(new ui::TextBox(
                tr.t("voice.stream.ownHidden"),
                ui::TextStyle::of(M::offerTextSize, 500).aligned(Qt::AlignHCenter).ink(QColor(Qt::white)),
                box));
            auto show = actions_.setOwnStreamShown;
            col->addWidget(phoneButton(
                               QStringLiteral("own-stream-show"), tr.t("voice.stream.ownShow"), {},
                               alpha(accent, 0.9), M::buttonRadius, {}, {},
                               [show] {
                                   if (show) show(true);
                               },
                               box),
                           0, Qt::AlignHCenter);
            offer->addWidget(box, 0, Qt::AlignHCenter);
        } else {
            auto watch = actions_.watchStream;
            offer->addWidget(phoneButton(
                                 QStringLiteral("watch-stream-center"), tr.t("voice.stream.join"), {},
                                 alpha(accent, 0.9), M::buttonRadius, {}, {},
                                 [watch, id] {
                                     if (watch) watch(id);
                                 },
                                 layer_),
                             0, Qt::AlignHCenter);
        }
    }
    offer->addStretch(1);
    auto* offerBox = new QWidget(layer_);
    offerBox->setObjectName(QStringLiteral("phone-tile-offer"));
    offerBox->setLayout(offer);
    center->addStretch(1);
    auto* centerBox = new QWidget(layer_);
    centerBox->setObjectName(QStringLiteral("phone-tile-center"));
    centerBox->setLayout(center);
    // An offered or ended stream dims the avatar under a black layer at 45 %.
    if (model_.kind == voice::VoiceTileKind::streamPreview ||
        model_.kind == voice::VoiceTileKind::streamEnded) {
        auto* scrim = new Pill(alpha(Qt::black, 0.45), M::radius, layer_);
        scrim->setObjectName(QStringLiteral("phone-tile-scrim"));
        scrim->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The name pill, bottom left.
    const bool mutedOnly = p.muted && !p.deafened;
    auto* pill = new Pill(alpha(Qt::black, m.nameAlpha), m.nameRadius, layer_);
    pill->setObjectName(QStringLiteral("phone-tile-name:") + id);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(m.nameLeft, M::nameTop, M::nameRight, M::nameTop);
    pillRow->setSpacing(M::nameGap);
    if (!compact_) {
        ui::AvatarSpec small;
        small.imageUrl = avatarUrl_;
        small.name = name_;
        small.userId = id;
        small.size = M::nameAvatar;
        auto* a = new ui::Avatar(small, pill);
        a->setFixedSize(M::nameAvatar, M::nameAvatar);
        pillRow->addWidget(a);
        pillRow->addSpacing(M::nameGap);
    }
    for (const auto& [on, icon, key] :
         {std::tuple{mutedOnly, ui::AppIconName::micSlash, QStringLiteral("phone-tile-muted")},
          std::tuple{bool(p.deafened), ui::AppIconName::speakerSlash,
                     QStringLiteral("phone-tile-deafened")}}) {
        if (!on) continue;
        auto* g = new ui::AppIcon(icon, M::nameGlyph, alpha(Qt::white, 0.7), pill);
        g->setObjectName(key);
        g->setFixedSize(M::nameGlyph, M::nameGlyph);
        pillRow->addWidget(g);
    }
    auto* nameText = new ui::TextBox(
        name_, ui::TextStyle::of(M::nameSize, m.nameWeight).lines(1).ink(QColor(Qt::white)), pill);
    nameText->setMaximumWidth(M::nameMost);
    pillRow->addWidget(nameText);
    if (speaking_ && !compact_) {
        pillRow->addSpacing(M::nameGap);
        auto* bars = new ui::SpeakingBars(ui::tokensOf(this).accent, M::bars, M::barWidth, M::barGap, pill);
        bars->setObjectName(QStringLiteral("phone-tile-speaking:") + id);
        pillRow->addWidget(bars);
    }

    // The live mark with the own stream's clock, top left.
    auto* top = new QWidget(layer_);
    top->setObjectName(QStringLiteral("phone-tile-live-row"));
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(M::liveGap);
    if (p.streaming) {
        auto* live = new VoiceLivePill(tr.t("voice.live"), std::nullopt, false, top);
        live->setObjectName(QStringLiteral("tile-live:") + id);
        topRow->addWidget(live);
        if (!compact_ && isSelf() && p.stream) {
            // Ticks once a second while shown; an unreadable start shows the text without a time.
            const QDateTime start = QDateTime::fromString(p.stream->startedAt, Qt::ISODateWithMs);
            auto* clock = new PlateLabel(
                start.isValid() ? QString() : tr.t("voice.share.selfLive", {{"time", QString()}}),
                QStringLiteral("phone-tile-self-clock"), top);
            if (start.isValid()) {
                clock->text()->hide();
                auto* live =
                    new LiveClock(ui::TextStyle::of(M::clockSize).lines(1).ink(alpha(Qt::white, 0.7)), clock);
                live->setObjectName(QStringLiteral("phone-tile-self-clock-text"));
                live->setBuilder([tr](const QString& duration) {
                    return tr.t("voice.share.selfLive", {{"time", duration}});
                });
                live->setSinceWallMs(start.toMSecsSinceEpoch());
                clock->layout()->addWidget(live);
            }
            topRow->addWidget(clock);
        }
    }

    // The control row, top right (always shown on the phone shell).
    auto* controls = new QWidget(layer_);
    controls->setObjectName(QStringLiteral("phone-tile-controls"));
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(M::controlsGap);
    if (!compact_) {
        const ui::Tokens& t = ui::tokensOf(this);
        const QColor panel = alpha(t.surface, 0.9);
        const bool phone = platform::isMobileShell(this);
        const bool streamish =
            model_.kind == voice::VoiceTileKind::stream || model_.kind == voice::VoiceTileKind::streamPreview;
        const auto a = actions_;
        if (isSelf() && facts_.ownShareLive && streamish) {
            if (facts_.ownPreset)
                row->addWidget(new PlateLabel(
                    *facts_.ownPreset + QStringLiteral(" · ") + QString::number(facts_.ownFps.value_or(30)),
                    QStringLiteral("phone-tile-share-quality"), controls));
            QPointer<QWidget> self = this;
            auto* gear = screenShareSettingsButton(tr, true, true, false, QColor(Qt::white), controls);
            QPointer<QWidget> gearGuard = gear;
            gear->setOnTap([a, gearGuard] {
                if (a.shareSettings && gearGuard) a.shareSettings(gearGuard);
            });
            row->addWidget(gear);
            if (phone)
                row->addWidget(phoneButton(QStringLiteral("phone-tile-stop-share"),
                                           tr.t("voice.stream.stopStreaming"), {}, alpha(t.danger, 0.9),
                                           M::buttonRadius, {}, {}, a.stopShare, controls));
        }
        if (isSelf() && model_.kind == voice::VoiceTileKind::stream)
            row->addWidget(phoneButton(
                QStringLiteral("tile-hide-own-stream"), {}, ui::AppIconName::eyeSlash, alpha(Qt::black, 0.45),
                M::plateRadius, QSize(M::plateButton, M::plateButton), tr.t("voice.stream.ownHide"),
                [a] {
                    if (a.setOwnStreamShown) a.setOwnStreamShown(false);
                },
                controls));
        if (isSelf() && model_.kind == voice::VoiceTileKind::video)
            row->addWidget(phoneButton(QStringLiteral("phone-tile-camera-off"), tr.t("voice.camera.turnOff"),
                                       {}, alpha(t.danger, 0.9), M::buttonRadius, {}, {}, a.cameraOff,
                                       controls));
        if (streamish && !isSelf() && facts_.watched.contains(id))
            row->addWidget(phoneButton(
                QStringLiteral("tile-stop-watching"), tr.t("voice.stream.stopWatching"), {}, panel,
                M::buttonRadius, {}, {},
                [a, id] {
                    if (a.stopWatching) a.stopWatching(id);
                },
                controls));
        if ((model_.kind == voice::VoiceTileKind::stream && !poppedOut) ||
            model_.kind == voice::VoiceTileKind::video) {
            const bool focused = focused_;
            row->addWidget(phoneButton(
                QStringLiteral("tile-expand"), {},
                focused ? ui::AppIconName::arrowsIn : ui::AppIconName::arrowsOut, alpha(Qt::black, 0.45),
                M::plateRadius, QSize(M::plateButton, M::plateButton),
                focused ? tr.t("voice.stream.collapse") : tr.t("voice.stream.expand"),
                [a, id, focused] {
                    if (a.focus) a.focus(focused ? std::nullopt : std::optional<QString>(id));
                },
                controls));
        }
        if (phone && model_.kind == voice::VoiceTileKind::stream && !poppedOut) {
            row->addWidget(phoneButton(
                QStringLiteral("tile-fullscreen"), {}, ui::AppIconName::cornersOut, panel, M::buttonRadius,
                QSize(M::iconPillWidth, M::iconPillHeight), tr.t("voice.stream.fullscreen"),
                [a, id] {
                    if (a.fullscreen) a.fullscreen(id);
                },
                controls));
            row->addWidget(phoneButton(
                QStringLiteral("tile-popout"), tr.t("voice.popOut"), {}, panel, M::buttonRadius, {}, {},
                [a, id] {
                    if (a.popOut) a.popOut(id);
                },
                controls));
        }
        if (!isSelf()) {
            auto* more =
                phoneButton(QStringLiteral("tile-more"), {}, ui::AppIconName::dotsThreeVertical, panel,
                            M::buttonRadius, QSize(M::iconPillWidth, M::iconPillHeight), {}, {}, controls);
            QPointer<QWidget> moreGuard = more;
            const QString shown = name_;
            if (phone) {
                // A tap opens the menu at the button's centre.
                more->setOnTap([a, id, shown, moreGuard] {
                    if (!a.participantMenu || !moreGuard) return;
                    const QPoint at = moreGuard->width() > 0
                                          ? moreGuard->mapToGlobal(moreGuard->rect().center())
                                          : QPoint();
                    a.participantMenu(id, shown, at);
                });
            } else {
                // With a mouse the menu opens on the press, where the pointer is; the tap does nothing.
                more->setOnTap([] {});
                more->installEventFilter(new PressOpens(more, [a, id, shown](QPoint global) {
                    if (a.participantMenu) a.participantMenu(id, shown, global);
                }));
            }
            row->addWidget(more);
        }
    }
    controls->setVisible(row->count() > 0);

    // The viewers of the own stream, bottom right.
    if (!compact_ && isSelf() && p.streaming && model_.kind == voice::VoiceTileKind::stream &&
        facts_.ownViewers > 0) {
        auto* plate = new Pill(alpha(Qt::black, 0.45), -1, layer_);
        plate->setObjectName(QStringLiteral("phone-tile-viewers"));
        auto* line = new QHBoxLayout(plate);
        line->setContentsMargins(M::viewersSide, M::viewersTop, M::viewersSide, M::viewersTop);
        line->setSpacing(M::viewersGap);
        auto* eye = new ui::AppIcon(ui::AppIconName::eyeFill, M::viewersEye, std::nullopt, plate);
        eye->setInk(ui::Ink::n300);
        eye->setFixedSize(M::viewersEye, M::viewersEye);
        line->addWidget(eye);
        const int shownAvatars = std::min<int>(M::viewersShown, int(facts_.ownViewersFound.size()));
        if (shownAvatars > 0) {
            // The group holds the avatars' place in the row; they are painted overlapping, each on a ring
            // that stands out of its circle, by a decoration the plate lets reach past the group's box.
            auto* group = new QWidget(plate);
            group->setObjectName(QStringLiteral("phone-tile-viewer-avatars"));
            group->setFixedSize((shownAvatars - 1) * M::viewerStep + M::viewerAvatar, M::viewerAvatar);
            std::vector<ui::AvatarSpec> looks;
            for (int i = 0; i < shownAvatars; ++i) {
                ui::AvatarSpec v;
                v.name = facts_.ownViewersFound[std::size_t(i)].name;
                v.imageUrl = facts_.ownViewersFound[std::size_t(i)].avatarUrl;
                v.size = M::viewerAvatar;
                v.letters = 1;
                looks.push_back(std::move(v));
            }
            auto host = std::make_shared<QPointer<QWidget>>();
            constexpr int ring = M::viewerRing;
            *host = new ui::VisualMargin(
                group, QMargins(ring, ring, ring, ring),
                [looks = std::move(looks), host](QPainter& p, const QRectF& box) {
                    QWidget* self = *host;
                    if (!self) return;
                    const ui::Tokens& t = ui::tokensOf(self);
                    const int pixels = qCeil(M::viewerAvatar * self->devicePixelRatioF());
                    for (std::size_t i = 0; i < looks.size(); ++i) {
                        const QRectF at(box.left() + qreal(i) * M::viewerStep, box.top(), M::viewerAvatar,
                                        M::viewerAvatar);
                        p.setPen(Qt::NoPen);
                        p.setBrush(alpha(Qt::black, M::viewerRingOpacity));
                        p.drawEllipse(at.adjusted(-ring, -ring, ring, ring));
                        ui::paintLetterAvatar(p, at, looks[i], t, false,
                                              ui::paintedAvatarPicture(looks[i].imageUrl, pixels, self));
                    }
                });
            line->addWidget(group);
        }
        line->addWidget(new ui::TextBox(tr.plural("voice.share.viewers", facts_.ownViewers),
                                        ui::TextStyle::of(M::viewersSize).lines(1).ink(QColor(Qt::white)),
                                        plate));
        QStringList names;
        for (const auto& v : facts_.ownViewersFound) names << v.name;
        ui::setPlainToolTip(plate, names.join(QStringLiteral(", ")));
    }

    // An ended stream: the card over the whole tile.
    if (model_.kind == voice::VoiceTileKind::streamEnded && !compact_) {
        auto* card = new StreamEndedCard(layer_);
        card->setObjectName(QStringLiteral("stream-ended-card"));
        StreamEndedFacts ended{id, name_, avatarUrl_, std::nullopt};
        if (const auto it = facts_.endedLengths.find(id); it != facts_.endedLengths.end())
            ended.length = std::chrono::milliseconds(*it);
        const auto dismiss = actions_.dismissEnded;
        card->set(ended, [dismiss, id] {
            if (dismiss) dismiss(id);
        });
    }
    layer_->show();
    place();
    update();
}

void PhoneCallTile::place() {
    const QRect box = rect();
    video_->setGeometry(box);
    if (!layer_) return;
    layer_->setGeometry(box);
    constexpr int in = PhoneCallTileMetrics::inset;
    for (QWidget* w : layer_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString key = w->objectName();
        w->adjustSize();
        if (key == QLatin1String("phone-tile-center") || key == QLatin1String("stream-ended-card") ||
            key == QLatin1String("phone-tile-offer") || key == QLatin1String("phone-tile-scrim")) {
            w->setGeometry(box);
        } else if (key.startsWith(QLatin1String("phone-tile-name:"))) {
            w->move(in, box.height() - in - w->height());
        } else if (key == QLatin1String("phone-tile-live-row")) {
            w->move(in, in);
        } else if (key == QLatin1String("phone-tile-controls")) {
            w->move(box.width() - in - w->width(), in);
        } else if (key == QLatin1String("phone-tile-viewers")) {
            w->move(box.width() - in - w->width(), box.height() - in - w->height());
        }
    }
    if (auto* scrim =
            layer_->findChild<QWidget*>(QStringLiteral("phone-tile-scrim"), Qt::FindDirectChildrenOnly)) {
        scrim->raise();
        // The plates and controls stay above the layer.
        for (QWidget* w : layer_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != scrim && w->objectName() != QLatin1String("phone-tile-center")) w->raise();
    }
    if (auto* offer =
            layer_->findChild<QWidget*>(QStringLiteral("phone-tile-offer"), Qt::FindDirectChildrenOnly))
        offer->raise();
    if (auto* card =
            layer_->findChild<QWidget*>(QStringLiteral("stream-ended-card"), Qt::FindDirectChildrenOnly))
        card->raise();
}

void PhoneCallTile::resizeEvent(QResizeEvent*) {
    place();
}

void PhoneCallTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), PhoneCallTileMetrics::radius, PhoneCallTileMetrics::radius);
    p.fillPath(shape, t.surface);
    // The rim is drawn by the layer's paint over everything; here the frame under it.
    p.setBrush(Qt::NoBrush);
    if (speaking_)
        p.setPen(QPen(t.accent, 2));
    else
        p.setPen(QPen(t.divider, 1));
    p.drawPath(shape);
}

void PhoneCallTile::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    const auto& p = model_.participant;
    if (p.streaming && !isSelf() && !facts_.watched.contains(p.userId)) {
        if (actions_.watchStream) actions_.watchStream(p.userId);
        return;
    }
    if ((model_.kind == voice::VoiceTileKind::stream || model_.kind == voice::VoiceTileKind::video) &&
        actions_.focus)
        actions_.focus(focused_ ? std::nullopt : std::optional<QString>(p.userId));
}

void PhoneCallTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && actions_.participantMenu) {
        event->accept();
        actions_.participantMenu(model_.userId(), name_, event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---- the layouts

PhoneTilesArea::PhoneTilesArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voice-phone-tiles"));
    strip_ = new QScrollArea(this);
    strip_->setObjectName(QStringLiteral("voice-strip"));
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->viewport()->setAutoFillBackground(false);
    stripRow_ = new QWidget;
    stripRow_->setAutoFillBackground(false);
    strip_->setWidget(stripRow_);
    stripRow_->setAutoFillBackground(false);
    strip_->hide();
    pill_ = new ui::ChromeButton(this);
    pill_->setObjectName(QStringLiteral("voice-strip-toggle"));
    pill_->setRadius(PhoneCallLayoutMetrics::pillRadius);
    pill_->setBackground(alpha(Qt::black, 0.65));
    pill_->setFeedback(ui::ChromeFeedback::overlay);
    pill_->hide();
}

PhoneCallTile* PhoneTilesArea::tile(const QString& key) const {
    const auto it = tiles_.find(key);
    return it == tiles_.end() ? nullptr : it->second;
}

std::vector<voice::VoiceTileModel> PhoneTilesArea::others() const {
    std::vector<voice::VoiceTileModel> out;
    for (const auto& t : plan_.tiles)
        if (!(plan_.focused && t.userId() == plan_.focused->userId() && t.kind == plan_.focused->kind))
            out.push_back(t);
    return out;
}

void PhoneTilesArea::apply(
    Plan plan,
    const std::function<std::shared_ptr<voice::VideoFrameSource>(const voice::VoiceTileModel&)>& frames,
    const std::function<std::pair<QString, QString>(const voice::VoiceTileModel&)>& describe,
    const PhoneTileActions& actions, std::function<void()> toggleStrip, const QString& pillLabel) {
    plan_ = std::move(plan);
    std::map<QString, PhoneCallTile*> next;
    auto place = [&](const voice::VoiceTileModel& m, bool strip, bool focused, PhoneTileFacts facts) {
        const QString key =
            (strip ? QStringLiteral("voice-strip-tile:") : QStringLiteral("voice-tile:")) + m.key();
        PhoneCallTile* t = nullptr;
        if (auto it = tiles_.find(key); it != tiles_.end()) {
            t = it->second;
            tiles_.erase(it);
        } else {
            t = new PhoneCallTile(strip, strip ? stripRow_ : this);
            t->setObjectName(key);
        }
        const auto [name, avatar] = describe(m);
        t->set(m, facts, focused, name, avatar, frames(m), actions);
        t->show();
        next[key] = t;
    };
    if (plan_.focused) {
        PhoneTileFacts stageFacts = plan_.facts;
        stageFacts.watched.insert(plan_.focused->userId());  // the stage counts as watched
        place(*plan_.focused, false, true, stageFacts);
        if (plan_.stripVisible)
            for (const auto& m : others()) place(m, true, false, plan_.facts);
    } else {
        for (const auto& m : plan_.tiles) place(m, false, false, plan_.facts);
    }
    for (auto& [key, t] : tiles_) delete t;
    tiles_ = std::move(next);
    // The strip's toggle.
    delete pill_->findChild<QWidget*>(QStringLiteral("voice-strip-toggle-content"));
    auto* content = new QWidget(pill_);
    content->setObjectName(QStringLiteral("voice-strip-toggle-content"));
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(content);
    using L = PhoneCallLayoutMetrics;
    row->setContentsMargins(L::pillLeft, L::pillTop, L::pillRight, L::pillTop);
    row->setSpacing(L::pillGap);
    auto* caret = new ui::AppIcon(plan_.stripVisible ? ui::AppIconName::caretDown : ui::AppIconName::caretUp,
                                  L::pillCaret, QColor(Qt::white), content);
    caret->setObjectName(plan_.stripVisible ? QStringLiteral("voice-strip-caret-down")
                                            : QStringLiteral("voice-strip-caret-up"));
    caret->setFixedSize(L::pillCaret, L::pillCaret);
    row->addWidget(caret);
    auto* label = new ui::TextBox(
        pillLabel, ui::TextStyle::of(L::pillTextSize, 600).lines(1).ink(QColor(Qt::white)), content);
    label->setObjectName(QStringLiteral("voice-strip-toggle-label"));
    row->addWidget(label);
    pill_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    pill_->contentLayout()->addWidget(content);
    pill_->setOnTap(std::move(toggleStrip));
    pill_->setVisible(plan_.focused && !others().empty());
    relayout();
}

void PhoneTilesArea::relayout() {
    using L = PhoneCallLayoutMetrics;
    const QRectF area(rect());
    if (plan_.focused) {
        const auto rest = others();
        const bool strip = plan_.stripVisible && !rest.empty();
        const qreal stripH = strip ? L::stripHeight + L::gap : 0;
        const QRectF stage(L::gap, L::gap, std::max<qreal>(0, area.width() - 2 * L::gap),
                           std::max<qreal>(0, area.height() - 2 * L::gap - stripH));
        if (PhoneCallTile* t = tile(QStringLiteral("voice-tile:") + plan_.focused->key()))
            t->setGeometry(stage.toRect());
        pill_->adjustSize();
        pill_->resize(
            pill_->contentLayout()->sizeHint().expandedTo(QSize(L::pillLeastWidth, L::pillLeastHeight)));
        pill_->move(int(stage.center().x() - pill_->width() / 2.0),
                    int(stage.bottom() - L::gap - pill_->height()));
        pill_->raise();
        strip_->setVisible(strip);
        if (strip) {
            const qreal w = L::stripHeight * 16.0 / 9.0;
            const int n = int(rest.size());
            const int rowW = int(n * w + (n - 1) * L::gap);
            stripRow_->resize(rowW, L::stripHeight);
            int x = 0;
            for (const auto& m : rest) {
                if (PhoneCallTile* t = tile(QStringLiteral("voice-strip-tile:") + m.key()))
                    t->setGeometry(x, 0, int(w), L::stripHeight);
                x += int(w + L::gap);
            }
            const int shown = std::min(rowW, int(area.width() - 2 * L::gap));
            const int barH = rowW > shown ? strip_->horizontalScrollBar()->sizeHint().height() : 0;
            strip_->setGeometry(int(area.center().x() - shown / 2.0), int(stage.bottom() + L::gap), shown,
                                L::stripHeight + barH);
        }
        return;
    }
    strip_->hide();
    pill_->hide();
    const int n = int(plan_.tiles.size());
    if (n == 0) return;
    const qreal w = phoneGridTileWidth(n, area.size());
    const qreal h = w * 9.0 / 16.0;
    const auto rows = voice::createVoiceRows(plan_.tiles, 2);
    const qreal blockH = rows.size() * h + (qreal(rows.size()) - 1) * L::gap;
    qreal y = (area.height() - blockH) / 2.0;
    for (const auto& r : rows) {
        const qreal rowW = r.size() * w + (qreal(r.size()) - 1) * L::gap;
        qreal x = (area.width() - rowW) / 2.0;
        for (const auto& m : r) {
            if (PhoneCallTile* t = tile(QStringLiteral("voice-tile:") + m.key()))
                t->setGeometry(QRectF(x, y, w, h).toRect());
            x += w + L::gap;
        }
        y += h + L::gap;
    }
}

void PhoneTilesArea::resizeEvent(QResizeEvent*) {
    relayout();
}

}  // namespace talemo::calls
