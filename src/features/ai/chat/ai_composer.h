#pragma once

// The prompt bar of the desktop AI chat: the prompt field (1 to 6 lines) in the composer's capsule with the
// emoji button and its panel, the image button, and the send button that turns into the stop button while
// an answer is produced. Typing a sign anywhere on the screen starts the prompt. The composer decides no
// sending itself: the chat screen hands it its callbacks.

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QKeyEvent;
class QVBoxLayout;

namespace talemo::ui {
class Capsule;
class ChromeButton;
}  // namespace talemo::ui

namespace talemo::ai {

// The prompt field: plain text only, growing from one to six lines.
class AiPromptField : public QPlainTextEdit {
public:
    explicit AiPromptField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int lineCount() const;

protected:
    void insertFromMimeData(const QMimeData* source) override;
};

// What Enter does in the prompt: a line break with Shift, else the send (also when sending is off: then
// nothing), never for a repeat of a held key.
enum class AiEnterAction { field, send, swallow };
AiEnterAction aiEnterAction(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, bool canSend);

class AiComposer : public QWidget {
public:
    explicit AiComposer(QWidget* parent = nullptr);
    ~AiComposer() override;

    AiPromptField* field() const { return field_; }
    QVBoxLayout* notices() const { return notices_; }
    // None disables the send button and the Enter key.
    void setOnSend(std::function<void()> onSend);
    void setOnImage(std::function<void()> onImage) { onImage_ = std::move(onImage); }
    void setOnStop(std::function<void()> onStop) { onStop_ = std::move(onStop); }
    void setBusy(bool busy);
    void setImagesOn(bool on);
    void setImageEnabled(bool on);
    // The phone dock: no emoji button, a larger field, the phone's hint.
    void setPhone(bool phone);
    bool busy() const { return busy_; }

    bool panelOpen() const { return panelOpen_; }
    void togglePanel();
    void closePanel(bool refocus = true);
    // Puts the text at the caret (replacing the selection), and focuses the prompt.
    void insertText(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onLateKey(const QKeyEvent& event);
    void syncButtons();
    void placePanel();

    AiPromptField* field_ = nullptr;
    ui::Capsule* capsule_ = nullptr;
    QVBoxLayout* notices_ = nullptr;
    QWidget* noticeBox_ = nullptr;
    ui::ChromeButton* emoji_ = nullptr;
    ui::ChromeButton* image_ = nullptr;
    ui::ChromeButton* send_ = nullptr;
    ui::ChromeButton* stop_ = nullptr;
    QPointer<QWidget> panel_;
    QPointer<QWidget> window_;
    std::function<void()> onSend_, onImage_, onStop_;
    bool busy_ = false;
    bool imagesOn_ = false;
    bool imageEnabled_ = true;
    bool phone_ = false;
    bool panelOpen_ = false;
    int lateKeys_ = 0;  // the late key handler on the application's key route
};

}  // namespace talemo::ai
