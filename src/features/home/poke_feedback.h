#pragma once

// Poking a user from a menu and telling the outcome: the pokes left of the daily allowance, or why the
// poke was refused.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <functional>

#include "shared/widgets/status_toasts.h"

class QWidget;

namespace talemo::home {

// The look of the toasts that tell a poke's or a friend request's outcome: in the phone shell a 2 s snack bar
// that replaces the one on screen; on the desktop the usual toast.
ui::ToastOptions pokeToastOptions(ui::StatusToastKind kind = ui::StatusToastKind::error);
// Shows `text` as such a toast through the context's window.
void showPokeToast(QWidget* context, const QString& text,
                   ui::StatusToastKind kind = ui::StatusToastKind::error);

// Sends a poke ("poke:send"). Success shows "poke.remainingSetting" (n left of m) and runs `done`; a spent
// allowance ("poke_limit") runs `done` and shows the same text with 0 while the context lives; "pokes
// switched off" refusals of either side and other failures show their own error toast. Never throws.
QCoro::Task<> sendPokeWithFeedback(QPointer<QWidget> context, std::function<void()> done, QString userId);

}  // namespace talemo::home
