#include "features/control/console/console_input_model.h"

#include <algorithm>

namespace talemo::control {

namespace {

bool hasLineBreak(const QString& text) {
    return text.contains(u'\n');
}

bool isEnter(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

void ConsoleInputModel::offer(const QStringList& kinds) {
    if (!kinds.isEmpty() && !kinds.contains(kind)) kind = kinds.front();
}

void ConsoleInputModel::resetHints() {
    hintAt = -1;
    allHints = false;
    quickOpen = false;
}

void ConsoleInputModel::edited(const QString& next, int caretAt) {
    text = next;
    caret = anchor = caretAt;
    if (!historyText || text != *historyText) {
        recallAt = -1;
        historyText.reset();
    }
    if (text != lastText) {
        lastText = text;
        resetHints();
    }
}

void ConsoleInputModel::setText(const QString& next) {
    edited(next, static_cast<int>(next.size()));
}

void ConsoleInputModel::setFromHistory(const QString& entry) {
    historyText = entry;
    setText(entry);
}

bool ConsoleInputModel::hintsOpen(const QString& forText) const {
    if (!focused) return false;
    if (!takes || sending) return false;
    if (hasLineBreak(forText)) return false;
    if (historyText && forText == *historyText) return false;
    if (dismissedText && forText == *dismissedText) return false;
    return !forText.isEmpty() || allHints;
}

std::vector<ConsoleHint> ConsoleInputModel::hintsFor(const QString& forText, bool all) const {
    // The same question about the same sources has the same answer (the history is compared as a shared
    // list, so a line added to it asks anew).
    if (memo_ && memo_->text == forText && memo_->all == all && memo_->quickOpen == quickOpen &&
        memo_->kind == kind && memo_->history.constData() == sources.history.constData() &&
        memo_->history.size() == sources.history.size() && memo_->commands == sources.commands.size() &&
        memo_->game == sources.game && memo_->quick == sources.quick.size())
        return memo_->hints;
    std::vector<ConsoleHint> hints;
    if (quickOpen) {
        hints = quickHints(sources.quick);
    } else {
        const bool rcon = kind == u"rcon";
        static const std::vector<contracts::ControlServerCommand> none;
        hints = consoleHints(forText, all, rcon ? sources.commands : none, rcon ? sources.game : nullptr,
                             sources.history, sources.quick, sources.tr);
    }
    memo_ = HintMemo{forText,
                     all,
                     quickOpen,
                     kind,
                     sources.history,
                     sources.commands.size(),
                     sources.game,
                     sources.quick.size(),
                     hints};
    return hints;
}

std::vector<ConsoleHint> ConsoleInputModel::shownHints() const {
    if (!hintsOpen(text)) return {};
    std::vector<ConsoleHint> hints = hintsFor(text, text.isEmpty());
    if (hints.size() > static_cast<std::size_t>(rowLimit())) hints.resize(rowLimit());
    return hints;
}

std::optional<QString> ConsoleInputModel::ghostRest() const {
    if (text.isEmpty() || !hintsOpen(text) || composing) return std::nullopt;
    if (caret != anchor || caret != text.size()) return std::nullopt;
    const std::vector<ConsoleHint> hints = hintsFor(text, false);
    std::optional<QString> candidate;
    const int visible = std::min(static_cast<int>(hints.size()), rowLimit());
    if (hintAt >= 0 && hintAt < visible) {
        candidate = hints[hintAt].taken();
    } else {
        candidate = consoleCompletion(text, hints);
    }
    if (!candidate || candidate->size() <= text.size()) return std::nullopt;
    return candidate->mid(text.size());
}

void ConsoleInputModel::takeHint(const QString& next) {
    setText(next);
    focused = true;
    resetHints();
}

void ConsoleInputModel::pickHint(const ConsoleHint& hint) {
    takeHint(hint.taken());
}

void ConsoleInputModel::openQuick() {
    focused = true;
    quickOpen = true;
    allHints = true;
    dismissedText.reset();
    hintAt = -1;
}

void ConsoleInputModel::focusChanged(bool hasFocus) {
    focused = hasFocus;
    if (!hasFocus) {
        allHints = false;
        quickOpen = false;
        hintAt = -1;
    }
}

void ConsoleInputModel::sent() {
    setText(QString());
    historyAt = -1;
    dismissedText.reset();
}

std::optional<ConsoleKeyResult> ConsoleInputModel::onHintKey(const ConsoleKeyPress& key) {
    if (key.key == Qt::Key_Tab) {
        if (key.shift || hasLineBreak(text) || !takes) return std::nullopt;
        const std::vector<ConsoleHint> hints = hintsFor(text, text.isEmpty());
        if (hints.empty()) return std::nullopt;
        const bool open = hintsOpen(text);
        if (text.isEmpty() && !open) {
            allHints = true;
            dismissedText.reset();
            hintAt = -1;
            return ConsoleKeyResult::handled;
        }
        const int visible = std::min(static_cast<int>(hints.size()), rowLimit());
        if (open && hintAt >= 0 && hintAt < visible) {
            pickHint(hints[hintAt]);
            return ConsoleKeyResult::handled;
        }
        if (const auto completed = consoleCompletion(text, hints)) takeHint(*completed);
        return ConsoleKeyResult::handled;
    }
    if (!hintsOpen(text)) return std::nullopt;
    const std::vector<ConsoleHint> hints = hintsFor(text, text.isEmpty());
    const int visible = std::min(static_cast<int>(hints.size()), rowLimit());
    if (visible == 0) return std::nullopt;
    switch (key.key) {
        case Qt::Key_Down:
            hintAt = hintAt + 1 >= visible ? -1 : hintAt + 1;
            return ConsoleKeyResult::handled;
        case Qt::Key_Up:
            hintAt = hintAt == -1 ? visible - 1 : hintAt - 1;
            return ConsoleKeyResult::handled;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (hintAt >= 0 && hintAt < visible) {
                pickHint(hints[hintAt]);
                return ConsoleKeyResult::handled;
            }
            return std::nullopt;
        case Qt::Key_Escape:
            dismissedText = text;
            allHints = false;
            quickOpen = false;
            hintAt = -1;
            return ConsoleKeyResult::handled;
        case Qt::Key_Right:
            if (const auto rest = ghostRest()) {
                takeHint(text + *rest);
                return ConsoleKeyResult::handled;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

ConsoleKeyResult ConsoleInputModel::onKey(const ConsoleKeyPress& key) {
    if (key.release || key.autoRepeat || sending) return ConsoleKeyResult::ignored;
    if (const auto hint = onHintKey(key)) return *hint;
    if (kind == u"http" && isEnter(key.key)) {
        if (!key.shift) return ConsoleKeyResult::send;
        QString next = text;
        int at = static_cast<int>(next.size());
        if (caret >= 0 && anchor >= 0) {
            const int from = std::min(caret, anchor);
            const int to = std::max(caret, anchor);
            next.replace(from, to - from, QStringLiteral("\n"));
            at = from + 1;
        } else {
            next += u'\n';
            at = static_cast<int>(next.size());
        }
        edited(next, at);
        return ConsoleKeyResult::handled;
    }
    const QStringList& history = sources.history;
    if (history.isEmpty()) return ConsoleKeyResult::ignored;
    const int last = static_cast<int>(history.size()) - 1;
    if (key.key == Qt::Key_R && key.control) {
        const int from = recallAt == -1 ? last : recallAt - 1;
        if (recallAt == -1) recallNeedle = text;
        for (int i = from; i >= 0; --i) {
            const QString& entry = history[i];
            if (!entry.contains(recallNeedle) || entry == text) continue;
            const QString needle = recallNeedle;
            recallAt = historyAt = i;
            setFromHistory(entry);
            recallAt = i;
            recallNeedle = needle;
            break;
        }
        return ConsoleKeyResult::handled;
    }
    const int at = anchor >= 0 ? anchor : static_cast<int>(text.size());
    if (key.key == Qt::Key_Up && !text.left(at).contains(u'\n')) {
        historyAt = historyAt == -1 ? last : std::clamp(historyAt - 1, 0, last);
        recallAt = -1;
        setFromHistory(history[historyAt]);
        return ConsoleKeyResult::handled;
    }
    if (key.key == Qt::Key_Down && !text.mid(at).contains(u'\n') && historyAt != -1) {
        if (historyAt + 1 > last) {
            historyAt = -1;
            recallAt = -1;
            setText(QString());
        } else {
            historyAt += 1;
            recallAt = -1;
            setFromHistory(history[historyAt]);
        }
        return ConsoleKeyResult::handled;
    }
    return ConsoleKeyResult::ignored;
}

bool ConsoleInputModel::submit() {
    if (hintAt != -1 && hintsOpen(text)) {
        const std::vector<ConsoleHint> hints = hintsFor(text, text.isEmpty());
        if (hintAt < static_cast<int>(hints.size()) && hintAt < rowLimit()) {
            pickHint(hints[hintAt]);
            return false;
        }
    }
    return true;
}

}  // namespace talemo::control
