#pragma once

// The scenario editor's undo history and its remembered panel layout.
//
// GraphHistory holds whole-graph JSON snapshots with a cursor; a run of edits that carry the same tag,
// each within 2 s of the one before on the monotonic clock, is one step. EditorMemory keeps the folded
// sections, the bottom panel's height and fold, the side panels' widths and the recently picked node
// types in the preferences store under "control.editor.".

#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace talemo::platform {
class Preferences;
}

namespace talemo::control {

class GraphHistory {
public:
    using Now = std::function<std::chrono::milliseconds()>;  // monotonic
    static constexpr int kLimit = 100;

    GraphHistory(QString initial, Now now);

    void push(const QString& snapshot, const std::optional<QString>& tag);
    std::optional<QString> undo();
    std::optional<QString> redo();

    int index() const { return index_; }
    int size() const { return static_cast<int>(stack_.size()); }
    const QString& current() const { return stack_[static_cast<std::size_t>(index_)]; }

private:
    std::vector<QString> stack_;
    int index_ = 0;
    std::optional<QString> coalesce_;
    std::optional<std::chrono::milliseconds> at_;
    Now now_;
};

class EditorMemory {
public:
    // A memory without a store: defaults, nothing written.
    static EditorMemory blank() { return EditorMemory(nullptr); }
    // Read from the store; unusable values are left out.
    static EditorMemory load(platform::Preferences* prefs);

    QSet<QString> folded;
    std::optional<double> bottomHeight;
    bool bottomFolded = false;
    std::optional<double> leftWidth;
    std::optional<double> rightWidth;
    QStringList recent() const { return recent_; }

    void keepBottom(bool folded, std::optional<double> height = std::nullopt);
    void keepSide(bool left, double width);
    void keepRecent(const QString& type);
    void toggleFolded(const QString& key);

private:
    explicit EditorMemory(platform::Preferences* prefs) : prefs_(prefs) {}
    platform::Preferences* prefs_;
    QStringList recent_;
};

}  // namespace talemo::control
