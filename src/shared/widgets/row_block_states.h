#pragma once

// What the views of a list's blocks remember across their rows being made again or scrolled away (a card's
// expanded table, its typed text): one store per kind of view, made on first use and living as long as the
// list that owns it. Blocks keep the store they were made with.

#include <QString>
#include <functional>
#include <map>
#include <memory>

namespace talemo::ui {

class RowBlockStates {
public:
    // The store of one kind of view; every caller of a kind asks for the same type.
    template <class T>
    std::shared_ptr<T> of(const QString& kind) {
        std::shared_ptr<void>& slot = stores_[kind];
        if (!slot) slot = std::make_shared<T>();
        return std::static_pointer_cast<T>(slot);
    }

    // Set by the owning list: measures the row of a message again (a view whose height changed while its
    // row is off screen, so it does not jump as it scrolls in). Unset for a list that does not offer it.
    std::function<void(const QString& messageId)> remeasureMessage;

private:
    std::map<QString, std::shared_ptr<void>> stores_;
};

}  // namespace talemo::ui
