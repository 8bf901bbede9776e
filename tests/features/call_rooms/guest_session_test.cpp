#include "features/calls/rooms/guest_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/rest/api_exception.h"
#include "core/platform/preferences.h"
#include "core/platform/secure_store.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/rooms/call_rooms_controller.h"
#include "features/calls/rooms/guest_call_room_entry.h"
#include "features/calls/rooms/screens/guest_call_room_create.h"
#include "features/calls/rooms/screens/guest_screens.h"
#include "features/servers/servers_controller.h"
#include "guest_world.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"

namespace talemo::calls {
namespace {

using namespace std::chrono_literals;
using accounts::GuestEntry;

TEST(GuestNameOf, TrimsCollapsesAndCountsUserPerceivedCharacters) {
    struct Case {
        QString typed;
        std::optional<QString> name;
    };
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");  // a thumb with a skin tone: one character
    const std::vector<Case> cases{
        {QStringLiteral("  Anna \t Smith "), QStringLiteral("Anna Smith")},
        {QStringLiteral("Vi\u00A0sitor"), QStringLiteral("Vi sitor")},
        {QStringLiteral("A"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(32, QLatin1Char('x')), QString(32, QLatin1Char('x'))},
        {QString(33, QLatin1Char('x')), std::nullopt},
        {thumbs + thumbs, thumbs + thumbs},
        {thumbs, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(guestNameOf(c.typed), c.name) << c.typed.toStdString();
}

TEST(GuestEntryJson, ReadsOnlyValidEntriesAndWritesKeysInOrder) {
    struct Case {
        const char* json;
        bool valid;
    };
    const std::vector<Case> cases{
        {R"({"callCode":"AbCd2345"})", true},
        {R"({"inviteCode":"garden","serverId":""})", true},
        {R"({"inviteCode":"","serverId":"200"})", false},
        {R"({"inviteCode":"garden"})", false},
        {R"({"callCode":""})", false},
        {R"([1])", false},
        {R"("text")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuestEntry::fromJson(Json::parse(c.json)).has_value(), c.valid) << c.json;

    GuestEntry call;
    call.callCode = QStringLiteral("AbCd2345");
    EXPECT_EQ(call.toJson().dump(), R"({"inviteCode":"","serverId":"","callCode":"AbCd2345"})");
    EXPECT_EQ(GuestEntry::fromJson(call.toJson()), call);

    const auto read = GuestEntry::fromJson(Json::parse(
        R"({"callCode":"AbCd2345","serverName":"","minutes":-1,"channelName":"Talk","ended":"removed"})"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->serverName, std::nullopt);
    EXPECT_EQ(read->minutes, std::nullopt);
    EXPECT_EQ(GuestEntry::fromJson(Json::parse(R"({"callCode":"AbCd2345","minutes":2.5})"))->minutes,
              std::nullopt);
    EXPECT_EQ(GuestEntry::fromJson(Json::parse(R"({"callCode":"AbCd2345","minutes":7})"))->minutes, 7);

    // A copy that clears `ended` drops the key; one without a server name keeps the old one.
    GuestEntry full = *read;
    full.serverName = QStringLiteral("Workshop");
    const GuestEntry cleared = full.copyWith({.ended = [] { return std::optional<QString>(); }});
    EXPECT_FALSE(cleared.toJson().contains("ended"));
    EXPECT_EQ(cleared.serverName, QStringLiteral("Workshop"));
}

TEST(GuestTimes, DaysLeftAndClockTexts) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2027-01-02T07:00:00Z"), Qt::ISODate);
    const std::vector<std::pair<std::optional<QDateTime>, std::optional<int>>> days{
        {now.addSecs(60), 1},
        {now.addSecs(24 * 3600), 1},
        {now.addSecs(24 * 3600 + 30), 1},
        {now.addSecs(24 * 3600 + 60), 2},
        {now.addSecs(59), 0},
        {now.addSecs(-3600), 0},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [at, want] : days) EXPECT_EQ(inviteDaysLeft(at, now), want);
    EXPECT_EQ(guestClockText(65s), QStringLiteral("1:05"));
    EXPECT_EQ(guestClockText(-2s), QStringLiteral("0:00"));
    EXPECT_EQ(guestClockText(75min), QStringLiteral("75:00"));
    EXPECT_EQ(guestClockText(90s), QStringLiteral("1:30"));
}

TEST(GuestCallRoomRefusal, EveryRefusalHasItsText) {
    const i18n::Translator tr;  // keys stand for their texts
    const auto refusal = [&](const char* message, std::optional<Json> body = std::nullopt) {
        auto shared = body ? std::make_shared<const Json>(*body) : nullptr;
        return guestCallRoomRefusal(tr, std::make_exception_ptr(net::ApiException(
                                            QString::fromLatin1(message), 400, std::nullopt, shared)));
    };
    EXPECT_EQ(refusal("call_room_guests_off"), QStringLiteral("callRoom.guestCreate.off"));
    EXPECT_EQ(refusal("call_room_guest_name"), QStringLiteral("guest.register.nameInvalid"));
    EXPECT_EQ(refusal("call_room_guest_entries"), QStringLiteral("callRoom.guestCreate.entries"));
    EXPECT_EQ(refusal("call_room_bad_name"), QStringLiteral("callRoom.error.badName"));
    EXPECT_EQ(refusal("call_room_link_dead"), QStringLiteral("callRoom.error.linkDead"));
    EXPECT_EQ(refusal("call_room_closed"), QStringLiteral("callRoom.error.closed"));
    EXPECT_EQ(refusal("call_room_day"), QStringLiteral("callRoom.error.day"));
    EXPECT_EQ(refusal("call_room_full"), QStringLiteral("callRoom.error.full"));
    EXPECT_EQ(refusal("something new"), QStringLiteral("callRoom.error.failed"));
    EXPECT_EQ(guestCallRoomRefusal(tr, std::make_exception_ptr(std::runtime_error("down"))),
              QStringLiteral("callRoom.error.failed"));
    // The minutes count, 60 when the server gives none.
    const i18n::Translator en(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    const auto often = [&](std::optional<Json> body) {
        auto shared = body ? std::make_shared<const Json>(*body) : nullptr;
        return guestCallRoomRefusal(
            en, std::make_exception_ptr(
                    net::ApiException(QStringLiteral("call_room_too_often"), 429, std::nullopt, shared)));
    };
    EXPECT_EQ(often(std::nullopt), QStringLiteral("Too many rooms for now; try again in 60 minutes"));
    EXPECT_EQ(often(Json{{"minutes", 5.0}}),
              QStringLiteral("Too many rooms for now; try again in 5 minutes"));
}

TEST(ClaimPoll, FastThenSlowAndNeverAfterADay) {
    const std::vector<std::pair<std::chrono::milliseconds, std::optional<std::chrono::milliseconds>>> cases{
        {0ms, 3s},          {9min + 59s, 3s},    {10min, 30s},
        {23h + 59min, 30s}, {24h, std::nullopt}, {72h, std::nullopt},
    };
    for (const auto& [age, delay] : cases) EXPECT_EQ(claimPollDelay(age), delay) << age.count();
}

TEST(CallRoomGuestsSwitch, OnUntilKnownAndWhatIsLearnedIsReadAtTheNextStart) {
    auto& prefs = platform::Preferences::instance();
    prefs.remove(QStringLiteral("callRoom.guestsOn"));
    test::runTask(CallRoomGuestsSwitch::preload());
    {
        state::ProviderContainer graph;
        EXPECT_TRUE(graph.read(callRoomGuestsSwitchProvider));
        graph.read(callRoomGuestsSwitchProvider.notifier()).off();
        EXPECT_FALSE(graph.read(callRoomGuestsSwitchProvider));
        graph.dispose();
    }
    EXPECT_EQ(prefs.flag(QStringLiteral("callRoom.guestsOn")), false);
    test::runTask(CallRoomGuestsSwitch::preload());
    state::ProviderContainer next;
    EXPECT_FALSE(next.read(callRoomGuestsSwitchProvider));
    next.dispose();
    prefs.remove(QStringLiteral("callRoom.guestsOn"));
    test::runTask(CallRoomGuestsSwitch::preload());
}

TEST(PendingRegistrationBytes, KeepsTheClaimWithItsStart) {
    contracts::PendingRegistration pending{QStringLiteral("pr_1"), QStringLiteral("poll-token"),
                                           QStringLiteral("v@example.test"),
                                           QStringLiteral("2027-01-03T07:00:00Z")};
    const auto back = pendingRegistrationOf(pendingRegistrationBytes(pending, 1234));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, pending);
    EXPECT_EQ(back->second, 1234);
    EXPECT_FALSE(pendingRegistrationOf(QByteArray()));
    EXPECT_FALSE(pendingRegistrationOf("not json"));
}

// A keyring in memory: what it holds and which entries were deleted (called from the keyring thread).
class MemoryKeyring final : public platform::SecureStoreBackend {
public:
    bool serviceAvailable() override { return true; }
    void read(QString, QString key, std::function<void(platform::ReadResult)> done) override {
        platform::ReadResult result;
        {
            const std::lock_guard lock(mutex_);
            const auto found = entries_.find(key);
            result.status = found == entries_.end() ? platform::ReadResult::Status::absent
                                                    : platform::ReadResult::Status::ok;
            if (found != entries_.end()) result.data = found->second;
        }
        done(std::move(result));
    }
    void write(QString, QString key, QByteArray data, std::function<void(QString)> done) override {
        put(key, std::move(data));
        done({});
    }
    void remove(QString, QString key, std::function<void(QString)> done) override {
        {
            const std::lock_guard lock(mutex_);
            entries_.erase(key);
            removed_.push_back(key);
        }
        done({});
    }
    void put(const QString& key, QByteArray data) {
        const std::lock_guard lock(mutex_);
        entries_[key] = std::move(data);
    }
    bool holds(const QString& key) {
        const std::lock_guard lock(mutex_);
        return entries_.count(key) > 0;
    }
    bool wasRemoved(const QString& key) {
        const std::lock_guard lock(mutex_);
        return std::find(removed_.begin(), removed_.end(), key) != removed_.end();
    }

private:
    std::mutex mutex_;
    std::map<QString, QByteArray> entries_;
    std::vector<QString> removed_;
};

class GuestSessionTest : public ::testing::Test {
protected:
    GuestSessionTest() {
        fake->setFeatures({QStringLiteral("callRooms")});
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith(
                [] { return std::make_shared<test::GuestHandConnection>(); }),
        });
        test::signInGuest(*container, *fake);
    }
    ~GuestSessionTest() override { container->dispose(); }

    GuestSession& session() { return container->read(guestSessionProvider.notifier()); }
    GuestState state() { return container->read(guestSessionProvider); }
    void settle() { test::spinFor(5ms); }

    test::LogCapture log;
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(GuestSessionTest, ARefusedEntryRecordsWhyTheStayEnded) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"call_room_removed", "removed"}, {"call_room_banned", "removed"},
        {"call_room_link_dead", "link"},  {"call_room_not_found", "link"},
        {"call_room_full", "full"},       {"call_room_guests_off", "guestsOff"},
        {"call_room_day", "day"},         {"call_room_whatever", "host"},
    };
    for (const auto& [refusal, ended] : cases) {
        fake->refuse(QStringLiteral("call-room:join"), QString::fromLatin1(refusal), {.first = true});
        const GuestCallOutcome outcome = test::runTask(session().enterCall(QStringLiteral("AbCd2345")));
        settle();
        EXPECT_TRUE(outcome.failure) << refusal;
        ASSERT_TRUE(state().entry);
        EXPECT_EQ(state().entry->ended, QString::fromLatin1(ended)) << refusal;
        EXPECT_EQ(state().entry->callCode, QStringLiteral("AbCd2345"));
        EXPECT_EQ(state().entry->channelName, QStringLiteral("Planning"));
        EXPECT_TRUE(state().left);
        EXPECT_FALSE(state().inviteAlive);
        EXPECT_FALSE(state().rejoining);
    }
    EXPECT_EQ(platform::Preferences::instance().text(QStringLiteral("guest.entry.guest-1")).has_value(),
              true);
}

TEST_F(GuestSessionTest, AKnockThatWaitsIsTheShellsWaitCardAndRemovalEndsTheStay) {
    fake->reply(QStringLiteral("call-room:join"), Json{{"waiting", true}, {"roomId", "cr-1"}},
                {.first = true});
    const GuestCallOutcome outcome = test::runTask(session().enterCall(QStringLiteral("AbCd2345")));
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(state().left);
    const auto request = container->read(guestCallRequestProvider);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->status, CallRoomRequestStatus::waiting);
    EXPECT_EQ(request->code, QStringLiteral("AbCd2345"));

    fake->push(QStringLiteral("call-room:removed"), Json{{"roomId", "cr-1"}, {"name", "Planning"}});
    settle();
    ASSERT_TRUE(state().entry);
    EXPECT_EQ(state().entry->ended, QStringLiteral("removed"));
    EXPECT_FALSE(state().inviteAlive);
}

TEST_F(GuestSessionTest, ARestartFindsTheRoomClosedAndNoWayBack) {
    GuestEntry stored;
    stored.callCode = QStringLiteral("AbCd2345");
    test::runTask(accounts::saveGuestEntry(QStringLiteral("guest-1"), stored));
    fake->reply(QStringLiteral("call-room:resolve"),
                Json{{"code", "AbCd2345"},
                     {"name", "Planning"},
                     {"creatorName", "Anna"},
                     {"open", false},
                     {"closeReason", "empty"},
                     {"createdAt", "2027-01-02T07:00:00Z"}},
                {.first = true});
    session();
    // The stored entry is read on a worker, then the room is asked for: wait for its answer.
    ASSERT_TRUE(test::spinUntil([&] { return state().entry && state().entry->ended; }));
    EXPECT_TRUE(state().left);
    EXPECT_FALSE(state().inviteAlive);
    EXPECT_EQ(state().entry->ended, QStringLiteral("empty"));
    EXPECT_EQ(state().entry->channelName, QStringLiteral("Planning"));
}

// A claim sent before a restart whose time ran out is dropped: its entry leaves the secure store instead of
// staying there with an empty value.
TEST_F(GuestSessionTest, ALapsedClaimIsDeletedFromTheSecureStore) {
    auto keyring = std::make_shared<MemoryKeyring>();
    const QString key = QStringLiteral("guest.pending.guest-1");
    const contracts::PendingRegistration pending{QStringLiteral("pr_1"), QStringLiteral("poll-token"),
                                                 QStringLiteral("v@example.test"),
                                                 QStringLiteral("2020-01-03T07:00:00Z")};
    keyring->put(key, pendingRegistrationBytes(pending, clock.wallNowMs()));
    const auto previous = platform::SecureStore::replaceBackend(keyring);
    session();
    const bool restored = test::spinUntil([&] { return state().pending.has_value(); });
    clock.advance(GuestSession::pollEvery);
    const bool dropped = test::spinUntil([&] { return keyring->wasRemoved(key); });
    platform::SecureStore::replaceBackend(previous);
    ASSERT_TRUE(restored);
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(keyring->holds(key));
    EXPECT_FALSE(state().pending);
    EXPECT_EQ(fake->payloads(QStringLiteral("call-room:join")).size(), 0u);
}

// An invite guest's way back follows the invite: its term is read from the invite's preview after a
// restart; a way back the server refuses for good (a paused invite) closes it, any other refusal reads the
// invite again, which here is still open.
TEST_F(GuestSessionTest, AnInviteGuestsWayBackFollowsTheInvite) {
    GuestEntry stored;
    stored.inviteCode = QStringLiteral("garden-guest");
    stored.serverId = QStringLiteral("370");
    stored.channelId = QStringLiteral("370-3");
    test::runTask(accounts::saveGuestEntry(QStringLiteral("guest-1"), stored));
    const Json preview{{"code", "garden-guest"},
                       {"url", "talemo://invite/garden-guest"},
                       {"server", {{"id", "370"}, {"name", "Garden"}}},
                       {"channel", {{"id", "370-3"}, {"name", "Lounge"}, {"type", "voice"}}},
                       {"expiresAt", "2027-02-01T10:00:00.000Z"},
                       {"paused", false}};
    fake->reply(QStringLiteral("invite:resolve"), preview, {.times = 0});
    session();
    ASSERT_TRUE(test::spinUntil([&] { return state().inviteExpiresAt.has_value(); }));
    EXPECT_EQ(*state().inviteExpiresAt, QDateTime::fromString("2027-02-01T10:00:00Z", Qt::ISODate));
    EXPECT_TRUE(state().inviteAlive);
    ASSERT_TRUE(state().entry);
    EXPECT_EQ(state().entry->serverName, QStringLiteral("Garden"));
    EXPECT_EQ(state().entry->channelName, QStringLiteral("Lounge"));

    fake->refuse(QStringLiteral("invite:join"), QStringLiteral("invite_paused"), {.first = true});
    GuestCallOutcome outcome = test::runTask(session().rejoin());
    settle();
    EXPECT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.invite) << "told with the invite's texts";
    EXPECT_FALSE(state().inviteAlive) << "closed for good";
    EXPECT_FALSE(state().rejoining);
    EXPECT_TRUE(log.contains(QStringLiteral("guest session.rejoin.failed: ")));

    const auto asked = fake->payloads(QStringLiteral("invite:resolve")).size();
    fake->refuse(QStringLiteral("invite:join"), QStringLiteral("invite_limit_reached"), {.first = true});
    outcome = test::runTask(session().rejoin());
    ASSERT_TRUE(test::spinUntil([&] { return state().inviteAlive; }));
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(fake->payloads(QStringLiteral("invite:resolve")).size(), asked + 1) << "the invite read again";
}

// An invite guest's entry shows the server as it is: its name and icon follow the server list, and an icon
// the server removed goes from the entry too.
TEST_F(GuestSessionTest, AnInviteGuestsEntryFollowsTheServersIcon) {
    GuestEntry stored;
    stored.inviteCode = QStringLiteral("garden-guest");
    stored.serverId = QStringLiteral("370");
    stored.serverName = QStringLiteral("Garden");
    stored.serverIconId = QStringLiteral("icon-old");
    test::runTask(accounts::saveGuestEntry(QStringLiteral("guest-1"), stored));
    session();
    ASSERT_TRUE(test::spinUntil([&] { return state().entry.has_value(); }));
    const auto listWith = [&](std::optional<QString> iconId) {
        Json server{{"id", "370"}, {"name", "Garden room"}, {"ownerId", "o"}};
        if (iconId) server["iconId"] = iconId->toStdString();
        servers::ServersState list = container->read(servers::serversControllerProvider);
        list.servers = json::List<contracts::ServerPayload>({contracts::ServerPayload::fromJson(server)});
        list.listed = true;
        container->read(servers::serversControllerProvider.notifier()).setState(list);
        settle();
    };
    listWith(QStringLiteral("icon-new"));
    ASSERT_TRUE(state().entry);
    EXPECT_EQ(state().entry->serverName, QStringLiteral("Garden room"));
    EXPECT_EQ(state().entry->serverIconId, QStringLiteral("icon-new"));
    listWith(std::nullopt);
    ASSERT_TRUE(state().entry);
    EXPECT_EQ(state().entry->serverIconId, std::nullopt) << "the removed icon is not shown any more";
    EXPECT_TRUE(test::spinUntil([&] {
        const auto kept = test::runTask(accounts::loadGuestEntry(QStringLiteral("guest-1")));
        return kept && !kept->serverIconId;
    })) << "nor after a restart";
}

TEST_F(GuestSessionTest, NoGuestNoEntry) {
    container->read(accounts::authControllerProvider.notifier()).setState(accounts::AuthState{});
    const GuestCallOutcome outcome = test::runTask(session().enterCall(QStringLiteral("AbCd2345")));
    EXPECT_FALSE(outcome.failure);
    EXPECT_FALSE(state().entry);
    EXPECT_EQ(fake->payloads(QStringLiteral("call-room:join")).size(), 0u);
}

// A new guest account in place of the signed-in guest keeps one entry: the new one; a first guest entry
// (nobody replaced) or the same user's entry again leaves others as they are.
TEST(GuestEntryStore, ANewGuestAccountTakesTheOldOnesPlace) {
    auto& prefs = platform::Preferences::instance();
    const auto entryOf = [](const char* code) {
        accounts::GuestEntry entry;
        entry.callCode = QString::fromLatin1(code);
        return entry;
    };
    const auto stored = [&](const char* id) {
        return prefs.text(QStringLiteral("guest.entry.") + QString::fromLatin1(id)).has_value();
    };
    test::runTask(accounts::replaceGuestEntry(std::nullopt, QStringLiteral("g-old"), entryOf("AbCd2345")));
    test::runTask(accounts::replaceGuestEntry(std::nullopt, QStringLiteral("g-other"), entryOf("AbCd2345")));
    EXPECT_TRUE(stored("g-old"));
    test::runTask(
        accounts::replaceGuestEntry(QStringLiteral("g-old"), QStringLiteral("g-old"), entryOf("XyZw6789")));
    EXPECT_TRUE(stored("g-old"));
    test::runTask(
        accounts::replaceGuestEntry(QStringLiteral("g-old"), QStringLiteral("g-new"), entryOf("XyZw6789")));
    EXPECT_FALSE(stored("g-old"));
    EXPECT_TRUE(stored("g-new"));
    EXPECT_TRUE(stored("g-other"));
    const auto loaded = test::runTask(accounts::loadGuestEntry(QStringLiteral("g-new")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->callCode, QStringLiteral("XyZw6789"));
    for (const char* id : {"g-new", "g-other"})
        test::runTask(accounts::forgetGuestEntry(QString::fromLatin1(id)));
}

}  // namespace
}  // namespace talemo::calls
