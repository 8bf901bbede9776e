// Review pictures of the server rail on the demo world, for a person to look at (not compared by the
// test): written only when TALEMO_REVIEW_DIR is set (the CTest entry shell.review runs them under Xvfb with
// the application's fonts).
#include <QDir>
#include <QPainter>

#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/notifications/notifications_controller.h"
#include "features/shell/rail/rail_folder_menu.h"
#include "features/view/view_controller.h"
#include "rail_fixture.h"
#include "read_states.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::shell;

namespace {

class RailReview : public test::RailFixture {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        RailFixture::SetUp();
    }
    void save(QWidget* rail, const QString& name) {
        settle();
        QTest::qWait(50);
        settle();
        ASSERT_TRUE(test::writeReviewPicture(rail->grab(), dir, name));
    }
    QString dir;
};

}  // namespace

TEST_F(RailReview, RailOnTheDemoWorld) {
    demoWorld();
    unreadDms(5);
    conversations::ReadStateState reads = container->read(conversations::readStateControllerProvider);
    for (const test::ReadRow& r : {test::ReadRow{"c1", 4, 2, "hq"}, test::ReadRow{"c2", 1, 0, "games"},
                                   test::ReadRow{"c3", 2, 3, "art"}, test::ReadRow{"c4", 0, 12, "study"}}) {
        test::putRead(reads, QString::fromUtf8(r.conversationId), r.unread, r.mentions,
                      QString::fromUtf8(r.serverId));
    }
    container->read(conversations::readStateControllerProvider.notifier()).setState(reads);
    container->read(conversations::mutesControllerProvider.notifier())
        .setState(test::mutedServers({"study"}));
    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("design"));
    for (const bool light : {false, true}) {
        ui::envOf(window.get()).setTokens(light ? ui::Tokens::light_() : ui::Tokens::dark());
        ServerRail* rail = showRail();
        save(rail, light ? "rail-closed-light" : "rail-closed-dark");
        find<ui::ChromeButton>("rail-folder:F1")->activate();
        settle();
        save(rail, light ? "rail-open-light" : "rail-open-dark");
        find<ui::ChromeButton>("rail-folder:F1")->activate();
        delete rail;
        settle();
    }
}

TEST_F(RailReview, FolderMenuAndSettings) {
    registerRailFolderOpeners();
    demoWorld();
    window->resize(720, 720);
    ServerRail* rail = showRail();
    QWidget* head = find("rail-folder:F1");
    QTest::mouseClick(head, Qt::RightButton, {}, head->rect().center());
    settle();
    save(window.get(), "rail-folder-menu");
    find<ui::ChromeButton>("rail-folder-menu:settings")->activate();
    settle();
    find<ui::ChromeButton>("server-folder-color:#14bbc2")->activate();
    save(window.get(), "rail-folder-settings");
    (void)rail;
}

TEST_F(RailReview, FolderHoverCardAndHomeCoinCount) {
    demoWorld();
    window->resize(480, 520);
    auto notification = [](const char* id) {
        return contracts::NotificationPayload::fromJson(Json{
            {"id", id}, {"type", "friend_request"}, {"userId", "me"}, {"createdAt", "2026-01-01T10:00:00Z"}});
    };
    container->read(notifications::notificationsControllerProvider.notifier())
        .setState(
            {.items = json::List<contracts::NotificationPayload>({notification("n1"), notification("n2")})});
    for (const bool light : {false, true}) {
        ui::envOf(window.get()).setTokens(light ? ui::Tokens::light_() : ui::Tokens::dark());
        ServerRail* rail = showRail();
        QWidget* tile = find("rail-folder:F1");
        QTest::mouseMove(window.get(), tile->mapTo(window.get(), tile->rect().center()));
        settle();
        clock.advance(std::chrono::milliseconds(400));
        save(window.get(), light ? "rail-folder-hint-light" : "rail-folder-hint-dark");
        QTest::mouseMove(window.get(), QPoint(470, 510));
        delete rail;
        settle();
    }
}
