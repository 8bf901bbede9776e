#pragma once

// The message clipboard: copied message text goes to the clipboard as readable text (mentions as names,
// custom emoji as emoji) and, when it differs, as the message's wire text under the application's own
// format "application/x-talemo-message" (UTF-8 bytes), which the composer reads first when pasting.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace talemo::state {
class ProviderContainer;
}  // namespace talemo::state

class QMimeData;

namespace talemo::chat {

inline constexpr char kMessageMimeType[] = "application/x-talemo-message";

// An id to a text, or none.
using NameResolver = std::function<std::optional<QString>(const QString& id)>;

// The UTF-8 bytes of the text, exactly; and back, with malformed sequences replaced.
QByteArray encodeMessageWire(const QString& text);
QString decodeMessageWire(const QByteArray& bytes);

// The clipboard item of a copy: plain text, plus the wire format when the texts differ.
QMimeData* messageMimeData(const QString& readable, const QString& wire);
// Puts one item on the system clipboard; on failure logs "clipboard message.write.failed: " and puts the
// readable text alone.
void copyMessageText(const QString& readable, const QString& wire);
// The wire text of a clipboard item, or none when it carries no such format.
std::optional<QString> readMessageWire(const QMimeData* data);

// Custom emoji tokens "<:id:type>" replaced by the resolver's emoji for their id (nothing when it has none).
QString readableEmoji(const QString& text, const NameResolver& emoji);
// The Unicode emoji recorded for a custom emoji id, from the account's local emoji index, else the resolved
// custom emoji (none when neither records one). For a copy made at once: the container must outlive it.
NameResolver recordedEmojiOf(state::ProviderContainer& graph);
// Copies a part of a message text the user selected: the readable form beside the selected wire text.
void copySelectedText(const QString& text, const NameResolver& emoji);

}  // namespace talemo::chat
