#include <gtest/gtest.h>

#include "features/calls/phone_voice_layout.h"

namespace talemo::calls {
namespace {

contracts::VoiceParticipant who(const QString& id, bool streaming = false, bool video = false) {
    contracts::VoiceParticipant p;
    p.userId = id;
    p.streaming = streaming;
    p.videoOn = video;
    return p;
}

TEST(PhoneTileBlockTest, SizesTilesToTheBody) {
    struct Case {
        double w, h;
        int people;
        PhoneTileBlock want;
    } cases[] = {
        {804, 364, 3, {.columns = 2, .rows = 2, .tileWidth = 312, .tileHeight = 176, .blockWidth = 632}},
        // The rounded height would overflow the body by one.
        {804, 363, 3, {.columns = 2, .rows = 2, .tileWidth = 312, .tileHeight = 175, .blockWidth = 632}},
        // One person: one column, as wide as the height allows at 16:9.
        {804, 364, 1, {.columns = 1, .rows = 1, .tileWidth = 640, .tileHeight = 360, .blockWidth = 640}},
        {804, 364, 5, {.columns = 3, .rows = 2, .tileWidth = 261, .tileHeight = 147, .blockWidth = 799}},
        // Nobody: the block keeps the body's width.
        {804, 364, 0, {.columns = 2, .rows = 1, .tileWidth = 396, .tileHeight = 223, .blockWidth = 800}},
        // A body too small for anything: no negative sizes.
        {2, 2, 4, {.columns = 2, .rows = 2, .tileWidth = 0, .tileHeight = 0, .blockWidth = 8}},
    };
    for (const Case& c : cases) {
        const PhoneTileBlock got = phoneTileBlock(c.w, c.h, c.people);
        EXPECT_EQ(got.columns, c.want.columns) << c.w << "x" << c.h << " n=" << c.people;
        EXPECT_EQ(got.rows, c.want.rows) << c.people;
        EXPECT_EQ(got.tileWidth, c.want.tileWidth) << c.w << "x" << c.h << " n=" << c.people;
        EXPECT_EQ(got.tileHeight, c.want.tileHeight) << c.h << " n=" << c.people;
        EXPECT_EQ(got.blockWidth, c.want.blockWidth) << c.people;
    }
}

TEST(PhoneRailLayoutTest, FoldsWhatTheHeightCannotHold) {
    struct Case {
        double height;
        bool afk;
        RailLayout want;
    } cases[] = {
        {460, false, {{}, 10}},
        {459, false, {{}, 5}},
        {429, false, {{.camera = true}, 10}},
        {300, false, {{.camera = true, .screen = true, .afk = true}, 10}},
        // Away: the away button is never folded; nothing fits, so the last fold tried with the small gap.
        {300, true, {{.camera = true, .screen = true}, 5}},
        {100, false, {{.camera = true, .screen = true, .afk = true}, 5}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(phoneRailLayout(c.afk, c.height), c.want) << c.height << " afk " << c.afk;
}

TEST(PhoneStageTest, ChoosesWhatTheStageShows) {
    const std::vector<contracts::VoiceParticipant> people = {
        who("me", false, false), who("ann", true), who("bob", true), who("cam", false, true), who("gone")};
    struct Case {
        const char* name;
        PhoneStageFacts facts;
        PhoneStage want;
    } cases[] = {
        {"focused watched stream",
         {.focused = "ann", .selfId = "me", .watched = {"ann", "bob"}},
         {.live = 1}},
        // F on a stream not watched: no live stage, unless exactly one other watched stream qualifies.
        {"focused unwatched, one other watched",
         {.focused = "ann", .selfId = "me", .watched = {"bob"}},
         {.live = 2}},
        {"focused unwatched, two watched",
         {.focused = "cam", .selfId = "me", .watched = {"ann", "bob"}},
         {.camera = 3}},
        {"nothing focused, one watched", {.selfId = "me", .watched = {"bob"}}, {.live = 2}},
        {"watched owner stopped", {.selfId = "me", .watched = {"gone"}}, {}},
        {"ended stream", {.focused = "gone", .selfId = "me", .ended = {"gone"}}, {.ended = 4}},
        // The user's own camera follows the own camera state, not the record.
        {"own camera on", {.focused = "me", .selfId = "me", .ownCameraOn = true}, {.camera = 0}},
        {"own camera off", {.focused = "cam", .selfId = "cam", .ownCameraOn = false}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(phoneStageOf(people, c.facts), c.want) << c.name;
    // An ended stream never fills the screen; a camera does.
    EXPECT_FALSE((PhoneStage{.ended = 4}).fullscreenSubject());
    EXPECT_EQ((PhoneStage{.camera = 3}).fullscreenSubject(), 3u);
}

TEST(PhonePortraitBodyTest, PicksTheBodyInOrder) {
    struct Case {
        PhoneBodyFacts facts;
        PhonePortraitBody want;
    } cases[] = {
        {{.callRoom = true, .joinedHere = true, .onlySelfInside = true, .participants = 1, .headcount = 1},
         PhonePortraitBody::aloneCard},
        // Alone in the room, the card wins over the own camera or ended stream, not over a live stream.
        {{.callRoom = true, .joinedHere = true, .stage = true, .onlySelfInside = true, .participants = 1},
         PhonePortraitBody::aloneCard},
        {{.callRoom = true,
          .joinedHere = true,
          .stage = true,
          .liveStage = true,
          .onlySelfInside = true,
          .participants = 1},
         PhonePortraitBody::stage},
        {{.joinedHere = true, .stage = true, .participants = 2}, PhonePortraitBody::stage},
        {{.joinedHere = true, .participants = 1, .headcount = 1}, PhonePortraitBody::grid},
        // Nobody listed: the hidden-inside notice with 2 inside, the overview grid with none.
        {{.participants = 0, .headcount = 2}, PhonePortraitBody::hiddenInside},
        {{.participants = 0, .headcount = 0}, PhonePortraitBody::grid},
    };
    for (const Case& c : cases) EXPECT_EQ(phonePortraitBodyOf(c.facts), c.want) << int(c.want);
}

TEST(PhoneChatMarkTest, MarksMentionsAlwaysAndUnreadOnlyUnmuted) {
    EXPECT_EQ(phoneChatMarkOf(3, 0, true), PhoneChatMark::none);
    EXPECT_EQ(phoneChatMarkOf(3, 1, true), PhoneChatMark::mentions);
    EXPECT_EQ(phoneChatMarkOf(3, 0, false), PhoneChatMark::dot);
    EXPECT_EQ(phoneChatMarkOf(0, 0, false), PhoneChatMark::none);
}

TEST(NearestPipCornerTest, HalfLinesGoRightAndDown) {
    const QSizeF area(400, 800);
    EXPECT_EQ(nearestPipCorner({199.9, 399.9}, area), PipCorner::topLeft);
    EXPECT_EQ(nearestPipCorner({200, 399.9}, area), PipCorner::topRight);
    EXPECT_EQ(nearestPipCorner({199.9, 400}, area), PipCorner::bottomLeft);
    EXPECT_EQ(nearestPipCorner({200, 400}, area), PipCorner::bottomRight);
}

}  // namespace
}  // namespace talemo::calls
