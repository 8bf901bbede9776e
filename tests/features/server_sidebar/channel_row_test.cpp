// What a channel row shows, derived from its channel and the state around it.
#include <gtest/gtest.h>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "features/servers/sidebar/channel_row.h"
#include "features/servers/sidebar/sidebar_model.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

i18n::Translator english() {
    return i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
}

contracts::ChannelPayload channel(const QString& type) {
    contracts::ChannelPayload c;
    c.id = QStringLiteral("1");
    c.name = QStringLiteral("general");
    c.type = type;
    c.conversationId = QStringLiteral("conv-1");
    return c;
}

}  // namespace

TEST(ChannelRowLook, StatesMarksAndTooltips) {
    const i18n::Translator tr = english();
    struct Case {
        const char* name;
        std::function<void(ChannelRowInputs&)> setUp;
        std::function<void(const ChannelRowLook&)> check;
    };
    const std::vector<Case> cases = {
        {"selected with unread is open without pill or badge",
         [](ChannelRowInputs& in) {
             in.selected = true;
             in.unread = 4;
             in.mentions = 2;
         },
         [](const ChannelRowLook& l) {
             EXPECT_EQ(l.state, ChannelRowState::open);
             EXPECT_FALSE(l.pill);
             EXPECT_EQ(l.mentions, 0);
             EXPECT_EQ(l.iconInk, ui::Ink::accent);
         }},
        {"unread shows the pill and the mentions",
         [](ChannelRowInputs& in) {
             in.unread = 4;
             in.mentions = 2;
         },
         [](const ChannelRowLook& l) {
             EXPECT_EQ(l.state, ChannelRowState::unread);
             EXPECT_TRUE(l.pill);
             EXPECT_EQ(l.mentions, 2);
         }},
        {"muted through the server is dimmed without a bell",
         [](ChannelRowInputs& in) {
             in.dimmedByMute = true;
             in.unread = 3;
         },
         [](const ChannelRowLook& l) {
             EXPECT_EQ(l.state, ChannelRowState::dimmed);
             EXPECT_FALSE(l.bell);
             EXPECT_FALSE(l.pill);
         }},
        {"muted by itself shows the bell and muted badges",
         [](ChannelRowInputs& in) {
             in.dimmedByMute = true;
             in.mutedLook = true;
             in.mentions = 1;
         },
         [](const ChannelRowLook& l) {
             EXPECT_TRUE(l.bell);
             EXPECT_TRUE(l.mentionsMuted);
         }},
        {"private without unread is dimmed with the lock",
         [](ChannelRowInputs& in) { in.channel.isPrivate = true; },
         [](const ChannelRowLook& l) {
             EXPECT_EQ(l.state, ChannelRowState::dimmed);
             EXPECT_TRUE(l.lock);
         }},
        {"private with unread is unread",
         [](ChannelRowInputs& in) {
             in.channel.isPrivate = true;
             in.unread = 1;
         },
         [](const ChannelRowLook& l) { EXPECT_EQ(l.state, ChannelRowState::unread); }},
        {"a locked call-room channel is not drawn locked",
         [](ChannelRowInputs& in) {
             in.channel.locked = true;
             in.channel.callRoomId = QStringLiteral("cr");
         },
         [](const ChannelRowLook& l) {
             EXPECT_FALSE(l.lockedLook);
             EXPECT_TRUE(l.tooltip.isEmpty());
         }},
        {"a full room not joined is dimmed with its count",
         [](ChannelRowInputs& in) {
             in.channel = channel(QStringLiteral("voice"));
             in.channel.room = contracts::ChannelRoomPayload{.userLimit = 5};
             in.participantCount = 5;
         },
         [&tr](const ChannelRowLook& l) {
             EXPECT_TRUE(l.full);
             EXPECT_EQ(l.limitText, QStringLiteral("5/5"));
             EXPECT_EQ(l.tooltip, tr.t("voice.room.full"));
         }},
        {"the same room once joined is not full",
         [](ChannelRowInputs& in) {
             in.channel = channel(QStringLiteral("voice"));
             in.channel.room = contracts::ChannelRoomPayload{.userLimit = 5};
             in.participantCount = 5;
             in.joined = true;
         },
         [](const ChannelRowLook& l) {
             EXPECT_FALSE(l.full);
             EXPECT_TRUE(l.iconGreen);
             EXPECT_EQ(l.icon, ui::AppIconName::speakerHighFill);
         }},
        {"an entry shows the hidden count, never the call time",
         [](ChannelRowInputs& in) {
             in.channel = channel(QStringLiteral("voice"));
             in.channel.createsRooms = true;
             in.participantCount = 2;
             in.hiddenCount = 3;
         },
         [](const ChannelRowLook& l) {
             EXPECT_EQ(l.occupancy, ChannelOccupancy::hidden);
             EXPECT_EQ(l.icon, ui::AppIconName::plusCircle);
             EXPECT_EQ(l.iconInk, ui::Ink::n400);
         }},
        {"a voice channel in use shows its call",
         [](ChannelRowInputs& in) {
             in.channel = channel(QStringLiteral("voice"));
             in.participantCount = 3;
         },
         [](const ChannelRowLook& l) {
             EXPECT_EQ(l.occupancy, ChannelOccupancy::since);
             EXPECT_EQ(l.count, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelRowInputs in;
        in.channel = channel(QStringLiteral("text"));
        in.tappable = true;
        c.setUp(in);
        c.check(channelRowLook(in, tr));
    }
}

TEST(CallStageDuration, MinutesAndHours) {
    EXPECT_EQ(formatCallStageDuration(247), QStringLiteral("04:07"));
    EXPECT_EQ(formatCallStageDuration(3900), QStringLiteral("1:05:00"));
    EXPECT_EQ(formatCallStageDuration(-20), QStringLiteral("00:00"));
}
