#pragma once

// Composer: where the user writes the next message of one conversation (a server channel, a direct chat,
// a safe or the chat beside a voice channel). It shows mentions and channel links as readable labels and
// sends their wire tokens, paints the markdown it holds, keeps the draft of its conversation, follows the
// reply and edit targets of the messages controller for its conversation, sends the typing signal, offers
// mention and channel suggestions, formats with Ctrl+B/I/U and Ctrl+Shift+X, and attaches local files.
// One composer serves one conversation for its whole life: the chat areas make a new one when the
// conversation changes. Its parts, each with files of its own: ComposerSending (composer_send.h) the
// attachments and the send, ComposerInput (composer_input.h) the field's keys, selection and menu,
// ComposerMentions (composer_suggestions.h) the suggestions and ComposerSpellCheck (composer_spelling.h)
// the spell check.

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/auth.gen.h"
#include "core/contracts/message.gen.h"
#include "core/state/alive_token.h"
#include "core/state/scoped_subscription.h"
#include "features/composer/composer_send.h"
#include "features/composer/mention_draft.h"
#include "features/composer/mention_suggestions.h"
#include "features/conversations/data/ui_message.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/expressions/expression_pick_target.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;
class QMimeData;
class QVBoxLayout;

namespace talemo::platform {
struct SpellIssue;
}
namespace talemo::state {
class ClockTimer;
class ProviderContainer;
}  // namespace talemo::state
namespace talemo::conversations {
struct DroppedFilesEvent;
class ComposerDrafts;
struct ComposerDraft;
}  // namespace talemo::conversations
namespace talemo::expressions {
class SuggestStrips;
}
namespace talemo::ui {
class ChromeButton;
class TextBox;
class AppIcon;
}  // namespace talemo::ui

namespace talemo::conversations {
struct OutboxTicket;
}  // namespace talemo::conversations

namespace talemo::composer {

class ComposerField;
class ComposerInput;
class ComposerMentions;
class ComposerSpellCheck;
class SlashHint;
class ComposerFormatBar;
class ComposerVoice;
class PhoneComposerDock;
enum class ComposerFormat;

// Set by the conversation screens; the composer never changes them.
struct ComposerParams {
    QString title;  // the conversation's name as shown (fills the default placeholder)
    std::optional<QString> serverId;
    bool compact = false;
    bool allowAttachments = true;
    bool allowExpressions = true;
    bool vault = false;
    std::optional<QString> placeholder;  // replaces the default placeholder
    bool allowVoiceNotes = false;
    bool allowAi = false;
    bool isDm = false;
    std::optional<std::vector<Mentionable>> mentionables;  // fixed mention candidates (a direct chat's peer)
    std::optional<QString> conversationId;  // drafts, typing, reply and edit matching are keyed by it
    std::optional<QString> dropName;        // what the drop overlay calls the chat (none: the title)
};

// At most this many files go with one message of a safe.
inline constexpr std::size_t kSafeFilesMax = 10;

// What the composer asks of the messages controller.
struct ComposerActions {
    // Hands a finished message over; completes once the outbox holds it, throws on failure.
    // Each is given the account's container of the composer's window at the time of the call.
    std::function<QCoro::Task<>(state::ProviderContainer& graph, QString content,
                                std::vector<contracts::AttachmentPayload> uploaded,
                                std::optional<QString> color, std::vector<conversations::OutboxFile> files)>
        onSend;
    std::function<QCoro::Task<>(state::ProviderContainer& graph, QString messageId, QString content,
                                std::vector<contracts::AttachmentPayload> attachments,
                                std::optional<QString> color)>
        saveEdit;
    // The user's newest editable message of the open conversation (dm: the direct-chat one).
    std::function<std::optional<conversations::UiMessage>(state::ProviderContainer& graph,
                                                          const QString& userId, bool dm)>
        lastEditableFor;
    std::function<void(state::ProviderContainer& graph, const conversations::UiMessage&)> startEdit;
    // Closes the enclosing chat on Escape; answers whether it acted. None: no chat closes.
    std::function<bool()> closeChat;
    // Picks local files for the attach button (none: the system's file dialog).
    std::function<QStringList(QWidget* from)> pickFiles;
    // The server's upload limit, asked for every batch of files (none: no limit is checked).
    std::function<QCoro::Task<contracts::UploadPolicy>(state::ProviderContainer& graph)> uploadPolicy;
    // Uploads one file at once (files added while a message is edited) under `name` (empty: the file's own
    // name), reporting the bytes sent.
    std::function<QCoro::Task<contracts::UploadResult>(state::ProviderContainer& graph, QString path,
                                                       QString name,
                                                       std::function<void(qint64 sent)> progress)>
        uploadFile;
    // In a safe: seals and uploads one picked file, enters its description in the safe's keyring and gives
    // the attachment as the message will carry it (none: files cannot be attached in a safe).
    std::function<QCoro::Task<contracts::AttachmentPayload>(state::ProviderContainer& graph,
                                                            QString conversationId, QString path,
                                                            std::function<void(qint64 sent)> progress)>
        uploadSealed;
    // A sealed attachment as the tiles show it: its real name and size (none: as the server knows it).
    std::function<contracts::AttachmentPayload(state::ProviderContainer& graph,
                                               const contracts::AttachmentPayload& attachment)>
        shownSealed;
    // The colour remembered for a user's conversation, and remembering or forgetting it (none: no memory).
    std::function<std::optional<QString>(state::ProviderContainer& graph, const QString& userId,
                                         const QString& conversationId)>
        rememberedColor;
    std::function<void(state::ProviderContainer& graph, const QString& userId, const QString& conversationId,
                       const std::optional<QString>& color)>
        rememberColor;
    // The AI agent's steps for this conversation (the assistant's own panel, `phone` its composer form,
    // else its compact form); it shows itself while a run of the conversation works or waits for a
    // confirmation and hides itself otherwise. None: no assistant in this build.
    std::function<QWidget*(state::ProviderContainer& graph, const QString& conversationId, bool phone)>
        agentSteps;
    // Calls `loaded` when the colour memory has finished reading what it stored (none: it is always read).
    std::function<state::ProviderSubscription(state::ProviderContainer& graph, std::function<void()> loaded)>
        onColorMemoryLoaded;
};

// The slot of the AI agent's steps above the composer's rows (key "composer-pim"): shown exactly while
// the panel in it shows itself, so a hidden panel takes no room in the column.
class AgentStepsSlot : public QWidget {
public:
    AgentStepsSlot(QWidget* steps, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* steps_;
};

class Composer : public ui::Screen, public expressions::ExpressionPickTarget {
    Q_OBJECT
public:
    Composer(ComposerParams params, ComposerActions actions, QWidget* parent);
    ~Composer() override;

    const ComposerParams& params() const { return params_; }
    ComposerField* field() const { return field_; }
    MentionDraft& mentionDraft() { return mentionDraft_; }

    // The send action of Enter and the send button.
    void send();
    bool canSend() const;
    // Attaches local files by path (the attach button, paste and drop).
    void attachFiles(const QStringList& paths);
    void removeAttachment(int index);
    const std::vector<contracts::AttachmentPayload>& attachments() const { return sending_->attachments(); }
    // The picture bytes a tile shows, by attachment url.
    const std::map<QString, QByteArray>& previews() const { return sending_->previews(); }
    // Whether chosen files are still being read before they join the attachments.
    bool staging() const { return sending_->staging(); }
    const std::map<QString, QImage>& tilePictures() const { return sending_->tilePictures(); }
    const std::vector<PendingUpload>& pendingUploads() const { return sending_->pendingUploads(); }
    void removePending(int id);
    // The notice under the field (empty: none).
    const QString& uploadError() const { return sending_->uploadError(); }
    // The attach button: the file dialog, then the files go in as attachments.
    void pickAndAttach();
    // The colour of the next message (a palette name, or none) and choosing it.
    const std::optional<QString>& color() const { return color_; }
    void setColor(const std::optional<QString>& color);
    const std::optional<conversations::UiMessage>& editing() const { return editing_; }
    // The suggestions shown for the present trigger (empty: none).
    const std::vector<Mentionable>& mentionHits() const;
    int mentionIndex() const;
    void applyMention(const Mentionable& entry);
    // Wraps the selection in a markdown marker ("**", "*", "__", "~~", "`").
    void applyMarker(const QString& marker);
    // A format bar button: the format on the selection, a code block just added taken back in one step.
    void applyFormat(ComposerFormat format);
    // The bar over the selection (none until first wanted).
    ComposerFormatBar* formatBar() const;
    // Puts a typed sign into the field from elsewhere in the chat (type-to-compose); false when it did not
    // fit (the field takes focus either way).
    bool insertTypedSign(const QString& sign);
    // The placeholder as shown.
    QString placeholderText() const;
    // The field's menu at a global point: spelling suggestions of the word under the caret first, then
    // cut, copy, paste and select all through the composer.
    void openFieldMenu(QPoint globalPos);
    // The last answer of the clipboard probe: the clipboard holds files or a picture to paste.
    bool clipboardHasMedia() const;
    // Asks again (the field gaining focus, the window activated while it has focus, a press on the phone
    // dock's field).
    void probeClipboard();

    // The misspelled words of the last check that still holds.
    const std::vector<platform::SpellIssue>& spellIssues() const;

    // The phone layout's dock (none on the desktop).
    PhoneComposerDock* phoneDock() const { return dock_; }

    // The "/pim" hint while the start of the command is typed (composer_pim.cpp), and completing it.
    bool slashHintShown() const;
    void applySlashPim();

    // The emoji and sticker strips shown while typing.
    expressions::SuggestStrips* suggestStrips() const { return strips_; }
    // Picks of the expression panel: emoji at the caret, stickers and GIFs sent to the conversation.
    expressions::ExpressionOffer expressionOffer() const override;
    void insertEmoji(const QString& text) override;
    void sendSticker(const contracts::StickerPayload& sticker) override;
    void sendGif(const contracts::GifPayload& gif) override;
    void refocusAfterPick() override;
    void expressionPanelShown(std::optional<expressions::ExpressionTab> tab) override;

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The parts of the composer: they reach its widgets and state as the composer's own code does.
    friend class ComposerSending;
    friend class ComposerInput;
    friend class ComposerMentions;

    // The rows of the composer, top to bottom (the constructor's steps).
    void buildBanner(QVBoxLayout* column);
    void buildStepsAndTiles(QVBoxLayout* column);
    void buildInputRow(QVBoxLayout* column);
    void buildCapsuleButtons(QHBoxLayout* trailing);
    void buildSendButton(QHBoxLayout* row, QHBoxLayout* trailing);
    // The field's hooks into the composer (keys, labels, paste) and its signals.
    void wireField();
    // The emoji and sticker strips shown while typing.
    void buildStrips();
    // Files dragged onto the chat that holds this composer come here.
    void joinDropRegion(QWidget* parent);
    // What the composer follows: the reply and edit targets, the drafts, the open server, the language.
    void followState();

    void openColorPanel();
    void applyRememberedColor();
    static QCoro::Task<> runSaveEdit(QPointer<Composer> self, conversations::UiMessage message,
                                     QString content);
    bool onLateKey(const QKeyEvent& event);
    bool takeEscape();
    // The colour panel, or the expression panel opened from here, is open; closing it.
    bool panelOpen() const;
    void closePanel();
    bool recordingShown() const;
    // The composer's Escape chain joins the wishes of the chat that closes on Escape (once, when shown).
    void joinEscapeScope();
    std::weak_ptr<ui::EscapeWishes> escapeWishes_;
    int escapeWish_ = 0;
    void onTextChanged();
    void emitTyping();
    void stopTyping();
    void scheduleDraftStash();
    void stashDraftNow();
    conversations::ComposerDraft draftOf(const QString& text,
                                         const std::vector<contracts::AttachmentPayload>& attachments,
                                         const std::optional<QString>& color) const;
    void restoreDraft(const conversations::ComposerDraft& draft);
    void tryRestoreDraft();
    QString humanize(const QString& wire);
    // What the composer knows of a custom emoji for its label (none while unknown).
    EmojiLabelLookup emojiLabelLookup() const;
    // A picked emoji as it goes into the field: a custom emoji token with a known name becomes its label.
    QString insertable(const QString& picked);
    // Custom emoji tokens a draft or an edited message brought in, named once their names are known.
    void askRawEmoji();
    void nameRawEmoji();
    state::ScopedSubscription rawEmojiLocal_;
    state::ScopedSubscription rawEmojiResolved_;
    bool rawEmojiWatched_ = false;
    void enterEdit(const conversations::UiMessage& message);
    void exitEdit();
    void cancelEdit();
    bool startEditLast();
    void showFailure(const std::exception_ptr& error, const char* fallbackKey);
    void hideMention();
    void updateChrome();
    void updateBanner();
    void updateTiles();
    // The phone layout (composer_phone.cpp): the dock in place of the desktop rows, fed from the composer.
    void buildPhoneDock(QWidget* chat);
    void syncPhoneDock();
    // What the suggestions, the command hint and the colour panel open over: the dock's input card in the
    // phone layout, the capsule on the desktop.
    QWidget* fieldAnchor() const;
    bool replyingHere() const;
    QString selfId() const;

    ComposerParams params_;
    ComposerActions actions_;
    MentionDraft mentionDraft_;
    conversations::ComposerDrafts* drafts() const;
    conversations::ComposerDrafts* drafts_ = nullptr;
    state::AliveToken draftsAlive_;
    QWidget* bannerRow_ = nullptr;
    ComposerField* field_ = nullptr;
    QWidget* banner_ = nullptr;
    ui::AppIcon* bannerIcon_ = nullptr;
    ui::TextBox* bannerText_ = nullptr;
    ui::ChromeButton* bannerClose_ = nullptr;
    QWidget* pim_ = nullptr;  // the agent's steps above the tiles
    QWidget* tiles_ = nullptr;
    ui::TextBox* uploadError_ = nullptr;
    QWidget* inputRow_ = nullptr;
    QWidget* capsule_ = nullptr;
    ui::ChromeButton* attach_ = nullptr;
    ui::ChromeButton* emoji_ = nullptr;
    ui::ChromeButton* gif_ = nullptr;  // GIFs, where the server offers them
    ui::ChromeButton* stickers_ = nullptr;
    // The tab the expression panel opened from here shows; none while it is closed.
    std::optional<expressions::ExpressionTab> panelTab_;
    void openExpressions(expressions::ExpressionTab tab, ui::ChromeButton* from);
    // The capsule's panel buttons (colour, GIF, stickers, emoji): clicks on them are not taps outside an
    // open panel.
    std::vector<QPointer<QWidget>> panelButtons() const;
    bool gifsServed() const;
    void updatePanelButtons();
    ui::ChromeButton* send_ = nullptr;
    ui::AppIcon* sendIcon_ = nullptr;
    ui::TextBox* counter_ = nullptr;
    ComposerVoice* voice_ = nullptr;  // the record button and take controls (voice notes offered)
    PhoneComposerDock* dock_ = nullptr;
    void syncSlashHint();
    bool slashKey(QKeyEvent* event);
    // A question to the assistant: the question the sent text asks, none for an ordinary message.
    std::optional<QString> pimQuestionOf(const QString& content, bool withAttachments) const;
    // Waits until the question message is stored (or fails, is refused, or 15 s pass), then runs the agent.
    static QCoro::Task<> runPimOnceStored(QPointer<Composer> self, conversations::OutboxTicket ticket,
                                          QString question);
    static QCoro::Task<> runPim(QPointer<Composer> self, QString question);
    QPointer<SlashHint> slashHint_;
    expressions::SuggestStrips* strips_ = nullptr;
    // The late key handler's id on the key route, and the window whose activation probes the clipboard.
    int lateKeys_ = 0;
    QPointer<QWidget> activation_;
    // Files dropped onto a chat, taken while this composer is shown and they belong to its conversation.
    void takeDropped(const conversations::DroppedFilesEvent& event);
    state::ScopedSubscription dropped_;
    state::ScopedSubscription colorMemory_;

    bool colorTouched_ = false;
    // The phone layout's short tap outside the field (composer_phone.cpp).
    QObject* tapOutside_ = nullptr;
    // The field's group: the input row and the overlays over the field (suggestions, command hint, strips).
    bool inFieldGroup(QPoint global) const;
    ui::ChromeButton* colorButton_ = nullptr;
    QPointer<QWidget> colorPanel_;
    std::optional<QString> color_;
    std::optional<conversations::UiMessage> editing_;
    QString textBeforeEdit_;
    std::vector<contracts::AttachmentPayload> attachmentsBeforeEdit_;
    std::optional<QString> colorBeforeEdit_;
    std::optional<QString> lastReplyId_;
    std::optional<std::chrono::milliseconds> typingSentAt_;
    bool typingActive_ = false;
    bool draftSettled_ = false;
    bool listening_ = false;
    std::unique_ptr<state::ClockTimer> draftTimer_;

    // The parts, made in the constructor and gone before the rest of the composer: the field's keys,
    // selection and menu; the suggestions; the spell check; the send pipeline (last, so that it goes first).
    std::unique_ptr<ComposerInput> input_;
    std::unique_ptr<ComposerMentions> mentions_;
    std::unique_ptr<ComposerSpellCheck> spell_;
    std::unique_ptr<ComposerSending> sending_;
};

}  // namespace talemo::composer
