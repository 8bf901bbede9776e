#pragma once

// The voice and video note controls of a composer: the record button beside the send button (shown while
// nothing is typed), and, while a take of this conversation exists, the record row or the take preview in
// place of the field, with the trash and send buttons of the recorder. Press and hold records; sliding off
// the button and releasing cancels; sliding up into the lock badge locks; a short click switches between
// voice and video notes (where video notes can be recorded) and shows the hint card. While a video note of
// this conversation is recorded or previewed, its stage covers the chat's messages.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

#include "features/chat/voice_notes/voice_notes_controller.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;

namespace talemo::ui {
class ChromeButton;
}
namespace talemo::chat {
class DesktopVideoRecordStage;
}  // namespace talemo::chat

namespace talemo::composer {

// The toast of a note larger than the server takes, with the server's limit.
void showNoteTooLargeToast(ui::Screen* screen);
// The toast of a camera the system does not let this program open.
void showCameraDeniedToast(QWidget* context);

class ComposerMicButton;

class ComposerVoice : public ui::Screen {
public:
    // `row` is the composer's input row holding `attach` (may be null), `capsule` and `send` (null: the
    // send button is not this one's to show or hide, as in the compact row). `videoAllowed`: video notes
    // may be offered here (not in a voice channel's chat nor in a safe). `size`: the buttons' diameter.
    ComposerVoice(QWidget* parent, QHBoxLayout* row, QWidget* attach, QWidget* capsule, QWidget* send,
                  QString conversationId, bool videoAllowed = true, int size = 44);
    ~ComposerVoice() override;

    // Something is typed or attached: the send button shows instead of the record button.
    void setTyped(bool typed);
    // A take of this conversation is under way or waits to be sent.
    bool takeShown() const { return takeHere(); }
    // Escape and Enter while a take of this conversation exists; true when taken.
    bool takeKey(int key);
    // Called when a take of this conversation starts.
    void setOnRecordingStarted(std::function<void()> callback) { onRecordingStarted_ = std::move(callback); }
    // The record button's tooltip is up (it waits 600 ms under the pointer).
    bool micTooltipShown() const;

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ComposerMicButton;
    bool takeHere() const;
    bool videoAvailable() const;
    void onMicClick();
    void hideHint();
    bool hintShown() const;
    void placeOverlays();
    QWidget* chatArea() const;
    QCoro::Task<> confirmForeignRecording();
    void tellNotice(const chat::VoiceNotesController::State& s);

    QString conversationId_;
    bool videoAllowed_;
    QWidget* attach_;
    QWidget* capsule_;  // the capsule's slot in the row (hidden while a recording stands there)
    QWidget* send_;
    QWidget* mic_;
    QWidget* recordRow_;
    QWidget* preview_;
    ui::ChromeButton* trash_;
    ui::ChromeButton* recSend_;
    QWidget* hint_;
    QWidget* lock_;
    QPointer<chat::DesktopVideoRecordStage> stage_;
    bool typed_ = false;
    bool recordingShown_ = false;
    std::function<void()> onRecordingStarted_;
    std::int64_t noticeSeq_ = 0;
};

}  // namespace talemo::composer
