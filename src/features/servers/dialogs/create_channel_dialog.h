#pragma once

// The dialog that creates a text, voice or control channel in a server, with a fixed kind or with kind
// cards to choose from; the name is shaped while typed (lower case with hyphens for text channels).

#include <QString>
#include <optional>

class QLineEdit;
class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class ChromeButton;
class Layer;
}  // namespace talemo::ui

namespace talemo::servers::dialogs {

ui::Layer* showCreateChannelDialog(QWidget* context, QString serverId, QString type,
                                   std::optional<QString> categoryId, bool chooseType);

// The emoji button at the end of a channel name field ("channel-name-emoji"): opens the emoji panel and
// inserts the picked emoji at the caret, shaped like typed text.
ui::ChromeButton* makeChannelNameEmojiButton(QLineEdit* line, bool* titled);
// Inserts an emoji into a channel name field (replacing the selection), as one undoable edit.
void insertChannelNameEmoji(QLineEdit* line, const QString& emoji, bool titled);

}  // namespace talemo::servers::dialogs
