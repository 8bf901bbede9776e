// The schedule property: when it fires next (at fixed instants, with the zone rules of the system's
// time-zone data), how zones are labelled, the bounds of the interval, and the form in a window: it writes
// only good values, follows the stored value while a field is not being typed in and refreshes its
// next-run line when that run comes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QTimeZone>

#include "../../shared/widgets/kit_fixture.h"
#include "features/control/editor/schedule_editor.h"
#include "features/control/editor/schedule_rules.h"
#include "scenario_editor_world.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

i18n::Translator scheduleTranslator() {
    return control::test_world::englishTranslator();
}

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

TEST(ScheduleRules, NextRunAtFixedInstants) {
    struct Case {
        const char* name;
        Json schedule;
        const char* now;
        const char* next;  // nullptr: no next run
    };
    const Case cases[] = {
        {"every hour on the UTC hour",
         {{"mode", "interval"}, {"every", 60}},
         "2027-03-10T12:34:56Z",
         "2027-03-10T13:00:00Z"},
        {"on a multiple, the following one",
         {{"mode", "interval"}, {"every", 60}},
         "2027-03-10T13:00:00Z",
         "2027-03-10T14:00:00Z"},
        {"every 90 minutes from the epoch",
         {{"mode", "interval"}, {"every", 90}},
         "2027-03-10T12:34:56Z",
         "2027-03-10T13:30:00Z"},
        {"minutes written as text",
         {{"mode", "interval"}, {"every", "60"}},
         "2027-03-10T12:34:56Z",
         "2027-03-10T13:00:00Z"},
        {"interval 0", {{"mode", "interval"}, {"every", 0}}, "2027-03-10T12:34:56Z", nullptr},
        {"interval not a number", {{"mode", "interval"}, {"every", "abc"}}, "2027-03-10T12:34:56Z", nullptr},
        {"daily 09:00 Moscow, a second before",
         {{"times", {"09:00"}}},
         "2027-03-10T05:59:59Z",
         "2027-03-10T06:00:00Z"},
        {"daily 09:00 Moscow, at the instant",
         {{"times", {"09:00"}}},
         "2027-03-10T06:00:00Z",
         "2027-03-11T06:00:00Z"},
        {"weekly Monday after its time, a week on",
         {{"mode", "weekly"}, {"days", {1}}, {"times", {"09:00"}}, {"tz", "UTC"}},
         "2027-03-08T10:00:00Z",
         "2027-03-15T09:00:00Z"},
        {"weekly without days", {{"mode", "weekly"}, {"times", {"09:00"}}}, "2027-03-08T10:00:00Z", nullptr},
        {"daily without times", {{"mode", "daily"}}, "2027-03-08T10:00:00Z", nullptr},
        {"25:00 is 01:00 of the next day",
         {{"times", {"25:00"}}, {"tz", "UTC"}},
         "2027-03-08T10:00:00Z",
         "2027-03-09T01:00:00Z"},
        {"times sorted, bad ones skipped",
         {{"times", {"18:00", "x", "07:30"}}, {"tz", "UTC"}},
         "2027-03-08T06:00:00Z",
         "2027-03-08T07:30:00Z"},
        {"Berlin in July (summer time)",
         {{"times", {"09:00"}}, {"tz", "Europe/Berlin"}},
         "2027-07-01T00:00:00Z",
         "2027-07-01T07:00:00Z"},
        {"Berlin in January",
         {{"times", {"09:00"}}, {"tz", "Europe/Berlin"}},
         "2027-01-05T00:00:00Z",
         "2027-01-05T08:00:00Z"},
        {"New York in July",
         {{"times", {"09:00"}}, {"tz", "America/New_York"}},
         "2027-07-01T00:00:00Z",
         "2027-07-01T13:00:00Z"},
        {"an unknown zone", {{"times", {"09:00"}}, {"tz", "Mars/Base"}}, "2027-07-01T00:00:00Z", nullptr},
        {"not an object", Json("daily"), "2027-07-01T00:00:00Z", nullptr},
    };
    for (const Case& c : cases) {
        const auto next = nextScheduleRun(c.schedule, utc(c.now));
        if (!c.next) {
            EXPECT_FALSE(next) << c.name;
            continue;
        }
        ASSERT_TRUE(next) << c.name;
        EXPECT_EQ(*next, utc(c.next)) << c.name << ": " << next->toString(Qt::ISODate).toStdString();
    }
}

// The offsets the editor used to carry as a table are what the system's zone data says (in winter).
TEST(ScheduleRules, SystemZoneDataMatchesTheKnownOffsets) {
    const std::pair<const char*, int> known[] = {
        {"UTC", 0},
        {"Europe/Kaliningrad", 120},
        {"Europe/Moscow", 180},
        {"Europe/Samara", 240},
        {"Asia/Yekaterinburg", 300},
        {"Asia/Omsk", 360},
        {"Asia/Novosibirsk", 420},
        {"Asia/Krasnoyarsk", 420},
        {"Asia/Irkutsk", 480},
        {"Asia/Yakutsk", 540},
        {"Asia/Vladivostok", 600},
        {"Asia/Magadan", 660},
        {"Asia/Kamchatka", 720},
        {"Europe/Minsk", 180},
        {"Asia/Tashkent", 300},
        {"Asia/Tbilisi", 240},
        {"Asia/Yerevan", 240},
        {"Asia/Baku", 240},
        {"Europe/Istanbul", 180},
    };
    const QDateTime at = utc("2027-01-15T12:00:00Z");
    for (const auto& [zone, offset] : known) {
        const QTimeZone z(zone);
        ASSERT_TRUE(z.isValid()) << zone;
        EXPECT_EQ(z.offsetFromUtc(at) / 60, offset) << zone;
    }
    // Every offered zone is known to the system, so each label and next run can be worked out.
    EXPECT_EQ(scheduleZones().size(), 27);
    for (const QString& zone : scheduleZones())
        EXPECT_TRUE(QTimeZone(zone.toUtf8()).isValid()) << zone.toStdString();
}

TEST(ScheduleRules, ZoneLabels) {
    const auto tr = scheduleTranslator();
    const QDateTime winter = utc("2027-01-15T12:00:00Z"), summer = utc("2027-07-15T12:00:00Z");
    EXPECT_EQ(scheduleZoneLabel(tr, "UTC", winter), "UTC");
    EXPECT_EQ(scheduleZoneLabel(tr, "Europe/Moscow", winter), "Moscow (UTC+3)");
    EXPECT_EQ(scheduleZoneLabel(tr, "America/New_York", winter), "New York (UTC-5)");
    EXPECT_EQ(scheduleZoneLabel(tr, "America/New_York", summer), "New York (UTC-4)");
    EXPECT_EQ(scheduleZoneLabel(tr, "Europe/London", winter), "London");
    EXPECT_EQ(scheduleZoneLabel(tr, "Europe/London", summer), "London (UTC+1)");
    EXPECT_EQ(scheduleZoneLabel(tr, "Asia/Kolkata", winter), "Asia/Kolkata (UTC+5:30)");
    EXPECT_EQ(scheduleZoneLabel(tr, "Mars/Base", winter), "Mars/Base");
}

TEST(ScheduleRules, IntervalBounds) {
    EXPECT_EQ(parseScheduleEvery("1"), 1);
    EXPECT_EQ(parseScheduleEvery(" 525600 "), 525600);
    EXPECT_FALSE(parseScheduleEvery("0"));
    EXPECT_FALSE(parseScheduleEvery("525601"));
    EXPECT_FALSE(parseScheduleEvery("4294967297"));  // would wrap to 1 in 32 bits
    EXPECT_FALSE(parseScheduleEvery("99999999999999999999999"));
    EXPECT_FALSE(parseScheduleEvery(""));
}

TEST(ScheduleRules, WhenWords) {
    const auto tr = scheduleTranslator();
    const QDateTime now(QDate(2027, 3, 10), QTime(8, 0));
    EXPECT_EQ(scheduleWhen(tr, QDateTime(QDate(2027, 3, 10), QTime(9, 5)), now), "today at 09:05");
    EXPECT_EQ(scheduleWhen(tr, QDateTime(QDate(2027, 3, 11), QTime(0, 0)), now), "tomorrow at 00:00");
    EXPECT_EQ(scheduleWhen(tr, QDateTime(QDate(2027, 3, 14), QTime(9, 0)), now), "on 14.03 at 09:00");
}

class ScheduleForm : public test::KitTest {
protected:
    void make(Json value, bool readOnly = false) {
        stored = std::move(value);
        form = new ScheduleEditor(
            QStringLiteral("control-node-prop:n1:schedule"),
            [this](const Json& next) {
                writes.push_back(next);
                stored = next;
            },
            [this](QWidget*, std::vector<std::pair<QString, QString>> zones,
                   std::function<void(const QString&)> pick) {
                offered = std::move(zones);
                picker = std::move(pick);
            },
            window.get());
        form->setClock([this] { return now; });
        form->resize(300, 400);
        form->set(scheduleTranslator(), stored, readOnly);
        form->show();
        settle();
    }
    void refresh(bool readOnly = false) {
        form->set(scheduleTranslator(), stored, readOnly);
        settle();
    }
    void tapKey(const QString& key) {
        auto* w = find(key);
        ASSERT_TRUE(w && w->isVisible()) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    QString shown(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box && box->isVisible() ? box->text() : QString();
    }

    QDateTime now = utc("2027-03-10T05:00:00Z");
    Json stored;
    std::vector<Json> writes;
    std::vector<std::pair<QString, QString>> offered;
    std::function<void(const QString&)> picker;
    ScheduleEditor* form = nullptr;
};

TEST_F(ScheduleForm, IntervalWritesOnlyMinutesWithinBoundsAndFollowsTheStoredValueWhileUnfocused) {
    make({{"mode", "interval"}, {"every", 60}});
    auto* every = find<QLineEdit>("control-schedule-every");
    ASSERT_TRUE(every);
    EXPECT_EQ(every->text(), "60");
    every->setFocus();
    every->selectAll();
    QTest::keyClicks(every, "0");
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(find("control-schedule-every-error")->isVisible());
    // Each keystroke writes what is within bounds; past 525,600 nothing more is written.
    every->selectAll();
    QTest::keyClicks(every, "99999999999");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().value("every", Json()), Json(99999));
    EXPECT_TRUE(find("control-schedule-every-error")->isVisible());
    writes.clear();
    every->clear();
    QTest::keyClicks(every, "abc");  // letters are not taken
    EXPECT_EQ(every->text(), "");
    QTest::keyClicks(every, "15");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().value("every", Json()), Json(15));
    EXPECT_FALSE(find("control-schedule-every-error")->isVisible());
    // While typed in, the field keeps its text; unfocused it takes the stored value (an undo).
    stored["every"] = 30;
    refresh();
    EXPECT_EQ(every->text(), "15");
    every->clearFocus();
    refresh();
    EXPECT_EQ(every->text(), "30");
}

TEST_F(ScheduleForm, TimesDaysAndTheZoneFollowTheStoredValue) {
    make({{"mode", "weekly"}, {"times", {"09:00"}}, {"days", {1}}});
    EXPECT_TRUE(find("control-schedule-at:09:00"));
    auto* time = find<QLineEdit>("control-schedule-time");
    ASSERT_TRUE(time && time->isVisible());
    time->setFocus();
    QTest::keyClicks(time, "25:00");
    QTest::keyClick(time, Qt::Key_Return);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(shown("control-schedule-time-error"), scheduleTranslator().t("control.schedule.badTime"));
    time->clear();
    QTest::keyClicks(time, "7:05");
    QTest::keyClick(time, Qt::Key_Return);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes.back()["times"], (Json{"07:05", "09:00"}));
    refresh();
    EXPECT_TRUE(find("control-schedule-at:07:05"));
    tapKey("control-schedule-day:3");
    EXPECT_EQ(writes.back()["days"], (Json{1, 3}));
    // An undo brings back another zone and days: the picker and the chips show what is stored.
    stored = {{"mode", "weekly"}, {"times", {"09:00"}}, {"days", {2}}, {"tz", "UTC"}};
    refresh();
    QStringList shownZone;
    for (QWidget* w : find("control-schedule-tz")->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) shownZone << box->text();
    EXPECT_EQ(shownZone, QStringList{"UTC"});
    EXPECT_FALSE(find("control-schedule-at:07:05"));
    tapKey("control-schedule-tz");
    ASSERT_EQ(offered.size(), 27u);
    EXPECT_EQ(offered.front().first, "UTC");
    picker("Europe/Berlin");
    EXPECT_EQ(writes.back()["tz"], "Europe/Berlin");
}

TEST_F(ScheduleForm, StoredZoneOutsideTheListStandsFirst) {
    make({{"times", {"09:00"}}, {"tz", "Asia/Kolkata"}});
    tapKey("control-schedule-tz");
    ASSERT_EQ(offered.size(), 28u);
    EXPECT_EQ(offered.front().first, "Asia/Kolkata");
}

TEST_F(ScheduleForm, NextRunLineRefreshesWhenThatRunComes) {
    make({{"times", {"09:00"}}});  // Moscow: 06:00 UTC
    EXPECT_FALSE(shown("control-schedule-next").isEmpty());
    ASSERT_TRUE(form->refreshAt());
    EXPECT_LE(*form->refreshAt(), utc("2027-03-10T06:00:01Z"));
    // Past the run, the line moves to the next day's run.
    now = utc("2027-03-10T06:00:01Z");
    form->setClock([this] { return now; });
    ASSERT_TRUE(form->refreshAt());
    EXPECT_GT(*form->refreshAt(), utc("2027-03-10T06:00:01Z"));
    // Without times there is no line.
    stored = {{"mode", "daily"}};
    refresh();
    EXPECT_TRUE(shown("control-schedule-next").isEmpty());
    EXPECT_FALSE(form->refreshAt());
}

TEST_F(ScheduleForm, ReadOnlyWritesNothing) {
    make({{"mode", "daily"}, {"times", {"09:00"}}}, true);
    tapKey("control-schedule-mode:weekly");
    tapKey("control-schedule-tz");
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(offered.empty());
    EXPECT_FALSE(find("control-schedule-remove:09:00"));
    EXPECT_FALSE(find("control-schedule-time")->isVisible());
}

}  // namespace
