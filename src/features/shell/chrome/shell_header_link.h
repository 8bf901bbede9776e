#pragma once

// Wraps the desktop shell screen: while it is on screen it counts itself in the desktop shell presence (the
// title bar then shows its connection line and its plaques) and handles two keys for the title bar: F6 moves
// focus into the title bar and back, Ctrl+F (or Meta+F) opens the message search.

#include <QWidget>

#include "core/state/alive_token.h"

namespace talemo::shell_slots {
class DesktopShellPresence;
}  // namespace talemo::shell_slots

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::shell {

class ShellHeaderLink : public QWidget {
public:
    // `shell` becomes the link's child, filling it.
    ShellHeaderLink(state::ProviderContainer& container, QWidget* shell, QWidget* parent = nullptr);
    ~ShellHeaderLink() override;

    // Whether the key was handled (it then goes no further).
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    state::ProviderContainer& container_;
    QWidget* shell_;
    shell_slots::DesktopShellPresence* presence_;
    state::AliveToken presenceAlive_;
    bool entered_ = false;
};

QWidget* wrapInShellHeaderLink(state::ProviderContainer& container, QWidget* shell);

}  // namespace talemo::shell
