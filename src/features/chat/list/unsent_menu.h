#pragma once

// The small menu on the mark of a message that could not be sent (retry, delete), and the confirmation
// before a message is deleted for everybody.

#include <QCoroTask>
#include <QRect>
#include <functional>

#include "core/i18n/translator.h"

class QWidget;

namespace talemo::chat {

// Opens the menu (240 px, keys "unsent-menu-retry" and "unsent-menu-delete") at the glyph's global
// rectangle, aligned to its start edge when the glyph stands on the right, else to its end edge. Each entry
// closes the menu first; its action runs only while `context` still lives.
void showUnsentMenu(QWidget* context, const i18n::Translator& tr, QRect anchor, bool glyphRight,
                    std::function<void()> retry, std::function<void()> remove);

// The delete confirmation ("message-delete-cancel", "message-delete-confirm"); true only when the user
// confirmed. The hint line is left out in the phone shell.
QCoro::Task<bool> showDeleteMessageDialog(QWidget* context, i18n::Translator tr, bool phone);

}  // namespace talemo::chat
