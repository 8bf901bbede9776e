#pragma once

#include <QChar>
#include <QString>

namespace talemo::conversations {

// The text the safe keyring's reader gives a message of an open safe that does not open (a wrong key, a
// damaged envelope, text that is no envelope). It is never shown, copied or edited as it stands: the list
// shows a notice in its place.
inline QString sealedUnreadableText() {
    return QString(QChar(u'\0')) + QStringLiteral("talemo:safe:unreadable");
}

inline bool isSealedUnreadable(const QString& text) {
    return text.size() == 23 && text == sealedUnreadableText();
}

}  // namespace talemo::conversations
