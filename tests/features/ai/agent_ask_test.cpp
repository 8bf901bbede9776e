// The confirmation texts: each changing tool, well-formed and with a missing flag, an unknown id or
// arguments that are no object; names in place of ids; the step labels of the panel.
#include "features/ai/agent/agent_ask.h"

#include <gtest/gtest.h>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/ai/agent/agent_tools.h"

using namespace talemo;
using namespace talemo::ai;

namespace {

const i18n::Translator& en() {
    static const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                                     QStringLiteral("en"));
    return tr;
}

AgentNames names() {
    AgentNames n;
    n.servers.insert("s1", "Guild");
    n.channels.insert("ch1", AgentChannel{"general", "s1"});
    n.channels.insert("v1", AgentChannel{"Hangout", "s1"});
    n.conversations.insert("conv-general", AgentChannel{"general", "s1"});
    n.roles.insert("r1", "Mods");
    n.users.insert("u2", "Boris");
    contracts::DmPayload dm;
    dm.conversationId = "dm-boris";
    dm.user.id = "u2";
    dm.user.displayName = "Boris";
    n.dms.insert("dm-boris", dm);
    contracts::DmPayload self;
    self.conversationId = "dm-self";
    self.user.id = "me";
    self.user.displayName = "Me";
    n.dms.insert("dm-self", self);
    n.selfId = QStringLiteral("me");
    return n;
}

struct Row {
    const char* tool;
    const char* args;
    QString title;
    bool raw;
};

}  // namespace

TEST(AgentAsk, EachToolInPlainWords) {
    const std::vector<Row> rows{
        {"send_message", R"({"conversationId":"dm-boris","content":"hello"})", "Send a message to Boris?",
         false},
        {"send_message", R"({"conversationId":"conv-general","content":"hi"})",
         "Send a message to #general on Guild?", false},
        {"send_message", R"({"conversationId":"dm-zzz","content":"hi"})", "Send a message to dm-zzz?", true},
        {"send_message", "not json", "Send a message to ??", true},
        {"start_dm", R"({"userId":"u2"})", "Open a direct chat with Boris?", false},
        {"start_dm", R"({"userId":"u9"})", "Open a direct chat with u9?", true},
        {"create_channel", R"({"serverId":"s1","name":" news ","type":"voice"})",
         "Create the voice channel news on Guild?", false},
        {"create_channel", R"({"serverId":"s1","name":""})", "Create the channel #? on Guild?", true},
        {"set_channel_privacy", R"({"serverId":"s1","channelId":"ch1","isPrivate":false})",
         "Make #general on Guild public?", false},
        {"set_channel_privacy", R"({"serverId":"s1","channelId":"ch1"})", "Make #general on Guild private?",
         true},
        {"set_channel_permissions", R"({"serverId":"s1","channelId":"ch1","overwrites":[]})",
         "Remove all permission rules of #general on Guild?", false},
        {"set_channel_permissions", R"({"serverId":"s1","channelId":"ch1","overwrites":"all"})",
         "Change the permissions of #general on Guild?", true},
        {"create_role", R"({"serverId":"s1","name":"Helpers","color":"#7c5cff"})",
         "Create the role Helpers on Guild?", false},
        {"update_role", R"({"serverId":"s1","roleId":"r1","name":"Mod"})", "Change the role Mods on Guild?",
         false},
        {"update_role", R"({"serverId":"s2","roleId":"r1"})", "Change the role Mods on s2?", true},
        {"assign_roles", R"({"serverId":"s1","userId":"u2","roleIds":["r1"]})",
         "Change the roles of Boris on Guild?", false},
        {"assign_roles", R"({"serverId":"s1","userId":"u2"})", "Change the roles of Boris on Guild?", true},
        {"create_server", R"({"name":"Club"})", "Create the server Club?", false},
        {"join_voice", R"({"channelId":"v1"})", "Join the voice channel Hangout on Guild?", false},
        {"join_voice", R"({"channelId":"v9"})", "Join the voice channel v9 on ??", true},
        {"leave_voice", "{}", "Leave the voice channel?", false},
        {"set_mic", R"({"muted":false})", "Turn your microphone on?", false},
        {"set_mic", "[]", "Mute your microphone?", true},
        {"set_deafen", R"({"deafened":true})", "Turn your sound off?", false},
        {"set_afk", R"({"afk":true})", "Set your status to Idle?", false},
        {"set_afk", R"({"afk":"yes"})", "Set your status to Idle?", true},
        {"drop_tables", "{}", "Allow this action?", true},
    };
    for (const Row& r : rows) {
        const AgentAsk ask =
            agentAskFor(QString::fromLatin1(r.tool), QString::fromLatin1(r.args), names(), en());
        EXPECT_EQ(ask.title, r.title) << r.tool << " " << r.args;
        EXPECT_EQ(ask.raw, r.raw) << r.tool << " " << r.args;
    }
}

TEST(AgentAsk, DetailsQuotesAndTheSelfChat) {
    const AgentNames n = names();
    const AgentAsk send =
        agentAskFor("send_message", R"({"conversationId":"dm-boris","content":"hello"})", n, en());
    EXPECT_EQ(send.quote, QStringLiteral("hello"));
    EXPECT_EQ(send.label(), "Send a message to Boris");
    const AgentAsk self =
        agentAskFor("send_message", R"({"conversationId":"dm-self","content":"x"})", n, en());
    EXPECT_TRUE(self.title.startsWith("Save a note to")) << self.title.toStdString();
    const AgentAsk role = agentAskFor(
        "create_role",
        R"({"serverId":"s1","name":"Helpers","color":"#7c5cff","permissions":["send_messages","zz_unknown"]})",
        n, en());
    ASSERT_EQ(role.details.size(), 2u);
    EXPECT_TRUE(role.details[0].contains("zz_unknown"));
    EXPECT_TRUE(role.details[1].contains("#7c5cff"));
    const AgentAsk perms = agentAskFor(
        "set_channel_permissions",
        R"({"serverId":"s1","channelId":"ch1","overwrites":[{"targetType":"role","targetId":"r1","permissionKey":"send_messages","effect":"deny"},{"targetType":"member","targetId":"u2","permissionKey":"","effect":"allow"}]})",
        n, en());
    ASSERT_EQ(perms.details.size(), 2u);
    EXPECT_TRUE(perms.details[0].contains("Mods"));
    EXPECT_TRUE(perms.details[1].contains("Boris"));
    EXPECT_TRUE(perms.raw);
    AgentNames inVoice = n;
    inVoice.voiceChannel = QStringLiteral("Hangout");
    EXPECT_EQ(agentAskFor("leave_voice", "{}", inVoice, en()).title, "Leave the voice channel Hangout?");
}

TEST(AgentTable, TwentyOneToolsInOrderWithTheirSchemas) {
    const auto& tools = agentTools();
    ASSERT_EQ(tools.size(), 21u);
    QStringList namesInOrder;
    QStringList confirming;
    for (const auto& t : tools) {
        namesInOrder << t.name;
        if (t.needsConfirm) confirming << t.name;
    }
    EXPECT_EQ(
        namesInOrder.join(','),
        "list_servers,get_server,read_messages,search_messages,list_dms,voice_roster,my_status,send_message,"
        "start_dm,create_channel,set_channel_privacy,set_channel_permissions,create_role,update_role,"
        "assign_roles,create_server,join_voice,leave_voice,set_mic,set_deafen,set_afk");
    // Every tool that changes something asks first; only the reading ones do not.
    EXPECT_EQ(confirming.join(','),
              "send_message,start_dm,create_channel,set_channel_privacy,set_channel_permissions,create_role,"
              "update_role,assign_roles,create_server,join_voice,leave_voice,set_mic,set_deafen,set_afk");
    EXPECT_EQ(agentTool("list_servers")->parameters.dump(),
              R"({"type":"object","properties":{},"additionalProperties":false})");
    EXPECT_EQ(
        agentTool("read_messages")->parameters.dump(),
        R"j({"type":"object","properties":{"conversationId":{"type":"string","description":"Conversation id"},"limit":{"type":"integer","description":"How many, 1–50 (default 25)"}},"required":["conversationId"],"additionalProperties":false})j");
    EXPECT_EQ(agentTool("create_channel")->parameters["properties"]["type"].dump(),
              R"j({"type":"string","enum":["text","voice"],"description":"Channel kind (default text)"})j");
    const Json overwrites = agentTool("set_channel_permissions")->parameters["properties"]["overwrites"];
    EXPECT_EQ(overwrites["items"]["required"].dump(),
              R"(["targetType","targetId","permissionKey","effect"])");
    EXPECT_EQ(overwrites["items"]["properties"]["effect"]["description"], "\"allow\" or \"deny\"");
    EXPECT_TRUE(agentTool("set_channel_permissions")
                    ->description.contains(
                        "Channel permission keys only: view_channel, send_messages, attach_files, "
                        "manage_messages, use_ai, connect, speak, move_members, view_hidden_members. "
                        "Example — read-only"));
    EXPECT_EQ(
        agentTool("send_message")->description,
        "Send a text message to a conversation (channel conversationId or DM conversationId) on the user's "
        "behalf. It will carry a visible \"assistant reply\" badge.");
    EXPECT_EQ(agentTool("nope"), nullptr);
}
