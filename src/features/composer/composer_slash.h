#pragma once

// The "/pim" command of the composer: a message that begins with "/pim " asks the AI assistant, and while
// the user types the start of the command a hint offers to complete it. The rules of the hint, the
// completion and the conversation context handed to the assistant are plain functions; SlashHint is the
// hint's card above the field.

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace talemo::conversations {
class UiMessage;
}  // namespace talemo::conversations

namespace talemo::composer {

// The longest wait for the question message to be stored.
inline constexpr std::chrono::seconds kPimQuestionBudget{15};

// Whether the hint shows: AI allowed, nothing edited, the text starts with "/" but not with "/pim ", the
// caret (a collapsed, valid selection) within the first word, and that word a proper prefix of "/pim".
bool slashQueryActive(const QString& text, int selectionStart, int selectionEnd, bool allowAi, bool editing);

// The field after completing the command: "/pim " and the text after its first blank, the caret after
// "/pim ".
struct SlashCompletion {
    QString text;
    int caret = 0;
    bool operator==(const SlashCompletion&) const = default;
};
SlashCompletion completeSlashPim(const QString& text);

// Whether a sent text is a question to the assistant.
bool isPimQuestion(const QString& text);

// The note of recent messages handed to the assistant with a question (the last 30, each cut to 300
// characters), or none without messages.
std::optional<QString> pimContextNote(const std::vector<conversations::UiMessage>& messages);

// The hint card: one button ("slash-pim") with the command and its explanation.
class SlashHint : public QWidget {
public:
    SlashHint(QString hintText, std::function<void()> onApply, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString hint_;
    std::function<void()> onApply_;
    QWidget* button_ = nullptr;
};

}  // namespace talemo::composer
