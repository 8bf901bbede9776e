// Review pictures of the servers' dialogs over the demo world, for a person to look at (not compared by
// the test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry serverdlg.review runs this suite
// under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "features/servers/dialogs/server_dialogs.h"
#include "review_support.h"
#include "server_dialogs_fixture.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using talemo::shell_slots::ShellOpener;
using talemo::test::spinUntil;

namespace {

class ServerDialogsReview : public test::ServerDialogsTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        servers::dialogs::registerServerDialogs();
        ServerDialogsTest::SetUp();
        test::addReviewGround(window.get());
    }
    void save(const QString& name) {
        for (int i = 0; i < 3; ++i) {
            settle();
            QTest::qWait(50);
        }
        ASSERT_TRUE(test::writeReviewPicture(window->grab(), dir, name));
    }
    // Scrolls the open modal's content so that the widget keyed `key` is in view.
    void scrollTo(const QString& key) {
        auto* w = find(key);
        if (!w) return;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(w, 0, 40);
                return;
            }
        }
    }
    void closeTop() {
        ui::envOf(window.get()).layers().top()->close();
        settle();
    }
    QString dir;
};

}  // namespace

TEST_F(ServerDialogsReview, CreateServerAndConfirm) {
    open(ShellOpener::createServer);
    ASSERT_TRUE(waitFor("create-server-dialog"));
    save("serverdlg_create_server");
    closeTop();
    open(ShellOpener::deleteChannel, {.serverId = "200", .channelId = "233", .name = "general"});
    save("serverdlg_delete_channel");
    closeTop();
    open(ShellOpener::createChannel, {.serverId = "200", .id = "221"});
    save("serverdlg_create_channel");
    closeTop();
    open(ShellOpener::serverNotifications, {.serverId = "300"});
    save("serverdlg_server_notify");
}

TEST_F(ServerDialogsReview, ChannelSettingsSections) {
    selectServer("200");
    open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "235"});
    ASSERT_TRUE(waitFor("channel-settings-dialog"));
    save("serverdlg_settings_top");
    scrollTo("access-add-member");
    save("serverdlg_settings_access");
    tap("rights-target:role:213");
    scrollTo("right:role:213:use_ai:allow");
    save("serverdlg_settings_rights");
    tap("channel-reactions:selected");
    scrollTo("channel-reactions-empty");
    save("serverdlg_settings_reactions");
    closeTop();
    open(ShellOpener::channelSettings, {.serverId = "200", .channelId = "236"});
    scrollTo("channel-show-members-toggle");
    save("serverdlg_settings_voice");
    ui::envOf(window.get()).setTokens(ui::Tokens::light_());
    save("serverdlg_settings_voice_light");
}
