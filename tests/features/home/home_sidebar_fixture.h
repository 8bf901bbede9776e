#pragma once

// The home sidebar in a shown window over the friends world (in process; on the development backend for the
// suites that set `inProcess` false before the set-up): the demo account signed in, the account's container
// with the direct chats loaded, the kit on the test clock.

#include <QCursor>

#include "../shell/signed_in_screen_fixture.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/home/home_chat_list.h"
#include "features/home/home_rows.h"
#include "features/home/home_sidebar.h"
#include "features/preferences/settings_controller.h"
#include "features/view/view_controller.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::test {

class HomeSidebarTest : public SignedInScreenTest {
protected:
    HomeSidebarTest() { inProcess = true; }
    void SetUp() override {
        SignedInScreenTest::SetUp();
        std::vector<state::Override> overrides = extraOverrides();
        // The settings (local nicknames among them) live in memory, not in the user's store.
        overrides.push_back(preferences::settingsPreferencesProvider.overrideWithValue(prefs.prefs.get()));
        signIn(accounts::AuthUser{kDemoMe}, std::move(overrides));
        openWindow(windowWidth ? windowWidth : width, 860);
        sidebar = new home::HomeSidebar(window.get());
        sidebar->setGeometry(0, 0, width, 860);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }

    // ---- the painted rows of the chats side, by key ("home-row:<id>", "dm-archive", "dm-start:<user>")
    home::HomeRowItem* row(const QString& key) { return sidebar->chatsRow(key); }
    // Whether the chats list holds a row of that key, or a row of it shows a piece of that key
    // ("dm-unread:<conversation>", "dm-muted:<conversation>").
    bool listed(const QString& key) {
        if (!sidebar->chatsList()->isVisibleTo(window.get())) return false;
        const auto keys = sidebar->chatsRowKeys();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return true;
        return pieceOf(key) != nullptr;
    }
    const home::HomeRowElement* pieceOf(const QString& key) {
        const qsizetype colon = key.indexOf(u':');
        if (colon < 0) return nullptr;
        home::HomeRowItem* item = row(home::HomeChatsSource::rowKey(key.mid(colon + 1)));
        return item ? item->element(key) : nullptr;
    }
    bool waitListed(const QString& key, bool shown = true) {
        return spinUntil([&] {
            settle();
            return listed(key) == shown;
        });
    }
    // The conversation ids of the chat rows, top to bottom.
    QStringList chatKeys() {
        QStringList ids;
        for (const QString& key : sidebar->chatsRowKeys()) {
            const QString id = home::HomeChatsSource::conversationOf(key);
            if (!id.isEmpty()) ids.append(id);
        }
        return ids;
    }
    // A new chat "dm-fresh" made from `like`, with a peer of its own named `username` and `displayName`,
    // outside the pins and the archive, with the newest message; it comes into the chats list.
    void freshChatComes(contracts::DmPayload like, const QString& username, const QString& displayName) {
        std::vector<contracts::DmPayload> dms;
        for (const auto& dm : now().dms) dms.push_back(dm);
        like.conversationId = QStringLiteral("dm-fresh");
        like.user.id = QStringLiteral("fresh-user");
        like.user.username = username;
        like.user.displayName = displayName;
        like.user.system = false;
        like.pinPosition = std::nullopt;
        like.archived = false;
        like.lastMessage = QStringLiteral("Hello there");
        like.lastMessageAt = QStringLiteral("2031-01-01T12:00:00.000Z");
        dms.push_back(std::move(like));
        chatsOf().replace(json::List<contracts::DmPayload>(std::move(dms)), false);
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return chatKeys().contains(QStringLiteral("dm-fresh"));
        }));
    }
    // With the pointer over the chats list, chat `moving` gets a message: the rows hold still (the row
    // `aimed` stays where it was, and a click there opens its chat); once the pointer has left, `moving`
    // goes up.
    void rowsHoldWhileAChatMoves(const QString& moving, const QString& aimed) {
        const QStringList before = chatKeys();
        ui::VirtualList* list = sidebar->chatsList();
        QWidget* viewport = list->viewport();
        const QPoint over = viewport->rect().center();
        QCursor::setPos(viewport->mapToGlobal(over));
        QTest::mouseMove(viewport, over);
        settle();
        const QRect aimedAt = list->itemRect(home::HomeChatsSource::rowKey(aimed));
        ASSERT_FALSE(aimedAt.isEmpty());
        gateway->push(QStringLiteral("message:new"), Json{{"id", "m-found"},
                                                          {"conversationId", moving.toStdString()},
                                                          {"authorId", "200"},
                                                          {"content", "Found you"},
                                                          {"createdAt", "2031-01-01T12:00:00.000Z"}});
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return chatOf(moving)->lastMessage == std::optional<QString>(QStringLiteral("Found you"));
        }));
        settle();
        EXPECT_EQ(chatKeys(), before);
        EXPECT_EQ(list->itemRect(home::HomeChatsSource::rowKey(aimed)), aimedAt);
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          aimedAt.topLeft() + QPoint(home::HomeRowItem::kSide + 60, 30));
        settle();
        EXPECT_EQ(container->read(view::viewControllerProvider).dmId, std::optional<QString>(aimed));
        QCursor::setPos(viewport->mapToGlobal(QPoint(-200, -200)));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(viewport, &leave);
        EXPECT_TRUE(spinUntil([&] {
            settle();
            const QStringList now = chatKeys();
            return now.size() == before.size() && now.indexOf(moving) < before.indexOf(moving);
        })) << chatKeys().join(u' ').toStdString();
    }
    // Clicks a row of the chats list at a point of the row (the row's own box, without the list's margin).
    void clickRow(const QString& key, Qt::MouseButton button, QPoint at = QPoint(40, 30)) {
        ASSERT_TRUE(row(key)) << key.toStdString();
        const QRect box = sidebar->chatsList()->itemRect(key);
        ASSERT_FALSE(box.isEmpty()) << key.toStdString();
        QTest::mouseClick(sidebar->chatsList()->viewport(), button, {},
                          box.topLeft() + QPoint(home::HomeRowItem::kSide, 0) + at);
        settle();
    }

    // What a suite puts in place of the container's providers besides the backend.
    virtual std::vector<state::Override> extraOverrides() { return {}; }

    int width = 300;      // the sidebar's
    int windowWidth = 0;  // the window's; the sidebar's when 0
    home::HomeSidebar* sidebar = nullptr;
};

}  // namespace talemo::test
