// The sticker property: a chosen sticker is found among the user's packs, favourites, recent stickers and
// the servers' packs, in that order; the field says when none is chosen or the id is unknown, and clears.
#include <gtest/gtest.h>

#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "features/control/scenario_editor/sticker_prop.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "scenario_editor_world.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

Json stickerJson(const char* id, const char* pack, const char* emoji) {
    return Json{{"id", id}, {"packId", pack}, {"mediaId", "m"}, {"format", "png"}, {"emoji", emoji}};
}

contracts::StickerPayload sticker(const char* id, const char* pack, const char* emoji) {
    return contracts::StickerPayload::fromJson(stickerJson(id, pack, emoji));
}

TEST(StickerById, PacksThenFavesThenRecentsThenServers) {
    expressions::StickersState state;
    contracts::StickerPackPayload pack = contracts::StickerPackPayload::fromJson(
        Json{{"id", "p1"}, {"title", "Mine"}, {"stickers", Json::array({stickerJson("s1", "p1", "🙂")})}});
    state.packs = json::List<contracts::StickerPackPayload>(std::vector{pack});
    state.faves =
        json::List<contracts::StickerPayload>(std::vector{sticker("s1", "x", "❤"), sticker("s2", "x", "⭐")});
    state.recents =
        json::List<contracts::StickerPayload>(std::vector{sticker("s2", "y", "🔥"), sticker("s3", "y", "🎉")});
    contracts::ServerExpressionsPayload server = contracts::ServerExpressionsPayload::fromJson(
        Json{{"serverId", "g1"},
             {"stickers", Json::array({Json{{"id", "p9"},
                                            {"title", "Guild"},
                                            {"stickers", Json::array({stickerJson("s4", "p9", "🐱")})}}})}});
    state.serverPacks.insert("g1", server);
    EXPECT_EQ(stickerById(state, "s1")->emoji, QString("🙂"));  // the pack before the favourite
    EXPECT_EQ(stickerById(state, "s2")->emoji, QString("⭐"));     // the favourite before the recent one
    EXPECT_EQ(stickerById(state, "s3")->emoji, QString("🎉"));
    EXPECT_EQ(stickerById(state, "s4")->emoji, QString("🐱"));
    EXPECT_FALSE(stickerById(state, "nope"));
}

class StickerField : public test::KitTest {};

TEST_F(StickerField, SaysWhatIsChosenAndClears) {
    std::vector<std::optional<QString>> changes;
    int picks = 0;
    auto* prop = new StickerProp(
        "control-node-prop:n1:sticker", [&](std::optional<QString> v) { changes.push_back(v); },
        [&](QWidget*) { ++picks; });
    prop->setParent(window.get());
    prop->resize(300, 90);
    prop->show();
    const auto tr = control::test_world::englishTranslator();
    const auto label = [&] { return find<ui::TextBox>("control-sticker-label")->text(); };
    // The sticker itself at 40 px when it is known, else the placeholder icon.
    const auto shows = [&] {
        const bool picture = find("control-sticker-picture")->isVisible();
        EXPECT_NE(picture, find("control-sticker-placeholder")->isVisible());
        return picture;
    };
    prop->set(tr, "Sticker", "", std::nullopt, false);
    settle();
    EXPECT_EQ(label(), tr.t("control.editor.sticker.none"));
    EXPECT_FALSE(find("control-sticker-clear")->isVisible());
    EXPECT_FALSE(shows());
    prop->set(tr, "Sticker", "s9", std::nullopt, false);
    settle();
    EXPECT_EQ(label(), tr.t("control.editor.sticker.unknown"));
    EXPECT_FALSE(shows());
    prop->set(tr, "Sticker", "s1", sticker("s1", "p1", "🙂"), false);
    settle();
    EXPECT_EQ(label(), "🙂");
    EXPECT_TRUE(shows());
    EXPECT_EQ(find("control-sticker-picture")->size(), QSize(40, 40));
    auto* clear = find("control-sticker-clear");
    ASSERT_TRUE(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0]);
    auto* field = find("control-sticker-field");
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    EXPECT_EQ(picks, 1);
    // Read-only: no clear button, and the field does not open.
    prop->set(tr, "Sticker", "s1", sticker("s1", "p1", "🙂"), true);
    settle();
    EXPECT_FALSE(find("control-sticker-clear")->isVisible());
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    EXPECT_EQ(picks, 1);
}

}  // namespace
