// Review pictures of the title bar, the reconnect curtain and the user panel, for a person to look at (not
// compared by the test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry shellchrome.review runs
// this suite under Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "fake_window_controls.h"
#include "features/shell/chrome/app_title_bar.h"
#include "features/shell/chrome/reconnect_overlay.h"
#include "features/shell/chrome/user_panel.h"
#include "review_support.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shell_chrome_fixture.h"

using namespace talemo;
using namespace std::chrono_literals;

namespace {

// The window's ground, with a few lines standing for the shell under the curtain.
class Ground : public QWidget {
public:
    explicit Ground(bool shell = true) : shell_(shell) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const ui::Tokens& t = ui::tokensOf(this);
        p.fillRect(rect(), t.bg);
        if (!shell_) return;
        p.fillRect(QRect(0, 0, 72, height()), t.sunken);
        for (int y = 60; y < height(); y += 44) p.fillRect(QRect(100, y, width() / 2, 14), t.surface);
    }

private:
    bool shell_;
};

class ShellChromeReview : public ::testing::Test {
protected:
    void SetUp() override { TALEMO_REVIEW_SETUP(dir); }
    void save(QWidget* what, const QString& name) {
        for (int i = 0; i < 3; ++i) {
            test::ChromeGraph::settle();
            QTest::qWait(30);
        }
        ASSERT_TRUE(test::writeReviewPicture(what->grab(), dir, name));
    }
    QString dir;
};

}  // namespace

TEST_F(ShellChromeReview, TitleBar) {
    test::ChromeGraph graph;
    QWidget* window = graph.showWindow(960, 32);
    auto log = std::make_shared<test::WindowLog>();
    auto* bar = new shell::AppTitleBar(std::make_unique<test::FakeWindowControls>(log), window);
    bar->setGeometry(0, 0, 960, 32);
    graph.expose();
    save(window, "titlebar_version");
    graph.container->read(shell_slots::desktopShellPresenceProvider.notifier()).enter();
    graph.setConnection(test::connectedReady());
    test::ChromeGraph::settle();
    graph.setConnection(test::dropped());
    graph.clock.advance(1000ms);
    save(window, "titlebar_connecting");
    log->maximized = true;
    if (log->callback) log->callback(true);
    ui::envOf(window).setTokens(ui::Tokens::light_());
    save(window, "titlebar_connecting_light_maximized");
}

TEST_F(ShellChromeReview, Curtain) {
    test::ChromeGraph graph;
    QWidget* window = graph.showWindow(900, 560);
    auto* ground = new Ground;
    ground->setParent(window);
    ground->setGeometry(window->rect());
    auto* gate = new shell::GatewayOverlayGate(window);
    gate->setGeometry(window->rect());
    graph.expose();
    shell::ReconnectCurtainConfig config;
    config.delay = std::chrono::seconds(0);
    graph.container->read(shell::reconnectCurtainSettingsProvider.notifier()).set(config);
    graph.setConnection(test::dropped());
    save(window, "curtain");
    ui::envOf(window).setTokens(ui::Tokens::light_());
    save(window, "curtain_light");
}

TEST_F(ShellChromeReview, UserPanel) {
    for (const bool light : {false, true}) {
        test::ChromeGraph graph({.user = test::demoUser(QString("idle")), .othersUnread = 2});
        QWidget* window = graph.showWindow(300, 56 * 3 + 16);
        if (light) ui::envOf(window).setTokens(ui::Tokens::light_());
        auto* ground = new Ground(false);
        ground->setParent(window);
        ground->setGeometry(0, 0, 300, 56 * 3 + 16);
        ground->lower();
        auto* column = new QVBoxLayout(window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* wide = new shell::UserPanel(window);
        wide->setProperty("wide", true);
        auto* muted = new shell::UserPanel(window);
        muted->setProperty("wide", true);
        muted->setProperty("muted", true);
        muted->setProperty("deafened", true);
        auto* compact = new shell::UserPanel(window);
        compact->setProperty("inVoice", true);
        compact->setProperty("speaking", true);
        compact->setProperty("muted", true);
        for (QWidget* w :
             {static_cast<QWidget*>(wide), static_cast<QWidget*>(muted), static_cast<QWidget*>(compact)})
            column->addWidget(w);
        graph.expose();
        save(window, light ? "user_panel_light" : "user_panel");
    }
}
