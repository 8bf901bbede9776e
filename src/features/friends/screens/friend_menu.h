#pragma once

// What a friend row does besides its own tap: open (or start) the chat with the friend, and the friend
// menu of the "more" circle and of a secondary click.

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/user.gen.h"
#include "core/state/plug.h"
#include "shared/widgets/app_icon.h"

class QWidget;

namespace talemo::ui {
class Layer;
}  // namespace talemo::ui

namespace talemo::friends {

// A row of a menu that first closes the menu, then runs its action.
QWidget* menuEntry(ui::Layer* menu, QString label, QString key, ui::AppIconName icon, bool danger,
                   std::function<void()> run);

// Starts or opens the direct chat with the user and shows it, while `context` is still shown. A failure is
// logged as the warning `logPrefix` followed by the failure; nothing is shown.
void openFriendChat(QWidget* context, const QString& userId, const QString& logPrefix);

// Starts or opens the direct chat with the user, then a voice call in it to `username`. A failure to start
// the chat is logged as "friendsView call.error: "; the call reports its own failures through the voice
// state.
void callFriend(QWidget* context, const QString& userId, const QString& username);

// The friend menu beside `anchor` (global) or at `at`: the person's menu outside any server, as the
// members feature registers it; without one, message, call (as `callFriend`) and remove the friend.
// Returns its layer, or none when the context has no window.
ui::Layer* showFriendMenu(QWidget* context, const QString& displayName, const contracts::UserPayload& user,
                          std::optional<QRectF> anchor, std::optional<QPoint> at);

// Registered once at start-up by the feature that owns the person's menu.
extern state::Plug<ui::Layer*(QWidget* context, const QString& displayName,
                              const contracts::UserPayload& user, std::optional<QRectF> anchor,
                              std::optional<QPoint> at)>
    friendMenuOpener;

}  // namespace talemo::friends
