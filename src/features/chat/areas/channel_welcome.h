#pragma once

// The welcomes a chat's list shows above its oldest message once no older history remains. The channel's:
// a 64 px disc with the channel sign, the "welcome" title (22, extra bold, at most 3 lines) and the
// "welcomeSub" line (14, muted, at most 3 lines), left aligned, keyed "channel-welcome". The direct chat's
// is the home's DmWelcomeHeader.

#include <QString>
#include <QWidget>

namespace talemo::contracts {
struct UserPayload;
}

namespace talemo::chat {

class ChannelWelcomeHeader : public QWidget {
public:
    ChannelWelcomeHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// Hands the list inside `listHost` (the shell's message list slot) the welcome of the channel or of the
// direct chat with `peer`.
void setChannelWelcome(QWidget* listHost, const QString& title, const QString& subtitle);
void setDmWelcome(QWidget* listHost, const contracts::UserPayload& peer, const QString& conversationId);
// Takes the welcome away (the list shows no header).
void clearWelcome(QWidget* listHost);

}  // namespace talemo::chat
