// The audit log's sentences, details, day labels and times, as tables.
#include <gtest/gtest.h>

#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "features/invites/audit_entries.h"

using namespace talemo;
using namespace talemo::invites;

namespace {
i18n::Translator english() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, QStringLiteral("en"));
}

contracts::ServerAuditEntryPayload entry(const char* action, Json changes = Json::object(), bool actor = true,
                                         const char* target = nullptr) {
    Json j{{"id", "e1"},
           {"action", action},
           {"changes", std::move(changes)},
           {"createdAt", "2027-01-01T10:00:00Z"}};
    if (actor) j["actorId"] = "u1";
    if (target) j["targetId"] = target;
    return contracts::ServerAuditEntryPayload::fromJson(j);
}

QString named(const std::optional<QString>& id) {
    return id ? QStringLiteral("N:") + *id : QStringLiteral("System");
}

QString sentence(const std::vector<AuditPart>& parts) {
    QString out;
    for (const AuditPart& p : parts)
        out += p.object ? QStringLiteral("[") + p.text + QStringLiteral("]") : p.text;
    return out;
}
}  // namespace

TEST(AuditEntries, LinesByAction) {
    const i18n::Translator en = english();
    struct Case {
        contracts::ServerAuditEntryPayload entry;
        QString key;
        std::map<QString, QString> slots;
    };
    const std::vector<Case> cases = {
        {entry("invite_create", {{"code", "abc"}}), "invite_create", {{"code", "abc"}}},
        {entry("vanity_update", {{"from", "a"}, {"to", "b"}}), "vanity_update", {{"link", "a → b"}}},
        {entry("vanity_update", {{"from", "a"}, {"to", nullptr}}), "vanity_update", {{"link", "a"}}},
        {entry("vanity_update"), "vanity_update", {{"link", ""}}},
        {entry("member_kick", {}, true, "b"), "member_kick", {{"user", "N:b"}}},
        {entry("member_nick", {{"to", "Bob"}}, true, "b"), "member_nick", {{"user", "N:b"}, {"nick", "Bob"}}},
        {entry("member_nick", {{"to", nullptr}}, true, "b"), "member_nick_clear", {{"user", "N:b"}}},
        {entry("member_mute", {{"muted", false}}, true, "b"), "member_unmute", {{"user", "N:b"}}},
        {entry("member_mute", {{"muted", true}}, true, "b"), "member_mute", {{"user", "N:b"}}},
        {entry("member_mute", {}, true, "b"), "member_mute", {{"user", "N:b"}}},
        {entry("room_delete", {{"name", "R"}}, false), "room_delete_system", {{"room", "R"}}},
        {entry("room_delete", {{"name", "R"}}), "room_delete", {{"room", "R"}}},
        {entry("expression_remove", {{"title", "P"}}, false), "expression_remove_system", {{"pack", "P"}}},
        {entry("channel_update", {{"name", "news"}, {"type", "text"}, {"from", "news"}, {"to", "updates"}}),
         "channel_rename",
         {{"from", "#news"}, {"to", "#updates"}}},
        {entry("channel_update",
               {{"name", "news"}, {"type", "text"}, {"from", "news"}, {"to", "updates"}, {"topic", true}}),
         "channel_update",
         {{"channel", "#news"}}},
        {entry("channel_update", {{"name", "news"}, {"type", "text"}, {"topic", "Hi"}}),
         "channel_topic",
         {{"channel", "#news"}}},
        {entry("channel_update", {{"name", "Lobby"}, {"type", "voice"}, {"rooms", true}}),
         "channel_rooms_on",
         {{"channel", "Lobby"}}},
        {entry("channel_privacy", {{"name", "plans"}, {"private", true}}),
         "channel_close",
         {{"channel", "#plans"}}},
        {entry("room_update", {{"name", "Chill"}, {"limit", 5}}),
         "room_limit",
         {{"room", "Chill"}, {"limit", "5"}}},
        {entry("room_update", {{"name", "Chill"}, {"limit", nullptr}}), "room_unlimit", {{"room", "Chill"}}},
        {entry("room_update", {{"from", "A"}, {"to", "B"}}), "room_rename", {{"from", "A"}, {"to", "B"}}},
        {entry("category_create", {{"kind", "voice"}}), "category_create", {{"category", "Voice channels"}}},
        {entry("role_create", {{"name", "B"}, {"copyOf", "A"}}), "role_copy", {{"role", "B"}, {"from", "A"}}},
        {entry("role_update", {{"name", "G"}, {"color", "#fff"}}), "role_color", {{"role", "G"}}},
        {entry("role_update", {{"name", "G"}, {"color", "#fff"}, {"hoist", true}}),
         "role_update",
         {{"role", "G"}}},
        {entry("role_update", {{"name", "G"}, {"added", {"x"}}}), "role_permissions", {{"role", "G"}}},
        {entry("role_update", {{"from", "A"}, {"to", "B"}}), "role_rename", {{"from", "A"}, {"to", "B"}}},
        {entry("message_delete", {{"channel", "general"}}, true, "b"),
         "message_delete",
         {{"user", "N:b"}, {"channel", "#general"}}},
        {entry("machine_terminal", {{"name", "pi"}, {"seconds", 61}}),
         "machine_terminal",
         {{"name", "pi"}, {"minutes", "2"}}},
        {entry("machine_terminal", {{"name", "pi"}, {"seconds", 60}}),
         "machine_terminal",
         {{"name", "pi"}, {"minutes", "1"}}},
        {entry("machine_terminal", {{"name", "pi"}}), "machine_terminal", {{"name", "pi"}, {"minutes", "0"}}},
        {entry("garden_watered", {{"name", "Rose"}, {"count", 3}}), "garden_watered", {{"name", "Rose"}}},
    };
    for (const Case& c : cases) {
        const AuditLine line = auditLine(en, c.entry, named);
        EXPECT_EQ(line.key, c.key) << c.entry.toString().toStdString();
        EXPECT_EQ(line.slots, c.slots) << c.entry.toString().toStdString();
    }
}

TEST(AuditEntries, TemplatesFillTheirSlots) {
    EXPECT_EQ(
        sentence(fillAuditTemplate("{user} removed {channel}", {{"user", "Ann"}, {"channel", "#news"}})),
        "[Ann] removed [#news]");
    EXPECT_EQ(fillAuditTemplate("{user} removed {channel}", {{"user", "Ann"}}).size(), 3u);
    EXPECT_EQ(sentence(fillAuditTemplate("a {missing} b", {})), "a [] b");
    EXPECT_EQ(fillAuditTemplate("no slots", {}), (std::vector<AuditPart>{{false, "no slots"}}));
    const i18n::Translator en = english();
    EXPECT_EQ(auditTemplate(en, "invite_create"), "created the invite {code}");
    EXPECT_EQ(auditTemplate(en, "garden_watered"), "garden_watered");  // untranslated: its own name
}

TEST(AuditEntries, DetailsByAction) {
    const i18n::Translator en = english();
    using K = AuditDetailKind;
    struct Case {
        contracts::ServerAuditEntryPayload entry;
        std::vector<AuditDetail> rows;
    };
    const std::vector<Case> cases = {
        {entry("role_update", {{"name", "G"}, {"color", "#fff"}}), {}},
        {entry("role_update", {{"name", "G"}, {"color", "#fff"}, {"hoist", true}}),
         {{K::change, "changed", "Colour"}, {K::change, "yes", "Shown apart"}}},
        {entry("role_update", {{"name", "G"}, {"added", {"send_messages", "no_such_right"}}}),
         {{K::added, "Send messages", std::nullopt}, {K::added, "no_such_right", std::nullopt}}},
        {entry("member_roles", {{"added", {"A"}}, {"removed", {"B"}}}),
         {{K::added, "A", std::nullopt}, {K::removed, "B", std::nullopt}}},
        {entry("channel_permissions",
               {{"added", {{{"who", "G"}, {"key", "send_messages"}, {"effect", "deny"}}}},
                {"removed", {{{"who", "E"}, {"key", "speak"}}}}}),
         {{K::added, "G: Send messages — denied", std::nullopt}, {K::removed, "E: Speak", std::nullopt}}},
        {entry("channel_update", {{"name", "n"}, {"reactions", "off"}}),
         {{K::note, "No reactions", "Reactions"}}},
        {entry("channel_update",
               {{"name", "news"}, {"type", "text"}, {"from", "news"}, {"to", "up"}, {"topic", true}}),
         {{K::change, "#news → #up", "Name"}, {K::note, "changed", "Topic"}}},
        {entry("channel_update", {{"name", "news"}, {"type", "text"}, {"from", "news"}, {"to", "up"}}), {}},
        {entry("message_pin", {{"messageId", "7"}, {"conversationId", "c"}}),
         {{K::message, "7", std::nullopt}}},
        {entry("message_pin", {{"messageId", "7"}}), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auditDetails(en, c.entry), c.rows) << c.entry.toString().toStdString();
    Json ban{
        {"id", "e"}, {"action", "member_ban"}, {"reason", "Spam"}, {"createdAt", "2027-01-01T10:00:00Z"}};
    EXPECT_EQ(auditDetails(en, contracts::ServerAuditEntryPayload::fromJson(ban)),
              (std::vector<AuditDetail>{{K::note, "Spam", "Reason"}}));
    EXPECT_EQ((AuditDetail{K::added, "x", std::nullopt}).toString(), "AuditDetail(added, null, x)");
}

TEST(AuditEntries, DayLabelsCountCalendarDays) {
    const i18n::Translator en = english();
    for (const QTimeZone& zone : {QTimeZone::utc(), QTimeZone("Europe/Berlin")}) {
        // The night the clocks go forward: a day of 23 hours is still one day.
        const QDateTime now(QDate(2027, 3, 29), QTime(0, 30), zone);
        EXPECT_EQ(auditDayLabel(en, QDateTime(QDate(2027, 3, 29), QTime(0, 5), zone), now), "Today");
        EXPECT_EQ(auditDayLabel(en, QDateTime(QDate(2027, 3, 28), QTime(0, 5), zone), now), "Yesterday");
        EXPECT_EQ(auditDayLabel(en, QDateTime(QDate(2027, 3, 26), QTime(23, 5), zone), now), "March 26");
        EXPECT_EQ(auditDayLabel(en, QDateTime(QDate(2027, 4, 2), QTime(9, 0), zone), now),
                  "April 2");  // future
        EXPECT_EQ(auditDayLabel(en, QDateTime(QDate(2026, 12, 31), QTime(9, 0), zone), now),
                  "December 31, 2026");
    }
    EXPECT_EQ(auditDayLabel(en, QDateTime(), QDateTime::currentDateTime()), "");
    EXPECT_EQ(auditClock(QDateTime(QDate(2027, 1, 1), QTime(7, 5))), "07:05");
    EXPECT_EQ(auditClock(QDateTime()), "");
    auto broken = entry("invite_create");
    broken.createdAt = QStringLiteral("yesterday-ish");
    EXPECT_FALSE(auditLocalTime(broken).isValid());
}
