#pragma once

// The people in one voice channel, listed under its row in the server sidebar: avatar, name and marks
// (muted or deafened, speaking, live, camera). A click opens the person's profile card, a right click the
// participant menu; on the desktop the own row, and the rows of people the user may move, can be dragged
// onto another voice channel's row (the own row joins it, another person is moved there); the row of somebody
// who streams opens a preview of the stream 150 ms after the pointer enters it, which stays while the pointer
// moves into it within 120 ms. People who are not loaded members of the server are looked up, with a back-off
// per id and at most one lookup running per server.

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/voice.gen.h"
#include "core/state/provider.h"
#include "features/voice/ui_state/voice_move.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::state {
class Clock;
class ClockTimer;
class ProviderContainer;
}  // namespace talemo::state

namespace talemo::ui {
class DragSession;
}

namespace talemo::calls {

// Streaming people first, then by user name ignoring case, then by id.
std::vector<contracts::VoiceParticipant> sortParticipantsForDisplay(
    std::vector<contracts::VoiceParticipant> people);

// Which of a server's missing members may be looked up now: an id that was looked up without result waits
// 2 s, then twice as long after each further miss (at most 5 minutes); one lookup per server at a time.
class MemberLookupGate {
public:
    static constexpr std::chrono::milliseconds firstWait{2000};
    static constexpr std::chrono::milliseconds longestWait{300000};

    // The ids to look up now (none while a lookup of the server runs); marks the lookup running.
    QStringList begin(const QString& serverId, const QStringList& missing, std::int64_t nowMs);
    // The lookup ended; `stillMissing` are the ids it did not bring.
    void end(const QString& serverId, const QStringList& asked, const QStringList& stillMissing,
             std::int64_t nowMs);
    bool running(const QString& serverId) const { return running_.contains(serverId); }

private:
    struct Wait {
        std::int64_t untilMs = 0;
        std::int64_t stepMs = 0;
    };
    QHash<QString, bool> running_;
    QHash<QString, Wait> waits_;  // by server id and user id
};

// The account's gate (one per container), with the lookup it runs through the servers controller.
struct VoiceMemberLookup {
    MemberLookupGate gate;
    // Looks up the missing members of the active server when the gate lets it.
    void request(state::ProviderContainer& graph, const QString& serverId, const QStringList& missing);
};
extern const state::Provider<std::shared_ptr<VoiceMemberLookup>> voiceMemberLookupProvider;

class VoiceChannelParticipants : public ui::Screen {
public:
    static constexpr std::chrono::milliseconds previewOpenDelay{150};
    static constexpr std::chrono::milliseconds previewCloseDelay{120};

    VoiceChannelParticipants(QString channelId, std::optional<QString> hostId, int indent,
                             QWidget* parent = nullptr);
    ~VoiceChannelParticipants() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    std::optional<QString> previewUserId() const { return previewUser_; }

    // Whether a row can be dragged, and what it carries: the own row always, another person's only where
    // the server offers moves and the user may move that person out of this channel; never on the phone.
    std::optional<voice::VoiceMoveDrag> dragOf(const contracts::VoiceParticipant& person) const;
    // The user whose row is being dragged.
    std::optional<QString> draggingUserId() const { return draggingUser_; }

    // The hover preview's timers (the rows call them; tests too).
    void scheduleOpen(const contracts::VoiceParticipant& person);
    void scheduleClose();
    void cancelClose();

protected:
    void refresh() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    void showPopover(const contracts::VoiceParticipant& person);
    void hidePopover();
    void openMenu(const contracts::VoiceParticipant& person, QPoint at);
    void openProfile(const QString& userId, QPoint at);
    void openStream(const QString& userId);
    void beginDrag(QWidget* row, QPoint pressPos, const voice::VoiceMoveDrag& drag);
    void markDragged();

    QString channelId_;
    std::optional<QString> hostId_;
    int indent_;
    QString shownKey_;
    int rows_ = 0;
    bool started_ = false;
    QWidget* list_ = nullptr;
    std::unique_ptr<state::ClockTimer> openTimer_;
    std::unique_ptr<state::ClockTimer> closeTimer_;
    std::optional<contracts::VoiceParticipant> pendingOpen_;
    QPointer<QWidget> popover_;
    std::optional<QString> previewUser_;
    QHash<QObject*, voice::VoiceMoveDrag> drags_;  // the draggable rows of the shown list
    std::optional<QString> draggingUser_;
};

// Registers the sidebar's maker of the people under voice channel rows.
void registerVoiceChannelParticipants();

}  // namespace talemo::calls
