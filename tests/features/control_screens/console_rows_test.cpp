// The console's rows as lines come at the newest end and the oldest go at the feed's cap: after each live
// line the list holds the rows a console opened afresh on the same feed builds, key by key, each laid out
// and painted alike (answer times, day headings, the pairing of the new oldest line, the kinds).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_history_store.h"
#include "features/control/feed_merge.h"
#include "features/control/screens/control_screen.h"
#include "features/servers/servers_controller.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::control;

namespace {

class RowsConnected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {
            .connected = true, .wanted = true, .ready = true, .features = {"control", "controlFeedLeave"}};
    }
};

class RowsNoHistory : public ControlHistoryStore {
public:
    QCoro::Task<ControlHistoryMap> read(QString) override { co_return ControlHistoryMap{}; }
    QCoro::Task<> write(QString, ControlHistoryMap) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
};

Json rowLine(const char* id, const char* at, const char* dir, const char* text, const char* re = nullptr,
             const char* kind = "rcon") {
    Json l{{"id", id},   {"at", at},     {"kind", kind},
           {"dir", dir}, {"text", text}, {"author", {{"kind", "system"}, {"name", "sys"}}}};
    if (re) l["re"] = re;
    return l;
}

// What a list shows: each row's key, its parts and its picture.
struct RowShown {
    QString key;
    QStringList parts;
    QImage picture;
};

Json rowsControl() {
    return Json{{"channelId", "c1"},
                {"serverId", "s1"},
                {"level", "edit"},
                {"rights", {"control_view", "control_feed", "control_console"}},
                {"connections", {{{"kind", "rcon"}, {"state", "connected"}}}}};
}

class ConsoleRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        translator = i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
        ui::setReducedMotion(true);
        setControlFeedCap(6);
    }
    void TearDown() override {
        windows.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        containers.clear();
        ui::setReducedMotion(false);
        setControlFeedCap(300);
    }
    // An account's container on its own in-process gateway, which answers with `history`.
    state::ProviderContainer* account(std::shared_ptr<test::FakeGateway> gateway, const Json& history) {
        gateway->setConnected(true);
        gateway->setFeatures({"control", "controlFeedLeave"});
        gateway->reply("control:get", rowsControl());
        gateway->reply("control:feed:history", Json{{"lines", history}});
        containers.push_back(std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<RowsConnected>(); }),
            controlHistoryStoreProvider.overrideWithValue(
                std::static_pointer_cast<ControlHistoryStore>(std::make_shared<RowsNoHistory>())),
            controlHistoryUserProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
            i18n::translatorProvider.overrideWithValue(translator),
            servers::selfRightsDetailProvider.overrideWith([](state::Ref&) { return servers::DetailPtr{}; }),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("u1"))),
        }));
        return containers.back().get();
    }
    ControlConsole* open(state::ProviderContainer* container) {
        auto window = std::make_unique<QWidget>();
        window->resize(900, 600);
        ui::Env& env = ui::installEnv(window.get());
        env.setContainer(container);
        env.setTranslator(&translator);
        if (phone) platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        auto* screen = new ControlScreen(QStringLiteral("s1"), QStringLiteral("c1"),
                                         QStringLiteral("Press line"), window.get());
        screen->setGeometry(0, 0, 900, 600);
        window->show();
        QWidget* w = window.get();
        windows.push_back(std::move(window));
        ControlConsole* console = nullptr;
        EXPECT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            console = w->findChild<ControlConsole*>(QStringLiteral("control-console"));
            return console && console->list()->source() && console->list()->source()->count() > 0;
        }));
        return console;
    }
    static std::vector<RowShown> shownBy(ControlConsole* console) {
        std::vector<RowShown> out;
        ui::VirtualListSource* source = console->list()->source();
        const ui::Tokens& tokens = ui::tokensOf(console);
        for (std::size_t i = 0; i < source->count(); ++i) {
            RowShown s{source->keyAt(i), {}, {}};
            auto item = source->makeItem(s.key);
            if (!item) {
                out.push_back(s);
                continue;
            }
            const int height = std::max(1, item->layout(800));
            for (const auto& part : item->parts()) s.parts << part.key + u'=' + part.text;
            s.picture = QImage(800, height, QImage::Format_ARGB32_Premultiplied);
            s.picture.fill(Qt::transparent);
            QPainter p(&s.picture);
            item->paint(p, QRect(0, 0, 800, height), ui::ItemState{}, tokens);
            out.push_back(std::move(s));
        }
        return out;
    }
    // Pushes a live line and waits for its row.
    void arrive(ControlConsole* console, const Json& line) {
        fake->push("control:feed", Json{{"channelId", "c1"}, {"line", line}});
        const QString key = QStringLiteral("control-feed-head:") + QString::fromStdString(line["id"]);
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            return console->list()->source()->indexOf(key).has_value();
        }));
    }
    // A press on a widget of the console's window, at its middle.
    static void tapIn(ControlConsole* console, const char* key) {
        QWidget* window = console->window();
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(key));
        ASSERT_TRUE(w && w->isVisibleTo(window)) << key;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, w->mapTo(window, w->rect().center()));
    }
    static QString searchFound(ControlConsole* console) {
        auto* found = console->window()->findChild<ui::TextBox*>(QStringLiteral("control-feed-search-found"));
        return found ? found->text() : QString();
    }
    // Opens the search from the header, types the query and shows only the matches.
    static void searchOnly(ControlConsole* console, const char* query) {
        tapIn(console, "control-feed-search");
        QLineEdit* field = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            field = console->window()->findChild<QLineEdit*>(QStringLiteral("control-feed-search-field"));
            return field && field->isVisible();
        }));
        QTest::keyClicks(field, query);
        tapIn(console, "control-search-only");
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            return !searchFound(console).isEmpty();
        }));
    }
    // The next match (Enter in the search field), waiting for the count to say `found`.
    static void nextMatch(ControlConsole* console, const QString& found) {
        auto* field = console->window()->findChild<QLineEdit*>(QStringLiteral("control-feed-search-field"));
        ASSERT_TRUE(field);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            return searchFound(console) == found;
        }));
    }
    // The live console against a console opened now, in another account, on a history of the same lines
    // (and made ready by `prepare`).
    void expectAsFresh(ControlConsole* live, const char* step,
                       const std::function<void(ControlConsole*)>& prepare = {}) {
        Json lines = Json::array();
        for (const auto& l : containers.front()->read(controlControllerProvider.notifier()).feedOf("c1"))
            lines.push_back(l.toJson());
        ControlConsole* fresh =
            open(account(std::make_shared<test::FakeGateway>(state::systemClock()), lines));
        ASSERT_TRUE(fresh);
        if (prepare) prepare(fresh);
        const auto keysOf = [](ControlConsole* console) {
            QStringList keys;
            for (std::size_t i = 0; i < console->list()->source()->count(); ++i)
                keys << console->list()->source()->keyAt(i);
            return keys.join(u' ').toStdString();
        };
        test::spinUntil([&] {
            state::drainMicrotasks();
            return fresh->list()->source()->count() == live->list()->source()->count();
        });
        ASSERT_EQ(keysOf(live), keysOf(fresh)) << step;
        const std::vector<RowShown> a = shownBy(live);
        const std::vector<RowShown> b = shownBy(fresh);
        ASSERT_EQ(a.size(), b.size()) << step;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].key, b[i].key) << step << " row " << i;
            EXPECT_EQ(a[i].parts, b[i].parts) << step << " " << a[i].key.toStdString();
            EXPECT_TRUE(a[i].picture == b[i].picture) << step << " " << a[i].key.toStdString();
        }
        windows.back()->hide();
        windows.pop_back();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(state::systemClock());
    i18n::Translator translator;
    std::vector<std::unique_ptr<state::ProviderContainer>> containers;
    std::vector<std::unique_ptr<QWidget>> windows;
    bool phone = false;

    void runSteps();
};

void ConsoleRowsTest::runSteps() {
    const Json history = Json::array({
        rowLine("a", "2026-12-29T10:00:00.000Z", "out", "status"),
        rowLine("b", "2026-12-29T10:00:00.250Z", "in", "ok", "a"),
        rowLine("c", "2026-12-29T11:00:00.000Z", "in", "heartbeat"),
        rowLine("d", "2026-12-30T11:00:00.000Z", "in", "heartbeat"),
        rowLine("e", "2026-12-30T12:00:00.000Z", "out", "players"),
    });
    ControlConsole* live = open(account(fake, history));
    ASSERT_TRUE(live);
    expectAsFresh(live, "history");
    // An answer: its question shows the answer's time.
    arrive(live, rowLine("f", "2026-12-30T12:00:01.500Z", "in", "4 players", "e"));
    expectAsFresh(live, "answer");
    // A line of the next day, under its heading; the feed is full now.
    arrive(live, rowLine("g", "2026-12-31T09:00:00.000Z", "in", "morning"));
    expectAsFresh(live, "new day");
    // The oldest line goes: the line that answered it is the oldest now and answers nothing shown.
    arrive(live, rowLine("h", "2026-12-31T09:00:01.000Z", "in", "tick"));
    expectAsFresh(live, "trimmed question");
    // The oldest day is left without lines: its heading goes with its last line.
    arrive(live, rowLine("i", "2026-12-31T09:00:02.000Z", "in", "tick"));
    arrive(live, rowLine("j", "2026-12-31T09:00:03.000Z", "in", "tick"));
    expectAsFresh(live, "trimmed day");
    // A line of a webhook adds a kind to filter by.
    arrive(live, rowLine("k", "2026-12-31T09:00:04.000Z", "in", "called", nullptr, "webhook"));
    expectAsFresh(live, "webhook");
    // Several lines within one frame.
    for (const char* id : {"l", "m", "n"})
        fake->push("control:feed",
                   Json{{"channelId", "c1"}, {"line", rowLine(id, "2026-12-31T09:00:05.000Z", "in", id)}});
    arrive(live, rowLine("o", "2026-12-31T09:00:06.000Z", "in", "last"));
    expectAsFresh(live, "burst");
    // A burst longer than the feed holds: every line before it goes, its day heading with them, and the
    // same day is headed again above the burst.
    for (const char* id : {"p", "q", "r", "s", "t", "u"})
        fake->push("control:feed",
                   Json{{"channelId", "c1"}, {"line", rowLine(id, "2026-12-31T09:00:07.000Z", "in", id)}});
    arrive(live, rowLine("v", "2026-12-31T09:00:08.000Z", "in", "after"));
    expectAsFresh(live, "longer than the feed");
}

// With a search showing only its matches, a line that does not match stays out as it comes, a matching
// one is lit, and the oldest match trimmed from the feed leaves: the rows of a fresh console searched alike.
TEST_F(ConsoleRowsTest, UnderASearchForOnlyMatchesLinesThatComeLeaveTheRowsOfAFreshSearch) {
    const Json history = Json::array({
        rowLine("a", "2026-12-31T10:00:00.000Z", "out", "status"),
        rowLine("b", "2026-12-31T10:00:00.250Z", "in", "ok", "a"),
        rowLine("c", "2026-12-31T10:00:01.000Z", "in", "tick 1"),
        rowLine("d", "2026-12-31T10:00:02.000Z", "in", "heartbeat"),
    });
    ControlConsole* live = open(account(fake, history));
    ASSERT_TRUE(live);
    searchOnly(live, "tick");
    const auto searched = [](ControlConsole* fresh) { searchOnly(fresh, "tick"); };
    EXPECT_FALSE(live->list()->source()->indexOf(QStringLiteral("control-feed-head:d")));
    expectAsFresh(live, "searched", searched);
    // A line that does not match, then one that does.
    fake->push("control:feed",
               Json{{"channelId", "c1"}, {"line", rowLine("e", "2026-12-31T10:00:03.000Z", "in", "tock")}});
    arrive(live, rowLine("f", "2026-12-31T10:00:04.000Z", "in", "tick 2"));
    EXPECT_FALSE(live->list()->source()->indexOf(QStringLiteral("control-feed-head:e")));
    nextMatch(live, translator.t("control.search.count", {{"i", 2}, {"n", 2}}));
    expectAsFresh(live, "a match came", searched);
    // The feed holds six: the first match goes with the oldest lines.
    for (const char* id : {"g", "h"})
        fake->push("control:feed", Json{{"channelId", "c1"},
                                        {"line", rowLine(id, "2026-12-31T10:00:05.000Z", "in", "tock")}});
    arrive(live, rowLine("i", "2026-12-31T10:00:06.000Z", "in", "tick 3"));
    EXPECT_FALSE(live->list()->source()->indexOf(QStringLiteral("control-feed-head:c")));
    nextMatch(live, translator.t("control.search.count", {{"i", 2}, {"n", 2}}));
    expectAsFresh(live, "the first match trimmed", searched);
}

// A query typed letter by letter (growing, then taken back a letter) finds, counts and lights the rows, on
// screen and made later, as the same query typed at once in a fresh console.
TEST_F(ConsoleRowsTest, AQueryTypedLetterByLetterLightsTheRowsAsTheSameQueryTypedAtOnce) {
    const Json history = Json::array({
        rowLine("a", "2026-12-31T10:00:00.000Z", "out", "status"),
        rowLine("b", "2026-12-31T10:00:00.250Z", "in", "Tick ok", "a"),
        rowLine("c", "2026-12-31T10:00:01.000Z", "in", "tick 1"),
        rowLine("d", "2026-12-31T10:00:02.000Z", "in", "tock"),
        rowLine("e", "2026-12-31T10:00:03.000Z", "in", "ticket 7"),
        rowLine("f", "2026-12-31T10:00:04.000Z", "in", "heartbeat"),
    });
    const auto typed = [](ControlConsole* console, const QString& text, const QString& found) {
        tapIn(console, "control-feed-search");
        QLineEdit* field = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            field = console->window()->findChild<QLineEdit*>(QStringLiteral("control-feed-search-field"));
            return field && field->isVisible();
        }));
        for (const QChar c : text) {
            if (c == u'<') {
                QTest::keyClick(field, Qt::Key_Backspace);
            } else {
                QTest::keyClicks(field, QString(c));
            }
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
        ASSERT_TRUE(test::spinUntil([&] {
            state::drainMicrotasks();
            return searchFound(console) == found;
        })) << searchFound(console).toStdString();
    };
    const QString found = translator.t("control.search.count", {{"i", 3}, {"n", 3}});
    ControlConsole* live = open(account(fake, history));
    ASSERT_TRUE(live);
    // "t" lights every line; "ticke" only one; back to "tick": three.
    typed(live, QStringLiteral("ticke<"), found);
    const auto pictureOf = [](ControlConsole* console) {
        QCoreApplication::processEvents();
        return console->list()->viewport()->grab().toImage();
    };
    const QImage liveShown = pictureOf(live);
    expectAsFresh(live, "typed letter by letter", [&](ControlConsole* fresh) {
        typed(fresh, QStringLiteral("tick"), found);
        EXPECT_TRUE(pictureOf(fresh) == liveShown);
    });
}

TEST_F(ConsoleRowsTest, LinesThatComeAndGoAtTheEndsLeaveTheRowsOfAFreshBuild) {
    runSteps();
}

// The phone's feed: no heading above its first day, answers indented under their commands.
TEST_F(ConsoleRowsTest, OnThePhoneLinesThatComeAndGoLeaveTheRowsOfAFreshBuild) {
    phone = true;
    runSteps();
}

}  // namespace

// Scrolled up, the console counts the lines that came after the newest one it showed; once that line is
// trimmed at the feed's cap, the lines later than its time. The button shows the count and brings the end.
TEST_F(ConsoleRowsTest, ScrolledUpTheUnseenButtonCountsNewLinesAlsoAfterItsAnchorIsTrimmed) {
    const std::string tall = [] {
        QStringList rows;
        for (int i = 0; i < 10; ++i) rows << QStringLiteral("row %1").arg(i);
        return rows.join(u'\n').toStdString();
    }();
    std::vector<std::string> ids, ats;
    for (int i = 0; i < 20; ++i) {
        ids.push_back("u" + std::to_string(i));
        ats.push_back(QStringLiteral("2026-12-31T12:00:%1Z").arg(i, 2, 10, QLatin1Char('0')).toStdString());
    }
    const auto tallLine = [&](int i) { return rowLine(ids[i].c_str(), ats[i].c_str(), "in", tall.c_str()); };
    Json history = Json::array();
    for (int i = 0; i < 6; ++i) history.push_back(tallLine(i));
    ControlConsole* console = open(account(fake, history));
    ASSERT_TRUE(console);
    ui::VirtualList* list = console->list();
    QWidget* window = console->window();
    auto* button = window->findChild<QWidget*>(QStringLiteral("control-feed-unseen"));
    auto* unseenLabel = window->findChild<ui::TextBox*>(QStringLiteral("control-feed-unseen-label"));
    ASSERT_TRUE(button && unseenLabel);
    EXPECT_FALSE(button->isVisible());
    // Scrolled up to the oldest row: the console no longer follows the end.
    list->scrollTo(list->source()->keyAt(0), 0);
    ASSERT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return !console->atEnd();
    }));
    const auto unseenWords = [&](int n) {
        return translator.plural("control.feed.unseen", n,
                                 {{QStringLiteral("n"), n}, {QStringLiteral("count"), n}});
    };
    for (int i = 6; i < 10; ++i) arrive(console, tallLine(i));
    EXPECT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return button->isVisible() && unseenLabel->text() == unseenWords(4);
    })) << unseenLabel->text().toStdString();
    // Reading on among the new lines (not at the end yet), two more come: the newest line shown before
    // is trimmed, and the six lines kept after its time count.
    list->scrollTo(QStringLiteral("control-feed-head:u6"), 0);
    for (int i = 10; i < 12; ++i) arrive(console, tallLine(i));
    EXPECT_FALSE(list->source()->indexOf(QStringLiteral("control-feed-head:u5")).has_value());
    EXPECT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return !console->atEnd() && unseenLabel->text() == unseenWords(6);
    })) << unseenLabel->text().toStdString();
    // The button brings the end and goes.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      button->mapTo(window, button->rect().center()));
    EXPECT_TRUE(test::spinUntil([&] {
        state::drainMicrotasks();
        return console->atEnd() && !button->isVisible();
    }));
}
