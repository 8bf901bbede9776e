// The folder controller on the fake gateway: events, and the overlays of saves, deletions and reorders.
#include "features/folders/dm_folders_controller.h"

#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::folders;
using talemo::Json;

namespace {

Json folderJson(const char* id, const char* title = "T") {
    return Json{{"id", id}, {"title", title}, {"includeFriends", true}};
}

class DmFoldersTest : public ::testing::Test, public test::ContainerFixture {
protected:
    void SetUp() override {
        subscriptions.push_back(container->listen(dmFoldersControllerProvider, [](auto*, auto&) {}));
        subscriptions.push_back(container->listen(selectedDmFolderProvider, [](auto*, auto&) {}));
    }
    DmFoldersController& folders() { return container->read(dmFoldersControllerProvider.notifier()); }
    QStringList shown() {
        QStringList out;
        for (const auto& f : container->read(dmFoldersControllerProvider).folders)
            out << f.id + ":" + f.title;
        return out;
    }
    void push(const char* event, Json payload) { fake->push(QString::fromLatin1(event), payload); }
};

}  // namespace

TEST_F(DmFoldersTest, EventsUpsertDropAndReorder) {
    EXPECT_FALSE(container->read(dmFoldersControllerProvider).loaded);
    push("dms:folders:updated", {{"folder", folderJson("a")}});
    EXPECT_TRUE(container->read(dmFoldersControllerProvider).loaded);
    push("dms:folders:updated", {{"folder", folderJson("b")}});
    push("dms:folders:updated", {{"folder", folderJson("c")}});
    push("dms:folders:updated", {{"folder", folderJson("a", "A2")}});
    EXPECT_EQ(shown(), (QStringList{"a:A2", "b:T", "c:T"}));
    push("dms:folders:reordered", {{"orderedIds", Json::array({"c", "zz", "c"})}});
    EXPECT_EQ(shown(), (QStringList{"c:T", "a:A2", "b:T"}));
    push("dms:folders:reordered", {{"orderedIds", "nope"}});
    push("dms:folders:updated", {{"folder", "nope"}});
    EXPECT_EQ(folders().changeCount(), 5);
    container->read(selectedDmFolderProvider.notifier()).select(QStringLiteral("a"));
    container->read(selectedDmFolderProvider.notifier()).select(QStringLiteral("missing"));
    EXPECT_EQ(container->read(selectedDmFolderProvider), QStringLiteral("a"));
    push("dms:folders:deleted", {{"id", "a"}});
    EXPECT_EQ(shown(), (QStringList{"c:T", "b:T"}));
    EXPECT_EQ(container->read(selectedDmFolderProvider), std::nullopt);
}

TEST_F(DmFoldersTest, SavesShowAtOnceAndFailuresShowTheStoredFolderAgain) {
    push("dms:folders:updated", {{"folder", folderJson("a")}});
    auto edited = contracts::DmFolderPayload::fromJson(folderJson("a", "Edited"));
    fake->refuse(QStringLiteral("dms:folders:save"), QStringLiteral("folder_chats_limit:200"),
                 {.delay = 10ms});
    auto task = folders().save(edited);
    EXPECT_EQ(shown(), QStringList{"a:Edited"});
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(task)), net::GatewayException);
    EXPECT_EQ(shown(), QStringList{"a:T"});
    EXPECT_TRUE(log.contains(QStringLiteral("dmFolders save.error: ")));

    // A new folder shows only with the server's answer, at the end.
    fake->reply(QStringLiteral("dms:folders:save"), folderJson("n", "New"), {.delay = 10ms});
    auto created = folders().save(contracts::DmFolderPayload::fromJson(folderJson("", "New")));
    EXPECT_EQ(shown(), QStringList{"a:T"});
    clock.advance(10ms);
    EXPECT_EQ(test::runTask(std::move(created)).id, QStringLiteral("n"));
    EXPECT_EQ(shown(), (QStringList{"a:T", "n:New"}));
    EXPECT_FALSE(fake->payloads(QStringLiteral("dms:folders:save")).back().contains("id"));

    // An edit that changes nothing sends nothing.
    const auto before = fake->payloads(QStringLiteral("dms:folders:save")).size();
    test::runTask(folders().edit(QStringLiteral("a"), [](contracts::DmFolderPayload f) { return f; }));
    EXPECT_EQ(fake->payloads(QStringLiteral("dms:folders:save")).size(), before);

    // A folder another device deleted: the save drops it and still fails.
    fake->refuse(QStringLiteral("dms:folders:save"), QStringLiteral("Folder not found"));
    EXPECT_THROW(test::runTask(folders().save(edited)), net::GatewayException);
    EXPECT_EQ(shown(), QStringList{"n:New"});
}

TEST_F(DmFoldersTest, DeletesAndReordersRestoreOnFailure) {
    push("dms:folders:updated", {{"folder", folderJson("a")}});
    push("dms:folders:updated", {{"folder", folderJson("b")}});
    fake->refuse(QStringLiteral("dms:folders:delete"), QStringLiteral("no"), {.delay = 10ms});
    auto removal = folders().remove(QStringLiteral("a"));
    EXPECT_EQ(shown(), QStringList{"b:T"});
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(removal)), net::GatewayException);
    EXPECT_EQ(shown(), (QStringList{"a:T", "b:T"}));

    fake->refuse(QStringLiteral("dms:folders:delete"), QStringLiteral("Folder not found"));
    test::runTask(folders().remove(QStringLiteral("a")));
    EXPECT_EQ(shown(), QStringList{"b:T"});

    push("dms:folders:updated", {{"folder", folderJson("c")}});
    fake->refuse(QStringLiteral("dms:folders:reorder"), QStringLiteral("no"), {.delay = 10ms});
    auto reorder = folders().reorder({"c", "b"});
    EXPECT_EQ(shown(), (QStringList{"c:T", "b:T"}));
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(reorder)), net::GatewayException);
    EXPECT_EQ(shown(), (QStringList{"b:T", "c:T"}));
    fake->reply(QStringLiteral("dms:folders:reorder"), Json::object());
    test::runTask(folders().reorder({"c", "b"}));
    EXPECT_EQ(shown(), (QStringList{"b:T", "c:T"}));
}
