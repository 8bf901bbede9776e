#pragma once

// MentionDraft: the composer's registry of readable labels ("@Ann", "#dev", ":party:") and what each stands
// for (a user, a role, a channel, a custom emoji). The field shows labels; the wire text carries tokens
// ("<@1>", "<@&2>", "<#3>", "<:4:png>"). `serialize` turns labels into tokens, `humanize` tokens into labels
// (registering them). The registry only grows for the life of one composer.
//
// A label counts only where it stands as a word of its own: at the start of the text or after a character
// that is not a letter, digit, "_", "/", ".", "@", "#" or ":", and never inside a link or code. So
// "https://x.y/docs#dev" and "team@dev.example" stay as typed. `labelMatches` is the one place that decides
// this: the send path converts exactly the matches that the field paints.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QRegularExpression;

namespace talemo::composer {

struct MentionTarget {
    QString id;
    bool isRole = false;
    bool isChannel = false;
    std::optional<QString> format;  // present exactly for custom emoji ("webp", "png", "tgs", "webm")

    bool isEmoji() const { return format.has_value(); }
    bool operator==(const MentionTarget&) const = default;
};

// A half-open range of UTF-16 code units.
struct TextRange {
    int start = 0;
    int end = 0;
    bool operator==(const TextRange&) const = default;
};

// One label found in a text.
struct LabelMatch {
    int start = 0;
    int end = 0;
    QString label;
    MentionTarget target;
};

// What the composer knows of a custom emoji for `humanize`.
struct EmojiLabelInfo {
    std::optional<QString> emoji;  // the emoji text of a packless emoji
    bool packless = false;
    std::optional<QString> name;
};

using IdNameLookup = std::function<std::optional<QString>(const QString& id)>;
using EmojiLabelLookup = std::function<std::optional<EmojiLabelInfo>(const QString& mediaId)>;

// Links and code (fenced blocks, paired or open to the end; inline code outside them), sorted by start:
// labels and misspellings are never taken from inside them.
std::vector<TextRange> linkAndCodeRanges(const QString& text);

class MentionDraft {
public:
    QString registerUser(const QString& id, const QString& name, bool isRole);
    QString registerChannel(const QString& id, const QString& name);
    QString registerEmoji(const QString& id, const QString& format, const QString& name);

    // Every label, longest first.
    std::vector<QString> labels() const;
    std::optional<MentionTarget> targetOf(const QString& label) const;
    bool empty() const { return order_.empty(); }

    // The labels of the text that convert, in text order, not overlapping (a longer label wins where two
    // start at the same place).
    std::vector<LabelMatch> labelMatches(const QString& text) const;
    QString serialize(const QString& text) const;
    QString humanize(const QString& text, const EmojiLabelLookup& emojiLabel, const IdNameLookup& roleName,
                     const IdNameLookup& userName, const IdNameLookup& channelName = {});
    // Emoji labels replaced by `emojiText` of their id ("" when it gives nothing); other labels stay.
    QString readable(const QString& text, const IdNameLookup& emojiText) const;
    // Some occurrence of some label overlaps [start, end).
    bool insideLabel(const QString& text, int start, int end) const;
    // Every occurrence of every emoji label, sorted by start.
    std::vector<TextRange> emojiLabelRanges(const QString& text) const;

private:
    void put(const QString& label, MentionTarget target);

    std::vector<std::pair<QString, MentionTarget>> order_;  // insertion order
    // The pattern of every label, made again after the labels change.
    mutable std::shared_ptr<const QRegularExpression> pattern_;
    mutable std::vector<QString> patternLabels_;
};

// The wire token of a target.
QString tokenOf(const MentionTarget& target);

// Keeps emoji labels whole under deletion: the text after a shrinking edit of `before` into `after`, and
// the caret there, when the deletion touched an emoji label; none when the edit stands as it is.
std::optional<std::pair<QString, int>> widenLabelDeletion(const MentionDraft& draft, const QString& before,
                                                          const QString& after);
// Keeps a collapsed caret out of emoji labels: the caret to use instead of `caret`, or none to keep it.
// `previousCaret` is where it was before (negative when unknown).
std::optional<int> caretOutOfLabel(const MentionDraft& draft, const QString& text, int previousCaret,
                                   int caret);

}  // namespace talemo::composer
