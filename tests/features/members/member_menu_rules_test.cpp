#include <gtest/gtest.h>

#include <QApplication>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/json/json_fwd.h"
#include "features/members/menu/member_menu.h"
#include "features/members/menu/member_menu_views.h"
#include "features/members/profile/profile_voice.h"
#include "features/members/roles/role_color_picker.h"

namespace talemo::members {
namespace {

using I = MemberMenuItem;

// Owner "o"; "mod" may kick, move and change nicknames and ranks above "u"; "g" is a guest; voice channels
// "v1" (where the target sits) and "v2", a text channel and a channel that makes rooms.
contracts::ServerDetailPayload world() {
    auto member = [](const char* id, std::vector<std::string> roles, bool guest = false) {
        return Json{{"id", id}, {"username", id}, {"displayName", id}, {"roleIds", roles}, {"guest", guest}};
    };
    auto channel = [](const char* id, const char* type) {
        return Json{{"id", id}, {"name", id}, {"type", type}, {"isPrivate", false}, {"position", 0}};
    };
    Json rooms = channel("r1", "voice");
    rooms["createsRooms"] = true;
    Json d{{"id", "s1"},
           {"name", "S"},
           {"ownerId", "o"},
           {"roles",
            {Json{{"id", "everyone"},
                  {"name", "everyone"},
                  {"position", 0},
                  {"isDefault", true},
                  {"hoist", false},
                  {"permissions", {"view_channel", "connect", "change_nickname"}}},
             Json{{"id", "mod"},
                  {"name", "mod"},
                  {"position", 5},
                  {"isDefault", false},
                  {"hoist", false},
                  {"permissions", {"kick_members", "move_members", "manage_nicknames", "create_invite"}}}}},
           // Every member holds the default role, as the server sends it.
           {"members",
            {member("o", {"everyone"}), member("m", {"everyone", "mod"}), member("u", {"everyone"}),
             member("g", {"everyone"}, true)}},
           {"channels", {channel("v1", "voice"), channel("v2", "voice"), channel("t1", "text"), rooms}}};
    return contracts::ServerDetailPayload::fromJson(d);
}

bool has(const std::vector<std::vector<I>>& groups, I item) {
    for (const auto& g : groups)
        if (std::find(g.begin(), g.end(), item) != g.end()) return true;
    return false;
}

TEST(MemberMenuRules, VoiceRowsOfferWhatTheViewerMayDoWithThePerson) {
    const auto d = world();
    const auto* seat = &d.channels[0];
    struct Case {
        const char* viewer;
        const char* target;
        bool inVoice, voiceVisible, moveSupported;
        bool joinVoice, move, kick, nickname;
    };
    for (const Case& c : std::vector<Case>{
             // A person in a visible channel elsewhere can be joined; from their voice row never.
             {"m", "u", false, true, true, true, false, true, true},
             {"m", "u", false, false, true, false, false, true, true},
             {"m", "u", true, true, true, false, true, true, true},
             // Moving needs the gateway's support and a target that is not a guest or oneself.
             {"m", "u", true, false, false, false, false, true, true},
             {"m", "g", true, false, true, false, false, true, true},
             {"m", "m", true, false, true, false, false, false, true},
             // Without the right nothing of moderation; the owner is above everyone.
             {"u", "m", true, false, true, false, false, false, false},
             {"o", "m", true, false, true, false, true, true, true},
         }) {
        MemberMenuInputs in{.inVoice = c.inVoice,
                            .voiceVisible = c.voiceVisible,
                            .moveSupported = c.moveSupported,
                            .viewerId = QString::fromLatin1(c.viewer),
                            .server = &d,
                            .targetId = QString::fromLatin1(c.target),
                            .seatChannel = c.inVoice ? seat : nullptr};
        const auto groups = memberMenuGroups(in);
        const std::string what = std::string(c.viewer) + " on " + c.target + (c.inVoice ? " in voice" : "");
        EXPECT_EQ(has(groups, I::joinVoice), c.joinVoice) << what;
        EXPECT_EQ(has(groups, I::move), c.move) << what;
        EXPECT_EQ(has(groups, I::kick), c.kick) << what;
        EXPECT_EQ(has(groups, I::nickname), c.nickname) << what;
        // Invite and the other person's rows go with anyone but oneself.
        EXPECT_EQ(has(groups, I::invite), std::string(c.viewer) != c.target) << what;
    }
    // A guest account: profile, local nickname and the listening rows only.
    MemberMenuInputs guest{.guestAccount = true,
                           .inVoice = true,
                           .voiceVisible = true,
                           .moveSupported = true,
                           .viewerId = QStringLiteral("g"),
                           .server = &d,
                           .targetId = QStringLiteral("u"),
                           .seatChannel = seat};
    EXPECT_EQ(memberMenuGroups(guest),
              (std::vector<std::vector<I>>{{I::profile}, {I::localNick}, {I::localMute, I::volume}}));
}

TEST(MemberMenuRules, InviteChoicesAndMoveChoices) {
    const auto d = world();
    auto server = [](const char* id, std::optional<bool> canInvite) {
        Json s{{"id", id}, {"name", id}, {"ownerId", "x"}};
        if (canInvite) s["canInvite"] = *canInvite;
        return contracts::ServerPayload::fromJson(s);
    };
    const std::vector<contracts::ServerPayload> servers{server("s1", true), server("s2", std::nullopt),
                                                        server("s3", false)};
    auto ids = [](const std::vector<contracts::ServerPayload>& list) {
        QStringList out;
        for (const auto& s : list) out << s.id;
        return out;
    };
    // The open server only with "create_invite" and for someone not in it; others by their flag.
    EXPECT_EQ(ids(inviteToServerChoices(&d, QStringLiteral("m"), servers, QStringLiteral("z"))),
              (QStringList{"s1", "s2"}));
    EXPECT_EQ(ids(inviteToServerChoices(&d, QStringLiteral("m"), servers, QStringLiteral("u"))),
              (QStringList{"s2"}));
    EXPECT_EQ(ids(inviteToServerChoices(&d, QStringLiteral("u"), servers, QStringLiteral("z"))),
              (QStringList{"s2"}));
    EXPECT_EQ(ids(inviteToServerChoices(nullptr, QStringLiteral("u"), servers, QStringLiteral("z"))),
              (QStringList{"s1", "s2"}));

    auto channelIds = [](const std::vector<contracts::ChannelPayload>& list) {
        QStringList out;
        for (const auto& c : list) out << c.id;
        return out;
    };
    // Voice channels only, not the one they sit in, and not one that makes rooms.
    EXPECT_EQ(channelIds(voiceMoveChoices(&d, QStringLiteral("m"), QStringLiteral("v1"))), QStringList{"v2"});
    EXPECT_EQ(channelIds(voiceMoveChoices(&d, QStringLiteral("m"), std::nullopt)), (QStringList{"v1", "v2"}));
    EXPECT_TRUE(voiceMoveChoices(nullptr, QStringLiteral("o"), std::nullopt).empty());
}

TEST(MemberMenuRules, JoinMethodLabels) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    auto label = [&](Json record) {
        record["serverId"] = "s1";
        record["userId"] = "u";
        return memberJoinMethodLabel(tr, contracts::MemberJoinMethodPayload::fromJson(record),
                                     [](const QString& id, const QString& name) {
                                         return id == u"local" ? QStringLiteral("Nick") : name;
                                     });
    };
    const Json inviter{{"id", "local"}, {"username", "b"}, {"discriminator", "0001"}, {"displayName", "Bo"}};
    EXPECT_EQ(label({{"source", "invite"}, {"code", "abc"}, {"inviter", inviter}}),
              tr.t("member.joinMethod.inviteBy", {{"code", "abc"}, {"name", "Nick"}}));
    // No code: the inviter's form with an empty code.
    EXPECT_EQ(label({{"source", "invite"}, {"inviter", inviter}}),
              tr.t("member.joinMethod.inviteBy", {{"code", ""}, {"name", "Nick"}}));
    EXPECT_EQ(label({{"source", "invite"}, {"code", "abc"}}),
              tr.t("member.joinMethod.invite", {{"code", "abc"}}));
    EXPECT_EQ(label({{"source", "vanity"}, {"code", "w"}}),
              tr.t("member.joinMethod.vanity", {{"code", "w"}}));
    EXPECT_EQ(label({{"source", "guest"}}), tr.t("member.joinMethod.guest"));
    EXPECT_EQ(label({{"source", "auto"}}), tr.t("member.joinMethod.auto"));
    // Compared exactly.
    EXPECT_EQ(label({{"source", "Invite"}}), tr.t("member.joinMethod.unknown"));
}

TEST(RoleColorPicker, MarksThePaletteSlotOrTheCustomCircle) {
    struct Case {
        std::optional<QString> current;
        const char* chosenSlotKey;  // the key the chosen circle stands for
    };
    for (const Case& c : std::vector<Case>{{QStringLiteral("#dd84af"), "c:1"},
                                           {QStringLiteral("#FFDB9152"), "c:6"},
                                           {QStringLiteral("#123456"), "c-custom"},
                                           {std::nullopt, "c:0"},
                                           {QStringLiteral("nonsense"), "c:0"}}) {
        RoleColorPicker picker({.label = QStringLiteral("Colour"),
                                .current = c.current,
                                .ground = Qt::black,
                                .pick = [](std::optional<QString>) {},
                                .custom = [] {},
                                .keyPrefix = QStringLiteral("c")},
                               nullptr);
        auto* chosen = picker.findChild<QWidget*>(QStringLiteral("c-chosen"));
        ASSERT_TRUE(chosen) << c.current.value_or(QStringLiteral("none")).toStdString();
        EXPECT_EQ(chosen->accessibleDescription(), QString::fromLatin1(c.chosenSlotKey))
            << c.current.value_or(QStringLiteral("none")).toStdString();
        // Exactly one circle is marked; the others keep their slot keys.
        EXPECT_EQ(picker.findChildren<QWidget*>(QStringLiteral("c-chosen")).size(), 1);
    }
    // A custom colour with transparency is stored without its alpha.
    EXPECT_EQ(schemeHex(QColor(0x12, 0xab, 0x9c, 0x40)), QStringLiteral("12AB9C"));
}

}  // namespace
}  // namespace talemo::members
