// The phone viewer's deeds per item and its actions row; the share glyph's ring while a share runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTest>

#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/phone_viewer_actions.h"
#include "run_task.h"

namespace talemo::chat {
namespace {

MediaViewerItem itemOf(const char* type, bool sealed, bool inMessage, const char* authorId) {
    auto a = contracts::AttachmentPayload::fromJson(
        Json{{"id", "a1"}, {"url", "https://media.test/a"}, {"filename", "a"}, {"type", type}, {"size", 1}});
    a = a.copyWith({.sealed = sealed});
    std::optional<contracts::MessageAuthor> author;
    if (authorId)
        author = contracts::MessageAuthor::fromJson(
            Json{{"id", authorId}, {"username", "u"}, {"displayName", "U"}});
    return {a,
            author,
            inMessage ? std::optional<QString>(QStringLiteral("m1")) : std::nullopt,
            inMessage ? std::optional<QString>(QStringLiteral("c1")) : std::nullopt,
            std::nullopt,
            QString()};
}

TEST(ViewerDeeds, PerItem) {
    struct Case {
        MediaViewerItem item;
        ViewerDeeds deeds;
    };
    const std::optional<QString> me = QStringLiteral("u1");
    const Case cases[] = {
        {itemOf("image/png", false, true, "u1"), {true, true, true, false, true, true, true, true}},
        {itemOf("image/png", false, true, "u2"), {true, true, true, false, true, true, true, false}},
        {itemOf("video/mp4", false, true, "u2"), {true, true, true, false, true, true, false, false}},
        {itemOf("image/png", true, true, "u1"), {false, false, false, true, false, true, false, true}},
        {itemOf("image/png", false, false, "u1"), {false, false, true, false, false, false, true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(viewerDeedsOf(c.item, me), c.deeds) << c.item.attachment.type.toStdString();
    EXPECT_FALSE(viewerDeedsOf(itemOf("image/png", false, true, "u1"), std::nullopt).remove)
        << "nobody signed in";
}

TEST(ViewerActionsRow, ShowsTheDeedsButtonsAndTheShareRingOnlyAfter150ms) {
    QWidget window;
    window.resize(360, 52);
    auto* row = new ViewerActionsRow(&window);
    row->setGeometry(0, 0, 360, 52);
    int shares = 0;
    row->onShare = [&](QRect r) {
        EXPECT_EQ(r.size(), QSize(44, 44));
        ++shares;
    };
    row->setDeeds(viewerDeedsOf(itemOf("image/png", false, true, "u2"), QStringLiteral("u1")));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const char* key :
         {"phone-media-reply", "phone-media-forward", "phone-media-share", "phone-media-react"})
        EXPECT_TRUE(row->findChild<QWidget*>(QString::fromLatin1(key))->isVisible()) << key;
    auto* share = row->findChild<QWidget*>(QStringLiteral("phone-media-share"));
    QTest::mouseClick(share, Qt::LeftButton, {}, share->rect().center());
    EXPECT_EQ(shares, 1);

    // A sealed file: only the share button, which opens it with another application.
    row->setDeeds(viewerDeedsOf(itemOf("image/png", true, true, "u2"), QStringLiteral("u1")));
    EXPECT_FALSE(row->findChild<QWidget*>(QStringLiteral("phone-media-reply"))->isVisible());
    EXPECT_TRUE(share->isVisible());

    // The ring shows only once a share has been busy for 150 ms, and goes at once when it ends.
    auto* glyph = share->findChild<ViewerShareGlyph*>();
    ASSERT_TRUE(glyph);
    SystemShareBusy::instance().set(true);
    test::spinFor(std::chrono::milliseconds(60));
    SystemShareBusy::instance().set(false);
    test::spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(glyph->ringShown()) << "a share shorter than 150 ms shows no ring";
    SystemShareBusy::instance().set(true);
    ASSERT_TRUE(test::spinUntil([&] { return glyph->ringShown(); }));
    EXPECT_TRUE(glyph->findChild<QWidget*>(QStringLiteral("phone-media-share-busy")));
    SystemShareBusy::instance().set(false);
    EXPECT_FALSE(glyph->ringShown());
}

}  // namespace
}  // namespace talemo::chat
