#pragma once

// The AI chats' pop-ups: the model menu (the chat models, and the open chat's actions), the chat menu
// (rename, delete), the title prompt and the delete confirmation, with the model's tag badge.

#include <QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/ai.gen.h"
#include "features/ai/ai_controller.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ai {

// A model's tag: filled in the accent for the current model, else outlined and muted.
class AiModelBadge : public QWidget {
public:
    AiModelBadge(const QString& text, bool accent, int innerSpace = 6, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    bool accent_;
    int inner_;
};

// One row of the model menu: the model, whether it is the current one, and its tag.
struct AiModelRow {
    QString id;
    QString label;
    bool current = false;
    std::optional<QString> tag;
    // Who answers through the model ("Development model", the name of the user's own provider).
    QString provider;
    bool operator==(const AiModelRow&) const = default;
};
// The chat models in their order (image models never appear); a menu heads each run of one provider's
// models with the provider's name.
std::vector<AiModelRow> aiModelRows(const AiState& state, const std::optional<QString>& currentId,
                                    const i18n::Translator& tr);

QCoro::Task<> showAiModelMenu(QWidget* context, QRectF anchor, std::function<void(QString)> pick,
                              std::optional<QString> currentId);
// At the point, else under the rectangle.
QCoro::Task<> showAiChatMenu(QWidget* context, std::optional<QRectF> under, contracts::AiChatPayload chat,
                             std::optional<QPointF> at = std::nullopt);
// The phone forms: the model menu ("ai-model-menu", on a band 52 high centred on the model button `button`)
// with the open chat's actions, the chat menu ("ai-chat-menu") of a chat at `anchor`, and the rename sheet
// ("ai-rename-sheet"), which renames the chat when saved.
QCoro::Task<> showAiPhoneModelMenu(QWidget* context, QRectF button, std::function<void(QString)> pick,
                                   std::optional<QString> currentId);
QCoro::Task<> showAiPhoneChatMenu(QWidget* context, QRectF anchor, contracts::AiChatPayload chat);
QCoro::Task<> showAiRenameSheet(QWidget* context, contracts::AiChatPayload chat);
// Whether the rename sheet may save `text` for a chat titled `current`: trimmed, not empty, not the same.
bool aiRenameCanSave(const QString& text, const QString& current);
// The entered title (trimmed), or none.
QCoro::Task<std::optional<QString>> promptAiChatTitle(QWidget* context, contracts::AiChatPayload chat);
// True when the chat was deleted.
QCoro::Task<bool> confirmDeleteAiChat(QWidget* context, contracts::AiChatPayload chat);
// Starts a new chat; a failure is logged and shown as a toast on `context`.
void startNewAiChat(QWidget* context, AiController* controller);
// Opens a chat; a failure is logged and shown as a toast on `context`.
void openAiChat(QWidget* context, AiController* controller, const QString& chatId);
// The chat's name in the confirmation: its title trimmed, or "aiChat.untitled".
QString aiChatName(const contracts::AiChatPayload& chat, const i18n::Translator& tr);

}  // namespace talemo::ai
