#pragma once

// The content area of the AI view: the header with the chat's title, its model line and the chat menu, the
// thread of the open chat (streaming answers follow the newest end), and the composer with its notices.
// The screen keeps only view state (the picked model, which thoughts are open, the share feedback); every
// action goes through the AI controller or the agent run controller. In the phone shell it builds the phone
// layout: a header with the model button, history and new chat, the compact rows and a dock.

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <map>
#include <optional>

#include "core/state/keyed_store.h"
#include "features/ai/ai_controller.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;
class QStackedLayout;
class QVBoxLayout;

namespace talemo::ui {
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::ai {

class AiComposer;
class AiThreadList;
class AiThreadSource;
struct AiRowModel;

enum class AiBannerTone { danger, limit };

// The notice above the composer: a warning icon and the text in a box tinted by the tone. On the phone it
// is a row of the dock: the icon in a 40 round badge tinted by the tone, the text beside it, at least 40
// high, and a 1 px line under it.
class AiBanner : public QWidget {
public:
    AiBanner(AiBannerTone tone, QWidget* parent = nullptr);
    void setPhone(bool phone);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AiBannerTone tone_;
    QString text_;
    bool phone_ = false;
};

class AiChatScreen : public ui::Screen {
public:
    explicit AiChatScreen(QWidget* parent = nullptr);
    ~AiChatScreen() override;

    // View state the tests read.
    const std::optional<QString>& pickedModelId() const { return pickedModelId_; }
    const std::optional<QString>& sharedMessageId() const { return sharedMessageId_; }
    bool shareFailed() const { return shareFailed_; }
    AiThreadList* thread() const { return list_; }
    AiComposer* composer() const { return composer_; }
    bool phone() const { return phone_; }

    // The actions, as the controls run them.
    void send();
    void sendImage();
    void stop();
    void regenerate(const QString& answerId);
    void share(const QString& answerId, QRect anchor);
    void reportAnswer(const QString& answerId);
    void handleLink(const QString& url);
    void pickModel(const QString& id);

protected:
    void bind() override;
    void refresh() override;

private:
    void build();
    void buildPhoneHeader(QVBoxLayout* column);
    void addModelTail(QHBoxLayout* line);
    void grantConsentAndSend();
    // Sends a question (to the agent with a tool model) and follows it; a failure gives a prompt's text back.
    static QCoro::Task<> ask(QPointer<AiChatScreen> me, AiController* c, QString text,
                             std::optional<QString> model, bool tools, bool fromPrompt);
    void onStore(const state::KeyedChanges<QString>& changes);
    // The source takes the ids of the messages the store holds now.
    void fillFromStore();
    void remakeAll();
    // The agent's steps row after the messages, while a run of this chat works or waits.
    void syncStepsRow();
    void jumpToBottom();
    void giveBack(const QString& text);
    void reportSendError(const QString& errorText);
    void openModelMenu(QRect anchor);
    void openChatsSheet();
    void tick();
    AiRowModel rowOf(const QString& messageId) const;
    bool agentBusyHere() const;
    bool agentWaitingHere() const;
    QString promptText() const;

    bool phone_ = false;
    AiController* controller_ = nullptr;
    // View state.
    std::optional<QString> pickedModelId_;
    std::map<QString, bool> thoughtOpen_;
    std::optional<QString> sharedMessageId_;
    bool shareFailed_ = false;
    bool grantingConsent_ = false;
    QTimer sharedTimer_;
    QTimer shareFailedTimer_;
    QTimer tick_;
    QTimer pulse_;
    // What the rows were last made from.
    AiState shown_;
    bool shownOnce_ = false;

    ui::TextBox* title_ = nullptr;
    ui::ChromeButton* modelLine_ = nullptr;
    ui::TextBox* modelLabel_ = nullptr;
    QWidget* modelBadgeSlot_ = nullptr;
    ui::ChromeButton* chatMenu_ = nullptr;
    ui::ChromeButton* phoneModel_ = nullptr;
    ui::TextBox* phoneModelLabel_ = nullptr;
    QStackedLayout* body_ = nullptr;
    ui::TextBox* note_ = nullptr;
    ui::TextBox* emptyTitle_ = nullptr;
    QWidget* noteBox_ = nullptr;
    AiThreadList* list_ = nullptr;
    std::unique_ptr<AiThreadSource> source_;
    AiComposer* composer_ = nullptr;
    AiBanner* banner_ = nullptr;
    QWidget* consentHint_ = nullptr;
    state::KeyedSubscription storeSub_;
};

}  // namespace talemo::ai
