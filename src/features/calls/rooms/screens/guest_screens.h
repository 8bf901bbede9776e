#pragma once

// The screens of a guest: the strip across the guest shell, the full-page cards of a call-room guest who
// waits for the host or has left the room (or an invite guest who left voice), and the registration page.
// The cards show themselves only while they apply (the left card while the session says the guest is out,
// the wait card while the guest's knock is the call-room controller's request), so the shell can lay them
// over its content unconditionally.

#include <QString>
#include <chrono>
#include <functional>

class QWidget;

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}

namespace talemo::calls {

QWidget* makeGuestStrip(state::ProviderContainer& graph, QWidget* parent);
QWidget* makeGuestLeftCard(state::ProviderContainer& graph, QWidget* parent);
QWidget* makeCallRoomGuestWait(state::ProviderContainer& graph, QWidget* parent);
// What a profile card offers a guest viewer instead of its friend and message actions: a line and a
// register button, which opens the registration and then runs `done` (the card closes).
QWidget* makeGuestCardActions(const i18n::Translator& tr, std::function<void()> done, QWidget* parent);

// "m:ss" of a duration, a negative one counted as none; minutes are not padded and may exceed 59.
QString guestClockText(std::chrono::milliseconds duration);

// Opens the registration form of the guest account over the window.
void openGuestRegistration(QWidget* context);

void registerGuestScreens();

}  // namespace talemo::calls
