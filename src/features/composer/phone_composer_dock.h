#pragma once

// The composer of the phone layout: a dock at the bottom of the chat with the attach control, the input
// card (text field and emoji button) and the send slot, or, while a voice or video note of this
// conversation is recorded or previewed, the recorder's rows. The floating control at the right end is the
// microphone, which becomes the record circle during a take: a press records, a slide left cancels, a
// slide up locks, lifting sends, and a quick tap (where video notes can be recorded) switches the mode.

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/contracts/voice_record_state.h"
#include "features/composer/composer.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::chat {
class PhoneRecordRow;
class PhoneRecordCircle;
class VideoNoteRecordStage;
}  // namespace talemo::chat

namespace talemo::ui {
class PhoneDockAction;
class Tween;
}  // namespace talemo::ui

namespace talemo::composer {

class ComposerField;
class DockCrossFade;

struct PhoneDockParams {
    std::optional<QString> conversationId;
    bool allowVoiceNotes = true;
    bool allowAttachments = true;
    bool vault = false;
    int bottomInset = 12;
    // The composer's own field, when the composer drives the dock: the dock shows it in its input card and
    // leaves clearing it after a send to the composer. None: the dock makes a field of its own.
    ComposerField* field = nullptr;
    // Where the lock badge, the hint and the video stage go (none: the dock's parent).
    QPointer<QWidget> area;
    // The composer's send path (the field's text with the attachments), the upload of files chosen in the
    // attach menu, and removing an attachment (by index) or a failed upload (by id).
    std::function<void(const QString& text)> onSend;
    std::function<void(const QStringList& paths)> onUpload;
    // The attach menu's colour item (the colour palette) and the colour it shows (none: not remembered).
    std::function<void()> onPickColor;
    std::function<std::optional<QString>()> color;
    // True while a voice bar or voice-resume card sits above the dock: the attach menu and the microphone's
    // hint open 56 higher.
    std::function<bool()> lifted;
    // The emoji button: the expression sheet.
    std::function<void()> onExpressions;
    // The AI agent's steps in their composer form (none: no assistant), 6 above the input row.
    QWidget* agentSteps = nullptr;
    std::function<void(int index)> onRemoveAttachment;
    std::function<void(int id)> onRemovePending;
};

class PhoneComposerDock : public ui::Screen {
public:
    PhoneComposerDock(QWidget* parent, PhoneDockParams params);
    ~PhoneComposerDock() override;

    // The drag of the running dock press (each axis within −80..0).
    QPointF drag() const { return drag_; }
    bool micShown() const { return micShown_; }
    ComposerField* field() const { return field_; }
    QWidget* inputCard() const { return card_; }
    // The idle input (attach control, input card, send slot, upload notice): taps there keep the field's
    // focus.
    QWidget* inputRow() const { return idle_; }

    // The attachments of the next message (with the decoded previews of pictures by URL) and the uploads
    // running or failed; the context card shows them as tiles.
    void setAttachments(std::vector<contracts::AttachmentPayload> attachments,
                        std::map<QString, QImage> previews = {});
    void setPendingUploads(std::vector<PendingUpload> uploads);
    // The last upload's status text under the input row (empty: none), and the attach menu being open.
    void setUploadError(const QString& text);
    void setAttachMenuOpen(bool open);
    bool attachMenuOpen() const { return attachMenuOpen_; }
    // The attach button and the add tile: the attach menu, then the pick it names.
    void openAttachMenu();
    // The application went to the background (or came back): a take of this conversation becomes a
    // preview, and a refusal of the camera or the microphone is checked again.
    void applicationStateChanged(Qt::ApplicationState state);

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
    void placeFloating();
    void makeSend(bool saves);
    void endGesture();
    bool recordingHere() const;
    bool hitMic(QPoint at) const;
    void switchRecordMode();
    void showHint(const QString& text);
    void syncStage();
    void rebuildContext();
    void sendNow();
    void stopForLeaving();
    void tellNotice(const contracts::VoiceRecordState& state);
    static QCoro::Task<> confirmForeignRecording(QPointer<PhoneComposerDock> self);
    static QCoro::Task<> runAttachMenu(QPointer<PhoneComposerDock> self);
    static QCoro::Task<> runPick(QPointer<PhoneComposerDock> self, int pick);
    int lift() const;
    QWidget* area() const;

    PhoneDockParams params_;
    QWidget* context_;
    QWidget* contextEntry_ = nullptr;
    QWidget* tiles_ = nullptr;
    QString contextKey_;
    std::vector<contracts::AttachmentPayload> attachments_;
    std::map<QString, QImage> previews_;
    std::vector<PendingUpload> pending_;
    QWidget* counter_;
    QWidget* uploadError_;
    bool attachMenuOpen_ = false;
    std::int64_t noticeSeq_ = 0;
    QWidget* idle_;
    QWidget* attach_;
    QWidget* card_;
    ComposerField* field_;
    ui::PhoneDockAction* send_ = nullptr;
    bool sendSaves_ = false;
    QWidget* sendSlot_;
    chat::PhoneRecordRow* recordRow_;
    QWidget* voicePreview_;
    QWidget* videoPreview_;
    QWidget* mic_;
    QWidget* micIcon_;
    QObject* micIconSwitch_;
    QWidget* circleBox_;
    chat::PhoneRecordCircle* circle_;
    QWidget* none_;
    QWidget* lock_;
    QWidget* hint_;
    QPointer<chat::VideoNoteRecordStage> stage_;
    // The body (idle input, record row, previews) and the floating control's content, each switched over
    // the dock's transition.
    std::unique_ptr<DockCrossFade> bodyFade_;
    std::unique_ptr<DockCrossFade> controlFade_;
    // The floating control's right and bottom offsets: where it is, where it goes.
    QPointF floatAt_, floatTarget_;
    bool floatPlaced_ = false;
    std::unique_ptr<ui::Tween> floatMove_;
    QPointF drag_;
    std::optional<QPointF> dockStart_;
    std::optional<qint64> downAt_;
    bool micShown_ = false;
    bool dockVideoNotes_ = false;
    bool shownPhase_ = false;
};

}  // namespace talemo::composer
