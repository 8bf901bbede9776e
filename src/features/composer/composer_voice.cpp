#include "features/composer/composer_voice.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/record_mode.h"
#include "features/chat/voice_notes/video_note_capture.h"
#include "features/chat/voice_notes/video_record_stage.h"
#include "features/chat/voice_notes/voice_note_views.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/composer/composer_metrics.h"
#include "features/composer/mode_icon_switch.h"
#include "features/voice/devices/audio_device_service.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::composer {

void showNoteTooLargeToast(ui::Screen* screen) {
    const auto mb = screen->container().read(chat::voiceNotesControllerProvider.notifier()).maxSizeMb();
    const i18n::Translator* t = ui::envOf(screen).translator();
    const QString size = mb ? QString::number(*mb) : QString();
    ui::showStatusToast(screen,
                        t ? t->t("upload.tooLarge", {{"size", size}}) : QStringLiteral("upload.tooLarge"));
}

void showCameraDeniedToast(QWidget* context) {
    // The system settings have no camera privacy page here to open, so the toast carries no action.
    const i18n::Translator* t = ui::envOf(context).translator();
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::error;
    options.title = t ? t->t("videoMsg.noCamera") : QStringLiteral("videoMsg.noCamera");
    ui::showStatusToast(
        context, t ? t->t("videoMsg.noCameraWindows") : QStringLiteral("videoMsg.noCameraWindows"), options);
}

namespace {

using voice_notes::RecordKind;
using voice_notes::VoiceRecordPhase;

ui::AppButton::Options buttonOfKind(ui::AppButtonKind kind) {
    ui::AppButton::Options options;
    options.kind = kind;
    return options;
}

QString voiceText(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

// The card over the record button after a click: how to record, and what a further click does.
class HintCard : public QWidget {
public:
    explicit HintCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-mic-hint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        using M = ComposerVoiceMetrics;
        column->setContentsMargins(M::hintPaddingH, M::hintPaddingV, M::hintPaddingH, M::hintPaddingV);
        column->setSpacing(M::hintLineGap);
        title_ = new ui::TextBox({}, ui::TextStyle::of(M::hintTitleText).lines(1).ink(ui::Ink::text));
        title_->setObjectName(QStringLiteral("composer-mic-hint-title"));
        column->addWidget(title_);
        subtitle_ = new ui::TextBox({}, ui::TextStyle::of(M::hintSubtitleText).lines(1).ink(ui::Ink::n300));
        subtitle_->setObjectName(QStringLiteral("composer-mic-hint-subtitle"));
        column->addWidget(subtitle_);
        hide();
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { hide(); });
    }
    void showFor(QWidget* anchor, const QString& title, const QString& subtitle) {
        title_->setText(title);
        subtitle_->setText(subtitle);
        subtitle_->setVisible(!subtitle.isEmpty());
        adjustSize();
        const QPoint corner = anchor->mapTo(parentWidget(), QPoint(anchor->width(), 0));
        move(corner.x() - width(), corner.y() - height() - ComposerVoiceMetrics::hintGap);
        raise();
        show();
        timer_.start(1500);
    }
    void dismiss() {
        timer_.stop();
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ComposerVoiceMetrics::hintRadius,
                          ComposerVoiceMetrics::hintRadius);
    }

private:
    ui::TextBox* title_;
    ui::TextBox* subtitle_;
    QTimer timer_;
};

}  // namespace

// The record button: a press records (a video note after 250 ms still held), a move into the lock badge
// locks, a move off the button marks the hold away (its release cancels), a short click asks the composer
// what to do; Enter and Space start a locked take.
class ComposerMicButton : public QWidget {
public:
    ComposerMicButton(QWidget* parent, ComposerVoice* owner, QString conversationId, int size)
        : QWidget(parent), owner_(owner), conversationId_(std::move(conversationId)), size_(size) {
        setObjectName(QStringLiteral("composer-mic"));
        setFixedSize(size, size);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
        icon_ =
            new ui::AppIcon(ui::AppIconName::microphone, ComposerVoiceMetrics::micIcon, std::nullopt, this);
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        iconSwitch_ = new ModeIconSwitch(icon_);
    }

    RecordKind mode = RecordKind::voice;

    // Follows the recorder and the mode: the icon, its colour and the tooltip.
    void sync(const chat::VoiceNotesController::State& s) {
        here_ = s.phase == VoiceRecordPhase::holding && s.confirmed && s.conversationId == conversationId_;
        away_ = here_ && s.away;
        const RecordKind shown = here_ ? s.kind : mode;
        const bool video = shown == RecordKind::video;
        if (here_) {
            iconSwitch_->showStill(
                away_ ? (video ? ui::AppIconName::videoCamera : ui::AppIconName::microphone)
                      : (video ? ui::AppIconName::videoCameraFill : ui::AppIconName::microphoneFill),
                20);
            icon_->setInk(away_ ? ui::Ink::n300 : ui::Ink::bg);
        } else {
            iconSwitch_->show(video ? ui::AppIconName::videoCamera : ui::AppIconName::microphone,
                              23.0 * size_ / 44.0);
            icon_->setInk(ui::Ink::accent);
        }
        icon_->setObjectName(video ? QStringLiteral("composer-mic-icon:video")
                                   : QStringLiteral("composer-mic-icon:voice"));
        const int is = here_ ? 20 : int(std::round(23.0 * size_ / 44.0));
        icon_->setGeometry((size_ - is) / 2, (size_ - is) / 2, is, is);
        const QString label =
            voiceText(this, video ? i18n::trKey("a11y.recordVideo") : i18n::trKey("voiceMsg.record"));
        setAccessibleName(label);
        tooltip_ = label;
        if (here_) hideTooltip();
        update();
    }
    // The tooltip waits 600 ms under the pointer; none while recording here or while the hint card shows.
    void hideTooltip() {
        tooltipWait_.reset();
        if (tooltipShown_) QToolTip::hideText();
        tooltipShown_ = false;
    }
    bool lockShown() const { return here_; }
    bool tooltipShown() const { return tooltipShown_; }
    // The lock badge's rectangle in this button's coordinates.
    QRect lockRect() const {
        using M = ComposerVoiceMetrics;
        return QRect(width() / 2 - M::lockWidth / 2, -M::lockGap - M::lockHeight, M::lockWidth,
                     M::lockHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        if (here_) {
            if (away_) {
                p.setPen(QPen(t.divider, 1));
                p.setBrush(t.surface);
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(t.accent);
            }
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        } else if (underMouse()) {
            QColor wash = t.accent;
            wash.setAlphaF(0.12);
            p.setPen(Qt::NoPen);
            p.setBrush(wash);
            p.drawEllipse(rect());
        }
        if (hasFocus()) {
            p.setPen(QPen(t.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::ToolTip:
                return true;  // shown by the button's own wait
            case QEvent::Enter:
                if (!here_ && !owner_->hintShown()) {
                    if (auto* c = ui::envOf(this).container()) {
                        tooltipWait_ = c->read(state::clockProvider)->createTimer([this] { showTooltip(); });
                        tooltipWait_->start(std::chrono::milliseconds(600));
                    }
                }
                break;
            case QEvent::Leave:
                hideTooltip();
                break;
            // The hold ends without its release: the window lost the pointer (another window came to the
            // front, a pop-up took the grab), the button went away, or the touch was taken back.
            case QEvent::WindowDeactivate:
            case QEvent::UngrabMouse:
            case QEvent::TouchCancel:
            case QEvent::Hide:
                cancelHold();
                break;
            default:
                break;
        }
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        hideTooltip();
        if (e->buttons() != Qt::LeftButton || tracked_) return;
        auto* rec = recorder();
        if (!rec) return;
        tracked_ = true;
        fired_ = false;
        auto* clock = ui::envOf(this).container()->read(state::clockProvider);
        downAt_ = clock->monotonicNow();
        owner_->hideHint();
        if (mode == RecordKind::video) {
            videoDelay_ = clock->createTimer([this] {
                if (!tracked_) return;
                fired_ = true;
                if (auto* rec = recorder()) rec->press(conversationId_, RecordKind::video, true);
            });
            videoDelay_->start(std::chrono::milliseconds(250));
        } else {
            fired_ = true;
            rec->press(conversationId_, RecordKind::voice, false);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!tracked_) return;
        auto* rec = recorder();
        if (!rec) return;
        const QPoint at = e->position().toPoint();
        if (here_ && lockRect().contains(at)) {
            rec->lock();
            return;
        }
        rec->pointerMoved(inside(at));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!tracked_ || e->button() != Qt::LeftButton) return;
        tracked_ = false;
        const bool delayPending = videoDelay_ && videoDelay_->isActive();
        videoDelay_.reset();
        auto* rec = recorder();
        auto* c = ui::envOf(this).container();
        if (!rec || !c) return;
        const auto heldMs = downAt_ ? (c->read(state::clockProvider)->monotonicNow() - *downAt_).count() : 0;
        downAt_.reset();
        const QPoint at = e->position().toPoint();
        if (delayPending) {
            click();
            return;
        }
        const auto& s = c->read(chat::voiceNotesControllerProvider);
        if (s.phase == VoiceRecordPhase::holding && s.conversationId == conversationId_) {
            if (!s.confirmed)
                click();
            else
                rec->release(inside(at));
            return;
        }
        if (heldMs < 250)
            click();
        else
            rec->release(inside(at));
    }
    void keyPressEvent(QKeyEvent* e) override {
        const int k = e->key();
        if (!e->isAutoRepeat() && (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space)) {
            startLocked();
            e->accept();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    chat::VoiceNotesController* recorder() const {
        auto* c = ui::envOf(this).container();
        return c ? &c->read(chat::voiceNotesControllerProvider.notifier()) : nullptr;
    }
    // Inside the button, or (while the lock badge shows) in the column from the badge down to the button,
    // so that sliding up towards the badge never counts as away.
    bool inside(QPoint at) const {
        if (rect().contains(at)) return true;
        if (!here_) return false;
        const QRect lock = lockRect();
        return at.x() >= lock.left() && at.x() <= lock.right() && at.y() >= lock.top() && at.y() < 0;
    }
    // The tracked pointer was cancelled: nothing it started is kept (an unconfirmed take is dropped, a
    // confirmed one discarded, not sent).
    void cancelHold() {
        if (!tracked_) return;
        tracked_ = false;
        downAt_.reset();
        videoDelay_.reset();
        auto* rec = recorder();
        if (!rec) return;
        rec->abandonClick(conversationId_);
        rec->release(false);
    }
    void click() {
        if (auto* rec = recorder()) rec->abandonClick(conversationId_);
        owner_->onMicClick();
    }
    void startLocked() {
        auto* c = ui::envOf(this).container();
        if (!c || c->read(chat::voiceNotesControllerProvider).phase != VoiceRecordPhase::idle) return;
        owner_->hideHint();
        auto& rec = c->read(chat::voiceNotesControllerProvider.notifier());
        rec.press(conversationId_, mode, true);
        rec.lock();
    }

    void showTooltip() {
        if (here_ || owner_->hintShown() || tooltip_.isEmpty()) return;
        tooltipShown_ = true;
        QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), tooltip_, this);
    }

    ComposerVoice* owner_;
    QString conversationId_;
    int size_;
    ui::AppIcon* icon_;
    ModeIconSwitch* iconSwitch_;
    std::unique_ptr<state::ClockTimer> tooltipWait_;
    QString tooltip_;
    bool tooltipShown_ = false;
    std::unique_ptr<state::ClockTimer> videoDelay_;
    std::optional<std::chrono::milliseconds> downAt_;
    bool tracked_ = false;
    bool fired_ = false;
    bool here_ = false;
    bool away_ = false;
};

namespace {}  // namespace

ComposerVoice::ComposerVoice(QWidget* parent, QHBoxLayout* row, QWidget* attach, QWidget* capsule,
                             QWidget* send, QString conversationId, bool videoAllowed, int size)
    : Screen(parent),
      conversationId_(std::move(conversationId)),
      videoAllowed_(videoAllowed),
      attach_(attach),
      capsule_(capsule),
      send_(send) {
    setObjectName(QStringLiteral("composer-voice"));
    setFixedSize(0, 0);
    auto* host = row->parentWidget();
    hint_ = new HintCard(parent);
    lock_ = new chat::DesktopRecordLock(parent);
    lock_->hide();
    mic_ = new ComposerMicButton(host, this, conversationId_, size);
    row->addWidget(mic_, 0, Qt::AlignBottom);
    // The capsule stands in its slot in the row; the recording rows take the slot's place beside it.
    if (capsule_->parentWidget() && capsule_->parentWidget() != host) capsule_ = capsule_->parentWidget();
    const int capsuleAt = row->indexOf(capsule_);
    recordRow_ = new chat::VoiceRecordRow(host, size);
    preview_ = new chat::VoiceRecordPreview(host, size);
    row->insertWidget(capsuleAt + 1, recordRow_, 1, Qt::AlignBottom);
    row->insertWidget(capsuleAt + 2, preview_, 1, Qt::AlignBottom);
    trash_ = chat::makeVoiceRecordTrash(host, size);
    row->insertWidget(0, trash_, 0, Qt::AlignBottom);
    recSend_ = chat::makeVoiceRecordSend(host, size);
    row->addWidget(recSend_, 0, Qt::AlignBottom);
    noticeSeq_ = watch(chat::voiceNotesControllerProvider).noticeSeq;
    watch(chat::recordModeProvider);
    watch(voice::audioDeviceServiceProvider);
    // Probed on a worker: the record button follows its answer.
    watch(chat::voiceRecorderSupportProvider);
    watch(chat::videoNoteSupportProvider);
    parent->installEventFilter(this);
    refresh();
    QTimer::singleShot(0, this, [this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(confirmForeignRecording(), QStringLiteral("composer voice"));
    });
}

// Opening a chat while a take of another conversation exists asks once whether to delete that take.
QCoro::Task<> ComposerVoice::confirmForeignRecording() {
    QPointer<ComposerVoice> self(this);
    auto* c = ui::envOf(this).container();
    if (!c) co_return;
    const auto s = c->read(chat::voiceNotesControllerProvider);
    if (s.phase == VoiceRecordPhase::idle || !s.conversationId || *s.conversationId == conversationId_)
        co_return;
    const QString other = *s.conversationId;
    const bool video = s.kind == voice_notes::RecordKind::video;
    auto asking = ui::showAppModal<bool>(this, [self, video](ui::Layer& layer) -> QWidget* {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("voice-rec-discard"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new ui::ModalHeader(voiceText(
            self, video ? i18n::trKey("videoMsg.discardTitle") : i18n::trKey("voiceMsg.discardTitle"))));
        ui::Layer* modal = &layer;
        auto* cancel = new ui::AppButton(
            voiceText(self, i18n::trKey("common.cancel")), [modal] { modal->close(false); },
            buttonOfKind(ui::AppButtonKind::text));
        cancel->setObjectName(QStringLiteral("voice-rec-discard-cancel"));
        auto* confirm = new ui::AppButton(
            voiceText(self, i18n::trKey("chat.action.delete")), [modal] { modal->close(true); },
            buttonOfKind(ui::AppButtonKind::danger));
        confirm->setObjectName(QStringLiteral("voice-rec-discard-confirm"));
        column->addWidget(new ui::ModalFooter({cancel, confirm}));
        return body;
    });
    const std::optional<bool> chosen = co_await std::move(asking);
    if (!self || !chosen.value_or(false)) co_return;
    auto* graph = ui::envOf(self).container();
    if (!graph) co_return;
    const auto& now = graph->read(chat::voiceNotesControllerProvider);
    // Only the same take of that other conversation is deleted.
    if (now.phase != VoiceRecordPhase::idle && now.conversationId == other)
        chat::discardVoiceRecording(*graph);
}

ComposerVoice::~ComposerVoice() {
    if (stage_) delete stage_.data();
    // The composer goes away during a take: what was recorded is kept as a preview.
    if (auto* c = ui::envOf(this).container(); c && takeHere())
        c->read(chat::voiceNotesControllerProvider.notifier()).leave();
}

bool ComposerVoice::takeHere() const {
    auto* c = ui::envOf(this).container();
    if (!c) return false;
    const auto& s = c->read(chat::voiceNotesControllerProvider);
    return s.phase != VoiceRecordPhase::idle && s.conversationId == conversationId_;
}

bool ComposerVoice::videoAvailable() const {
    if (!videoAllowed_ || !read(chat::videoNoteSupportProvider)) return false;
    // The test picture stands in for a camera where no camera is listed.
    return !read(voice::audioDeviceServiceProvider).cameras.empty() ||
           qEnvironmentVariableIntValue("TALEMO_VIDEO_TEST_SOURCE") == 1;
}

void ComposerVoice::hideHint() {
    static_cast<HintCard*>(hint_)->dismiss();
}

bool ComposerVoice::hintShown() const {
    return !hint_->isHidden();
}

bool ComposerVoice::micTooltipShown() const {
    return static_cast<const ComposerMicButton*>(mic_)->tooltipShown();
}

void ComposerVoice::onMicClick() {
    auto* card = static_cast<HintCard*>(hint_);
    static_cast<ComposerMicButton*>(mic_)->hideTooltip();
    if (!videoAvailable()) {
        card->showFor(mic_, voiceText(this, i18n::trKey("voiceMsg.hintHold")), {});
        return;
    }
    auto& mode = container().read(chat::recordModeProvider.notifier());
    if (mode.state() == voice_notes::RecordKind::voice) {
        const auto cameraOn = read(chat::ownCameraOnProvider);
        if (cameraOn && cameraOn()) {
            logging::AppLogger::root().info(QStringLiteral("composer.recordMode.refused cameraBusy"));
            ui::showStatusToast(this, voiceText(this, i18n::trKey("videoMsg.cameraBusy")));
            return;
        }
        if (const auto blocked = read(chat::cameraBlockedProvider); blocked && blocked()) {
            logging::AppLogger::root().info(QStringLiteral("composer.recordMode.refused cameraBlocked"));
            showCameraDeniedToast(this);
            return;
        }
    }
    if (mode.toggle() == voice_notes::RecordKind::video)
        card->showFor(mic_, voiceText(this, i18n::trKey("videoMsg.hintHold")),
                      voiceText(this, i18n::trKey("videoMsg.clickBack")));
    else
        card->showFor(mic_, voiceText(this, i18n::trKey("voiceMsg.hintHold")),
                      voiceText(this, i18n::trKey("voiceMsg.clickVideo")));
}

void ComposerVoice::setTyped(bool typed) {
    if (typed_ == typed) return;
    typed_ = typed;
    refresh();
}

bool ComposerVoice::takeKey(int key) {
    if (!takeHere()) return false;
    auto* c = ui::envOf(this).container();
    if (key == Qt::Key_Escape) {
        chat::discardVoiceRecording(*c);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        chat::sendVoiceRecording(*c);
        return true;
    }
    return false;
}

bool ComposerVoice::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move ||
         event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, [this] { placeOverlays(); });
    return Screen::eventFilter(watched, event);
}

// The chat area the composer sits in: the stage of a video note covers its messages.
QWidget* ComposerVoice::chatArea() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        const QString name = w->objectName();
        if (name.startsWith(QStringLiteral("chat-area:")) || name.startsWith(QStringLiteral("dm-chat:")))
            return w;
    }
    return nullptr;
}

void ComposerVoice::placeOverlays() {
    auto* c = ui::envOf(this).container();
    if (!c) return;
    auto* button = static_cast<ComposerMicButton*>(mic_);
    const bool lockShown = button->isVisible() && button->lockShown();
    // The badge and the card float above the composer, over the chat's messages.
    QWidget* floor = chatArea() ? chatArea() : parentWidget();
    for (QWidget* floating : {lock_, hint_})
        if (floating->parentWidget() != floor) floating->setParent(floor);
    if (lockShown) {
        const QPoint at = button->mapTo(floor, button->lockRect().topLeft());
        lock_->move(at);
        lock_->raise();
    }
    lock_->setVisible(lockShown);
    if (stage_) {
        // Over the message list only: the chat's header and pinned bar above it stay as they are.
        QWidget* area = stage_->parentWidget();
        auto* composer = parentWidget();
        const int bottom = composer->mapTo(area, QPoint(0, 0)).y();
        int top = 0;
        if (auto* list = area->findChild<QWidget*>(QStringLiteral("message-list-screen"));
            list && list->isVisible())
            top = std::clamp(list->mapTo(area, QPoint(0, 0)).y(), 0, std::max(0, bottom));
        stage_->setGeometry(0, top, area->width(), std::max(0, bottom - top));
    }
}

void ComposerVoice::refresh() {
    const auto& s = read(chat::voiceNotesControllerProvider);
    const bool here = s.phase != VoiceRecordPhase::idle && s.conversationId == conversationId_;
    const auto phase = here ? s.phase : VoiceRecordPhase::idle;
    const bool shown = phase != VoiceRecordPhase::idle;
    if (shown && !recordingShown_ && onRecordingStarted_) onRecordingStarted_();
    recordingShown_ = shown;
    const bool recording = phase == VoiceRecordPhase::holding || phase == VoiceRecordPhase::locked;
    const bool ended = phase == VoiceRecordPhase::locked || phase == VoiceRecordPhase::preview;
    capsule_->setVisible(phase == VoiceRecordPhase::idle);
    recordRow_->setVisible(recording);
    preview_->setVisible(phase == VoiceRecordPhase::preview);
    if (attach_) attach_->setVisible(!ended);
    trash_->setVisible(ended);
    recSend_->setVisible(ended);
    recSend_->setEnabled(!(recording && s.kind == voice_notes::RecordKind::video && !s.live));
    // Without the components to record, no record button is offered.
    const bool recordable = !read(chat::voiceRecorderSupportProvider).gap;
    if (send_) send_->setVisible(!ended && (typed_ || !recordable));
    mic_->setVisible(!ended && !typed_ && recordable);
    auto* button = static_cast<ComposerMicButton*>(mic_);
    button->mode = videoAvailable() ? read(chat::recordModeProvider) : voice_notes::RecordKind::voice;
    button->sync(s);
    // The stage of a video note of this conversation covers the chat's messages.
    if (here && s.kind == voice_notes::RecordKind::video && !stage_) {
        if (QWidget* area = chatArea()) {
            stage_ = new chat::DesktopVideoRecordStage(area, conversationId_);
            stage_->raise();
            area->installEventFilter(this);
        }
    }
    placeOverlays();
    // A new notice of a take of this conversation is told once.
    if (s.noticeSeq != noticeSeq_) {
        noticeSeq_ = s.noticeSeq;
        if (s.notice && s.conversationId == conversationId_) tellNotice(s);
    }
}

void ComposerVoice::tellNotice(const chat::VoiceNotesController::State& s) {
    using voice_notes::VoiceRecordNotice;
    const bool video = s.kind == voice_notes::RecordKind::video;
    auto openDevices = [self = QPointer<ComposerVoice>(this)] {
        if (!self) return;
        if (auto* c = ui::envOf(self).container())
            shell_slots::openShell(shell_slots::ShellOpener::settings, *c, self,
                                   {.section = QStringLiteral("voice")});
    };
    switch (*s.notice) {
        case VoiceRecordNotice::tooShort:
            ui::showStatusToast(this, voiceText(this, i18n::trKey("voiceMsg.holdToRecord")));
            return;
        case VoiceRecordNotice::denied:
            ui::showStatusToast(this, voiceText(this, i18n::trKey("voiceMsg.denied")));
            return;
        case VoiceRecordNotice::cameraBusy:
            ui::showStatusToast(this, voiceText(this, i18n::trKey("videoMsg.cameraBusy")));
            return;
        case VoiceRecordNotice::cameraDenied:
            showCameraDeniedToast(this);
            container().read(chat::recordModeProvider.notifier()).set(voice_notes::RecordKind::voice);
            return;
        case VoiceRecordNotice::tooLarge:
            showNoteTooLargeToast(this);
            return;
        case VoiceRecordNotice::noDevice:
        case VoiceRecordNotice::failed: {
            ui::ToastOptions options;
            options.action =
                ui::StatusToastAction{voiceText(this, i18n::trKey("voiceMsg.noMic.open")), openDevices};
            if (video) {
                options.title = voiceText(this, i18n::trKey("voice.camera.none"));
                ui::showStatusToast(this, voiceText(this, i18n::trKey("voice.errors.cameraUnavailable")),
                                    options);
                return;
            }
            options.title = voiceText(this, *s.notice == VoiceRecordNotice::noDevice
                                                ? i18n::trKey("voiceMsg.noMic.title")
                                                : i18n::trKey("voiceMsg.failed.title"));
            ui::showStatusToast(this, voiceText(this, i18n::trKey("voiceMsg.noMic.bodyDevice")), options);
            return;
        }
    }
}

}  // namespace talemo::composer
