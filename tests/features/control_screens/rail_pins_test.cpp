// The pins section of the rail on the in-process gateway: pins and a closed folder in stored order, a folder
// that opens, a pin carried onto another (a new folder saved without an id), a carry ended by Escape, and
// the menu's unpin. Pressed and dragged through the window with QTest.
#include "features/control/control_scenarios/rail_pins.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "control_screen_fixture.h"
#include "core/platform/window_state.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/pins/control_pins.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/context_menu.h"

namespace talemo::control::test_screen {

namespace {

Json buttonScenario(const char* id) {
    return Json{{"id", id},
                {"name", std::string("Scenario ") + id},
                {"savedAt", "2026-01-01T00:00:00Z"},
                {"events", Json::array({"on_button"})},
                {"button", {{"label", id}}}};
}

Json pin(const char* id) {
    return Json{{"scenarioId", id}, {"channelId", "c1"}, {"serverId", "s1"}, {"controlName", "Press line"}};
}

class RailPinsTest : public ControlScreenFixture {
protected:
    // `parent`: where the section stands (the window when none).
    void openRail(QWidget* parent = nullptr, std::optional<Json> stored = std::nullopt) {
        const QSet<QString> on{"control", "controlScenarios", "controlPins", "controlRunStop"};
        fake->setFeatures(on);
        features = on;
        fake->reply(
            "control:get",
            controlJson(Json::array({Json{{"kind", "rcon"}, {"state", "connected"}}}),
                        Json::array({"control_view", "control_feed", "control_console", "control_run"})),
            {.times = 0});
        fake->reply("control:scenario:list",
                    Json{{"scenarios", Json::array({buttonScenario("a"), buttonScenario("b"),
                                                    buttonScenario("c"), buttonScenario("d")})}},
                    {.times = 0});
        fake->reply("control:pins:get",
                    stored ? *stored
                           : Json{{"items", Json::array({Json{{"scenarioId", "a"}}, Json{{"scenarioId", "b"}},
                                                         Json{{"folder",
                                                               {{"id", "F"},
                                                                {"name", "Daily"},
                                                                {"color", "#e5484d"},
                                                                {"scenarioIds", Json::array({"c"})}}}}})},
                                  {"pins", Json::array({pin("a"), pin("b"), pin("c")})}},
                    {.times = 0});
        servers::ServersState joined;
        contracts::ServerPayload s1;
        s1.id = QStringLiteral("s1");
        s1.name = QStringLiteral("Workshop");
        joined.servers = json::List<contracts::ServerPayload>({s1});
        container->read(servers::serversControllerProvider.notifier()).setState(joined);
        container->read(controlPinsControllerProvider);
        rail = new RailPins(parent ? parent : window.get());
        rail->setGeometry(0, 0, 72, 600);
        rail->show();
        if (stored) {
            ASSERT_TRUE(test::spinUntil([&] {
                settle();
                return container->read(controlPinsControllerProvider).loaded;
            }));
        } else {
            ASSERT_TRUE(waitShown("rail-pin:a"));
            ASSERT_TRUE(waitShown("rail-pin-folder:F"));
        }
        // The rail's column gives the section its height; here the test does.
        rail->setGeometry(0, 0, 72, 600);
        settle();
    }
    QPoint at(const QString& key) {
        QWidget* w = find(key);
        return w->mapTo(window.get(), w->rect().center());
    }
    void carry(QPoint from, QPoint to, bool escape = false, const std::function<void()>& held = nullptr) {
        QWindow* w = window->windowHandle();
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 12; ++i) {
            QTest::mouseMove(w, from + (to - from) * i / 12);
            settle();
        }
        if (held) held();
        if (escape) {
            QTest::keyClick(w, Qt::Key_Escape);
            settle();
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
        settle();
    }
    // What the window shows in `area` (its backing store, once pending updates are painted) and what a full
    // repaint of the window paints there.
    QImage onScreen(const QRect& area) {
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window.get(), &request);
        return window->screen()
            ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    QImage repainted(const QRect& area) {
        return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    }
    QRect areaOf(const QString& key) {
        QWidget* w = find(key);
        return {w->mapTo(window.get(), QPoint(0, 0)), w->size()};
    }
    // The open folders are kept: folder F, opened by another test, is closed first.
    void closeFolderF() {
        if (!container->read(pinFoldersOpenProvider).contains("F")) return;
        tap("rail-pin-folder:F");
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return !shown("rail-pin:c");
        }));
    }
    // Opens the folder choices of pin `id` from its menu.
    void openFolderChoices(const QString& id) {
        QWidget* w = find(QStringLiteral("rail-pin:") + id);
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          w->mapTo(window.get(), w->rect().center()));
        ASSERT_TRUE(waitShown("rail-pin-menu:folder"));
        tap("rail-pin-menu:folder");
        ASSERT_TRUE(waitShown("pin-folder-choice:new"));
        EXPECT_TRUE(shown(QStringLiteral("pin-folder-choices:") + id));
    }
    RailPins* rail = nullptr;
};

}  // namespace

TEST_F(RailPinsTest, PinsAndFoldersStandInOrderAndAFolderOpens) {
    openRail();
    EXPECT_LT(at("rail-pin:a").y(), at("rail-pin:b").y());
    EXPECT_LT(at("rail-pin:b").y(), at("rail-pin-folder:F").y());
    // The face's letters over the whole tile, the server's corner at its bottom right.
    EXPECT_EQ(at("rail-pin-letters:a"), at("rail-pin:a"));
    EXPECT_GT(at("rail-pin-server:a").x(), at("rail-pin:a").x());
    EXPECT_GT(at("rail-pin-server:a").y(), at("rail-pin:a").y());
    EXPECT_FALSE(shown("rail-pin:c"));
    tap("rail-pin-folder:F");
    ASSERT_TRUE(waitShown("rail-pin:c"));
    EXPECT_TRUE(shown("rail-pin-folder-track:F"));
}

TEST_F(RailPinsTest, APinCarriedOntoAnotherMakesAFolderSavedWithoutAnId) {
    openRail();
    fake->replyBy("control:pins:set", [](const Json& p) {
        return Json{{"items", p["items"]}, {"pins", Json::array()}};
    });
    bool previewed = false;
    carry(at("rail-pin:a"), at("rail-pin:b"), false, [&] { previewed = shown("rail-pin-preview:b"); });
    EXPECT_TRUE(previewed);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:pins:set").empty();
    }));
    const Json items = fake->payloads("control:pins:set").front()["items"];
    ASSERT_TRUE(items[0].contains("folder"));
    EXPECT_FALSE(items[0]["folder"].contains("id"));
    EXPECT_EQ(items[0]["folder"]["scenarioIds"], (Json::array({"b", "a"})));
}

TEST_F(RailPinsTest, EscapeEndsACarryWithoutAChange) {
    openRail();
    const QPoint from = at("rail-pin:b");
    carry(from, from - QPoint(0, 40), true);
    settle();
    EXPECT_TRUE(fake->payloads("control:pins:set").empty());
    EXPECT_FALSE(rail->carry().has_value());
}

// A carry that ends without a drop (released beside the section or just below its own place, or ended by
// Escape) leaves nothing of its raised flight on screen, and its pin looks as it did before the press: the
// press the carry took over is not left pressed.
TEST_F(RailPinsTest, AnEndedCarryLeavesNoFlightOnScreenAndItsPinComesBack) {
    openRail();
    const QPoint away(500, 300);
    const QRect pinArea = areaOf("rail-pin:b");
    const QImage untouched = onScreen(pinArea);
    struct Case {
        const char* name;
        bool beside;
        bool escape;
    };
    for (const Case& c : {Case{"released beside", true, false}, Case{"escaped beside", true, true},
                          Case{"released on its place", false, false}}) {
        SCOPED_TRACE(c.name);
        const QPoint from = at("rail-pin:b");
        const QPoint to = c.beside ? away : from + QPoint(0, 6);
        carry(from, to, c.escape, [&] { onScreen(window->rect()); });
        QTest::mouseMove(window->windowHandle(), away);
        settle();
        EXPECT_FALSE(rail->carry().has_value());
        EXPECT_FALSE(find<ui::ChromeButton>("rail-pin:b")->state().pressed);
        const QRect flight = QRect(to - QPoint(70, 70), QSize(140, 140)) & window->rect();
        EXPECT_TRUE(onScreen(flight) == repainted(flight));
        EXPECT_TRUE(onScreen(pinArea) == untouched);
    }
    EXPECT_TRUE(fake->payloads("control:pins:set").empty());
}

TEST_F(RailPinsTest, ACarriedPinNearTheRailsEndScrollsItAndStopsAwayFromIt) {
    // The rail's scroll view, shorter than the section inside it.
    auto* scroll = new QScrollArea(window.get());
    scroll->setGeometry(0, 0, 72, 160);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setFixedSize(72, 900);
    scroll->setWidget(content);
    scroll->show();
    openRail(content);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    QWindow* w = window->windowHandle();
    const QPoint from = at("rail-pin:a");
    const QPoint nearEnd(from.x(), 160 - 10);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(w, from + (nearEnd - from) * i / 8);
        settle();
    }
    ASSERT_TRUE(rail->carry().has_value());
    for (int i = 0; i < 10; ++i) {
        clock.advance(std::chrono::milliseconds(16));
        settle();
    }
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);
    // Back in the middle of the view the rail stays where it is.
    QTest::mouseMove(w, QPoint(from.x(), 80));
    settle();
    for (int i = 0; i < 10; ++i) {
        clock.advance(std::chrono::milliseconds(16));
        settle();
    }
    EXPECT_EQ(bar->value(), scrolled);
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(from.x(), 80));
    settle();
    EXPECT_FALSE(rail->carry().has_value());
    EXPECT_TRUE(fake->payloads("control:pins:set").empty());
}

TEST_F(RailPinsTest, ThePinMenuUnpins) {
    openRail();
    fake->replyBy("control:pins:set", [](const Json& p) {
        return Json{{"items", p["items"]}, {"pins", Json::array()}};
    });
    QWidget* w = find("rail-pin:b");
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      w->mapTo(window.get(), w->rect().center()));
    ASSERT_TRUE(waitShown("rail-pin-menu:unpin"));
    tap("rail-pin-menu:unpin");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:pins:set").empty();
    }));
    const Json items = fake->payloads("control:pins:set").front()["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], (Json{{"scenarioId", "a"}}));
}

// "New folder…" from a pin's menu: the pin alone in a new folder, saved, and then that folder's settings.
TEST_F(RailPinsTest, ANewFolderFromAPinsMenuOpensItsSettingsAfterTheSave) {
    openRail();
    fake->replyBy("control:pins:set",
                  [](const Json& p) {
                      Json items = p["items"];
                      for (auto& item : items)
                          if (item.contains("folder") && !item["folder"].contains("id"))
                              item["folder"]["id"] = "N";
                      return Json{{"items", items}, {"pins", Json::array({pin("a"), pin("b"), pin("c")})}};
                  },
                  {.delay = std::chrono::milliseconds(50)});
    openFolderChoices("a");
    const QPointer<QWidget> button = find("rail-pin:a");
    tap("pin-folder-choice:new");
    // The section is drawn anew with the new folder before the server answers.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !button;
    }));
    clock.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitShown("pin-folder-settings"));
    const Json items = fake->payloads("control:pins:set").front()["items"];
    ASSERT_TRUE(items[0].contains("folder"));
    EXPECT_EQ(items[0]["folder"]["scenarioIds"], (Json::array({"a"})));
    EXPECT_TRUE(shown("rail-pin-folder:N"));
}

// A failed save of an edit from the folder menu (into a folder, out of it, a new one) tells of it, and a
// failed new folder opens no settings.
TEST_F(RailPinsTest, AFailedFolderMenuEditToastsThatThePinsWereNotSaved) {
    for (const char* choice : {"pin-folder-choice:F", "pin-folder-choice:new"}) {
        SCOPED_TRACE(choice);
        openRail();
        fake->refuse("control:pins:set", "control:pins:set: internal",
                     {.delay = std::chrono::milliseconds(50)});
        toasts.clear();
        openFolderChoices("a");
        const QPointer<QWidget> button = find("rail-pin:a");
        tap(choice);
        // The section is drawn anew with the change before the server answers.
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return !button;
        }));
        clock.advance(std::chrono::milliseconds(50));
        ASSERT_TRUE(test::spinUntil([&] {
            settle();
            return !toasts.isEmpty();
        }));
        EXPECT_EQ(toasts, QStringList{translator.t("control.pins.saveFailed")});
        EXPECT_FALSE(shown("pin-folder-settings"));
        ASSERT_TRUE(waitShown("rail-pin:a"));  // back where the server keeps it
        delete rail;
        rail = nullptr;
        settle();
    }
}

// A closed folder wears its menu-open look while its menu stands.
TEST_F(RailPinsTest, AClosedFolderLooksOpenedWhileItsMenuStands) {
    openRail();
    closeFolderF();
    QWidget* folder = find("rail-pin-folder:F");
    EXPECT_FALSE(folder->property("menuOpen").toBool());
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      folder->mapTo(window.get(), folder->rect().center()));
    ASSERT_TRUE(waitShown("pin-folder-menu:settings"));
    EXPECT_TRUE(folder->property("menuOpen").toBool());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("pin-folder-menu:settings");
    }));
    EXPECT_FALSE(folder->property("menuOpen").toBool());
}

TEST_F(RailPinsTest, AButtonPulledOutOfTheConsoleIsPinnedWhereItLands) {
    openRail();
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    screen->setGeometry(80, 0, 1020, 700);
    ASSERT_TRUE(waitShown("control-button:d"));
    fake->replyBy("control:pins:set", [](const Json& p) {
        return Json{{"items", p["items"]}, {"pins", Json::array()}};
    });
    const QPoint from = at("control-button:d");
    const QPoint to = at("rail-pin:a") + QPoint(0, 20);
    QWindow* w = window->windowHandle();
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    settle();
    // Up out of the row's band, then over to the rail.
    for (int i = 1; i <= 6; ++i) {
        QTest::mouseMove(w, from - QPoint(0, 10 * i));
        settle();
    }
    const QPoint up = from - QPoint(0, 60);
    for (int i = 1; i <= 12; ++i) {
        QTest::mouseMove(w, up + (to - up) * i / 12);
        settle();
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:pins:set").empty();
    }));
    const Json items = fake->payloads("control:pins:set").front()["items"];
    bool pinned = false;
    for (const auto& item : items) pinned = pinned || item == Json{{"scenarioId", "d"}};
    EXPECT_TRUE(pinned) << items.dump();
}

TEST_F(RailPinsTest, TheInsertionLineStandsBetweenPinsAndAClosedFolderRingsForAPinComingIn) {
    openRail();
    closeFolderF();
    QWindow* w = window->windowHandle();
    const QPoint from = at("rail-pin:a");
    QWidget* b = find("rail-pin:b");
    const QPoint bTop = b->mapTo(window.get(), QPoint(b->width() / 2, 0));
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // Into the bottom band of b: after it, with the line 4 under its cell, 40 × 2 and 16 from the left.
    const QPoint below = bTop + QPoint(0, b->height() - 4);
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(w, from + (below - from) * i / 10);
        settle();
    }
    ASSERT_TRUE(rail->carry() && rail->carry()->drop);
    EXPECT_EQ(rail::railDropText(*rail->carry()->drop), "beside(s:b, after)");
    QWidget* line = find("rail-insert-line");
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_EQ(line->size(), QSize(40, 2));
    EXPECT_EQ(line->x(), 16);
    // The middle of the closed folder: into it, a ring and no line.
    const QPoint folder = at("rail-pin-folder:F");
    QTest::mouseMove(w, folder);
    settle();
    ASSERT_TRUE(rail->carry() && rail->carry()->drop);
    EXPECT_EQ(rail::railDropText(*rail->carry()->drop), "into(F, before: null)");
    EXPECT_FALSE(line->isVisible());
    // More than 8 above the section: no target.
    QTest::mouseMove(w, QPoint(from.x(), rail->mapTo(window.get(), QPoint()).y() - 9));
    settle();
    EXPECT_FALSE(rail->carry()->drop.has_value());
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::mouseRelease(w, Qt::LeftButton, {}, from);
    settle();
    EXPECT_TRUE(fake->payloads("control:pins:set").empty());
}

TEST_F(RailPinsTest, APullOverAnEmptySectionLightsItsPlaceAndThePillComesBackEitherWay) {
    openRail(nullptr, Json{{"items", Json::array()}, {"pins", Json::array()}});
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    screen->setGeometry(80, 0, 1020, 700);
    ASSERT_TRUE(waitShown("control-button:d"));
    EXPECT_EQ(rail->height(), 0);  // no pins and no carry: the section takes no room
    fake->replyBy("control:pins:set", [](const Json& p) {
        return Json{{"items", p["items"]}, {"pins", Json::array()}};
    });
    auto* pill = find<ui::ChromeButton>("control-button:d");
    QWindow* w = window->windowHandle();
    const QRect pillArea(pill->mapTo(window.get(), QPoint(0, 0)), pill->size());
    const QImage untouched = window->grab(pillArea).toImage();
    const auto pull = [&](bool escape) {
        const QPoint from = pill->mapTo(window.get(), pill->rect().center());
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        settle();
        // This row does not reorder: a few pixels start the carry.
        QTest::mouseMove(w, from + QPoint(0, -4));
        settle();
        EXPECT_FALSE(rail->carry().has_value());
        QTest::mouseMove(w, from + QPoint(0, -8));
        settle();
        QTest::mouseMove(w, from + QPoint(0, -9));
        settle();
        ASSERT_TRUE(rail->carry().has_value());
        EXPECT_TRUE(pill->graphicsEffect() != nullptr);  // faint while the rail carries it
        EXPECT_TRUE(waitShown("rail-pins-empty"));
        const QPoint place = at("rail-pins-empty");
        for (int i = 1; i <= 10; ++i) {
            QTest::mouseMove(w, from + (place - from) * i / 10);
            settle();
        }
        EXPECT_TRUE(find("rail-pins-empty")->property("lit").toBool());
        if (escape) {
            QTest::keyClick(w, Qt::Key_Escape);
            settle();
            // Idle at once, the button still held: no carry, and the pill is drawn in full again.
            EXPECT_FALSE(rail->carry().has_value());
            EXPECT_TRUE(test::spinUntil([&] {
                settle();
                return pill->graphicsEffect() == nullptr;
            }));
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, place);
        settle();
        EXPECT_TRUE(test::spinUntil([&] {
            settle();
            return pill->graphicsEffect() == nullptr;
        }));
        // The press the rail took over has ended: the pill is not left lit.
        EXPECT_FALSE(pill->state().pressed);
        EXPECT_TRUE(window->grab(pillArea).toImage() == untouched);
    };
    pull(true);
    EXPECT_TRUE(fake->payloads("control:pins:set").empty());
    pull(false);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:pins:set").empty();
    }));
    EXPECT_EQ(fake->payloads("control:pins:set").front()["items"],
              (Json::array({Json{{"scenarioId", "d"}}})));
}

TEST_F(RailPinsTest, ASectionGoneMidCarryEndsItWithoutApplyingAndGivesThePillBack) {
    openRail();
    fake->reply("control:feed:history", Json{{"lines", Json::array()}}, {.times = 0});
    open();
    screen->setGeometry(80, 0, 1020, 700);
    ASSERT_TRUE(waitShown("control-button:d"));
    QWidget* pill = find("control-button:d");
    QWindow* w = window->windowHandle();
    const QPoint from = pill->mapTo(window.get(), pill->rect().center());
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    settle();
    const QPoint to = at("rail-pin:a");
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(w, from + (to - from) * i / 10);
        settle();
    }
    ASSERT_TRUE(rail->carry().has_value());
    ASSERT_TRUE(pill->graphicsEffect() != nullptr);
    delete rail;
    rail = nullptr;
    settle();
    EXPECT_EQ(pill->graphicsEffect(), nullptr);
    EXPECT_EQ(window->findChild<QWidget*>("rail-pin-carried"), nullptr);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    settle();
    EXPECT_TRUE(fake->payloads("control:pins:set").empty());
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

TEST_F(RailPinsTest, OnThePhoneAFolderSettingsSheetShowsItsCountAndUngroups) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    openRail();
    fake->replyBy("control:pins:set", [](const Json& p) {
        return Json{{"items", p["items"]}, {"pins", Json::array({pin("a"), pin("b"), pin("c")})}};
    });
    QWidget* folder = find("rail-pin-folder:F");
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      folder->mapTo(window.get(), folder->rect().center()));
    ASSERT_TRUE(waitShown("pin-folder-menu:settings"));
    tap("pin-folder-menu:settings");
    ASSERT_TRUE(waitShown("pin-folder-sheet"));
    EXPECT_FALSE(shown("pin-folder-settings"));  // not the desktop dialog
    tap("pin-folder-ungroup");
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads("control:pins:set").empty();
    }));
    const Json items = fake->payloads("control:pins:set").front()["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], (Json{{"scenarioId", "c"}}));
}

}  // namespace talemo::control::test_screen

namespace talemo::control::test_screen {

// A carry made while an earlier pin save is on its way keeps its layout when both answers come in order:
// the newest save's answer decides.
TEST_F(RailPinsTest, ACarryMadeWhileASaveIsOnItsWayKeepsItsLayoutWhenTheAnswersComeInOrder) {
    openRail();
    const auto stored = [](const Json& p) {
        Json pins = Json::array();
        for (const auto& item : p["items"]) {
            if (item.contains("folder"))
                for (const auto& id : item["folder"]["scenarioIds"])
                    pins.push_back(pin(id.get<std::string>().c_str()));
            else
                pins.push_back(pin(item["scenarioId"].get<std::string>().c_str()));
        }
        return Json{{"items", p["items"]}, {"pins", pins}};
    };
    fake->replyBy("control:pins:set", stored, {.delay = std::chrono::milliseconds(50)});
    fake->replyBy("control:pins:set", stored, {.delay = std::chrono::milliseconds(100)});
    auto& pins = container->read(controlPinsControllerProvider.notifier());
    auto first = pins.unpin("a");
    settle();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !shown("rail-pin:a");
    }));
    // b, now first, carried into the folder while the unpin is still on its way.
    carry(at("rail-pin:b"), at("rail-pin-folder:F"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return fake->payloads("control:pins:set").size() == 2;
    }));
    const Json carried = fake->payloads("control:pins:set").back()["items"];
    ASSERT_EQ(carried.size(), 1u) << carried.dump();
    EXPECT_EQ(carried[0]["folder"]["scenarioIds"], (Json::array({"c", "b"})));
    EXPECT_FALSE(shown("rail-pin:b"));
    // The unpin's answer first, then the carry's.
    for (int i = 0; i < 8; ++i) {
        clock.advance(std::chrono::milliseconds(20));
        settle();
    }
    test::runTask(std::move(first));
    settle();
    const ControlPinsState& now = container->read(controlPinsControllerProvider);
    EXPECT_EQ(pinnedIds(now.items), (QStringList{"c", "b"}));
    EXPECT_FALSE(shown("rail-pin:a"));
    EXPECT_FALSE(shown("rail-pin:b"));
    EXPECT_TRUE(shown("rail-pin-folder:F"));
}

}  // namespace talemo::control::test_screen
