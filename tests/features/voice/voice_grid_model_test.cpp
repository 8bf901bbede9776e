// The call grid's model: which tiles the participants give and in what order, how tiles are cut into rows,
// the desktop grid's columns and invite cell, and the member list folding away while a stream is watched.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/voice/ui_state/voice_grid_model.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

contracts::VoiceParticipant person(const char* id, bool camera = false, bool streaming = false) {
    return contracts::VoiceParticipant::fromJson(Json{{"userId", id},
                                                      {"displayName", id},
                                                      {"username", id},
                                                      {"muted", false},
                                                      {"deafened", false},
                                                      {"streaming", streaming},
                                                      {"videoOn", camera}});
}

std::vector<QString> keys(const std::vector<VoiceTileModel>& tiles) {
    std::vector<QString> out;
    for (const auto& t : tiles) out.push_back(t.key());
    return out;
}

std::vector<QString> list(std::initializer_list<const char*> items) {
    std::vector<QString> out;
    for (const char* s : items) out.push_back(QString::fromLatin1(s));
    return out;
}

TEST(VoiceGridModel, TilesAreDerivedAndRanked) {
    struct Case {
        const char* name;
        std::vector<contracts::VoiceParticipant> people;
        QSet<QString> watched;
        bool ownPreview;
        QSet<QString> ended;
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {"a watched stream with camera comes first, previews after cameras, avatars last",
         {person("A"), person("B", true), person("C", false, true), person("D", true, true)},
         {QStringLiteral("D")},
         false,
         {},
         list({"D:stream", "B:video", "D:video", "C:streamPreview", "A:avatar"})},
        {"the own share with its preview shown",
         {person("me", false, true)},
         {},
         true,
         {},
         list({"me:stream"})},
        {"the own share with its preview hidden",
         {person("me", false, true)},
         {QStringLiteral("me")},
         false,
         {},
         list({"me:streamPreview"})},
        {"an ended stream gives a first-rank tile beside the avatar",
         {person("A"), person("B")},
         {},
         false,
         {QStringLiteral("B")},
         list({"B:streamEnded", "A:avatar", "B:avatar"})},
        {"a participant still streaming gives no ended tile",
         {person("B", false, true)},
         {},
         false,
         {QStringLiteral("B")},
         list({"B:streamPreview"})},
        {"nobody", {}, {}, false, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            keys(createVoiceTileModels(c.people, c.watched, c.ownPreview, QStringLiteral("me"), c.ended)),
            c.expected)
            << c.name;
}

TEST(VoiceGridModel, GridPlanAndRows) {
    struct Case {
        bool invite;
        bool streaming;
        int tiles;
        VoiceGridPlan expected;
    };
    const std::vector<Case> cases = {
        {true, false, 4, {.cells = 5, .columns = 2, .invite = true}},
        {true, true, 4, {.cells = 4, .columns = 2, .invite = false}},
        {true, false, 0, {.cells = 0, .columns = 2, .invite = false}},
        {false, false, 5, {.cells = 5, .columns = 3, .invite = false}},
        {false, false, 9, {.cells = 9, .columns = 3, .invite = false}},
        {false, false, 10, {.cells = 10, .columns = 4, .invite = false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceGridPlan(c.invite, c.streaming, c.tiles), c.expected)
            << c.tiles << " tiles invite=" << c.invite << " streaming=" << c.streaming;

    const auto rows = createVoiceRows(std::vector<int>{1, 2, 3, 4, 5}, 2);
    EXPECT_EQ(rows, (std::vector<std::vector<int>>{{1, 2}, {3, 4}, {5}}));
    EXPECT_TRUE(createVoiceRows(std::vector<int>{}, 3).empty());
}

TEST(VoiceGridModel, WatchingFoldsTheMembersOnceAndRestoresOnce) {
    std::vector<QString> calls;
    StreamMembersTracker tracker([&] { calls.push_back(QStringLiteral("hide")); },
                                 [&] { calls.push_back(QStringLiteral("restore")); });
    tracker.onWatchingChange(false);  // nothing watched at the start: no change
    tracker.onWatchingChange(true);   // a first stream
    tracker.onWatchingChange(true);   // a second one
    tracker.onWatchingChange(false);  // both stopped
    EXPECT_EQ(calls, list({"hide", "restore"}));
}

}  // namespace
