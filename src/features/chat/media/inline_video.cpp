#include "features/chat/media/inline_video.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/media_metrics.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/chat/media/viewer_pages.h"
#include "features/chat/media/viewer_plates.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_uploads.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

namespace {
constexpr double kNoteResting = InlineVideoMetrics::noteResting;
// How long a note stands still in its list before its silent preview starts.
constexpr int kPreviewSettleMs = 300;
}  // namespace

InlineVideoSlot& InlineVideoSlot::instance() {
    static InlineVideoSlot slot;
    return slot;
}

void InlineVideoSlot::claim(const void* token) {
    holder_ = token;
    Q_EMIT changed(token);
}

const state::Provider<std::shared_ptr<VideoNoteStage>> videoNoteStageProvider(
    "videoNoteStageProvider", [](state::Ref&) { return std::make_shared<VideoNoteStage>(); });

namespace {
std::shared_ptr<VideoNoteStage> videoNoteStageOf(const MediaEnv& env) {
    if (!env.usable()) return nullptr;
    try {
        return env.container->read(videoNoteStageProvider);
    } catch (const std::exception&) {
        return nullptr;
    }
}
}  // namespace

bool VideoNoteStage::nearby(const void* key) const {
    return std::find(nearby_.begin(), nearby_.end(), key) != nearby_.end();
}

void VideoNoteStage::report(const void* key, std::optional<double> distance) {
    auto it =
        std::find_if(distances_.begin(), distances_.end(), [key](const auto& e) { return e.first == key; });
    if (!distance) {
        const bool known = it != distances_.end();
        if (known) distances_.erase(it);
        if (!known && key != sounding_) return;
        settle(key == sounding_ ? nullptr : sounding_);
        return;
    }
    if (it != distances_.end()) {
        if (std::abs(it->second - *distance) < 0.5) return;
        it->second = *distance;
    } else {
        distances_.emplace_back(key, *distance);
    }
    settle(sounding_);
}

void VideoNoteStage::release(const void* key) {
    if (key == sounding_) settle(nullptr);
}

void VideoNoteStage::settle(const void* sounding) {
    // The three nearest the middle (equal distances in the order they came), without the sounding one.
    std::vector<std::pair<const void*, double>> order = distances_;
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<const void*> nearby;
    for (std::size_t i = 0; i < std::min<std::size_t>(3, order.size()); ++i)
        if (order[i].first != sounding) nearby.push_back(order[i].first);
    std::vector<const void*> a = nearby, b = nearby_;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (sounding == sounding_ && a == b) return;
    sounding_ = sounding;
    nearby_ = std::move(nearby);
    Q_EMIT changed();
}

double VideoNoteStage::diameterOf(const QString& id) const {
    auto found = grown_.find(id);
    return found == grown_.end() ? kNoteResting : found->second;
}

void VideoNoteStage::setDiameter(const QString& id, double diameter) {
    if (diameter <= kNoteResting) {
        grown_.erase(id);
    } else {
        grown_[id] = diameter;
    }
}

int videoNoteGrown(bool phone) {
    return phone ? 280 + 12 : 320 + 12;
}

void NoteSounds::setRecordingVideoNote(bool on) {
    if (on == recording_) return;
    recording_ = on;
    Q_EMIT recordingChanged();
}

const state::Provider<std::shared_ptr<NoteSounds>> noteSoundsProvider("noteSoundsProvider", [](state::Ref&) {
    return std::make_shared<NoteSounds>();
});

namespace {

// The message of a note among the open conversations' messages, if it is loaded.
const conversations::UiMessage* noteMessage(const MediaEnv& env, const QString& messageId) {
    if (!env.usable() || messageId.isEmpty() ||
        !env.container->exists(conversations::messagesControllerProvider))
        return nullptr;
    auto& c = env.container->read(conversations::messagesControllerProvider.notifier());
    if (const auto* m = c.channelBucket().find(messageId)) return m;
    return c.dmBucket().find(messageId);
}

// Another person's note nobody has played here yet.
bool noteUnseen(const MediaEnv& env, const QString& messageId) {
    const conversations::UiMessage* m = noteMessage(env, messageId);
    return m && m->listened() == std::optional<bool>(false);
}

// The plaque at a note's bottom left: the time, then (resting) the muted speaker, then (not yet played)
// the accent dot. Returns the plaque's box and, through `dot`, the dot's.
QRectF notePlaque(const QRectF& disc, const QString& time, bool sounding, bool unseen, bool phone,
                  QRectF* dot = nullptr) {
    using M = InlineVideoMetrics;
    QFont f;
    f.setPixelSize(M::plaqueText);
    f.setWeight(QFont::DemiBold);
    const double inset =
        sounding ? (phone ? M::phoneSoundingPlaqueInset : M::soundingPlaqueInset) : M::plaqueInset;
    const double width = QFontMetricsF(f).horizontalAdvance(time) + 2 * M::plaquePadding +
                         (sounding ? 0 : M::speakerRoom) + (unseen ? M::dotRoom : 0);
    const QRectF plaque(disc.left() + inset, disc.bottom() - inset - M::plaqueHeight, width, M::plaqueHeight);
    if (dot)
        *dot = unseen ? QRectF(plaque.right() - M::plaquePadding - M::dot, plaque.center().y() - M::dot / 2,
                               M::dot, M::dot)
                      : QRectF();
    return plaque;
}

void paintNotePlaque(QPainter& p, const QRectF& plaque, const QRectF& dot, const QString& time, bool sounding,
                     const QColor& accent) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    using M = InlineVideoMetrics;
    p.drawRoundedRect(plaque, M::plaqueRadius, M::plaqueRadius);
    QFont f = p.font();
    f.setPixelSize(M::plaqueText);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255));
    const double tail = (sounding ? 0 : M::speakerRoom) + (dot.isEmpty() ? 0 : M::dotRoom);
    p.drawText(plaque.adjusted(M::plaquePadding, 0, -tail, 0), Qt::AlignVCenter | Qt::AlignLeft, time);
    // A silent note says so after its time.
    if (!sounding)
        ui::paintAppIcon(p,
                         QRectF(plaque.right() - tail - M::speakerPull, plaque.top() + M::speakerTop,
                                M::speakerBox, M::speakerBox),
                         ui::AppIconName::speakerSlash, M::speakerIcon, QColor(255, 255, 255));
    if (!dot.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawEllipse(dot);
    }
    p.restore();
}

QWidget* paintTarget(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Widget) return nullptr;
    return static_cast<QWidget*>(device);
}

// What a video note draws over its video: while sounding the progress ring with an inner ring in the
// ground colour and the play badge while paused; the time plaque at the bottom left whenever its video
// shows (the row's static look draws it before). Its keyed boxes name the pieces at all times.
class NoteOverlay final : public QWidget {
public:
    NoteOverlay(QWidget* parent, const QString& id) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        ring_ = new QWidget(this);
        ring_->setAttribute(Qt::WA_TransparentForMouseEvents);
        ring_->hide();
        badge_ = new QWidget(this);
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge_->hide();
        time_ = new QWidget(this);
        time_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dot_ = new QWidget(this);
        dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dot_->hide();
        name(id);
    }
    void name(const QString& id) {
        ring_->setObjectName(QStringLiteral("video-note-ring:") + id);
        badge_->setObjectName(QStringLiteral("video-note-play:") + id);
        time_->setObjectName(QStringLiteral("video-note-duration:") + id);
        dot_->setObjectName(QStringLiteral("video-note-dot:") + id);
    }
    void present(bool sounding, double progress, bool paused, const QString& time, bool unseen, bool video) {
        sounding_ = sounding;
        progress_ = std::clamp(progress, 0.0, 1.0);
        paused_ = paused && sounding;
        time_text_ = time;
        unseen_ = unseen;
        video_ = video;
        ring_->setVisible(sounding_);
        badge_->setVisible(paused_);
        time_->setProperty("text", time);
        relayout();
        update();
    }
    double progress() const { return progress_; }
    QRect timeRect() const { return time_->geometry(); }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        // Strokes of 3 on the circle inset by 1.5: the inner ring in the ground colour fills the gap.
        using M = InlineVideoMetrics;
        const QRectF ring = QRectF(rect()).adjusted(M::ringInset, M::ringInset, -M::ringInset, -M::ringInset);
        p.setBrush(Qt::NoBrush);
        if (sounding_) {
            p.setPen(QPen(t.bg, M::ringStroke));
            p.drawEllipse(ring.adjusted(M::ringStroke, M::ringStroke, -M::ringStroke, -M::ringStroke));
            p.setPen(QPen(t.step(700), M::ringStroke, Qt::SolidLine, Qt::RoundCap));
            p.drawEllipse(ring);
        }
        if (sounding_ && progress_ > 0) {
            p.setPen(QPen(t.accent, M::ringStroke, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(ring, 90 * 16, -int(std::lround(progress_ * 360 * 16)));
        }
        if (paused_) {
            const QRectF badge(badge_->geometry());
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x0B, 0x0C, 0x0E, 184));
            p.drawEllipse(badge);
            ui::paintAppIcon(p, badge, ui::AppIconName::play, InlineVideoMetrics::badgeIcon,
                             QColor(255, 255, 255));
        }
        if (video_) paintNotePlaque(p, time_->geometry(), dot_->geometry(), time_text_, sounding_, t.accent);
    }

private:
    void relayout() {
        ring_->setGeometry(rect());
        badge_->setGeometry((width() - InlineVideoMetrics::badge) / 2,
                            (height() - InlineVideoMetrics::badge) / 2, InlineVideoMetrics::badge,
                            InlineVideoMetrics::badge);
        QRectF dot;
        const QRectF plaque =
            notePlaque(QRectF(rect()), time_text_, sounding_, unseen_, platform::isMobileShell(this), &dot);
        time_->setGeometry(plaque.toAlignedRect());
        dot_->setVisible(unseen_);
        if (unseen_) dot_->setGeometry(dot.toAlignedRect());
    }
    QWidget* ring_ = nullptr;
    QWidget* badge_ = nullptr;
    QWidget* time_ = nullptr;
    QWidget* dot_ = nullptr;
    double progress_ = 0;
    bool paused_ = false;
    bool sounding_ = false;
    bool unseen_ = false;
    bool video_ = false;
    QString time_text_;
};

class InlineVideoWidget final : public QWidget {
public:
    InlineVideoWidget(QWidget* parent, bool round)
        : QWidget(parent), grow_([this](double d) { applyGrowth(d); }), round_(round) {
        setFocusPolicy(Qt::ClickFocus);
        setCursor(Qt::PointingHandCursor);
        previewSettle_.setSingleShot(true);
        connect(&previewSettle_, &QTimer::timeout, this, [this] { follow(); });
        connect(&InlineVideoSlot::instance(), &InlineVideoSlot::changed, this, [this](const void* holder) {
            if (holder == this) return;
            if (sounding_) {
                rest(QStringLiteral("a video of the feed"));
                return;
            }
            if (handle_ && !round_) handle_->pause();  // a note's silent preview goes on
        });
        // In the phone shell a playing video pauses when the application goes to the background.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if ((state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) && handle_ &&
                platform::isMobileShell(this))
                handle_->pause();
        });
        if (round_) {
            connect(qApp, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) {
                        if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
                            rest(QStringLiteral("the app left the screen"));
                            if (handle_) handle_->pause();
                        } else if (state == Qt::ApplicationActive && handle_ && !sounding_) {
                            handle_->play();
                        }
                    });
        }
    }
    ~InlineVideoWidget() override {
        progressWatch_.close();
        if (hooked_) qApp->removeEventFilter(this);
        if (round_ && stage_ && diameter_ > kNoteResting) stage_->setDiameter(noteId(), kNoteResting);
        if (round_ && stage_) stage_->report(this, std::nullopt);
        stop();
    }

    void bind(const chat::RowBlockSpec& spec, const MediaEnv& env, const conversations::UiMessage* message) {
        if (spec_ && spec_->key == spec.key) {
            // The same video again (its message changed: a note may have been played): it plays on.
            followUpload(spec.uploadKey, env);
            syncNote();
            return;
        }
        // Another video in this place (a widget kept through an edit of its message): the first one goes
        // as if its row had left.
        if (spec_) unbind();
        followUpload(spec.uploadKey, env);
        stop();
        spec_ = spec;
        env_ = env;
        setObjectName((round_ ? QStringLiteral("video-note:") : QStringLiteral("attachment-video-")) +
                      (spec.attachment ? mediaIdentity(*spec.attachment) : QString()));
        static_cast<void>(message);
        if (round_) {
            followStage(env);
            followSounds(env);
        }
        if (round_ && spec.attachment) {
            // The note's pieces are keyed from the start; its time shows on the row until a video plays.
            if (!overlay_) {
                overlay_ = new NoteOverlay(this, noteId());
                overlay_->setGeometry(rect());
                overlay_->show();
            }
            overlay_->name(noteId());
            syncNote();
        }
        if (!round_ && spec.attachment) {
            // The corner button is painted and hit by this widget; its keyed box names it.
            if (!expand_) {
                expand_ = new QWidget(this);
                expand_->setAttribute(Qt::WA_TransparentForMouseEvents);
                expand_->setGeometry(expandBox());
            }
            expand_->setObjectName(QStringLiteral("attachment-video-expand-") +
                                   mediaIdentity(*spec.attachment));
        }
        syncExpand();
    }
    // The corner button's box, 6 from the top right.
    QRect expandBox() const {
        using M = InlineVideoMetrics;
        return QRect(width() - M::expandInset - M::expand, M::expandInset, M::expand, M::expand);
    }
    // The corner button shows on the card, outside the phone shell.
    void syncExpand() {
        if (expand_) expand_->setVisible(!handle_ && !platform::isMobileShell(this));
    }
    void unbind() {
        previewSettle_.stop();
        if (round_) {
            rest(QStringLiteral("left the window"));
            if (stage_) stage_->report(this, std::nullopt);
            // The row goes back to a resting note at once.
            grow_.stop();
            if (diameter_ > kNoteResting) applyGrowth(kNoteResting);
        }
        stop();
        spec_.reset();
        followUpload(std::nullopt, env_);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // A round video note is a circle: presses outside it fall through to the row.
        if (round_) setMask(QRegion(rect(), QRegion::Ellipse));
        placeSurface();
        if (ring_) ring_->setGeometry(rect());
        if (overlay_) overlay_->setGeometry(rect());
        if (round_) syncNote();
        watch();
        if (controls_)
            controls_->setGeometry(0, height() - InlineVideoMetrics::controlsHeight, width(),
                                   InlineVideoMetrics::controlsHeight);
        if (expand_) expand_->setGeometry(expandBox());
        if (failedPlate_)
            failedPlate_->move((width() - failedPlate_->width()) / 2,
                               (height() - failedPlate_->height()) / 2);
    }
    void moveEvent(QMoveEvent*) override { watch(); }
    void showEvent(QShowEvent*) override { watch(); }
    void hideEvent(QHideEvent*) override {
        if (round_ && stage_) stage_->report(this, std::nullopt);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        if (e->button() != Qt::LeftButton) return;
        if (!round_ && !handle_ && !platform::isMobileShell(this) &&
            expandBox().contains(e->position().toPoint())) {
            expand();
            return;
        }
        if (failedPlate_ && failedPlate_->isVisible()) {
            // A video or note that could not be played offers only its retry.
            if (failedPlate_->retryRect().translated(failedPlate_->pos()).contains(e->position().toPoint()))
                retry();
            return;
        }
        if (round_) {
            tapNote();
            return;
        }
        if (!handle_) {
            start();
            return;
        }
        if (controls_) {
            controls_->togglePlay();
        } else if (handle_->state().playing) {
            handle_->pause();
        } else {
            InlineVideoSlot::instance().claim(this);
            handle_->play();
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!handle_) {
            QWidget::keyPressEvent(e);
            return;
        }
        using std::chrono::milliseconds;
        switch (e->key()) {
            case Qt::Key_Space:
                if (controls_) controls_->togglePlay();
                break;
            case Qt::Key_Left:
                handle_->seek(std::max(milliseconds(0), handle_->position() - milliseconds(5000)));
                break;
            case Qt::Key_Right:
                handle_->seek(handle_->position() + milliseconds(5000));
                break;
            case Qt::Key_F:
                expand();
                break;
            default:
                QWidget::keyPressEvent(e);
                return;
        }
        e->accept();
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip && expand_ && expand_->isVisible() &&
            expand_->geometry().contains(static_cast<QHelpEvent*>(e)->pos())) {
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(),
                               env_.usable()
                                   ? env_.container->read(i18n::translatorProvider).t("attachment.expand")
                                   : QString(),
                               this);
            return true;
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        if (handle_ || round_) return;              // the surface, or the block's circle, paints
        if (platform::isMobileShell(this)) return;  // no corner button in the phone shell
        // The corner button that opens the viewer.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF corner(expandBox());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 120));
        p.drawRoundedRect(corner, InlineVideoMetrics::expandRadius, InlineVideoMetrics::expandRadius);
        ui::paintAppIcon(p, corner, ui::AppIconName::cornersOut, InlineVideoMetrics::expandIcon,
                         QColor(255, 255, 255));
    }

private:
    // The user's own round note still being sent shows its upload's progress as a ring along its edge.
    void followUpload(const std::optional<QString>& key, const MediaEnv& env) {
        if (!round_) return;
        if (key != uploadKey_) {
            uploadKey_ = key;
            progressWatch_.close();
            progressWatch_ = {};
            if (key && env.usable()) {
                QPointer<InlineVideoWidget> self(this);
                progressWatch_ = env.container->listen(
                    conversations::voiceUploadProgressProvider(*key),
                    [self](const auto*, const std::optional<double>& fraction) {
                        if (self && self->ring_) self->ring_->setProgress(fraction);
                    },
                    false);
            }
        }
        if (!ring_) {
            ring_ = new ui::UploadRing(this, 3);
            ring_->setGeometry(rect());
        }
        // Keyed by the client id of the note being sent.
        ring_->setObjectName(QStringLiteral("video-note-upload:") + uploadKey_.value_or(QString()));
        ring_->setProgress(uploadKey_ && env.usable()
                               ? env.container->read(conversations::voiceUploadProgressProvider(*uploadKey_))
                               : std::nullopt);
        ring_->raise();
    }
    void start() {
        if (handle_ || !spec_ || !spec_->attachment || !env_.usable()) return;
        try {
            const MediaVideoFactory factory = env_.container->read(mediaVideoFactoryProvider);
            if (factory) handle_ = factory();
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("media.inline video: ") +
                                               QString::fromUtf8(e.what()));
        }
        if (!handle_) return;
        surface_ = new VideoSurface(handle_.get(), QColor(0x0E, 0x0F, 0x13), this);
        surface_->setObjectName(
            (round_ ? QStringLiteral("video-note-player-") : QStringLiteral("attachment-video-player-")) +
            mediaIdentity(*spec_->attachment));
        surface_->setCover(round_);
        if (spec_->attachment->sealed && !spec_->attachment->thumbUrl) {
            // Until its first frame a sealed video shows its note's blurred preview, as its tile does.
            auto fill = std::make_shared<SafePreviewFill>(safePreviewOf(env_, spec_->attachment->id));
            QPointer<VideoSurface> surface(surface_);
            surface_->setStandIn([fill, surface](QPainter& p, const QRectF& box) {
                if (surface) fill->paint(p, box, ui::tokensOf(surface), surface);
            });
        }
        surface_->show();
        syncExpand();
        if (round_) {
            // The ring and the time follow playback; a note that plays out stops its sound.
            connect(handle_.get(), &MediaVideoHandle::stateChanged, this, [this] {
                if (!handle_) return;
                if (handle_->state().ended && sounding_) {
                    QPointer<InlineVideoWidget> self(this);
                    QMetaObject::invokeMethod(
                        this,
                        [self] {
                            if (self) self->rest(QStringLiteral("played out"));
                        },
                        Qt::QueuedConnection);
                    return;
                }
                syncNote();
            });
        }
        if (ring_) ring_->raise();
        if (!round_) {
            controls_ = new VideoControls(handle_.get(), this);
            controls_->beforePlay = [this] { InlineVideoSlot::instance().claim(this); };
            controls_->setFullScreen(QStringLiteral("inline-video-fullscreen"), [this] { expand(); });
            controls_->show();
        }
        // A video or note that cannot be played (its fetch refused or stalled, a file the player cannot
        // read) shows the failure plate of the viewers, in place of a video's controls.
        connect(handle_.get(), &MediaVideoHandle::stateChanged, this, [this] { syncFailure(); });
        resizeEvent(nullptr);
        if (round_ && silent_) {
            // A silent preview takes no sound slot: it loops muted.
            handle_->setMuted(true);
            handle_->setLoop(true);
        } else {
            InlineVideoSlot::instance().claim(this);
        }
        QPointer<InlineVideoWidget> self(this);
        // The user's own note still being sent carries the address of its local file: it plays from
        // there, and the path never goes to the server. A local address from anyone else is refused.
        const QUrl own(spec_->attachment->url);
        if (own.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            const bool pendingOwn = spec_->mine && spec_->uploadKey && own.isLocalFile();
            handle_->open(spec_->attachment->url, true,
                          pendingOwn ? MediaSource::ownLocal : MediaSource::received);
            update();
            return;
        }
        state::spawnFor(self.data())(openInline(self, env_.container, *spec_->attachment),
                                     QStringLiteral("media inline open"));
        update();
    }
    static QCoro::Task<> openInline(QPointer<InlineVideoWidget> self, state::ProviderContainer* container,
                                    contracts::AttachmentPayload attachment) {
        auto link = attachmentLink(container, attachment);
        const QString address = co_await std::move(link);
        if (!self || !self->handle_) co_return;
        self->handle_->open(address, true,
                            attachment.sealed ? MediaSource::safeLoopback : MediaSource::received);
    }
    void expand() {
        if (!spec_ || !spec_->attachment) return;
        std::optional<std::chrono::milliseconds> at;
        if (handle_) {
            handle_->pause();
            at = handle_->position();
        }
        // The viewer pages through the message's media, with its author, from this video.
        MediaViewerItem item{*spec_->attachment,    std::nullopt, spec_->messageId,
                             spec_->conversationId, std::nullopt, QString()};
        auto [items, index] = messagePagesAt(ui::envOf(this).container(), spec_->messageId,
                                             mediaIdentity(*spec_->attachment), std::move(item));
        showMediaViewer(this, index, std::move(items), at);
    }
    QString noteId() const {
        return spec_ && spec_->attachment ? mediaIdentity(*spec_->attachment) : QString();
    }
    void noteLog(const QString& event) const {
        logging::AppLogger::root().info(QStringLiteral("video.note ") + event + QStringLiteral(" id=") +
                                        noteId());
    }
    // A tap on a note: the first starts it with sound; then each tap pauses or resumes.
    void tapNote() {
        if (!sounding_) {
            sounding_ = true;
            paused_ = false;
            const bool unseen = noteUnseen(env_, spec_ ? spec_->messageId : QString());
            noteLog(QStringLiteral("sound on unseen=") +
                    (unseen ? QStringLiteral("true") : QStringLiteral("false")));
            if (stage_) stage_->settle(this);
            InlineVideoSlot::instance().claim(this);
            // One sound at a time: the voice-note player pauses.
            if (sounds_ && sounds_->pauseVoiceNotes) sounds_->pauseVoiceNotes();
            if (!handle_) {
                silent_ = false;
                start();
            } else {
                // The silent preview goes on with sound, from the start.
                handle_->setMuted(false);
                handle_->setLoop(false);
                handle_->seek(std::chrono::milliseconds(0));
                handle_->play();
            }
            if (!handle_) {
                sounding_ = false;
                return;
            }
            markListened();
            growTo(videoNoteGrown(platform::isMobileShell(this)));
            placeSurface();
            if (!overlay_) {
                overlay_ = new NoteOverlay(this, noteId());
                overlay_->setGeometry(rect());
                overlay_->show();
            }
            overlay_->raise();
            if (ring_) ring_->raise();
            // Outside the phone shell, Escape and a click past the note stop its sound.
            if (!platform::isMobileShell(this) && !hooked_) {
                qApp->installEventFilter(this);
                hooked_ = true;
            }
            syncNote();
            return;
        }
        if (!handle_) return;
        paused_ = !paused_;
        noteLog(paused_ ? QStringLiteral("pause") : QStringLiteral("resume"));
        if (paused_)
            handle_->pause();
        else
            handle_->play();
        syncNote();
    }
    // The sound stops: the note lets its player go and shows its poster again.
    void rest(const QString& reason, bool release = true) {
        if (!sounding_) return;
        noteLog(QStringLiteral("rest (") + reason + QStringLiteral(")"));
        if (hooked_) {
            qApp->removeEventFilter(this);
            hooked_ = false;
        }
        sounding_ = false;
        paused_ = false;
        setMask(QRegion(rect(), QRegion::Ellipse));
        growTo(kNoteResting);
        placeSurface();
        if (release && stage_) stage_->release(this);
        if (handle_ && wantsPreview()) {
            // Back among the nearest notes: it goes on without sound from where it is.
            handle_->setMuted(true);
            handle_->setLoop(true);
            handle_->play();
            syncNote();
            return;
        }
        stop();
    }
    // A note near the middle of the chat plays silently (not under reduced motion).
    bool wantsPreview() const {
        return stage_ && stage_->nearby(this) && !ui::reducedMotion() &&
               !(sounds_ && sounds_->recordingVideoNote());
    }
    // The account's stage: the notes of one turn report first; each then follows the stage once.
    void followStage(const MediaEnv& env) {
        const auto stage = videoNoteStageOf(env);
        if (stage == stage_) return;
        if (stage_) stage_->report(this, std::nullopt);
        QObject::disconnect(stageChanged_);
        stage_ = stage;
        if (!stage_) return;
        stageChanged_ = connect(stage_.get(), &VideoNoteStage::changed, this,
                                [this] { later(followPending_, &InlineVideoWidget::follow); });
    }
    // The voice notes' side: their player starting, or a video note being recorded, ends the sound.
    void followSounds(const MediaEnv& env) {
        std::shared_ptr<NoteSounds> sounds;
        if (env.usable()) {
            try {
                sounds = env.container->read(noteSoundsProvider);
            } catch (const std::exception&) {
            }
        }
        if (sounds == sounds_) return;
        QObject::disconnect(soundsPlay_);
        QObject::disconnect(soundsRecord_);
        sounds_ = sounds;
        if (!sounds_) return;
        soundsPlay_ = connect(sounds_.get(), &NoteSounds::voiceNotePlays, this,
                              [this] { rest(QStringLiteral("a voice message")); });
        soundsRecord_ = connect(sounds_.get(), &NoteSounds::recordingChanged, this, [this] {
            if (sounds_ && sounds_->recordingVideoNote()) rest(QStringLiteral("a video note is recorded"));
            follow();
        });
    }
    void markListened() {
        if (!spec_ || !env_.usable()) return;
        const conversations::UiMessage* m = noteMessage(env_, spec_->messageId);
        if (!m) return;
        const conversations::UiMessage message = *m;
        env_.container->read(conversations::messagesControllerProvider.notifier()).markVoiceListened(message);
    }
    // The disc grows to its sounding size and back over 200 ms (at once under reduced motion); its row is
    // measured again at each step, keeping what the reader sees in place.
    void growTo(double diameter) {
        if (!round_ || diameter == growTarget_) return;
        growTarget_ = diameter;
        grow_.start(diameter_, diameter, std::chrono::milliseconds(200), ui::curves::easeOut);
    }
    void applyGrowth(double diameter) {
        diameter_ = diameter;
        const QString id = noteId();
        if (id.isEmpty()) return;
        if (stage_) stage_->setDiameter(id, diameter);
        // Outside a list (a test's window) the note sizes itself.
        if (!ui::VirtualList::remeasureRowOf(this)) {
            const int d = int(std::lround(diameter));
            resize(d, d);
        }
    }
    // A sounding note's video sits inside a gap of 6 under its ring.
    void placeSurface() {
        if (surface_)
            surface_->setGeometry(
                round_ && sounding_
                    ? rect().adjusted(InlineVideoMetrics::soundingInset, InlineVideoMetrics::soundingInset,
                                      -InlineVideoMetrics::soundingInset, -InlineVideoMetrics::soundingInset)
                    : rect());
    }
    void follow() {
        if (!round_ || !spec_) return;
        if (sounding_) {
            if (!stage_ || stage_->sounding() != this) rest(QStringLiteral("another note"), false);
            return;
        }
        const bool wanted = wantsPreview();
        if (wanted && !handle_) {
            // A note the list carries past shows its poster: its preview starts once it has stood still
            // for a moment, so a fast scroll opens no player for the notes it only passes.
            const qint64 still = moved_.isValid() ? moved_.elapsed() : kPreviewSettleMs;
            if (still < kPreviewSettleMs) {
                previewSettle_.start(int(kPreviewSettleMs - still));
                return;
            }
            noteLog(QStringLiteral("turns without sound"));
            silent_ = true;
            start();
        } else if (!wanted && handle_) {
            noteLog(QStringLiteral("player let go"));
            stop();
        }
    }
    // The note's distance from the middle of its scroll view, measured once the current event is done.
    void watch() {
        if (round_) later(watching_, &InlineVideoWidget::measure);
    }
    // Runs `run` once on the next turn, however often it is asked for before then (`pending` marks it).
    void later(bool& pending, void (InlineVideoWidget::*run)()) {
        if (pending) return;
        pending = true;
        QPointer<InlineVideoWidget> self(this);
        bool* flag = &pending;
        QMetaObject::invokeMethod(
            this,
            [self, flag, run] {
                if (!self) return;
                *flag = false;
                (self.data()->*run)();
            },
            Qt::QueuedConnection);
    }
    void measure() {
        std::optional<double> distance;
        if (spec_ && isVisible() && width() > 0 && height() > 0) {
            const QRect note(mapToGlobal(QPoint(0, 0)), size());
            QRect view;
            for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
                if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
                    view = QRect(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
                    break;
                }
            }
            if (view.isEmpty()) view = QRect(window()->mapToGlobal(QPoint(0, 0)), window()->size());
            const QRect shown = note & view;
            if (shown.height() * 2 >= note.height() && shown.width() > 0)
                distance = std::abs(note.center().y() - view.center().y());
        }
        if (distance.has_value() != lastDistance_.has_value() ||
            (distance && std::abs(*distance - *lastDistance_) >= 0.5))
            moved_.restart();
        lastDistance_ = distance;
        if (!distance && sounding_) rest(QStringLiteral("left the window"));
        if (stage_) stage_->report(this, distance);
    }
    void syncNote() {
        if (!round_ || !spec_ || !overlay_) return;
        const MediaVideoState s = handle_ ? handle_->state() : MediaVideoState{};
        std::chrono::milliseconds duration = s.duration;
        if (duration.count() <= 0 && spec_->attachment && spec_->attachment->durationMs)
            duration = std::chrono::milliseconds(*spec_->attachment->durationMs);
        const double progress =
            s.duration.count() > 0 ? double(s.position.count()) / double(s.duration.count()) : 0.0;
        const auto remaining = std::max(std::chrono::milliseconds(0), duration - s.position);
        // While sounding the time left, else the length.
        overlay_->present(
            sounding_, progress, paused_,
            formatVideoTime(sounding_ ? remaining : std::max(std::chrono::milliseconds(0), duration)),
            noteUnseen(env_, spec_->messageId), bool(surface_));
        overlay_->raise();
        if (ring_) ring_->raise();
        // The time plaque stands over the circle's edge: the note takes presses there too.
        setMask(QRegion(rect(), QRegion::Ellipse).united(overlay_->timeRect()));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!sounding_) return QWidget::eventFilter(watched, event);
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            rest(QStringLiteral("esc"));
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto* target = qobject_cast<QWidget*>(watched);
            const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            if (target && target->window() == window() &&
                !QRect(mapToGlobal(QPoint(0, 0)), size()).contains(at)) {
                // The press still goes on to what it was for.
                QPointer<InlineVideoWidget> self(this);
                QMetaObject::invokeMethod(
                    this,
                    [self] {
                        if (self) self->rest(QStringLiteral("a click past it"));
                    },
                    Qt::QueuedConnection);
            }
        }
        return QWidget::eventFilter(watched, event);
    }
    void syncFailure() {
        const bool failed = handle_ && handle_->state().failed;
        if (failed && !failedPlate_) {
            failedPlate_ = new ViewerLoadFailed(this);
            failedPlate_->setObjectName(
                (round_ ? QStringLiteral("video-note-failed-") : QStringLiteral("attachment-video-failed-")) +
                (spec_ && spec_->attachment ? mediaIdentity(*spec_->attachment) : QString()));
        }
        if (failedPlate_) {
            if (failed) {
                failedPlate_->setTexts(viewerText(this, i18n::trKey("media.viewer.failed")),
                                       viewerText(this, i18n::trKey("attachment.retry")));
                failedPlate_->move((width() - failedPlate_->width()) / 2,
                                   (height() - failedPlate_->height()) / 2);
                failedPlate_->raise();
            }
            failedPlate_->setVisible(failed);
        }
        if (controls_) controls_->setVisible(!failed);
    }
    // The failure plate's retry: the video starts over with a new player.
    void retry() {
        logging::AppLogger::root().info(QStringLiteral("media.inline video retry"));
        stop();
        start();
    }
    void stop() {
        delete failedPlate_;
        failedPlate_ = nullptr;
        if (!round_) {
            delete overlay_;
            overlay_ = nullptr;
        }
        delete controls_;
        controls_ = nullptr;
        delete surface_;
        surface_ = nullptr;
        if (handle_) handle_->dispose();
        handle_.reset();
        syncExpand();
        syncNote();
        update();
    }

    std::optional<chat::RowBlockSpec> spec_;
    MediaEnv env_;
    std::optional<QString> uploadKey_;
    state::ProviderSubscription progressWatch_;
    ui::UploadRing* ring_ = nullptr;
    std::unique_ptr<MediaVideoHandle> handle_;
    VideoSurface* surface_ = nullptr;
    VideoControls* controls_ = nullptr;
    ViewerLoadFailed* failedPlate_ = nullptr;
    QWidget* expand_ = nullptr;
    NoteOverlay* overlay_ = nullptr;
    bool sounding_ = false;  // a note tapped into playing with sound
    bool paused_ = false;
    bool hooked_ = false;  // Escape and clicks past the note are watched
    bool silent_ = false;  // the player being started is the silent, looping preview
    bool watching_ = false;
    bool followPending_ = false;
    std::optional<double> lastDistance_;  // the last distance measured, and when it last changed
    QElapsedTimer moved_;
    QTimer previewSettle_;                   // follows the stage again once the note has stood still
    std::shared_ptr<VideoNoteStage> stage_;  // the account's, once bound
    QMetaObject::Connection stageChanged_;
    std::shared_ptr<NoteSounds> sounds_;
    QMetaObject::Connection soundsPlay_, soundsRecord_;
    ui::Tween grow_;
    double diameter_ = kNoteResting;    // the disc's size now
    double growTarget_ = kNoteResting;  // and where it is going
    bool round_ = false;
};

class InlineVideoBlock final : public ui::RowBlock, public FlightTile {
public:
    InlineVideoBlock(const chat::RowBlockSpec& spec, MediaEnv env, bool round)
        : spec_(spec), env_(std::move(env)), round_(round) {}

    QSize sizeFor(int width) const override {
        if (round_) {
            // 200 at rest, larger while the note sounds; never wider than the row leaves.
            const auto stage = videoNoteStageOf(env_);
            const double grown = stage && spec_.attachment
                                     ? stage->diameterOf(mediaIdentity(*spec_.attachment))
                                     : kNoteResting;
            const int d = std::clamp(int(std::lround(grown)), 0, std::max(0, width));
            return {d, d};
        }
        if (spec_.attachment && !spec_.attachment->thumbUrl && !spec_.attachment->sealed)
            return chat::PlaceholderBlock::posterlessVideoBoxSize(width);
        return chat::PlaceholderBlock::attachmentBoxSize(spec_.width, spec_.height, width);
    }
    QString flightTag() const override {
        return spec_.attachment && !round_ ? mediaIdentity(*spec_.attachment) : QString();
    }
    double flightRadius() const override { return spec_.radii[0]; }

    void paintStatic(QPainter& painter, const QRect& rect, const ui::Tokens& tokens) const override {
        if (!round_ && tileAirborne(env_, flightTag())) return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect);
        QPainterPath clip;
        if (round_)
            clip.addEllipse(box);
        else
            clip.addRoundedRect(box, spec_.radii[0], spec_.radii[0]);
        painter.setClipPath(clip, Qt::IntersectClip);
        const bool sealed = spec_.attachment && spec_.attachment->sealed && !spec_.attachment->thumbUrl;
        if (sealed) {
            // A sealed video has no poster on the server: the preview its safe's note carries, blurred.
            if (!sealedFill_) sealedFill_.emplace(safePreviewOf(env_, spec_.attachment->id));
            sealedFill_->paint(painter, box, tokens, paintTarget(painter));
        } else {
            painter.fillRect(box, QColor(0x0E, 0x0F, 0x13));
        }
        std::shared_ptr<MediaPictures> pictures;
        if (env_.usable()) {
            try {
                pictures = env_.container->read(mediaPicturesProvider);
            } catch (const std::exception&) {
            }
        }
        if (pictures && spec_.attachment && spec_.attachment->thumbUrl) {
            // The poster's address is made once per tile, and the poster is decoded at the tile's size, not
            // whole.
            if (posterUrl_.isNull()) posterUrl_ = pictures->absoluteUrl(*spec_.attachment->thumbUrl);
            QWidget* target = paintTarget(painter);
            const qreal dpr = target ? target->devicePixelRatioF() : painter.device()->devicePixelRatioF();
            const MediaPicture poster =
                pictures->thumbnail(posterUrl_, pictureCover(box.size(), dpr), target);
            if (poster.status == MediaPicture::Status::ready)
                drawCoveringImage(painter, box, poster.decoded->frames.front());
        }
        if (round_) {
            // A resting note: its length, the muted speaker and, not yet played, the accent dot.
            const QString length = formatVideoTime(
                std::chrono::milliseconds(spec_.attachment ? spec_.attachment->durationMs.value_or(0) : 0));
            QRectF dot;
            const QRectF plaque =
                notePlaque(box, length, false, noteUnseen(env_, spec_.messageId), spec_.phone, &dot);
            paintNotePlaque(painter, plaque, dot, length, false, tokens.accent);
            painter.restore();
            return;
        }
        const QRectF badge(box.center().x() - InlineVideoMetrics::badge / 2,
                           box.center().y() - InlineVideoMetrics::badge / 2, InlineVideoMetrics::badge,
                           InlineVideoMetrics::badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 140));
        painter.drawEllipse(badge);
        ui::paintAppIcon(painter, badge, ui::AppIconName::play, InlineVideoMetrics::badgeIcon,
                         QColor(255, 255, 255));
        if (spec_.attachment && spec_.attachment->durationMs) {
            const QString length =
                formatVideoLength(std::chrono::milliseconds(*spec_.attachment->durationMs));
            QFont f = painter.font();
            using M = InlineVideoMetrics;
            f.setPixelSize(M::chipText);
            painter.setFont(f);
            const QRectF chip(box.left() + M::chipInset, box.top() + M::chipInset,
                              painter.fontMetrics().horizontalAdvance(length) + M::chipPadding,
                              M::chipHeight);
            painter.setBrush(QColor(0, 0, 0, 140));
            painter.drawRoundedRect(chip, M::chipRadius, M::chipRadius);
            painter.setPen(Qt::white);
            painter.drawText(chip, Qt::AlignCenter, length);
        }
        static_cast<void>(tokens);
        painter.restore();
    }
    ui::ItemHit hitTest(QPoint) const override {
        ui::ItemHit hit;
        hit.cursor = Qt::PointingHandCursor;
        return hit;
    }
    QString liveKind() const override {
        return round_ ? QStringLiteral("video-note") : QStringLiteral("inline-video");
    }
    QWidget* createLive(QWidget* parent) const override { return new InlineVideoWidget(parent, round_); }
    void bindLive(QWidget* widget) const override {
        if (auto* w = dynamic_cast<InlineVideoWidget*>(widget)) w->bind(spec_, env_, nullptr);
    }
    void unbindLive(QWidget* widget) const override {
        if (auto* w = dynamic_cast<InlineVideoWidget*>(widget)) w->unbind();
    }
    // A video plays on through an edit of its message (a reaction, the note marked played).
    bool rebindsLive() const override { return true; }

private:
    chat::RowBlockSpec spec_;
    MediaEnv env_;
    bool round_;
    mutable QString posterUrl_;                          // the poster's absolute address, once known
    mutable std::optional<SafePreviewFill> sealedFill_;  // a sealed video's, made at its first paint
};

}  // namespace

std::shared_ptr<ui::RowBlock> makeInlineVideoBlock(const chat::RowBlockSpec& spec, MediaEnv env) {
    if (!spec.attachment) return nullptr;
    return std::make_shared<InlineVideoBlock>(spec, std::move(env), false);
}

std::shared_ptr<ui::RowBlock> makeVideoNoteBlock(const chat::RowBlockSpec& spec, MediaEnv env) {
    if (!spec.attachment) return nullptr;
    return std::make_shared<InlineVideoBlock>(spec, std::move(env), true);
}

}  // namespace talemo::chat
