#include "features/composer/composer_voice.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/voice_notes/voice_note_views.h"
#include "features/voice_notes/voice_notes_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::composer {

namespace {

using voice_notes::VoiceRecordPhase;

QString voiceText(const QWidget* w, const char* key) {
    if (const i18n::Translator* t = ui::envOf(w).translator()) return t->t(key);
    return QString::fromLatin1(key);
}

// The record button: press and hold records, a move up by 60 px locks, a release outside cancels.
class MicButton : public QWidget {
public:
    MicButton(QWidget* parent, QString conversationId, std::function<void()> onClick)
        : QWidget(parent), conversationId_(std::move(conversationId)), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("composer-mic"));
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        icon_ = new ui::AppIcon(ui::AppIconName::microphoneFill, 20, std::nullopt, this);
        icon_->setInk(ui::Ink::bg);
        icon_->setGeometry(12, 12, 20, 20);
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setBrush(held_ ? t.danger : t.accent);
        p.drawEllipse(rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        auto* c = ui::envOf(this).container();
        if (!c) return;
        held_ = true;
        update();
        c->read(voice_notes::voiceNotesControllerProvider.notifier()).press(conversationId_);
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!held_) return;
        auto* c = ui::envOf(this).container();
        if (!c) return;
        auto& rec = c->read(voice_notes::voiceNotesControllerProvider.notifier());
        const QPointF at = e->position();
        if (at.y() < -60 && at.x() > -20 && at.x() < width() + 20) {
            rec.lock();
            return;
        }
        rec.pointerMoved(rect().adjusted(-8, -8, 8, 8).contains(at.toPoint()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!held_ || e->button() != Qt::LeftButton) return;
        held_ = false;
        update();
        auto* c = ui::envOf(this).container();
        if (!c) return;
        auto& rec = c->read(voice_notes::voiceNotesControllerProvider.notifier());
        const auto& s = c->read(voice_notes::voiceNotesControllerProvider);
        if (s.phase == VoiceRecordPhase::holding && !s.confirmed) {
            rec.abandonClick(conversationId_);
            if (onClick_) onClick_();
            return;
        }
        rec.release(!s.away);
    }

private:
    QString conversationId_;
    std::function<void()> onClick_;
    ui::AppIcon* icon_;
    bool held_ = false;
};

// The card over the record button after a click: how to record.
class HintCard : public QWidget {
public:
    explicit HintCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("composer-mic-hint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 9, 14, 9);
        title_ = new ui::TextBox({}, ui::TextStyle::of(13.5).lines(1).ink(ui::Ink::text));
        column->addWidget(title_);
        hide();
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { hide(); });
    }
    void showFor(QWidget* anchor, const QString& text) {
        title_->setText(text);
        adjustSize();
        const QPoint corner = anchor->mapTo(parentWidget(), QPoint(anchor->width(), 0));
        move(corner.x() - width(), corner.y() - height() - 8);
        raise();
        show();
        timer_.start(2500);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.divider, 1));
        p.setBrush(t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    ui::TextBox* title_;
    QTimer timer_;
};

}  // namespace

ComposerVoice::ComposerVoice(QWidget* parent, QHBoxLayout* row, QWidget* attach, QWidget* capsule,
                             QWidget* send, QString conversationId)
    : Screen(parent),
      conversationId_(std::move(conversationId)),
      attach_(attach),
      capsule_(capsule),
      send_(send) {
    setObjectName(QStringLiteral("composer-voice"));
    setFixedSize(0, 0);
    auto* host = row->parentWidget();
    hint_ = new HintCard(parent);
    mic_ = new MicButton(host, conversationId_, [this] {
        static_cast<HintCard*>(hint_)->showFor(mic_, voiceText(this, i18n::trKey("voiceMsg.hintHold")));
    });
    row->addWidget(mic_, 0, Qt::AlignBottom);
    const int capsuleAt = row->indexOf(capsule_);
    recordRow_ = new voice_notes::VoiceRecordRow(host, 44);
    preview_ = new voice_notes::VoiceRecordPreview(host, 44);
    row->insertWidget(capsuleAt + 1, recordRow_, 1, Qt::AlignBottom);
    row->insertWidget(capsuleAt + 2, preview_, 1, Qt::AlignBottom);
    trash_ = voice_notes::makeVoiceRecordTrash(host, 44);
    row->insertWidget(0, trash_, 0, Qt::AlignBottom);
    recSend_ = voice_notes::makeVoiceRecordSend(host, 44);
    row->addWidget(recSend_, 0, Qt::AlignBottom);
    noticeSeq_ = watch(voice_notes::voiceNotesControllerProvider).noticeSeq;
    refresh();
}

ComposerVoice::~ComposerVoice() {
    // The composer goes away during a take: what was recorded is kept as a preview.
    if (auto* c = ui::envOf(this).container(); c && takeHere())
        c->read(voice_notes::voiceNotesControllerProvider.notifier()).leave();
}

bool ComposerVoice::takeHere() const {
    auto* c = ui::envOf(this).container();
    if (!c) return false;
    const auto& s = c->read(voice_notes::voiceNotesControllerProvider);
    return s.phase != VoiceRecordPhase::idle && s.conversationId == conversationId_;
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
        voice_notes::discardVoiceRecording(*c);
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        voice_notes::sendVoiceRecording(*c);
        return true;
    }
    return false;
}

void ComposerVoice::refresh() {
    const auto& s = read(voice_notes::voiceNotesControllerProvider);
    const bool here = s.phase != VoiceRecordPhase::idle && s.conversationId == conversationId_;
    const auto phase = here ? s.phase : VoiceRecordPhase::idle;
    const bool recording = phase == VoiceRecordPhase::holding || phase == VoiceRecordPhase::locked;
    const bool ended = phase == VoiceRecordPhase::locked || phase == VoiceRecordPhase::preview;
    capsule_->setVisible(phase == VoiceRecordPhase::idle);
    recordRow_->setVisible(recording);
    preview_->setVisible(phase == VoiceRecordPhase::preview);
    if (attach_) attach_->setVisible(!ended);
    trash_->setVisible(ended);
    recSend_->setVisible(ended);
    recSend_->setEnabled(!(recording && s.kind == voice_notes::RecordKind::video && !s.live));
    send_->setVisible(!ended && typed_);
    mic_->setVisible(!ended && !typed_);
    // A new notice of a take of this conversation is told once.
    if (s.noticeSeq != noticeSeq_) {
        noticeSeq_ = s.noticeSeq;
        if (s.notice && s.conversationId == conversationId_) {
            const char* key = nullptr;
            switch (*s.notice) {
                case voice_notes::VoiceRecordNotice::tooShort:
                    key = i18n::trKey("voiceMsg.tooShort");
                    break;
                case voice_notes::VoiceRecordNotice::noDevice:
                    key = i18n::trKey("voiceMsg.noDevice");
                    break;
                case voice_notes::VoiceRecordNotice::denied:
                    key = i18n::trKey("voiceMsg.denied");
                    break;
                default:
                    key = i18n::trKey("voiceMsg.failed");
                    break;
            }
            ui::showStatusToast(this, voiceText(this, key));
        }
    }
}

}  // namespace talemo::composer
