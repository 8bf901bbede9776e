#pragma once

// The call rooms of the signed-in account: its rooms ("call-room:mine" and the room events after it), the
// knocks waiting on them, the one request of its own to enter somebody else's room, and the notices the
// user is told about. It carries the host's steps too, and the step that opens a room and joins its voice.
//
// Knock life and waiting times run on the monotonic clock from the moment a knock reached this client:
// the server's clock and the machine's wall clock never have to agree.

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/contracts/server.gen.h"
#include "core/json/json_fwd.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

class QWidget;

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state
namespace talemo::net {
struct CallRoomEntry;
}

namespace talemo::calls {

using Millis = std::chrono::milliseconds;

// How long a knock waits for the host, and a request of the user's own for an answer.
inline constexpr Millis knockLife{300'000};
inline constexpr Millis requestLife{300'000};

struct CallRoomsState {
    // The account's rooms; a room added or updated moves to the end.
    std::vector<contracts::CallRoomPayload> rooms;
    // Knocks on the account's rooms, oldest arrival first; one per person and room.
    std::vector<contracts::CallRoomKnockPayload> knocks;
    // Monotonic time each knock reached the client, by `knockKey`.
    std::map<QString, Millis> arrivals;
    std::optional<contracts::CallRoomRequest> request;
    // When the request started, on the monotonic clock.
    Millis requestSince{0};
    bool loaded = false;

    std::optional<contracts::CallRoomPayload> roomOfChannel(const QString& channelId) const;
    std::vector<contracts::CallRoomKnockPayload> knocksOf(const QString& roomId) const;
    // How long the knock has waited at `now` (monotonic), never negative.
    Millis waited(const contracts::CallRoomKnockPayload& knock, Millis now) const;
    bool operator==(const CallRoomsState&) const = default;
};

QString knockKey(const QString& roomId, const QString& userId);

struct CallRoomAdmittedNotice {
    contracts::CallRoomPayload room;
    bool operator==(const CallRoomAdmittedNotice&) const = default;
};
struct CallRoomClosedNotice {
    QString name;
    QString reason = QStringLiteral("host");
    bool byMe = false;
    bool operator==(const CallRoomClosedNotice&) const = default;
};
struct CallRoomHostNotice {
    QString name;
    bool operator==(const CallRoomHostNotice&) const = default;
};
struct CallRoomKnockNotice {
    bool operator==(const CallRoomKnockNotice&) const = default;
};
struct CallRoomRemovedNotice {
    QString name;
    bool operator==(const CallRoomRemovedNotice&) const = default;
};
// An admission of the user into a room nobody here waits for (an old request, another device): the room
// is known, and the user decides whether to go in.
struct CallRoomLetInNotice {
    contracts::CallRoomPayload room;
    bool operator==(const CallRoomLetInNotice&) const = default;
};
using CallRoomNotice = std::variant<CallRoomAdmittedNotice, CallRoomClosedNotice, CallRoomHostNotice,
                                    CallRoomKnockNotice, CallRoomRemovedNotice, CallRoomLetInNotice>;

class CallRoomsController : public state::Notifier<CallRoomsState> {
public:
    using NoticeListener = std::function<void(const CallRoomNotice&)>;

    CallRoomsController();
    ~CallRoomsController() override;
    CallRoomsState build() override;

    // The server offers call rooms ("callRooms" among its features).
    bool served() const;
    // Adds a listener of the notices from now on; the returned function removes it.
    std::function<void()> listenNotices(NoticeListener listener);

    // Never throws: a failure is logged and the state stays.
    QCoro::Task<> refresh();
    // Shows the room's channel (its server first) and, with `join`, joins its voice from `context` (the
    // switch question needs a window); with `chat` too, the voice chat shows beside the stage.
    QCoro::Task<> open(contracts::CallRoomPayload room, bool chat = false, bool join = true,
                       QWidget* context = nullptr);
    // The next join of the room of this link code, once it opens (at once, or when the user is let in),
    // starts with the microphone closed: the join came from a link from outside.
    void closeMicOnJoin(const QString& code);
    // Whether the next join of this code's room starts with the microphone closed. The mark goes with the
    // first open of the room, a join that fails, a request that is refused or taken back, and the user's
    // own join of the room from its card (also after a request that ran out).
    bool closesMicOnJoin(const QString& code) const;

    // The room when the user is let straight in; none when the request waits or nothing happened. With
    // `ownJoin` (the room's card in a chat) the join is the user's own: a closed microphone that an earlier
    // link from outside left for this code is dropped first.
    QCoro::Task<std::optional<contracts::CallRoomPayload>> joinByCode(QString code,
                                                                      std::optional<QString> name = {},
                                                                      bool ownJoin = false);
    QCoro::Task<std::optional<contracts::CallRoomPayload>> knock(contracts::ChannelPayload channel);
    QCoro::Task<> cancelRequest();
    // A request known only by its code takes the id of a room that carries that code.
    void bindRequestRoom(const QString& roomId, const QString& code);

    QCoro::Task<> answer(QString roomId, QString userId, bool admit);
    QCoro::Task<> admitAll(QString roomId);
    QCoro::Task<> remove(QString roomId, QString userId);
    QCoro::Task<> makeHost(QString roomId, QString userId);
    QCoro::Task<> turnOff(QString roomId, QString userId, QString what);
    QCoro::Task<contracts::CallRoomPayload> create(bool replace = false);
    QCoro::Task<contracts::CallRoomPayload> newLink(QString roomId);
    QCoro::Task<> setAskWithLink(QString roomId, bool on);
    QCoro::Task<> rename(QString roomId, QString name);
    QCoro::Task<> close(QString roomId);

    // Puts the room in place of the one of its id (or at the end), telling the user when they just became
    // its host.
    void upsert(const contracts::CallRoomPayload& room);

private:
    void subscribe();
    void endBuild();
    void drop(const QString& roomId, CallRoomsState& next) const;
    void raise(const CallRoomNotice& notice);
    void startRequest(std::optional<QString> roomId, std::optional<QString> code, std::optional<QString> name,
                      std::optional<QString> channelId, bool viaLink);
    QCoro::Task<> withdraw(QString roomId);
    // The room an operation answers, kept among the rooms while the controller lives.
    QCoro::Task<contracts::CallRoomPayload> keep(QCoro::Task<contracts::CallRoomPayload> answer);
    // The room of an entry that let the user straight in, kept among the rooms; none otherwise.
    std::optional<contracts::CallRoomPayload> letIn(const net::CallRoomEntry& entry);
    void armKnockSweep();
    void sweepKnocks();
    Millis now() const;

    void onUpdated(const Json& payload);
    void onClosed(const Json& payload);
    void onRemoved(const Json& payload);
    void onKnock(const Json& payload);
    void onKnockGone(const Json& payload);
    void onAnswered(const Json& payload);
    void onTurnOff(const Json& payload);
    void forgetMicClosed(const contracts::CallRoomRequest& request);
    void onShowcase(const Json& payload);

    net::GatewayFeature gateway_{QStringLiteral("callRooms")};
    std::optional<QString> userId_;
    state::Clock* clock_ = nullptr;
    std::unique_ptr<state::ClockTimer> requestTimer_;
    std::unique_ptr<state::ClockTimer> sweepTimer_;
    QSet<QString> closing_;
    // Rooms whose request the user took back.
    QSet<QString> withdrawn_;
    // Link codes whose room is joined with the microphone closed (see closeMicOnJoin).
    QSet<QString> micClosedCodes_;
    std::shared_ptr<std::map<int, NoticeListener>> listeners_;
    int nextListener_ = 1;
    // Bumped by each build; a late answer of an older build is dropped.
    std::uint64_t generation_ = 0;
};

extern const state::NotifierProvider<CallRoomsController> callRoomsControllerProvider;
// The room a channel seats, or none; published only when it changes.
extern const state::ProviderFamily<std::optional<contracts::CallRoomPayload>, QString>
    callRoomOfChannelProvider;
// The user's own room: the one of the active voice channel, else the one the user created.
extern const state::Provider<std::optional<contracts::CallRoomPayload>> myCallRoomProvider;
// A guest account in a call room's voice channel: what it may stream is limited.
extern const state::Provider<bool> guestStreamCappedProvider;

}  // namespace talemo::calls
