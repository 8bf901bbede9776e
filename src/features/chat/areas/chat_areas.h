#pragma once

// The content views of an open text channel (`ChatArea`) and of an open direct chat (`DmChatArea`), made
// for the shell's chat slots, and the openers of the title bar's panels and of the forward dialog. Each
// stacks its header (the selection bar while messages are selected), the pinned bar, the message list and,
// at the bottom, the composer or what stands in its place.

#include <QCoroTask>
#include <QPointer>
#include <QTimer>
#include <optional>

#include "core/contracts/user.gen.h"
#include "core/state/keyed_store.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::contracts {
struct ChannelPayload;
struct ServerDetailPayload;
}  // namespace talemo::contracts

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::chat {

// What the composer of a text channel offers the signed-in user: the attach button for all but guests (a
// guest account, a guest member, anyone in a call room's chat); voice and video notes where the attach
// right holds (no verdict counts as held) for an account that is not a guest's, outside call rooms; the
// question to the assistant where the channel allows it, never in a call room; stickers and GIFs outside
// call rooms.
struct ChannelComposerOffer {
    bool attach = true;
    bool voiceNotes = true;
    bool ai = false;
    bool expressions = true;
    bool callRoom = false;
    bool operator==(const ChannelComposerOffer&) const = default;
};
ChannelComposerOffer channelComposerOffer(const contracts::ServerDetailPayload* server,
                                          const std::optional<QString>& selfId, bool guestAccount,
                                          const contracts::ChannelPayload& channel);
// The same for the signed-in user and the open server of `graph`.
ChannelComposerOffer channelComposerOffer(state::ProviderContainer& graph,
                                          const contracts::ChannelPayload& channel);

// Registers the makers of the chat slots and of the send-refusal toaster, and the openers of the pinned
// panel, the message search and the forward dialog (once at start).
void registerChatAreas();

class ChatArea : public ui::Screen {
public:
    ChatArea(QString serverId, QString channelId, bool showHeader, QWidget* parent = nullptr);

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString serverId_;
    QString channelId_;
    bool showHeader_;
    QVBoxLayout* column_ = nullptr;
    QString builtFor_;
};

// What stands in the composer's place in a direct chat: the composer while the person accepts messages
// from the user (asked of the server when the gate is made and again on the triggers below), else a
// notice; the service chat's read-only line and the deleted account's plaque win over both.
class DmComposerGate : public ui::Screen {
public:
    DmComposerGate(QString conversationId, contracts::UserPayload peer, QWidget* parent = nullptr);
    bool canMessage() const { return canMessage_; }
    int checks() const { return checks_; }
    // Asks the server again (coalesced: asks made during a check cause one more check after it).
    void check();

protected:
    void refresh() override;

private:
    QCoro::Task<> runChecks();
    void armRecheck();

    QString conversationId_;
    contracts::UserPayload peer_;
    bool canMessage_ = true;
    bool checking_ = false;
    bool checkAgain_ = false;
    int checks_ = 0;
    QTimer recheck_;
    QWidget* shown_ = nullptr;
    QString shownKey_;
    // What the triggers last saw.
    std::optional<bool> friendSeen_;
    std::optional<std::int64_t> refusalSeen_;
    std::optional<bool> connectedSeen_;
    bool focusSeen_ = true;  // the window had the focus at the last change of the focus window
};

class DmChatArea : public ui::Screen {
public:
    DmChatArea(QString conversationId, contracts::UserPayload peer, bool showHeader,
               QWidget* parent = nullptr);

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    QString conversationId_;
    contracts::UserPayload peer_;
    bool showHeader_;
    QVBoxLayout* column_ = nullptr;
    QWidget* bottom_ = nullptr;
    QString bottomKey_;
    bool callColumn_ = false;  // the call's stage stands in the messages' place
    // The message list slot, whose header is the welcome.
    QPointer<QWidget> list_;
    std::optional<bool> welcomeShown_;
    state::KeyedSubscription bucketSub_;
    void syncWelcome();
};

// Whether a direct chat shows its welcome above the oldest message: always on the desktop shell; on the
// phone shell only while the chat has no message.
bool dmWelcomeShown(bool phone, bool hasMessages);

}  // namespace talemo::chat
