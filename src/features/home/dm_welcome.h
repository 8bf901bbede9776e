#pragma once

// The header at the start of a direct conversation: the peer's avatar, name and a line saying what the
// conversation is (notes to self, the service account's news, or the beginning of a chat).

#include <QString>

#include "core/contracts/user.gen.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::ui {
class TextBox;
}  // namespace talemo::ui

namespace talemo::home {

// A centred column keyed "dm-welcome": an avatar of 72, 10, the name (17, medium), 4, the subtitle (13,
// muted). A notes-to-self chat is looked up by its conversation id and follows its renames. Made inside a
// window that carries the account's env.
class DmWelcomeHeader : public ui::Screen {
public:
    DmWelcomeHeader(contracts::UserPayload peer, QString conversationId, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    contracts::UserPayload peer_;
    QString conversationId_;
    QWidget* avatarSlot_;
    QWidget* avatar_ = nullptr;
    QString avatarFor_;  // what the avatar shows, to keep it while that stays
    ui::TextBox* name_;
    ui::TextBox* subtitle_;
};

// The content of a listed direct conversation until its message list is built: the welcome header at the
// top of an empty column (keyed "dm-chat:" and the conversation id).
QWidget* makeDmWelcomePage(const contracts::UserPayload& peer, const QString& conversationId,
                           QWidget* parent = nullptr);

}  // namespace talemo::home
