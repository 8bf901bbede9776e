#pragma once

// The header row of a direct chat, in three forms: the chat with oneself (notes to self), the service
// chat, and the chat with another person (avatar, name, a live status line, call, video, profile and more
// buttons). Also the facts that decide the person's status line and the line itself.

#include <QDateTime>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/i18n/translator.h"
#include "features/friends/dm_status.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {
class ChromeButton;
class TextBox;
class AppIcon;
class HeaderLineFade;
class VoiceCornerAvatar;
}  // namespace talemo::ui

namespace talemo::chat {

// The facts about the other person of a direct chat that the status line reads: presence, last seen, the
// call of the chat (running without the user, or with the user and connected, with its duration), what
// the person is doing in this chat, and whether the user blocked them. A blocked person has no voice
// seat and no call. `typing` false leaves the activity out.
friends::PeerFacts dmPeerFacts(state::ProviderContainer& container, const QString& conversationId,
                               const contracts::UserPayload& peer, bool typing = true);

// One live line about the person: the text of the status in its tone's colour, with a phone or speaker
// icon for call and voice lines. A line with a running call clock is refreshed every second, a last-seen
// line every 30 seconds.
class PeerStatusText : public QWidget {
public:
    PeerStatusText(qreal fontSize, bool activity, QWidget* parent = nullptr);
    ~PeerStatusText() override;
    void setFacts(const friends::PeerFacts& facts, const i18n::Translator& tr);
    const friends::PeerStatus& line() const { return line_; }
    // The refresh period in effect (0: none).
    int periodMs() const { return periodMs_; }

private:
    void rebuild();

    qreal fontSize_;
    bool activity_;
    friends::PeerFacts facts_;
    std::optional<i18n::Translator> tr_;
    friends::PeerStatus line_{friends::PeerStatusKind::offline, {}, friends::PeerTone::quiet};
    ui::HeaderLineFade* fade_ = nullptr;
    std::optional<friends::PeerStatusKind> shownKind_;
    std::unique_ptr<state::ClockTimer> timer_;            // on the kit clock
    std::optional<std::chrono::milliseconds> callSince_;  // the call's start, monotonic
    int periodMs_ = 0;
};

enum class DmHeaderMenuAction { search, videoCall, mute, unmute, profile, block, unblock };
std::vector<DmHeaderMenuAction> dmHeaderMenuActions(bool blocked, bool desktop, bool muted,
                                                    bool person = false);

class DmHeader : public ui::Screen {
public:
    DmHeader(QString conversationId, contracts::UserPayload peer, QWidget* parent = nullptr);

protected:
    void refresh() override;

private:
    enum class Form { favorites, service, person };
    void build();
    void openMore();
    // Calls the peer in this conversation.
    // Whether the user is in this chat's call, with the own camera on, and whether no camera exists.
    struct DmCallFacts {
        bool inThisCall = false;
        bool cameraOn = false;
        bool noCamera = false;
    };
    DmCallFacts callFacts();
    void startCall(bool video);
    void openSearch();
    ui::ChromeButton* headerButton(const QString& key, ui::AppIconName icon, const QString& tooltip,
                                   std::function<void()> onTap);

    QString conversationId_;
    contracts::UserPayload peer_;
    Form form_ = Form::person;
    QWidget* content_ = nullptr;
    ui::VoiceCornerAvatar* avatar_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::TextBox* plainStatus_ = nullptr;
    PeerStatusText* status_ = nullptr;
    QWidget* buttons_ = nullptr;
    QString builtFor_;
};

}  // namespace talemo::chat
