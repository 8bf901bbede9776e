#pragma once

// Opens an address from a row (a file, a photo, a link in the text) the one way such addresses open: the
// client's own hosts at once (a path on the service's address resolved against it), other web and mail
// addresses after the user confirms them, anything else never. A link to a message that `jump` can show
// jumps to it instead.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/i18n/translator.h"
#include "shared/markdown/message_tokens.h"

namespace talemo::chat {

QCoro::Task<> openRowAddress(QPointer<QWidget> from, i18n::Translator tr, QString url,
                             std::function<bool(const markdown::MessageLinkTarget&)> jump);

}  // namespace talemo::chat
