#pragma once

// The composer of the phone layout: a dock at the bottom of the chat with the attach control, the input
// card (text field and emoji button) and the send slot, or, while a voice or video note of this
// conversation is recorded or previewed, the recorder's rows. The floating control at the right end is the
// microphone, which becomes the record circle during a take: a press records, a slide left cancels, a
// slide up locks, lifting sends, and a quick tap (where video notes can be recorded) switches the mode.

#include <QPointF>
#include <QPointer>
#include <QString>
#include <optional>

#include "shared/widgets/kit/screen.h"

namespace talemo::voice_notes {
class PhoneRecordRow;
class PhoneRecordCircle;
class VideoNoteRecordStage;
}  // namespace talemo::voice_notes

namespace talemo::composer {

class ComposerField;

struct PhoneDockParams {
    std::optional<QString> conversationId;
    bool allowVoiceNotes = true;
    bool allowAttachments = true;
    bool vault = false;
    int bottomInset = 12;
};

class PhoneComposerDock : public ui::Screen {
public:
    PhoneComposerDock(QWidget* parent, PhoneDockParams params);
    ~PhoneComposerDock() override;

    // The drag of the running dock press (each axis within −80..0).
    QPointF drag() const { return drag_; }
    bool micShown() const { return micShown_; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void endGesture();
    bool recordingHere() const;
    bool hitMic(QPoint at) const;
    void switchRecordMode();
    void showHint(const QString& text);
    void syncStage();

    PhoneDockParams params_;
    QWidget* idle_;
    QWidget* attach_;
    QWidget* card_;
    ComposerField* field_;
    QWidget* send_;
    QWidget* sendSlot_;
    voice_notes::PhoneRecordRow* recordRow_;
    QWidget* voicePreview_;
    QWidget* videoPreview_;
    QWidget* mic_;
    QWidget* micIcon_;
    voice_notes::PhoneRecordCircle* circle_;
    QWidget* none_;
    QWidget* lock_;
    QWidget* hint_;
    QPointer<voice_notes::VideoNoteRecordStage> stage_;
    QPointF drag_;
    std::optional<QPointF> dockStart_;
    std::optional<qint64> downAt_;
    bool micShown_ = false;
    bool dockVideoNotes_ = false;
    bool shownPhase_ = false;
};

}  // namespace talemo::composer
