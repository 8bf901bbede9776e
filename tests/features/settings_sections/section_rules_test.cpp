// The plain rules under the sections: session cities, order and meta lines, device picks and volume snapping,
// notification rows, privacy field order, exception candidates and sound percentages.
#include <gtest/gtest.h>

#include "core/i18n/translator.h"
#include "features/friends/friends_controller.h"
#include "features/settings/sections/devices_section.h"
#include "features/settings/sections/notifications_section.h"
#include "features/settings/sections/privacy_section.h"
#include "features/settings/sections/sessions_section.h"
#include "features/settings/sections/sounds_section.h"
#include "features/voice/devices/audio_devices_state.h"
#include "sections_fixture.h"

using namespace talemo;
using namespace talemo::settings;

namespace {

contracts::AuthSession session(const char* id, bool current = false) {
    contracts::AuthSession s;
    s.id = QString::fromLatin1(id);
    s.current = current;
    s.createdAt = QStringLiteral("2026-12-01T10:00:00Z");
    return s;
}

contracts::UserPayload user(const char* id, const char* name) {
    contracts::UserPayload u;
    u.id = QString::fromLatin1(id);
    u.username = QString::fromLatin1(name);
    return u;
}

}  // namespace

TEST(SessionRules, CityOfAPlace) {
    const struct {
        std::optional<QString> place;
        std::optional<QString> city;
    } cases[] = {
        {QStringLiteral("Berlin, Germany"), QStringLiteral("Berlin")},
        {QStringLiteral(" Lisbon , Portugal"), QStringLiteral("Lisbon")},
        {QStringLiteral("Oslo"), QStringLiteral("Oslo")},
        {QStringLiteral(", Germany"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sessionCity(c.place), c.city) << c.place.value_or("(absent)").toStdString();
}

TEST(SessionRules, CurrentFirstKeepsTheOrderOfEachGroup) {
    const auto ordered =
        sessionsCurrentFirst({session("a"), session("b"), session("me", true), session("c")});
    QStringList ids;
    for (const auto& s : ordered) ids << s.id;
    EXPECT_EQ(ids, (QStringList{"me", "a", "b", "c"}));
}

TEST(SessionRules, MetaLineNamesAddressCityAndLastSeen) {
    const i18n::Translator tr(test::sectionTables(), QStringLiteral("en"));
    const json::Instant now = json::Instant::parse(QStringLiteral("2027-01-01T12:00:00Z"));
    const struct {
        const char* lastSeen;  // nullptr: absent
        const char* shown;
    } cases[] = {
        {"2027-01-01T11:01:00Z", "active 59 min ago"}, {"2027-01-01T11:00:00Z", "active 1 h ago"},
        {"2026-12-31T12:01:00Z", "active 23 h ago"},   {"2026-12-31T12:00:00Z", "active 1 d ago"},
        {"2027-01-01T12:30:00Z", "active just now"},   {nullptr, "signed in "},
    };
    for (const auto& c : cases) {
        auto s = session("x");
        s.ipAddress = QStringLiteral("203.0.113.7");
        s.place = QStringLiteral("Berlin, Germany");
        if (c.lastSeen) s.lastSeenAt = QString::fromLatin1(c.lastSeen);
        const QString line = sessionMetaLine(tr, s, now);
        EXPECT_TRUE(line.startsWith(QStringLiteral("203.0.113.7 · Berlin · ") + QLatin1String(c.shown)))
            << line.toStdString();
    }
    // No address and a place on two lines: the unknown address, the city on one line.
    auto s = session("y");
    s.place = QStringLiteral("New\nYork, USA");
    EXPECT_TRUE(sessionMetaLine(tr, s, now).startsWith(QStringLiteral("Unknown address · New York · ")));
}

TEST(DeviceRules, AbsentPickAndVolumeSnapping) {
    const std::vector<voice::MediaDeviceInfo> list{test::device("mic-a", "A", "audioinput")};
    EXPECT_TRUE(devicePickAbsent(QStringLiteral("gone"), list));
    EXPECT_FALSE(devicePickAbsent(QStringLiteral("mic-a"), list));
    EXPECT_FALSE(devicePickAbsent(QString(), list));
    EXPECT_FALSE(devicePickAbsent(std::nullopt, list));
    const struct {
        int value;
        int dragged, set;
    } cases[] = {{96, 100, 96}, {100, 100, 100}, {104, 100, 104}, {95, 95, 95}, {105, 105, 105}, {0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(snapVolume(c.value, true), c.dragged) << c.value;
        EXPECT_EQ(snapVolume(c.value, false), c.set) << c.value;
    }
}

TEST(NotificationRules, ReactionsOnlyWhenTheRecordHasThem) {
    contracts::NotificationPrefsPayload prefs;
    EXPECT_EQ(notificationPrefRowsFor(prefs).size(), 4u);
    EXPECT_TRUE(notificationPrefValue(prefs, contracts::NotificationPrefKind::reactions));
    prefs.reactions = false;
    const auto rows = notificationPrefRowsFor(prefs);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2].first, contracts::NotificationPrefKind::reactions);
    EXPECT_EQ(rows[2].second, ui::AppIconName::emoji);
    EXPECT_FALSE(notificationPrefValue(prefs, contracts::NotificationPrefKind::reactions));
}

TEST(PrivacyRules, FieldOrderByLayoutAndLevelsOffered) {
    using F = preferences::PrivacySettingField;
    contracts::PrivacySettingsPayload settings;
    EXPECT_EQ(privacyFieldsShown(settings, false),
              (std::vector<F>{F::search, F::friendRequests, F::dms, F::calls, F::videoCalls, F::online}));
    settings.voice = contracts::PrivacyLevel::friends;
    settings.links = contracts::PrivacyLevel::nobody;
    EXPECT_EQ(privacyFieldsShown(settings, true),
              (std::vector<F>{F::friendRequests, F::search, F::dms, F::calls, F::videoCalls, F::online,
                              F::voice, F::links}));
    EXPECT_EQ(privacyLevelsOffered(F::voice).size(), 3u);
    EXPECT_EQ(privacyLevelsOffered(F::search).front(), contracts::PrivacyLevel::everyone);
    const auto searchLevels = privacyLevelsOffered(F::search);
    EXPECT_EQ(std::count(searchLevels.begin(), searchLevels.end(), contracts::PrivacyLevel::friends), 0);
}

TEST(PrivacyRules, CandidatesArePeersThenFriendsOnceFilteredByUserName) {
    friends::FriendsState state;
    contracts::DmPayload dm1, dm2;
    dm1.user = user("1", "boris");
    dm2.user = user("2", "vera");
    state.dms = json::List<contracts::DmPayload>(std::vector<contracts::DmPayload>{dm1, dm2});
    auto veraAsFriend = user("2", "vera");
    veraAsFriend.displayName = QStringLiteral("Vera (friend record)");
    state.friends = json::List<contracts::UserPayload>(
        std::vector<contracts::UserPayload>{user("3", "grace"), veraAsFriend, user("4", "Mallory")});
    const auto ids = [](const std::vector<contracts::UserPayload>& users) {
        QStringList out;
        for (const auto& u : users) out << u.id;
        return out;
    };
    const auto all = privacyExceptionCandidates(state, {}, QStringLiteral("   "));
    EXPECT_EQ(ids(all), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(all[1].displayName, QStringLiteral("Vera (friend record)"));
    EXPECT_EQ(ids(privacyExceptionCandidates(state, {QStringLiteral("1")}, {})),
              (QStringList{"2", "3", "4"}));
    EXPECT_EQ(ids(privacyExceptionCandidates(state, {}, QStringLiteral(" MAL "))), (QStringList{"4"}));
    // The display name is not searched.
    EXPECT_TRUE(privacyExceptionCandidates(state, {}, QStringLiteral("record")).empty());
}

TEST(SoundRules, PercentRoundsHalvesAway) {
    EXPECT_EQ(soundPercentText(0.3466), QStringLiteral("35%"));
    EXPECT_EQ(soundPercentText(0.005), QStringLiteral("1%"));
    EXPECT_EQ(soundPercentText(1), QStringLiteral("100%"));
    EXPECT_EQ(soundEventGroups().size(), 5u);
    std::size_t events = 0;
    for (const auto& g : soundEventGroups()) events += g.second.size();
    EXPECT_EQ(events, 20u);
}
