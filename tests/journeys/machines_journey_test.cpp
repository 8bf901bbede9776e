// The paired machines of Workshop over the development backend's demo world: Anna opens the machines from
// the server menu, sees This computer's tiles follow its real load, changes the range, lends it to Lab
// relay, renames it, pairs a machine that opens when paired and removes one by its typed name; the log
// holds no pairing code. Boris sees the list without managing it; Vera has no Machines entry.

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include "journey_fixture.h"
#include "log_capture.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MachinesJourney : public JourneyTest {
protected:
    void saveReview(const QString& name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty() || !window()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        window()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/machines-journey-") + name +
                              QStringLiteral(".png"));
    }
    QString textOf(const QString& key) {
        auto* t = findAs<ui::TextBox>(key);
        return t ? t->text() : QString();
    }
    void openMachines() {
        openServer(kBigServer);
        tap(QStringLiteral("server-header-title"));
        tapMenu(QStringLiteral("server-menu:machines"));
    }
};

TEST_F(MachinesJourney, AnnaWatchesLendsRenamesPairsAndRemoves) {
    LogCapture log;
    signIn(kAnna);
    openMachines();
    for (const char* id : {"agent-this", "agent-build-win", "agent-edge-02", "agent-old-laptop"})
        ASSERT_TRUE(waitShown(QStringLiteral("machine-row:") + QLatin1String(id))) << id;
    EXPECT_TRUE(waitText(QStringLiteral("machines-count"), QStringLiteral("4 machines")));
    saveReview(QStringLiteral("table"));

    // This computer's page follows its real load: a new sample every 2 s.
    tap(QStringLiteral("machine-row:agent-this"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-page:agent-this")));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-live")));
    const auto* detail = findAs<ui::TextBox>(QStringLiteral("machine-tile-detail:memory"));
    ASSERT_TRUE(detail);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return textOf(QStringLiteral("machine-tile-value:cpu")) != QStringLiteral("—");
        },
        kShowWait));
    const QString firstMemory = textOf(QStringLiteral("machine-tile-detail:memory"));
    const QString firstCpu = textOf(QStringLiteral("machine-tile-value:cpu"));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return textOf(QStringLiteral("machine-tile-detail:memory")) != firstMemory ||
                   textOf(QStringLiteral("machine-tile-value:cpu")) != firstCpu;
        },
        kShowWait));
    saveReview(QStringLiteral("page-online"));

    // Another range: the day of history.
    tap(QStringLiteral("machine-range:day"));
    EXPECT_FALSE(shown(QStringLiteral("machine-live")));
    tap(QStringLiteral("machine-range:hour"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-live")));

    // Lent to Lab relay, after the confirmation that names who reaches it (the card is further down the
    // page: scrolled to, as the wheel would).
    auto* page = findAs<QScrollArea>(QStringLiteral("machine-page"));
    ASSERT_TRUE(page);
    page->ensureWidgetVisible(find(QStringLiteral("machine-control:250")));
    settle();
    tap(QStringLiteral("machine-control:250"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-confirm-go")));
    tap(QStringLiteral("control-confirm-go"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            auto* sw = findAs<ui::ClassicSwitch>(QStringLiteral("machine-control:250"));
            return sw && sw->value();
        },
        kShowWait));

    // Renamed in place.
    page->ensureVisible(0, 0);
    settle();
    tap(QStringLiteral("machine-more"));
    tapMenu(QStringLiteral("machine-menu-rename"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-rename-field")));
    type(QStringLiteral("machine-rename-field"), QStringLiteral("Lab computer"), true);
    tap(QStringLiteral("machine-rename-ok"));
    EXPECT_TRUE(waitText(QStringLiteral("machine-name"), QStringLiteral("Lab computer")));
    tap(QStringLiteral("machine-back"));

    // A new machine pairs with the code on display and opens.
    tap(QStringLiteral("machines-pair"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-line-copy")));
    saveReview(QStringLiteral("pair-linux"));
    const auto paired =
        backend().control(QStringLiteral("/machines/pair"), {{"serverId", "200"}, {"name", "rig-7"}});
    const QString newId = QString::fromStdString(paired["machine"]["id"].get<std::string>());
    ASSERT_TRUE(waitShown(QStringLiteral("machine-paired")));
    saveReview(QStringLiteral("pair-paired"));
    tap(QStringLiteral("machine-paired-open"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-page:") + newId));
    tap(QStringLiteral("machine-back"));

    // The machine removed on the machine is revoked by its typed name.
    tap(QStringLiteral("machine-row-revoke:agent-old-laptop"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-remove-field")));
    type(QStringLiteral("machine-remove-field"), QStringLiteral("old-laptop"));
    tap(QStringLiteral("machine-remove-confirm"));
    EXPECT_TRUE(waitGone(QStringLiteral("machine-row:agent-old-laptop")));

    // No pairing code reached the log.
    EXPECT_TRUE(log.matching(QStringLiteral("machine:code")).isEmpty());
    for (const auto& r : log.records) {
        EXPECT_FALSE(r.message.contains(QStringLiteral("--code "))) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains(QStringLiteral("-Code "))) << r.message.toStdString();
    }
}

TEST_F(MachinesJourney, BorisSeesTheListOnly) {
    signIn(kBoris);
    openMachines();
    ASSERT_TRUE(waitShown(QStringLiteral("machine-row:agent-this")));
    EXPECT_FALSE(shown(QStringLiteral("machines-pair")));
    tap(QStringLiteral("machine-row:agent-this"));
    ASSERT_TRUE(waitShown(QStringLiteral("machine-page:agent-this")));
    auto* sw = findAs<ui::ClassicSwitch>(QStringLiteral("machine-control:239"));
    ASSERT_TRUE(sw);
    EXPECT_FALSE(sw->isEnabled());
}

TEST_F(MachinesJourney, VeraHasNoMachinesEntry) {
    signIn(kVera);
    openServer(kBigServer);
    tap(QStringLiteral("server-header-title"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-menu:notify")));
    EXPECT_FALSE(find(QStringLiteral("server-menu:machines")));
}

}  // namespace
