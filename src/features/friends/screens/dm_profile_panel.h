#pragma once

// The right panel beside an open direct chat: the other person's large avatar, name, tag and status line,
// the actions (voice call, video call, mute), the servers both share in the order of the user's own list,
// and the chat's latest media with their total. Each chat gets a fresh body; the body asks the profile
// controller for fresh data after its first frame.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/message.gen.h"
#include "core/contracts/server.gen.h"
#include "core/contracts/user.gen.h"
#include "core/state/clock.h"
#include "core/state/plug.h"
#include "features/friends/dm_status.h"
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ui {
class KeyedRows;
}  // namespace talemo::ui

namespace talemo::friends {

// The mutual servers sorted by their place in the user's server list; unknown ones follow in the given
// order.
std::vector<contracts::MutualServerPayload> mutualServersInRailOrder(
    const std::vector<contracts::MutualServerPayload>& servers, const std::vector<QString>& railOrder);

// The widths of the action columns for their labels, in the row's order. Each column is 60 wide unless a
// label holds a word wider than that (a Russian "Позвонить"): then each column takes its widest word and the
// rest of the row's 240 is shared out evenly, so labels break between words and no word is cut.
std::vector<int> dmProfileActionWidths(const QStringList& labels);

class DmProfileBody;

// What the panel opens through the features above it, registered once at start-up: the mute menu of the
// peer beside the mute action, the peer's avatar at full size, and the media viewer on the chat's media
// at one of them. Without one, that tap does nothing.
struct DmProfileOpeners {
    state::Plug<void(QWidget* from, const QString& peerId, const QString& name)> muteMenu;
    state::Plug<void(QWidget* from, const contracts::UserPayload& peer, const QString& shownName)> avatar;
    state::Plug<void(QWidget* from, const std::vector<contracts::AttachmentPayload>& media, int index)> media;
};
extern DmProfileOpeners dmProfileOpeners;

// Shows nothing unless a direct chat with another person is open.
class DmProfilePanel : public ui::Screen {
public:
    explicit DmProfilePanel(QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    QVBoxLayout* layout_;
    DmProfileBody* body_ = nullptr;
    QString shownId_;
};

class DmProfileBody : public ui::Screen {
public:
    DmProfileBody(QString conversationId, contracts::UserPayload peer, QWidget* parent = nullptr);
    ~DmProfileBody() override;

protected:
    void refresh() override;

private:
    // The live status line: a call with the peer (with its running clock), the peer's voice seat with its
    // server, else the presence.
    PeerStatus statusLine(const i18n::Translator& tr, bool blocked);

    QString conversationId_;
    contracts::UserPayload peer_;
    QVBoxLayout* column_;
    std::unique_ptr<ui::KeyedRows> rows_;
    std::unique_ptr<state::ClockTimer> callTick_;
};

}  // namespace talemo::friends
