#pragma once

// The AI chat's thread: one painted row per message of the open chat, keyed "ai-msg-<id>". A question is an
// own-message bubble; an answer is the spark beside a column of the thought plaque, the answer's markdown
// with the stream cursor, the generated image with its caption and, once finished, the action row with the
// token count. Rows name their parts by key ("ai-bubble-", "ai-think-", "ai-cursor-", "ai-img-", "ai-copy-",
// "ai-regen-", "ai-share-", "ai-report-", "ai-spark-" and the id; "ai-thought-label", "ai-thought-text").

#include <QDateTime>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/contracts/ai.gen.h"
#include "core/i18n/translator.h"
#include "features/ai/ai_controller.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::markdown {
class MarkdownLayout;
}  // namespace talemo::markdown

namespace talemo::ai {

inline constexpr int kAiRowMaxWidth = 760;
inline constexpr int kAiQuestionMaxWidth = 496;

// What one row shows, from the controller's state and the screen's view state.
struct AiRowModel {
    contracts::AiMessagePayload message;
    bool streaming = false;
    bool compact = false;  // the phone layout
    QString modelLabel;
    std::optional<int> thinkSeconds;
    std::optional<QDateTime> thinkStartedAt;
    std::optional<bool> thoughtChoice;  // the user's open or closed choice for the thought
    bool shared = false;                // the share has just succeeded
    int bubbleMaxWidth = 0;             // phone question bubbles (0: the desktop width)
};

// The parts an answer row shows for its state.
struct AiAnswerShape {
    bool image = false;
    bool cursorOnly = false;
    bool plaque = false;
    bool plaqueOpen = false;
    bool live = false;  // the thought is still being written
    bool text = false;
    bool cursor = false;  // after the text
    bool copy = false, regenerate = false, share = false, report = false;
    QString meta;  // tokens and "stopped", joined by " · "
    QString answerText;
    QString thoughtText;
    bool operator==(const AiAnswerShape&) const = default;
};
AiAnswerShape aiAnswerShape(const AiRowModel& row, const i18n::Translator& tr);

// The largest phone bubble: (width − 20) × 0.8, never below 0.
int aiBubbleWidth(int listWidth);

// What a press on a row's part does.
struct AiRowActions {
    std::function<void(const QString& messageId)> copy;
    std::function<void(const QString& messageId)> regenerate;
    std::function<void(const QString& messageId, QRect globalRect)> share;
    std::function<void(const QString& messageId)> report;
    std::function<void(const QString& messageId)> toggleThought;
    std::function<void(const QString& url)> link;
    std::function<void(const QString& url, QPoint globalPos)> linkMenu;
};

// The rows' source over the controller's messages: keys "ai-msg-<id>" in the chat's order. The answers'
// laid-out markdown is kept per message and grows with the stream.
class AiThreadSource : public ui::VirtualListSource {
public:
    using RowOf = std::function<AiRowModel(const QString& messageId)>;
    AiThreadSource(RowOf rowOf, std::function<i18n::Translator()> tr);
    ~AiThreadSource() override;

    // The message ids in order; answers whether the key list changed.
    bool setIds(std::vector<QString> ids);
    const std::vector<QString>& ids() const { return ids_; }
    static QString keyOf(const QString& messageId) { return QStringLiteral("ai-msg-") + messageId; }
    static QString idOf(const QString& key) { return key.mid(7); }
    // The agent's steps as the row after the messages ("ai-steps"); answers whether that changed.
    bool setStepsShown(bool on);
    bool stepsShown() const { return steps_; }
    static QString stepsKey() { return QStringLiteral("ai-steps"); }

    std::size_t count() const override { return ids_.size() + (steps_ ? 1 : 0); }
    QString keyAt(std::size_t index) const override {
        return index < ids_.size() ? keyOf(ids_[index]) : stepsKey();
    }
    std::optional<std::size_t> indexOf(const QString& key) const override;
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override;
    QString selectionTextAt(std::size_t index) override;

    // The laid-out markdown of an answer's text, made or grown to `text`.
    std::shared_ptr<markdown::MarkdownLayout> answerLayout(const QString& messageId, const QString& text,
                                                           bool compact);
    void forget(const QString& messageId);
    // The scheme the rows lay their text out in (the list's window).
    void setTokens(std::function<const ui::Tokens&()> tokens) { tokens_ = std::move(tokens); }

private:
    std::function<const ui::Tokens&()> tokens_;
    RowOf rowOf_;
    std::function<i18n::Translator()> tr_;
    std::vector<QString> ids_;
    bool steps_ = false;
    std::shared_ptr<int> stepsHeight_ = std::make_shared<int>(40);  // what the live steps panel measured
    std::unordered_map<QString, std::size_t> index_;
    std::unordered_map<QString, std::shared_ptr<markdown::MarkdownLayout>> layouts_;
};

// The thread list: the painted rows over the source, with the presses on their parts.
class AiThreadList : public ui::VirtualList {
public:
    AiThreadList(AiRowActions actions, QWidget* parent = nullptr);
    AiRowActions& actions() { return actions_; }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // The action part under a viewport point: its key prefix, the message id and its rectangle.
    struct Hit {
        QString kind;
        QString messageId;
        QRect rect;
        QString url;
    };
    std::optional<Hit> hitAt(QPoint viewportPos);
    AiRowActions actions_;
    std::optional<Hit> pressed_;
};

}  // namespace talemo::ai
