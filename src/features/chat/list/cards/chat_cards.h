#pragma once

// The card under a message's bubble for a server invite it carries ("invite-card:" and the code). Each
// card looks its code up once per account (an answer, or a failure, is kept; nothing is retried until the
// invite preview is opened again), paints itself in the row from what it knows, and on screen carries its
// action button: join or open the server through the invite preview dialog. (The call room cards are the
// call rooms' own, features/calls/rooms/screens.)

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "core/state/alive_token.h"
#include "core/state/plug.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::i18n {
class Translator;
}

namespace talemo::chat {

struct ChatCardEnv {
    state::ProviderContainer* container = nullptr;
    state::AliveToken alive;
    bool usable() const { return container && alive; }
};

// Installs the invite card views of message rows for the account of `env`, until
// `env.alive` ends or another account installs its own.
void installChatCardViews(ChatCardEnv env);

// The invite preview of a code (see invites::showInvitePreview); once it closes, the invite cards of that
// code look it up again. Completes when the dialog is closed.
QCoro::Task<> showInvitePreview(QWidget* context, QString code);

// Joins the call room of a link code pressed in a message (the call rooms install the joiner; without one,
// nothing happens).
extern state::Plug<QCoro::Task<>(QWidget* context, QString code)> callRoomJoiner;
QCoro::Task<> joinCallRoomByLink(QWidget* context, QString code);

}  // namespace talemo::chat
