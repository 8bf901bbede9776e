#include "features/control/scenario_editor/model/graph_history.h"

#include <algorithm>
#include <cmath>

#include "core/logging/app_logger.h"
#include "core/platform/preferences.h"

namespace talemo::control {

GraphHistory::GraphHistory(QString initial, Now now) : now_(std::move(now)) {
    stack_.push_back(std::move(initial));
}

void GraphHistory::push(const QString& snapshot, const std::optional<QString>& tag) {
    if (snapshot == current()) return;
    stack_.resize(static_cast<std::size_t>(index_) + 1);
    const auto now = now_();
    const bool merge = tag && tag == coalesce_ && index_ > 0 && at_ && now - *at_ < std::chrono::seconds(2);
    if (merge) {
        stack_[static_cast<std::size_t>(index_)] = snapshot;
    } else {
        stack_.push_back(snapshot);
        ++index_;
        if (stack_.size() > static_cast<std::size_t>(kLimit) + 1) {
            stack_.erase(stack_.begin());
            --index_;
        }
    }
    coalesce_ = tag;
    at_ = now;
}

std::optional<QString> GraphHistory::undo() {
    if (index_ == 0) return std::nullopt;
    coalesce_.reset();
    --index_;
    return current();
}

std::optional<QString> GraphHistory::redo() {
    if (index_ + 1 >= size()) return std::nullopt;
    coalesce_.reset();
    ++index_;
    return current();
}

namespace {
const logging::Logger& memoryLog() {
    return logging::AppLogger::root();
}
std::optional<double> usableSize(std::optional<double> v) {
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
}
const QString kFoldedKey = QStringLiteral("control.editor.folded");
const QString kBottomHeightKey = QStringLiteral("control.editor.bottom.height");
const QString kBottomFoldedKey = QStringLiteral("control.editor.bottom.folded");
const QString kRecentKey = QStringLiteral("control.editor.recent");
const QString kLeftWidthKey = QStringLiteral("control.editor.left.width");
const QString kRightWidthKey = QStringLiteral("control.editor.right.width");
}  // namespace

EditorMemory EditorMemory::load(platform::Preferences* prefs) {
    if (!prefs) return blank();
    EditorMemory m(prefs);
    if (prefs->unreadable()) {
        memoryLog().fine(QStringLiteral("control.editor.memory.load: the preferences cannot be read"));
        return blank();
    }
    for (const QString& key : prefs->textList(kFoldedKey).value_or(QStringList())) m.folded.insert(key);
    m.bottomHeight = usableSize(prefs->real(kBottomHeightKey));
    m.bottomFolded = prefs->flag(kBottomFoldedKey).value_or(false);
    m.recent_ = prefs->textList(kRecentKey).value_or(QStringList()).mid(0, 8);
    m.leftWidth = usableSize(prefs->real(kLeftWidthKey));
    m.rightWidth = usableSize(prefs->real(kRightWidthKey));
    return m;
}

void EditorMemory::keepBottom(bool isFolded, std::optional<double> height) {
    if (height) bottomHeight = height;
    bottomFolded = isFolded;
    if (!prefs_) return;
    if (height && !prefs_->setReal(kBottomHeightKey, *height))
        memoryLog().fine(QStringLiteral("control.editor.memory.save: ") + kBottomHeightKey);
    if (!prefs_->setFlag(kBottomFoldedKey, isFolded))
        memoryLog().fine(QStringLiteral("control.editor.memory.save: ") + kBottomFoldedKey);
}

void EditorMemory::keepSide(bool left, double width) {
    (left ? leftWidth : rightWidth) = width;
    if (prefs_ && !prefs_->setReal(left ? kLeftWidthKey : kRightWidthKey, width))
        memoryLog().fine(QStringLiteral("control.editor.memory.save: ") +
                         (left ? kLeftWidthKey : kRightWidthKey));
}

void EditorMemory::keepRecent(const QString& type) {
    recent_.removeAll(type);
    recent_.prepend(type);
    if (recent_.size() > 8) recent_ = recent_.mid(0, 8);
    if (prefs_ && !prefs_->setTextList(kRecentKey, recent_))
        memoryLog().fine(QStringLiteral("control.editor.memory.save: ") + kRecentKey);
}

void EditorMemory::toggleFolded(const QString& key) {
    if (folded.contains(key))
        folded.remove(key);
    else
        folded.insert(key);
    if (!prefs_) return;
    QStringList sorted(folded.begin(), folded.end());
    sorted.sort();
    if (!prefs_->setTextList(kFoldedKey, sorted))
        memoryLog().fine(QStringLiteral("control.editor.memory.save: ") + kFoldedKey);
}

}  // namespace talemo::control
