#pragma once

// The rows of a JSON answer shown as a tree: one row per key or list item, in depth-first order, folded
// branches hiding their rows. The console's feed items carry them (FeedTreeRow).

#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "core/json/value.h"

namespace talemo::control {

// One key of a path: a member name or a list index.
using JsonKey = std::variant<QString, std::int64_t>;

struct JsonRow {
    std::vector<JsonKey> keys;
    int depth = 0;
    // The row's value; shared with the decoded document, which the pointer keeps alive.
    const Json* value = nullptr;
    std::shared_ptr<const Json> document;
    // A branch whose rows follow.
    bool open = false;

    QString label() const;
    // The keys joined with " › ": a branch's identity in the open and toggled sets.
    QString trail() const;
    // The keys as an address: "[n]" for an index, other keys joined with ".".
    QString path() const;
    // Every key is an index or a name without ".", "[" or "]".
    bool addressable() const;

    bool operator==(const JsonRow& other) const;
};

QString jsonKeyText(const JsonKey& key);

// The default-open path: ["data"] for an ok-envelope whose "data" is an object or a list; else empty.
std::vector<JsonKey> jsonTreeRoot(const Json& value);

// The rows of the tree. A branch is open when the trimmed, lower-cased query occurs in a key or leaf
// below it, else by its entry in `toggled`, else when its trail is in `defaultOpen`.
std::vector<JsonRow> jsonTreeRows(std::shared_ptr<const Json> document, const QString& query,
                                  const QSet<QString>& defaultOpen, const std::map<QString, bool>& toggled);

// Whether a lower-cased query occurs in a key or leaf of the value.
bool jsonHas(const Json& value, const QString& lowerQuery);
// The text of a leaf: a string between double quotes (unescaped), anything else as JSON text.
QString jsonLeafText(const Json& value);
// One step of a row's address: "[n]" for an index, "." and the name for a member ("" parent: the name).
QString jsonChildPath(const QString& parent, const JsonKey& key);
// An index, or a name without ".", "[" or "]".
bool jsonKeyAddressable(const JsonKey& key);
// "{n}" for an object, "[n]" for a list, "" otherwise; folded (not `bare`), two blanks and a preview of
// at most 12 children follow (each cut to 80 characters on a grapheme boundary, stopping past 240).
QString jsonBranchCount(const Json& value, bool bare);

}  // namespace talemo::control
