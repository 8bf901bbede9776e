#pragma once

// The notifications inbox: the bell of the desktop title bar (with a dot while anything is unread) and the
// panel that drops down under it with the 20 newest notifications. A row opens the place its notification
// points to; a friend request is answered in place; "mark all read" and the notification settings sit in the
// panel's head. A tap outside, Escape, a row, the settings button, or a menu or dialog over the title bar
// close the panel.

#include <QPointer>
#include <QString>

#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TitleBarPlaque;
}  // namespace talemo::ui

namespace talemo::notifications {

class InboxPanel;

class NotificationsInbox : public ui::Screen {
public:
    explicit NotificationsInbox(QWidget* parent);
    ~NotificationsInbox() override;

    bool panelOpen() const;
    void toggle();

protected:
    void refresh() override;

private:
    ui::TitleBarPlaque* bell_ = nullptr;
    QPointer<InboxPanel> panel_;
};

// "HH:mm" of the local time of an ISO-8601 instant; empty when it does not read.
QString inboxTimeText(const QString& createdAt);

// Registers the inbox in the title bar's slot.
void registerNotificationsInbox();

}  // namespace talemo::notifications
