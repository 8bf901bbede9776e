#pragma once

// The dialog in which a person without an account opens a call room of their own (or, with a call room's
// link pending, joins that one) and enters it as a guest: the name others see, an optional title, the
// question when this device has a room open already, and the server's refusals as texts.

#include <QString>
#include <exception>

class QWidget;

namespace talemo::i18n {
class Translator;
}

namespace talemo::calls {

// Opens the creation dialog; with `joinCode`, the dialog that joins that room as a guest.
void openCallRoomCreate(QWidget* context, const QString& joinCode = {});

// The text of a refused creation or guest entry.
QString guestCallRoomRefusal(const i18n::Translator& tr, const std::exception_ptr& failure);

// Plugs the dialog in as the sign-in screen's call-room entry.
void registerGuestCallRoomCreate();

}  // namespace talemo::calls
