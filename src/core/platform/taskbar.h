#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/state/owner_token.h"

class QIcon;

namespace talemo::platform {

// The application's window icon under the unread badge. The host that draws the badge takes the icon in
// (`setTaker`) and puts it back under the badge on every change; without one it becomes the application's
// window icon as it is. UI thread only.
class WindowIconBase {
public:
    static void set(const QIcon& icon);
    // One taker at a time; an empty function goes back to the application's icon.
    static void setTaker(std::function<void(const QIcon&)> taker);
};

// The taskbar badge ("talemo/taskbar_badge"): the unread count or a plain dot on the taskbar button.
// Sends only what changed since the last call (and nothing to clear a fresh window). Never throws for a
// platform error (WARNING "taskbarBadge.error: ") or a missing handler. UI thread only.
class TaskbarBadge {
public:
    static QCoro::Task<> apply(std::int64_t count, bool dot);
    static void resetForTests();
};

struct ThumbBarButton {
    int id = 0;       // slot 0..3
    QByteArray rgba;  // size × size × 4 bytes, rows from the top, R G B A
    int size = 0;
    QString tip;
    bool enabled = true;
};

struct ThumbBarStyle {
    bool inkDark = false;
    int size = 0;
    friend bool operator==(const ThumbBarStyle&, const ThumbBarStyle&) = default;
};

// The taskbar thumbnail toolbar ("talemo/thumb_bar"): up to four buttons during a call; clicks and theme
// changes come back to one listener. Never throws for a platform error or a missing handler.
class ThumbBar {
public:
    static QCoro::Task<> set(QList<ThumbBarButton> buttons, QString logTag);
    static QCoro::Task<> clear();
    static QCoro::Task<std::optional<ThumbBarStyle>> style();
    // One listener at a time; a newer one replaces it. The style-changed callback also runs after a native
    // dialog closed, since the host ignores theme changes while one is open.
    static void listen(std::function<void(int id)> onClick, std::function<void()> onStyleChanged,
                       const state::OwnerToken& owner);
    // Only the owner that listens can stop it.
    static void stopListening(const state::OwnerToken& owner);
};

// The scheme icon's host side ("talemo/scheme_icon"): stores the shell's values and applies an icon file.
class SchemeIconChannel {
public:
    // "writeKey" {"appKey", "values"}; false after a failure (logged "schemeIcon.writeKey.error: ").
    static QCoro::Task<bool> writeKey(QString appKey, QVariantMap values);
    // "applyIcon" {"appKey", "icon"}; the answer map, none after a failure ("schemeIcon.applyIcon.error: ").
    static QCoro::Task<std::optional<QVariantMap>> applyIcon(QString appKey, QString iconPath);
};

}  // namespace talemo::platform
