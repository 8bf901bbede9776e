#include "features/composer/phone_composer_dock.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "features/composer/composer_field.h"
#include "features/voice_notes/phone_record_views.h"
#include "features/voice_notes/record_mode.h"
#include "features/voice_notes/video_note_capture.h"
#include "features/voice_notes/voice_note_views.h"
#include "features/voice_notes/voice_notes_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

namespace {

using voice_notes::RecordKind;
using voice_notes::VoiceRecordPhase;

QString dockTr(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

class DockCard : public QWidget {
public:
    explicit DockCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).sunken);
        p.drawRoundedRect(rect(), 8, 8);
    }
};

class DockHint : public QWidget {
public:
    explicit DockHint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-mic-hint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(14, 9, 14, 9);
        text = new ui::TextBox({}, ui::TextStyle::of(13.5).lines(1).ink(ui::Ink::text));
        l->addWidget(text);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { hide(); });
        hide();
    }
    ui::TextBox* text;
    QTimer timer;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

}  // namespace

PhoneComposerDock::PhoneComposerDock(QWidget* parent, PhoneDockParams params)
    : Screen(parent), params_(std::move(params)) {
    setObjectName(QStringLiteral("composer-dock"));
    idle_ = new QWidget(this);
    idle_->setObjectName(QStringLiteral("composer-idle"));
    auto* row = new QHBoxLayout(idle_);
    row->setContentsMargins(8, 8, 8, params_.bottomInset);
    row->setSpacing(6);
    auto* attach = new ui::ChromeButton(idle_);
    attach->setObjectName(QStringLiteral("composer-attach"));
    attach->setFixedSize(44, 44);
    attach->setTooltip(dockTr(this, i18n::trKey("composer.attach")));
    auto* clip = new ui::AppIcon(ui::AppIconName::paperclip, 23);
    clip->setFixedSize(23, 23);
    clip->setInk(ui::Ink::n300);
    attach->contentLayout()->setContentsMargins(0, 0, 0, 0);
    attach->contentLayout()->addWidget(clip, 0, Qt::AlignCenter);
    attach_ = attach;
    attach_->setVisible(params_.allowAttachments);
    row->addWidget(attach_, 0, Qt::AlignBottom);
    card_ = new DockCard(idle_);
    card_->setObjectName(QStringLiteral("composer-card"));
    card_->setMinimumHeight(44);
    auto* inside = new QHBoxLayout(card_);
    inside->setContentsMargins(14, 0, 2, 0);
    field_ = new ComposerField(card_);
    field_->setObjectName(QStringLiteral("composer-input"));
    inside->addWidget(field_, 1);
    auto* emoji = new ui::ChromeButton(card_);
    emoji->setObjectName(QStringLiteral("composer-emoji"));
    emoji->setFixedSize(40, 40);
    emoji->setTooltip(dockTr(this, i18n::trKey("message.insertEmoji")));
    auto* smile = new ui::AppIcon(ui::AppIconName::emoji, 22);
    smile->setFixedSize(22, 22);
    smile->setInk(ui::Ink::n300);
    emoji->contentLayout()->setContentsMargins(0, 0, 0, 0);
    emoji->contentLayout()->addWidget(smile, 0, Qt::AlignCenter);
    inside->addWidget(emoji, 0, Qt::AlignBottom);
    row->addWidget(card_, 1, Qt::AlignBottom);
    sendSlot_ = new QWidget(idle_);
    sendSlot_->setFixedSize(44, 44);
    auto* slot = new QHBoxLayout(sendSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    auto* send = new ui::ChromeButton(sendSlot_);
    send->setObjectName(QStringLiteral("composer-send"));
    send->setCircle(true);
    send->setFixedSize(44, 44);
    send->setTooltip(dockTr(this, i18n::trKey("message.send")));
    auto* plane = new ui::AppIcon(ui::AppIconName::paperPlaneRightFill, 22);
    plane->setFixedSize(22, 22);
    plane->setInk(ui::Ink::accent);
    send->contentLayout()->setContentsMargins(0, 0, 0, 0);
    send->contentLayout()->addWidget(plane, 0, Qt::AlignCenter);
    send_ = send;
    slot->addWidget(send_);
    row->addWidget(sendSlot_, 0, Qt::AlignBottom);

    recordRow_ = new voice_notes::PhoneRecordRow(this, params_.bottomInset);
    recordRow_->setProperty("dockKey", QStringLiteral("composer-rec"));
    voicePreview_ = new voice_notes::PhoneRecordPreview(this, params_.bottomInset);
    videoPreview_ = new voice_notes::PhoneVideoNotePreviewRow(this, params_.bottomInset);

    mic_ = new QWidget(this);
    mic_->setObjectName(QStringLiteral("composer-mic"));
    mic_->setFixedSize(44, 44);
    mic_->setAttribute(Qt::WA_TransparentForMouseEvents);
    micIcon_ = new ui::AppIcon(ui::AppIconName::mic, 24, std::nullopt, mic_);
    static_cast<ui::AppIcon*>(micIcon_)->setInk(ui::Ink::accent);
    micIcon_->setGeometry(10, 10, 24, 24);
    circle_ = new voice_notes::PhoneRecordCircle(this, false, false,
                                                 [this] { voice_notes::sendVoiceRecording(container()); });
    none_ = new QWidget(this);
    none_->setObjectName(QStringLiteral("composer-rec-none"));
    none_->setFixedSize(64, 64);
    none_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lock_ = new voice_notes::PhoneRecordLock(this);
    hint_ = new DockHint(this);

    QObject::connect(field_, &QTextEdit::textChanged, this, [this] { markDirty(); });
    watch(voice_notes::voiceNotesControllerProvider);
    watch(voice_notes::recordModeProvider);
    if (parent) parent->installEventFilter(this);
    refresh();
}

PhoneComposerDock::~PhoneComposerDock() {
    if (stage_) delete stage_.data();
}

bool PhoneComposerDock::recordingHere() const {
    const auto& s = read(voice_notes::voiceNotesControllerProvider);
    return s.phase != VoiceRecordPhase::idle && params_.conversationId &&
           s.conversationId == *params_.conversationId;
}

void PhoneComposerDock::refresh() {
    const auto& s = read(voice_notes::voiceNotesControllerProvider);
    const bool micAvailable = params_.conversationId && params_.allowVoiceNotes;
    const bool canSend = !field_->toPlainText().trimmed().isEmpty();
    micShown_ = micAvailable && !canSend;
    dockVideoNotes_ = micAvailable && read(voice_notes::videoNoteSupportProvider);
    const RecordKind kind = dockVideoNotes_ ? read(voice_notes::recordModeProvider) : RecordKind::voice;
    std::optional<VoiceRecordPhase> phase;
    if (recordingHere() && !(dockVideoNotes_ && s.phase == VoiceRecordPhase::holding && !s.confirmed))
        phase = s.phase;
    const bool recording = phase == VoiceRecordPhase::holding || phase == VoiceRecordPhase::locked;
    const bool previewing = phase == VoiceRecordPhase::preview;
    idle_->setVisible(!phase);
    recordRow_->setVisible(recording);
    voicePreview_->setVisible(previewing && s.kind == RecordKind::voice);
    videoPreview_->setVisible(previewing && s.kind == RecordKind::video);
    send_->setVisible(!micShown_);
    send_->setEnabled(canSend);
    mic_->setVisible(!phase && micShown_);
    static_cast<ui::AppIcon*>(micIcon_)->setIcon(kind == RecordKind::video ? ui::AppIconName::videoCamera
                                                                           : ui::AppIconName::mic);
    micIcon_->setObjectName(kind == RecordKind::video ? QStringLiteral("composer-mic-icon:video")
                                                      : QStringLiteral("composer-mic-icon:voice"));
    mic_->setAccessibleName(dockTr(
        this, kind == RecordKind::video ? i18n::trKey("a11y.recordVideo") : i18n::trKey("voiceMsg.record")));
    circle_->setVisible(recording);
    circle_->set(phase == VoiceRecordPhase::locked, s.kind == RecordKind::video);
    none_->setVisible(previewing);
    lock_->setVisible(phase == VoiceRecordPhase::holding);
    // A take that ended (or went to another conversation) ends the dock press.
    if (!phase && shownPhase_) endGesture();
    shownPhase_ = phase.has_value();
    syncStage();
    place();
}

void PhoneComposerDock::syncStage() {
    const auto& s = read(voice_notes::voiceNotesControllerProvider);
    const bool show = recordingHere() && s.kind == RecordKind::video &&
                      !(s.phase == VoiceRecordPhase::holding && !s.confirmed && dockVideoNotes_);
    if (show && !stage_ && parentWidget())
        stage_ = new voice_notes::VideoNoteRecordStage(parentWidget(), *params_.conversationId, 148);
}

void PhoneComposerDock::place() {
    const int w = width();
    const int bodyH = recordRow_->isVisible()      ? recordRow_->height()
                      : voicePreview_->isVisible() ? voicePreview_->sizeHint().height()
                      : videoPreview_->isVisible() ? videoPreview_->sizeHint().height()
                                                   : idle_->sizeHint().height();
    const int content = std::min(w, 402);
    const int left = (w - content) / 2;
    for (QWidget* body : {idle_, static_cast<QWidget*>(recordRow_), voicePreview_, videoPreview_})
        body->setGeometry(left, 1, content, std::max(bodyH, body->sizeHint().height()));
    const int h = 1 + bodyH;
    if (minimumHeight() != h) setFixedHeight(h);
    const int inset = params_.bottomInset;
    mic_->move(left + content - 8 - 44, h - inset - 44);
    // During a take the circle follows the finger within the drag range.
    circle_->move(left + content - (16 - int(drag_.x())) - 64, h - (inset - 8 - int(drag_.y())) - 64);
    none_->move(left + content - 8 - 64, h - inset - 64);
    if (auto* area = parentWidget()) {
        const double t = std::clamp(-drag_.y() / 80.0, 0.0, 1.0);
        const QPoint dockTop = mapTo(area, QPoint(0, 0));
        lock_->setParent(area);
        lock_->move(area->width() - 26 - 44, dockTop.y() + h - int(154 + 24 * t) - 78);
        lock_->raise();
        hint_->setParent(area);
        hint_->move(area->width() - 8 - hint_->width(), dockTop.y() - 8 - hint_->height());
        if (stage_) stage_->setGeometry(0, 0, area->width(), std::max(0, dockTop.y()));
    }
    recordRow_->setDrag(drag_);
}

void PhoneComposerDock::resizeEvent(QResizeEvent*) {
    place();
}

bool PhoneComposerDock::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) QTimer::singleShot(0, this, [this] { place(); });
    return Screen::eventFilter(watched, event);
}

void PhoneComposerDock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), t.headerSurface);
    p.fillRect(QRect(0, 0, width(), 1), t.divider);
}

bool PhoneComposerDock::hitMic(QPoint at) const {
    return mic_->isVisible() && mic_->geometry().contains(at);
}

void PhoneComposerDock::endGesture() {
    dockStart_.reset();
    downAt_.reset();
    drag_ = {};
}

void PhoneComposerDock::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (dockStart_ || !micShown_ || !params_.conversationId || recordingHere() || !hitMic(at)) {
        Screen::mousePressEvent(e);
        return;
    }
    e->accept();
    dockStart_ = e->globalPosition();
    downAt_ = read(state::clockProvider)->monotonicNow().count();
    drag_ = {};
    const RecordKind kind = dockVideoNotes_ ? read(voice_notes::recordModeProvider) : RecordKind::voice;
    container()
        .read(voice_notes::voiceNotesControllerProvider.notifier())
        .press(*params_.conversationId, kind);
}

void PhoneComposerDock::mouseMoveEvent(QMouseEvent* e) {
    if (!dockStart_) return;
    drag_ = voice_notes::clampRecordDrag(e->globalPosition() - *dockStart_);
    place();
    auto& rec = container().read(voice_notes::voiceNotesControllerProvider.notifier());
    if (rec.state().phase != VoiceRecordPhase::holding) return;
    if (drag_.x() <= -80) {
        endGesture();
        voice_notes::discardVoiceRecording(container());
    } else if (drag_.y() <= -80) {
        endGesture();
        rec.lock();
    }
    place();
}

void PhoneComposerDock::mouseReleaseEvent(QMouseEvent* e) {
    if (!dockStart_) {
        Screen::mouseReleaseEvent(e);
        return;
    }
    const qint64 now = read(state::clockProvider)->monotonicNow().count();
    const bool modeTap = dockVideoNotes_ && downAt_ && now - *downAt_ < 250;
    endGesture();
    if (modeTap)
        switchRecordMode();
    else
        container().read(voice_notes::voiceNotesControllerProvider.notifier()).releaseTouch();
    place();
}

void PhoneComposerDock::switchRecordMode() {
    voice_notes::discardVoiceRecording(container());
    const RecordKind next = container().read(voice_notes::recordModeProvider.notifier()).toggle();
    showHint(dockTr(this, next == RecordKind::video ? i18n::trKey("videoMsg.hintHold")
                                                    : i18n::trKey("voiceMsg.hintHold")));
}

void PhoneComposerDock::showHint(const QString& text) {
    auto* hint = static_cast<DockHint*>(hint_);
    hint->text->setText(text);
    hint->adjustSize();
    hint->show();
    hint->raise();
    hint->timer.start(1500);
    place();
}

}  // namespace talemo::composer
