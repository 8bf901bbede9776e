#pragma once

// The message context menu: which actions one message offers, in which order and under which conditions,
// who may edit, delete and pin it, and the pointer menu (250 wide) that lists them with one callback per
// action.

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "features/conversations/data/ui_message.h"

class QWidget;

namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class Layer;
class LiftedSelection;
}  // namespace talemo::ui

namespace talemo::chat {

enum class MessageMenuAction {
    copySelection,
    reply,
    faveSticker,
    unfaveSticker,
    saveGif,
    unsaveGif,
    openPack,
    forward,
    copySticker,
    copyGif,
    downloadGif,
    addGifToCatalog,
    removeGifFromCatalog,
    choose,
    copyText,
    copyLink,
    pin,
    unpin,
    selectText,
    selectAll,
    viewReactions,
    edit,
    separator,
    report,
    remove,  // delete
    retry,
    deleteUnsent,
};

// What decides the listed actions (each true only when its action is available and applies).
struct MessageMenuConditions {
    bool sent = true;
    bool failed = false;
    bool mobileShell = false;
    bool copySelection = false;
    bool copyText = false;
    bool forward = false;
    bool choose = false;
    bool copyLink = false;
    bool canPin = false;
    bool pinned = false;
    bool selectTextAllowed = false;
    bool viewReactions = false;
    bool edit = false;
    bool report = false;
    bool remove = false;
    bool retry = false;
    bool deleteUnsent = false;
    bool openPack = false;
    bool copySticker = false;
    bool gif = false;
    std::optional<bool> faveState;
    std::optional<bool> gifSaved;
    std::optional<bool> gifCatalog;
};

std::vector<MessageMenuAction> messageMenuActions(const MessageMenuConditions& c);

// The row of an action: its key (objectName), label key and whether it is drawn as a danger row.
struct MessageMenuRowSpec {
    QString key;
    QString labelKey;
    bool danger = false;
    // A line under the label (12 px, muted) and its key; only the GIF download row has one.
    QString noteKey = {};
    QString noteElementKey = {};
};
// A separator is a line, not a row: asking for it is a programming error.
MessageMenuRowSpec messageMenuRow(MessageMenuAction action);

// Who may act on a message. Edit: the signed-in user's own sent message without a sticker. Delete: the own
// message, or any message of a channel where the user manages messages. Pin: never in a safe; the own
// message; any message outside server channels; else with the right to manage messages.
bool canEditMessage(const conversations::UiMessage& m, const std::optional<QString>& myId);
bool canDeleteMessage(const conversations::UiMessage& m, const std::optional<QString>& myId,
                      bool managesMessages);
bool canPinMessage(const conversations::UiMessage& m, const std::optional<QString>& myId, bool vault,
                   bool channelFeed, bool managesMessages);

// The row's offer for the GIF of a message: whether it is among the user's saved GIFs and in the shared
// catalog, and the actions (saving is unset for a guest, the catalog only for a GIF the user posted whose
// state is known).
struct GifMenuSpec {
    bool saved = false;
    bool inCatalog = false;
    std::function<void()> onToggleSaved, onCopy, onDownload, onToggleCatalog;
};

// The inputs of one menu; an unset action is not offered.
struct MessageMenuInput {
    conversations::UiMessage message;
    std::optional<QRect> anchorRect;       // global: the hover bar's more button
    std::optional<QPoint> globalPosition;  // the pointer of the opening press
    // The phone presentation: the pressed bubble (global; on the mobile shell it selects the lifted
    // menu), whether it stands on the own side (the strip and the card align to its right edge), and the
    // lifted text's shared selection with the text's global rectangle (the barrier's pointer hole).
    std::optional<QRect> phoneRect;
    bool mineSide = false;
    ui::LiftedSelection* liftedSelection = nullptr;
    std::function<std::optional<QRect>()> liftedTextRect;
    // Copies the lifted text's selection.
    std::function<void(const QString&)> onCopyLifted;
    bool canEdit = false;
    bool canDelete = false;
    bool canPin = false;
    bool notSafe = true;
    bool reactionsOn = true;  // the conversation's gate is not off
    std::optional<QString> selectedText;
    QString readableText;  // the content as shown (mentions as names, custom emoji as emoji)

    std::function<void()> onReply, onEdit, onDelete, onPinToggle;
    std::function<void()> onForward, onChoose, onCopyLink, onViewReactions, onReport, onRetry, onDeleteUnsent;
    std::function<void()> onCopyText, onCopySelection;
    // The phone's select-text sheet for the message's text.
    std::function<void()> onSelectText;
    // A sticker message: whether the sticker is among the favourites, adding or removing it there, and
    // opening its pack's window (each offered only when set).
    bool stickerFaved = false;
    std::function<void()> onFave, onOpenPack, onCopySticker;
    // The message's GIF, when the menu offers its actions.
    std::optional<GifMenuSpec> gifMenu;
    // Reacting from the menu (the mobile shell's strip above the rows): the emoji offered, a pick, and the
    // more cell (offered when the conversation allows more than the strip shows).
    QStringList reactionOffer;
    std::function<void(const QString& emoji)> onReact;
    std::function<void()> onMoreReactions;
};

// The mobile shell's reaction strip of the message menu (56 high, 44 px cells rounded 14 on the line colour,
// keys "reaction-strip:" and the emoji, "reaction-strip-more"); `onPick` and `onMore` run after `close`.
QWidget* makeReactionStrip(const QStringList& emoji, std::function<void(const QString&)> onPick,
                           std::function<void()> onMore, const QString& moreLabel);

// The phone's floating reaction strip (rounded 22, shadow, 4 of padding, 36 px cells 4 apart with 24 px
// glyphs; keys as above).
QWidget* makePhoneReactionStrip(const QStringList& emoji, std::function<void(const QString&)> onPick,
                                std::function<void()> onMore, const QString& moreLabel);

// The rows of the phone menu over a lifted text: copy-selection and, unless all is selected, select-all
// first while the selection holds any text, then the message's own actions.
std::vector<MessageMenuAction> phoneMenuRows(const std::vector<MessageMenuAction>& actions,
                                             const QString& selected, bool coversAll);

MessageMenuConditions menuConditionsFor(const MessageMenuInput& input, bool mobileShell);

// Opens the menu (route "adaptive-menu"; on the phone with a bubble rectangle, the lifted "message-menu") and
// answers its layer; none when nothing is offered. Each row closes the menu before its action runs.
// `onClosed` runs when the menu has gone (also when none opened).
ui::Layer* showMessageContextMenu(QWidget* context, const i18n::Translator& tr, MessageMenuInput input,
                                  std::function<void()> onClosed = {});

}  // namespace talemo::chat
