#pragma once

// What a user does to another person from a profile: open the direct chat, the friend actions, block or
// unblock, poke; and the row of buttons under a profile's head (message, the friend button of the relation,
// and "more" with copy link, share contact, friend action, block and report). Every view that offers them
// behaves the same through these.

#include <QCoroTask>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>

#include "core/contracts/user.gen.h"
#include "features/friends/friends_controller.h"

namespace talemo::members {

// A plain value made for each use. The operations never throw: failures are logged and, where it helps,
// shown as a toast on the window of the context.
struct ProfileDeeds {
    contracts::ServerMemberPayload member;
    std::function<void()> onClose;  // closes the view that offered the action

    // Closes the view first, then opens (or creates) the chat and shows it.
    QCoro::Task<> openDm(QPointer<QWidget> context) const;
    // Unblocks at once; blocking asks first.
    QCoro::Task<> toggleBlock(QPointer<QWidget> context, bool blocked) const;
    // Accepts, withdraws, removes or sends a request by the relation given (no question here: callers that
    // remove a friend ask first).
    QCoro::Task<> friendAction(QPointer<QWidget> context, friends::FriendRelation relation) const;
    QCoro::Task<> poke(QPointer<QWidget> context) const;
};

// The question before a friend is removed ("friends.removeConfirm"); true when confirmed.
QCoro::Task<bool> confirmRemoveFriend(QWidget* host, QString displayName);

// The action row: message (takes the free width), the friend button of the relation, and "more". Follows
// the relation and the guest flag of the signed-in account.
class ProfileActionRow : public QWidget {
public:
    ProfileActionRow(contracts::ServerMemberPayload member, QString displayLabel,
                     std::function<void()> onClose, QWidget* parent = nullptr);
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void openMore(QRectF at);
    void place();

    contracts::ServerMemberPayload member_;
    QString displayLabel_;
    std::function<void()> onClose_;
    friends::FriendRelation shownRelation_ = friends::FriendRelation::none;
    QWidget* message_ = nullptr;
    QWidget* friendButton_ = nullptr;
    QWidget* more_ = nullptr;
    QWidget* guest_ = nullptr;  // a guest viewer's actions instead of the three above
};

}  // namespace talemo::members
