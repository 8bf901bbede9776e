#pragma once

// The strips that float above the composer's field while the user types: emoji for a ":" query or a typed
// word (catalog emoji in the user's skin tone, then the user's custom emoji), and stickers when the whole
// message is one emoji. They follow the field's text and caret, take Tab, Enter, Left, Right and Escape
// while shown, and hand picks back through the hooks.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/sticker.gen.h"
#include "core/state/alive_token.h"

class QTextEdit;
class QWidget;

namespace talemo::expressions {
class EmojiCatalog;
}
namespace talemo::state {
class ProviderContainer;
}
namespace talemo::expressions {
struct StickersState;
}

namespace talemo::expressions {

struct OwnEmoji;

struct EmojiQuery {
    bool colon = false;
    int start = 0;  // the colon, or the word's first letter
    int end = 0;    // the caret
    QString query;  // without the colon
    bool operator==(const EmojiQuery&) const = default;
};

struct EmojiSuggestion {
    QString emoji;  // a catalog emoji (tone applied), or empty
    QString file;
    std::optional<contracts::StickerPayload> sticker;  // a custom emoji
    QString insert() const;
    QString id() const;  // the emoji, or "c:" + media id
};

// The query that ends at the caret of `text`, if any.
std::optional<EmojiQuery> emojiQueryAt(const QString& text, int caret);
std::vector<EmojiSuggestion> emojiSuggestionsFor(const EmojiQuery& query, const EmojiCatalog& catalog,
                                                 const OwnEmoji* own, int tone);
// The one emoji the trimmed text consists of, if it is one.
std::optional<QString> singleEmojiOf(const QString& text, const EmojiCatalog& catalog);
// The stickers of `emoji`: favourites, recent ones, the installed packs, the server's sticker packs, then
// those of `found` (a search of the service) from packs none of these hold; each sticker once.
std::vector<contracts::StickerPayload> stickerSuggestionsFor(
    const QString& emoji, const StickersState& state, const std::vector<contracts::StickerPayload>& found,
    bool raiseUsed, const std::optional<QString>& serverId);

struct SuggestStripHooks {
    QTextEdit* field = nullptr;
    QWidget* anchor = nullptr;       // the strip stands above it, in `host`
    std::function<QWidget*()> host;  // asked at every showing: the anchor's ancestor the strip floats in
    std::function<QString()> text;
    std::function<int()> caret;  // -1: a selection
    std::function<void(int start, int end, const QString& insert)> replace;
    std::function<void(const contracts::StickerPayload&)> sendSticker;
    std::function<bool()> blocked;          // another suggestion list is shown
    std::function<bool()> stickersOffered;  // full expression mode, a conversation, nothing attached
    std::function<bool()> insideLabel;      // the query touches a mention or emoji label
    std::optional<QString> serverId;
    bool vault = false;
};

class SuggestStrips : public QObject {
public:
    SuggestStrips(SuggestStripHooks hooks, QObject* parent);
    ~SuggestStrips() override;

    // Recomputes the strips from the field (the composer calls it on every text or caret change).
    void sync();
    // Hides the strip until the text changes.
    void dismiss();
    // What the strip stands above from now on (the phone layout moves the field out of the capsule).
    void setAnchor(QWidget* anchor) { hooks_.anchor = anchor; }
    bool shown() const;
    QWidget* strip() const;
    int highlighted() const { return index_; }
    const std::vector<EmojiSuggestion>& emojiHits() const { return emojiHits_; }
    const std::vector<contracts::StickerPayload>& stickerHits() const { return stickerHits_; }
    void pickEmoji(int index);
    void pickSticker(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { none, emoji, stickers };
    state::ProviderContainer* container() const;
    void show();
    void hide();
    void place();
    bool onKey(int key, Qt::KeyboardModifiers modifiers);
    void askPacks();
    // Searches the service once for the stickers of an emoji (the "all" setting); the answer is kept by the
    // emoji's bare form and the strips follow it.
    void askEverywhere(const QString& emoji);

    SuggestStripHooks hooks_;
    Kind kind_ = Kind::none;
    std::vector<EmojiSuggestion> emojiHits_;
    std::optional<EmojiQuery> query_;
    std::vector<contracts::StickerPayload> stickerHits_;
    QString stickerEmoji_;
    int index_ = -1;
    std::optional<QString> stripText_;
    bool packsAsked_ = false;
    std::map<QString, std::vector<contracts::StickerPayload>> stickerCache_;
    QSet<QString> stickerAsks_;
    bool picking_ = false;
    QPointer<QWidget> strip_;
    state::Lifetime lifetime_;
};

}  // namespace talemo::expressions
