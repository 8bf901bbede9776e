#pragma once

// A person's voice presence on their profiles and menus: where they sit as the viewer may see it, the
// status line that says so, the pill that joins them, and the way a server manager sees how a member came
// into the server.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/contracts/invite.gen.h"
#include "core/contracts/server.gen.h"
#include "features/friends/dm_status.h"
#include "features/friends/peer_voice.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}

namespace talemo::members {

// The person's voice seat: as others see it (a hidden seat is none, unless it is the viewer's own), or
// with `includeHidden` every seat (a participant row that already shows the person). None when not in a
// known voice channel.
std::optional<friends::PeerVoice> peerVoiceOf(state::ProviderContainer& graph, const QString& userId,
                                              bool includeHidden = false);

struct MemberStatusOptions {
    bool quietWords = false;  // keep the plain "online" and "offline" lines
    bool seatSeen = false;    // the seat is already seen (a voice row): hidden seats count, nothing dropped
    bool streaming = false;
};
// The status line of a person on a profile or menu: the voice line while they sit in a voice channel the
// viewer may see (" · " and the idle word when idle), else their presence; none without a presence or a
// status, and, without `quietWords`, none for a plain online or offline line.
std::optional<friends::PeerStatus> memberStatusLine(state::ProviderContainer& graph,
                                                    const std::optional<QString>& lastSeenAt,
                                                    const std::optional<QString>& viewerId,
                                                    const contracts::ServerDetailPayload* server,
                                                    const std::optional<QString>& status,
                                                    const i18n::Translator& tr, const QString& targetId,
                                                    MemberStatusOptions options = {});

// Joins the voice channel of a presence from a profile: runs `close` first, opens the channel's server when
// another one is open, then joins as a press on the channel's row does (asking before leaving another
// channel or call).
void joinPeerVoiceAfterClose(QWidget* from, const friends::PeerVoice& voice, std::function<void()> close);

// The pill that joins a person's voice channel: a speaker and the label on a faint tint of the online
// colour. The normal look is 32 high, rounded 16; the phone look 36 high, rounded 8. A tap runs `onJoin`,
// or, without one, joins in place.
class DmJoinPill : public ui::ChromeButton {
public:
    DmJoinPill(friends::PeerVoice joinTarget, const QString& label, bool phoneLook, const QString& buttonKey,
               std::function<void()> onJoin, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool phone_;
};

// One status line row of a profile: a speaker for the voice lines, else the presence dot (not for the quiet
// tone), the text, and the join pill when given. Keyed `key`.
QWidget* profileStatusRow(const friends::PeerStatus& line, const QString& statusWord, qreal fontSize,
                          int maxLines, QWidget* joinPill, const QString& key, QWidget* parent);

// The status row of a profile with, for a voice line elsewhere, the join pill ("mobile.now.join", keyed
// `pillKey`) that runs `close` and then joins.
QWidget* profileStatusWithJoin(state::ProviderContainer& graph, const friends::PeerStatus& line,
                               const QString& personId, const QString& statusWord, qreal fontSize,
                               int maxLines, bool phoneLook, const QString& rowKey, const QString& pillKey,
                               std::function<void()> close, QWidget* parent);

// How a member came into the server ("member-join-method-block"): a divider, the caption and one line with
// a link icon ("member-join-method"), over the shared join-method record of the pair (no retry); "…" while
// loading, the unknown text on failure.
class MemberJoinMethodBlock : public ui::Screen {
public:
    MemberJoinMethodBlock(QString serverId, QString userId, QWidget* parent);

protected:
    void refresh() override;

private:
    QString serverId_;
    QString userId_;
    ui::TextBox* label_ = nullptr;
};

// The label of a join method; `nameOf` names the inviter (id, display name).
QString memberJoinMethodLabel(const i18n::Translator& tr, const contracts::MemberJoinMethodPayload& record,
                              const std::function<QString(const QString&, const QString&)>& nameOf);

// A thin line in the line colour that fades out over its last 48 pixels.
QWidget* makeFadeDivider(QWidget* parent = nullptr);

}  // namespace talemo::members
