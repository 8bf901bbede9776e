// The logs view: filters, the level menu, the facets, copy, follow and the Escape ladder, pressed through the
// window at each control's place.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScrollBar>

#include "../../shared/widgets/kit_fixture.h"
#include "../../shared/widgets/window_tap.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "features/logs/log_buffer.h"
#include "features/logs/screens/logs_view.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::logs {
namespace {

using talemo::test::spinUntil;

class LogsViewTest : public test::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        graph = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{i18n::translatorProvider.overrideWithValue(translator)});
        ui::envOf(window.get()).setContainer(graph.get());
        add(LogLevel::info, QStringLiteral("logs-test-a"), QStringLiteral("voice.join room=1"));
        add(LogLevel::warning, QStringLiteral("logs-test-b"), QStringLiteral("gateway.lost"),
            QStringLiteral("error: reset"));
        QCoreApplication::processEvents();
        if (phoneScope) platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        view = new LogsView(window.get());
        view->setGeometry(window->rect());
        view->show();
        settle();
    }
    void TearDown() override {
        delete view;
        KitTest::TearDown();
        graph.reset();
    }

    static void add(LogLevel level, const QString& logger, const QString& message,
                    std::optional<QString> detail = std::nullopt) {
        LogLine line;
        line.time = QStringLiteral("2027-01-01T05:12:33.045");
        line.level = level;
        line.logger = logger;
        line.scope = scopeOf(message);
        line.message = message;
        line.detail = std::move(detail);
        LogBuffer::instance().add(std::move(line));
    }

    void tap(const QString& key) {
        test::tapInWindow(window.get(), key);
        settle();
    }
    void type(const QString& text) {
        tap(QStringLiteral("logs-search-box"));
        QTest::keyClicks(QApplication::focusWidget(), text);
        settle();
    }
    void escape() {
        QWidget* target = QApplication::focusWidget();
        ASSERT_TRUE(target);
        QTest::keyClick(target, Qt::Key_Escape);
        settle();
    }
    QString text(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QStringLiteral("<none>");
    }
    bool enabled(const QString& key) {
        auto* b = find<ui::ChromeButton>(key);
        return b && b->enabledForTap();
    }
    std::size_t buffered() { return LogBuffer::instance().size(); }
    std::vector<QString> shownKeys() {
        return find<ui::VirtualList>(QStringLiteral("logs-list"))->visibleKeys();
    }

    i18n::Translator translator;
    std::unique_ptr<state::ProviderContainer> graph;
    LogsView* view = nullptr;
    bool phoneScope = false;
};

TEST_F(LogsViewTest, SearchNarrowsTheLinesAndCopyTakesWhatIsShown) {
    type(QStringLiteral("  VOICE.JOIN room "));
    EXPECT_EQ(view->filter().query, QStringLiteral("  VOICE.JOIN room "));
    const QString count = text(QStringLiteral("logs-count"));
    EXPECT_TRUE(count.endsWith(QStringLiteral(" / ") + QString::number(buffered()))) << count.toStdString();
    EXPECT_FALSE(count.startsWith(QStringLiteral("0 "))) << count.toStdString();
    tap(QStringLiteral("logs-copy"));
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("[INFO] logs-test-a: voice.join room=1")))
        << copied.toStdString();
    EXPECT_FALSE(copied.contains(QStringLiteral("gateway.lost")));

    type(QStringLiteral("no such line anywhere"));
    EXPECT_EQ(text(QStringLiteral("logs-empty")), translator.t("logs.noMatches"));
    EXPECT_EQ(text(QStringLiteral("logs-count")), QStringLiteral("0 / ") + QString::number(buffered()));
    EXPECT_FALSE(enabled(QStringLiteral("logs-copy")));
}

TEST_F(LogsViewTest, TheLevelMenuSetsTheMinimumLevel) {
    EXPECT_EQ(text(QStringLiteral("logs-level-label")), translator.t("logs.level.all"));
    tap(QStringLiteral("logs-level"));
    ASSERT_TRUE(find(QStringLiteral("logs-level:severe")));
    EXPECT_TRUE(find<ui::MenuRow>(QStringLiteral("logs-level:finest"))->item().checked);
    tap(QStringLiteral("logs-level:severe"));
    EXPECT_EQ(text(QStringLiteral("logs-level-label")), QStringLiteral("ERROR"));
    EXPECT_EQ(view->filter().minLevel, LogLevel::severe);
    tap(QStringLiteral("logs-level"));
    EXPECT_TRUE(find<ui::MenuRow>(QStringLiteral("logs-level:severe"))->item().checked);
    tap(QStringLiteral("logs-level:warning"));
    EXPECT_EQ(text(QStringLiteral("logs-level-label")), translator.t("logs.level.warnUp"));
}

TEST_F(LogsViewTest, AMutedLoggerStaysListedUntilTheFiltersAreCleared) {
    const QString logger = QStringLiteral("logs-logger:logs-test-b");
    ASSERT_TRUE(find(logger));
    EXPECT_TRUE(find(logger)->findChild<QWidget*>(QStringLiteral("logs-check:on")));
    EXPECT_FALSE(find(QStringLiteral("logs-clear")));
    tap(logger);
    EXPECT_TRUE(view->filter().mutedLoggers.contains(QStringLiteral("logs-test-b")));
    ASSERT_TRUE(find(logger));
    EXPECT_TRUE(find(logger)->findChild<QWidget*>(QStringLiteral("logs-check:off")));
    type(QStringLiteral("gateway.lost"));
    EXPECT_EQ(text(QStringLiteral("logs-empty")), translator.t("logs.noMatches"));
    tap(QStringLiteral("logs-clear"));
    EXPECT_EQ(view->filter(), LogFilter::defaults());
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("logs-search"))->text().isEmpty());
    EXPECT_EQ(text(QStringLiteral("logs-count")),
              QString::number(buffered()) + QStringLiteral(" / ") + QString::number(buffered()));
    tap(QStringLiteral("logs-filters"));
    EXPECT_FALSE(find(QStringLiteral("logs-facets"))->isVisible());
}

TEST_F(LogsViewTest, EscapeClearsTheSearchThenLeavesItThenClosesTheView) {
    auto& views = graph->read(view::viewControllerProvider.notifier());
    views.selectLogs();
    ASSERT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::logsView);
    type(QStringLiteral("voice"));
    auto* search = find<QLineEdit>(QStringLiteral("logs-search"));
    ASSERT_TRUE(search->hasFocus());
    escape();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(search->hasFocus());
    escape();
    EXPECT_FALSE(search->hasFocus());
    EXPECT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::logsView);
    escape();
    EXPECT_NE(graph->read(view::viewControllerProvider).view, view::AppView::logsView);
}

TEST_F(LogsViewTest, FollowsNewLinesUntilTheUserScrollsUp) {
    for (int i = 0; i < 200; ++i)
        add(LogLevel::info, QStringLiteral("logs-test-c"), QStringLiteral("line %1").arg(i));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const auto keys = shownKeys();
        return !keys.empty() &&
               keys.back() ==
                   QStringLiteral("log-") + QString::number(LogBuffer::instance().entries().back().seq);
    }));
    EXPECT_TRUE(view->following());
    auto* list = find<ui::VirtualList>(QStringLiteral("logs-list"));
    const QPoint middle = list->viewport()->rect().center();
    QWheelEvent wheel(QPointF(middle), list->viewport()->mapToGlobal(QPointF(middle)), QPoint(0, 0),
                      QPoint(0, 720), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !view->following();
    }));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return find(QStringLiteral("logs-jump-bottom"))->isVisible();
    }));
    const auto before = shownKeys();
    add(LogLevel::info, QStringLiteral("logs-test-c"), QStringLiteral("one more"));
    settle();
    EXPECT_EQ(shownKeys().front(), before.front());  // the list stays where the user left it
    tap(QStringLiteral("logs-jump-bottom"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const auto keys = shownKeys();
        return view->following() && !keys.empty() &&
               keys.back() ==
                   QStringLiteral("log-") + QString::number(LogBuffer::instance().entries().back().seq);
    }));
}

}  // namespace
}  // namespace talemo::logs

namespace talemo::logs {
namespace {

// The same view made inside a phone shell.
class PhoneLogsViewTest : public LogsViewTest {
protected:
    void SetUp() override {
        phoneScope = true;
        LogsViewTest::SetUp();
    }
};

TEST_F(PhoneLogsViewTest, OpensWithoutFocusAndWithoutAClose) {
    EXPECT_TRUE(view->phone());
    EXPECT_FALSE(find(QStringLiteral("logs-close")));
    EXPECT_FALSE(view->hasFocus());
    EXPECT_TRUE(find(QStringLiteral("logs-tab-logs")));
    EXPECT_FALSE(find(QStringLiteral("logs-chips"))->isVisible());  // the chips start hidden
    auto& views = graph->read(view::viewControllerProvider.notifier());
    views.selectLogs();
    type(QStringLiteral("voice"));
    escape();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("logs-search"))->text(), QStringLiteral("voice"));
    EXPECT_EQ(graph->read(view::viewControllerProvider).view, view::AppView::logsView);
}

TEST_F(PhoneLogsViewTest, ClearingKeepsTheChipsAsTheyWere) {
    EXPECT_FALSE(find(QStringLiteral("logs-clear"))->isVisible());
    type(QStringLiteral("gateway"));
    EXPECT_TRUE(find(QStringLiteral("logs-clear"))->isVisible());
    tap(QStringLiteral("logs-clear"));
    EXPECT_EQ(view->filter(), LogFilter::defaults());
    EXPECT_FALSE(find(QStringLiteral("logs-clear"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("logs-chips"))->isVisible());
    EXPECT_EQ(text(QStringLiteral("logs-count")),
              QString::number(buffered()) + QStringLiteral(" / ") + QString::number(buffered()));
}

TEST_F(PhoneLogsViewTest, AMutedLoggersChipStaysStruckThrough) {
    tap(QStringLiteral("logs-filters"));
    ASSERT_TRUE(find(QStringLiteral("logs-chips"))->isVisible());
    const QString chip = QStringLiteral("logs-logger:logs-test-a");
    ASSERT_TRUE(find(chip));
    tap(chip);
    EXPECT_TRUE(view->filter().mutedLoggers.contains(QStringLiteral("logs-test-a")));
    ASSERT_TRUE(find(chip));
    EXPECT_TRUE(find(chip)->findChild<QWidget*>(QStringLiteral("logs-chip:off")));
    EXPECT_FALSE(find(QStringLiteral("logs-facets"))->isVisible());
    tap(chip);
    EXPECT_TRUE(find(chip)->findChild<QWidget*>(QStringLiteral("logs-chip:on")));
    EXPECT_TRUE(view->filter().mutedLoggers.empty());
}

}  // namespace
}  // namespace talemo::logs

#include "review_support.h"

namespace talemo::logs {
namespace {

void fillForReview() {
    const std::vector<std::tuple<LogLevel, const char*, const char*, const char*>> lines{
        {LogLevel::info, "talemo", "File log sink ready: /home/‹имя›/.local/share/talemo/logs/talemo.log",
         nullptr},
        {LogLevel::info, "gateway", "gateway.connect url=http://127.0.0.1:8838", nullptr},
        {LogLevel::info, "voice", "voice.join channel=general latencyMs=38", nullptr},
        {LogLevel::warning, "voice", "voice.ice.slow waitedMs=2400 candidates=3", nullptr},
        {LogLevel::severe, "media", "media.viewer open failed", "error: decode failed\n#0 MediaViewer::open"},
        {LogLevel::shout, "talemo", "updater.check.failed error=HTTP 500", nullptr},
        {LogLevel::unknown, "talemo", "a record at a custom level", nullptr},
    };
    for (const auto& [level, logger, message, detail] : lines) {
        LogLine line;
        line.time = QStringLiteral("2027-01-01T05:12:33.045123");
        line.level = level;
        line.logger = QString::fromUtf8(logger);
        line.message = QString::fromUtf8(message);
        line.scope = scopeOf(line.message);
        if (detail) line.detail = QString::fromUtf8(detail);
        LogBuffer::instance().add(std::move(line));
    }
}

TEST_F(LogsViewTest, DesktopReviewPicture) {
    QString dir;
    TALEMO_REVIEW_SETUP(dir);
    fillForReview();
    window->resize(1200, 640);
    view->setGeometry(window->rect());
    test::addReviewGround(window.get())->setGeometry(window->rect());
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !shownKeys().empty();
    }));
    EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("logs_view_desktop")));
    tap(QStringLiteral("logs-level"));
    EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("logs_view_level_menu")));
}

TEST_F(PhoneLogsViewTest, PhoneReviewPicture) {
    QString dir;
    TALEMO_REVIEW_SETUP(dir);
    fillForReview();
    window->resize(400, 760);
    view->setGeometry(window->rect());
    test::addReviewGround(window.get())->setGeometry(window->rect());
    tap(QStringLiteral("logs-filters"));
    ASSERT_TRUE(find(QStringLiteral("logs-logger:voice")));
    tap(QStringLiteral("logs-logger:voice"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !shownKeys().empty();
    }));
    EXPECT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("logs_view_phone")));
}

}  // namespace
}  // namespace talemo::logs

namespace talemo::logs {
namespace {

TEST_F(LogsViewTest, TheVoiceTabShowsTheDiagnosticsPanelAndHidesTheLogControls) {
    tap(QStringLiteral("logs-tab-voice"));
    QWidget* panel = find(shell_slots::shellSlotName(shell_slots::ShellSlot::voiceDiagnostics));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(find(QStringLiteral("logs-follow"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("logs-search"))->isVisible());
    tap(QStringLiteral("logs-tab-logs"));
    EXPECT_TRUE(find(QStringLiteral("logs-search"))->isVisible());
}

}  // namespace
}  // namespace talemo::logs

namespace talemo::logs {
namespace {

// While following, each new line shows at the bottom: the list stays at its end as lines arrive one by one.
TEST_F(LogsViewTest, AFollowedListKeepsEachNewLineInSightAtItsBottom) {
    auto* list = find<ui::VirtualList>(QStringLiteral("logs-list"));
    ASSERT_TRUE(list);
    const auto newestShownAtTheEnd = [&] {
        settle();
        const auto keys = shownKeys();
        const QString newest =
            QStringLiteral("log-") + QString::number(LogBuffer::instance().entries().back().seq);
        return !keys.empty() && keys.back() == newest &&
               list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
    };
    for (int i = 0; i < 120; ++i)
        add(LogLevel::info, QStringLiteral("logs-test-e"), QStringLiteral("fill %1").arg(i));
    ASSERT_TRUE(spinUntil(newestShownAtTheEnd));
    for (int i = 0; i < 5; ++i) {
        add(LogLevel::info, QStringLiteral("logs-test-e"), QStringLiteral("arrived %1").arg(i));
        EXPECT_TRUE(spinUntil(newestShownAtTheEnd, std::chrono::milliseconds(1500))) << "line " << i;
    }
    EXPECT_TRUE(view->following());
    EXPECT_FALSE(find(QStringLiteral("logs-jump-bottom"))->isVisible());
}

TEST_F(LogsViewTest, OpensAtTheNewestLineAndKeepsFollowing) {
    for (int i = 0; i < 300; ++i)
        add(LogLevel::info, QStringLiteral("logs-test-d"), QStringLiteral("early %1").arg(i));
    QCoreApplication::processEvents();
    delete view;
    view = new LogsView(window.get());
    view->setGeometry(window->rect());
    view->show();
    const QString newest =
        QStringLiteral("log-") + QString::number(LogBuffer::instance().entries().back().seq);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        const auto keys = shownKeys();
        return !keys.empty() && keys.back() == newest;
    }));
    EXPECT_TRUE(view->following());
    EXPECT_FALSE(find(QStringLiteral("logs-jump-bottom"))->isVisible());
}

}  // namespace
}  // namespace talemo::logs
