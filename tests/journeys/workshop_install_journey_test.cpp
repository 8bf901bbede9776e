// Installing, publishing and updating workshop packages: Anna installs "Whitelist sync" into the press line
// and the lab relay (the game slot takes the press line, she picks the relay and the channel setting),
// switches both scenarios on from the toast; installs it again (the item page warns) and opens the new
// scenarios from the toast; she publishes "Kick idle" as a new package named "kick {player}", then a new
// version of "Who's online" from the lab relay; the press line's rows offer both updates ("Rules pack" and
// the new version) and the toolbar's chip counts them, and updating all of each item from the chip ends with
// its summary until the chip goes.
// Publishing a set, she picks a press line scenario at the top and, after wheeling down the list, one of the
// lab relay.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "journey_fixture.h"
#include "shared/widgets/form_controls.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class WorkshopInstallJourney : public JourneyTest {
protected:
    void press(const QString& key) {
        scrollIntoView(key);
        tap(key);
    }
    bool seen(const QString& key) {
        return spinUntil(
            [&] {
                if (!find(key)) return false;
                scrollIntoView(key);
                return shown(key);
            },
            kShowWait);
    }
    void openControl(const QString& channelId) {
        scrollTo(QStringLiteral("server-channel-list"), QStringLiteral("ch:") + channelId);
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:") + channelId));
        tap(QStringLiteral("channel-row:") + channelId);
        ASSERT_TRUE(waitShown(QStringLiteral("control-screen:") + channelId));
        tap(QStringLiteral("control-tab-scenarios"));
    }
    // A select field opens where the user presses it: on its button.
    void openSelect(const QString& key) {
        ASSERT_TRUE(seen(key));
        auto* select = findAs<ui::AppSelectField>(key);
        ASSERT_TRUE(select) << key.toStdString();
        QTest::mouseClick(select->button(), Qt::LeftButton, {}, select->button()->rect().center());
        settle();
    }
    // The wheel over the dialog's body, a notch at a time (down, or up with `up`), until the widget of that
    // key shows whole there.
    bool wheelTo(const QString& dialogKey, const QString& key, bool up = false) {
        QAbstractScrollArea* area = nullptr;
        for (QWidget* w = find(dialogKey); w && !area; w = w->parentWidget())
            area = qobject_cast<QAbstractScrollArea*>(w);
        if (!area) return false;
        QWidget* view = area->viewport();
        const auto whole = [&] {
            QWidget* w = find(key);
            return w && w->isVisible() && view->rect().contains(QRect(w->mapTo(view, QPoint()), w->size()));
        };
        for (int i = 0; i < 200 && !whole(); ++i) {
            const QPoint at = view->rect().center();
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            settle();
        }
        return whole();
    }

    // The install dialog of "Whitelist sync": the relay slot takes the lab relay and the report channel the
    // first text channel; then it installs.
    void installWithRelayAndReport() {
        openSelect(QStringLiteral("control-workshop-install-slot:relay"));
        tapMenu(QStringLiteral("select-option:1"));
        ASSERT_TRUE(waitText(QStringLiteral("control-workshop-install-why"), QStringLiteral("report")));
        openSelect(QStringLiteral("control-workshop-install-setting:pull:report"));
        tapMenu(QStringLiteral("select-option:1"));
        ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-install-why")));
        press(QStringLiteral("control-workshop-install-go"));
        ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-install-dialog")));
    }
    // The row's menu, then one of its entries.
    void rowMenu(const QString& scenarioId, const QString& entry) {
        ASSERT_TRUE(seen(QStringLiteral("control-scenario-menu:") + scenarioId));
        press(QStringLiteral("control-scenario-menu:") + scenarioId);
        tapMenu(QStringLiteral("control-scenario-menu:") + entry);
    }
};

}  // namespace

TEST_F(WorkshopInstallJourney, AnnaInstallsPublishesAndUpdates) {
    signIn(kAnna);
    openServer(kBigServer);
    openControl(QStringLiteral("239"));
    // "Who's online" 1.0 of the press line has 1.1 offered.
    // The toolbar's chip counts it and its row (further down the list) offers the update.
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-updates")));
    ASSERT_TRUE(spinUntil(
        [&] {
            return textOf(QStringLiteral("control-scenario-update:239-sc-online")) ==
                   QStringLiteral("Update to 1.1");
        },
        kShowWait));

    // The workshop, past the filter for this control, at "Whitelist sync".
    tap(QStringLiteral("control-scenarios-workshop"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-for-clear")));
    press(QStringLiteral("control-workshop-for-clear"));
    type(QStringLiteral("control-workshop-search"), QStringLiteral("Whitelist"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-card:wi-3")));
    press(QStringLiteral("control-workshop-card:wi-3"));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-install")));
    const auto installsShown = [&] {
        const auto m = QRegularExpression(QStringLiteral("(\\d+) install"))
                           .match(textOf(QStringLiteral("control-workshop-meta")));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    const int installsBefore = installsShown();
    ASSERT_GE(installsBefore, 0) << textOf(QStringLiteral("control-workshop-meta")).toStdString();
    press(QStringLiteral("control-workshop-install"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-install-dialog")));
    // The game slot took the press line; the relay slot waits for her.
    ASSERT_TRUE(waitText(QStringLiteral("control-workshop-install-slot:game"), QStringLiteral("Press line")));
    ASSERT_TRUE(waitText(QStringLiteral("control-workshop-install-why"), QStringLiteral("Choose a control")));
    installWithRelayAndReport();
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-installed-toast")));
    ASSERT_TRUE(waitText(QStringLiteral("control-workshop-installed-toast"), QStringLiteral("2 scenarios")));
    // Both on from the toast.
    tap(QStringLiteral("control-workshop-installed-enable"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-installed-toast")));
    ASSERT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("2 scenarios are on")));
    // The page counts the new install.
    ASSERT_TRUE(spinUntil([&] { return installsShown() == installsBefore + 1; }, kShowWait))
        << textOf(QStringLiteral("control-workshop-meta")).toStdString();
    // The item page names both controls. Installed again (the dialog warns), the new scenarios open from
    // the toast: the lab relay's scenarios, where the first of them went.
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-installed:250")));
    ASSERT_TRUE(seen(QStringLiteral("control-workshop-installed:239")));
    press(QStringLiteral("control-workshop-install"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-install-dialog")));
    ASSERT_TRUE(waitText(QStringLiteral("control-workshop-install-again"), QStringLiteral("«Press line»")));
    installWithRelayAndReport();
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-installed-open")));
    tap(QStringLiteral("control-workshop-installed-open"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-installed-toast")));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-screen:250")));
    ASSERT_TRUE(spinUntil(
        [&] {
            return textOf(QStringLiteral("control-scenarios-rows")).count(QStringLiteral("Pull the list")) ==
                   2;
        },
        kShowWait));

    // "Kick idle" as a new package named "kick {player}" (a brace in a name is only text).
    openControl(QStringLiteral("239"));
    rowMenu(QStringLiteral("239-sc-2"), QStringLiteral("publish"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-publish-dialog")));
    ASSERT_TRUE(spinUntil(
        [&] {
            return textOf(QStringLiteral("control-workshop-publish-field:name")) ==
                   QStringLiteral("Kick idle");
        },
        kShowWait));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-publish-item")));
    type(QStringLiteral("control-workshop-publish-field:name"), QStringLiteral("kick {player}"), true);
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-publish-why")));
    EXPECT_TRUE(textOf(QStringLiteral("control-workshop-publish-go")).contains(QStringLiteral("Publish")));
    press(QStringLiteral("control-workshop-publish-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-publish-dialog")));
    ASSERT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("kick {player}")));

    // A new version of "Who's online", from the lab relay.
    openControl(QStringLiteral("250"));
    rowMenu(QStringLiteral("250-sc-health"), QStringLiteral("publish"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-publish-item")));
    openSelect(QStringLiteral("control-workshop-publish-item"));
    tapMenu(QStringLiteral("select-option:2"));
    ASSERT_TRUE(spinUntil(
        [&] {
            return textOf(QStringLiteral("control-workshop-publish-field:version")) == QStringLiteral("1.2");
        },
        kShowWait));
    EXPECT_EQ(textOf(QStringLiteral("control-workshop-publish-field:name")), QStringLiteral("Who's online"));
    press(QStringLiteral("control-workshop-publish-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-publish-dialog")));

    // The press line's rows offer "Rules pack" 1.1 and "Who's online" 1.2, the toolbar's chip counts them;
    // each item's update ends with its summary and leaves the count, and the chip then goes.
    openControl(QStringLiteral("239"));
    ASSERT_TRUE(spinUntil(
        [&] {
            return textOf(QStringLiteral("control-scenario-update:239-sc-online")) ==
                   QStringLiteral("Update to 1.2");
        },
        kShowWait));
    ASSERT_TRUE(spinUntil(
        [&] {
            return textOf(QStringLiteral("control-scenario-update:239-sc-rules")) ==
                   QStringLiteral("Update to 1.1");
        },
        kShowWait));
    ASSERT_TRUE(waitText(QStringLiteral("control-workshop-updates-count"), QStringLiteral("2 updates")));
    for (const auto& [itemId, name] :
         {std::pair{QStringLiteral("w-rules"), QStringLiteral("Rules pack")},
          std::pair{QStringLiteral("wi-online"), QStringLiteral("Who's online")}}) {
        tap(QStringLiteral("control-workshop-updates"));
        ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-updates-dialog")));
        ASSERT_TRUE(seen(QStringLiteral("control-workshop-updates-all:") + itemId));
        press(QStringLiteral("control-workshop-updates-all:") + itemId);
        ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-updates-dialog"))) << name.toStdString();
        ASSERT_TRUE(waitText(QStringLiteral("status-toast-message"), QStringLiteral("1 scenario updated")));
        if (itemId == QStringLiteral("w-rules")) {
            ASSERT_TRUE(spinUntil(
                [&] {
                    return textOf(QStringLiteral("control-workshop-updates-count")) ==
                           QStringLiteral("1 update");
                },
                kShowWait));
            ASSERT_TRUE(waitGone(QStringLiteral("control-scenario-update:239-sc-rules")));
        }
    }
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-updates")));

    // A set: a press line scenario at the top, then, further down the list, one of the lab relay.
    tap(QStringLiteral("control-scenarios-more"));
    tapMenu(QStringLiteral("control-scenarios-publish-set"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-publish-dialog")));
    ASSERT_TRUE(waitShown(QStringLiteral("control-workshop-publish-pick:239-sc-2")));
    tap(QStringLiteral("control-workshop-publish-pick:239-sc-2"));
    ASSERT_TRUE(wheelTo(QStringLiteral("control-workshop-publish-dialog"),
                        QStringLiteral("control-workshop-publish-pick:250-sc-health")));
    tap(QStringLiteral("control-workshop-publish-pick:250-sc-health"));
    ASSERT_TRUE(wheelTo(QStringLiteral("control-workshop-publish-dialog"),
                        QStringLiteral("control-workshop-publish-picked"), true));
    EXPECT_TRUE(
        waitText(QStringLiteral("control-workshop-publish-picked"), QStringLiteral("Scenarios: 2 of 20")));
    tap(QStringLiteral("control-workshop-publish-cancel"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-workshop-publish-dialog")));
}
