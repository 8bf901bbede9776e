// The live cards of #server-status as their users meet them against the development backend: Anna sees the
// values come, kicks a player from the table (confirmed, run, the row leaves, the reply under the card), sees
// the pinned card in the pin bar and the card go offline when its game server stops; Vera, who may press
// buttons, is offered the kick too; Gleb, who may not, reads the values and is offered only the button the
// whole channel may press.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QSet>

#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class ControlCardsJourney : public JourneyTest {
protected:
    void TearDown() override {
        // The game server runs again for the next journey (a skipped journey started no backend).
        if (!IsSkipped())
            backend().control(QStringLiteral("/control/game"), {{"name", "press-rcon"}, {"action", "start"}});
        JourneyTest::TearDown();
    }
    void openServerStatus(const DemoAccount& account) {
        window()->resize(1400, 1000);
        signIn(account);
        openServer(kBigServer);
        tap(QStringLiteral("channel-row:253"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    }
    // Brings the card's message into view; gives the message's row key.
    QString showCard(const char* cardId) {
        const auto list = backend().query(QStringLiteral("/control/cards/list"));
        for (const auto& card : list["cards"])
            if (card["id"] == cardId) {
                const QString row = QString::fromStdString(card["messageId"].get<std::string>());
                // Scrolled to again until it shows: the channel's messages may still be coming in.
                EXPECT_TRUE(spinUntil(
                    [&] {
                        scrollTo(QStringLiteral("message-scroll"), row);
                        return shown(row);
                    },
                    kShowWait))
                    << "the card's message did not come into view";
                return row;
            }
        return {};
    }
    // What the card paints at a piece (its pressable spots carry no text of their own).
    static QString partText(const QString& key) {
        const auto part = painted(key);
        return part ? part->text : QString();
    }
    // The text of a painted part once it is not blank and not `unlike`.
    QString waitChanged(const QString& key, const QString& unlike) {
        QString text;
        spinUntil(
            [&] {
                text = partText(key);
                return !text.isEmpty() && text != unlike;
            },
            kShowWait);
        return text;
    }
};

}  // namespace

TEST_F(ControlCardsJourney, AnnaKicksAPlayerFromTheCardAndSeesItGoOffline) {
    openServerStatus(kAnna);
    showCard("card-players");
    // The first values come once the card is watched.
    ASSERT_TRUE(waitShown(QStringLiteral("control-card-row:players:0")));
    const QString first = waitChanged(QStringLiteral("control-card-row:players:0"), {});
    ASSERT_FALSE(first.isEmpty());
    const QString name = first.section(QStringLiteral(" · "), 0, 0);
    // The pinned card shows in the pin bar with its values.
    EXPECT_TRUE(waitShown(QStringLiteral("pinned-bar-card:card-players")));
    EXPECT_TRUE(waitText(QStringLiteral("pinned-bar-card-text:card-players"), QStringLiteral("Players")));

    // The pointer comes over the first row and onto its "Kick": one press asks first, with the player's
    // name taken from the row.
    hover(QStringLiteral("control-card-row:players:0"));
    hover(QStringLiteral("control-card-row-action:players:0:kick"));
    tap(QStringLiteral("control-card-row-action:players:0:kick"));
    ASSERT_TRUE(waitShown(QStringLiteral("control-card-confirm")));
    EXPECT_TRUE(waitText(QStringLiteral("control-card-confirm-title"), name));
    tap(QStringLiteral("control-card-confirm-go"));
    ASSERT_TRUE(waitGone(QStringLiteral("control-card-confirm")));
    // The player leaves the table.
    EXPECT_TRUE(spinUntil(
        [&] {
            for (int i = 0; i < 20; ++i) {
                const QString row =
                    partText(QStringLiteral("control-card-row:players:") + QString::number(i));
                if (row.isEmpty()) return true;
                if (row.startsWith(name + QStringLiteral(" · "))) return false;
            }
            return true;
        },
        kShowWait))
        << name.toStdString() << " is still listed";

    // "Greet" answers under the card; on the desktop the answer is selected and copied from its menu.
    const auto replyKeys = [&] {
        QSet<QString> keys;
        for (QWidget* w : window()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("control-card-reply-select:")) && w->isVisible())
                keys.insert(w->objectName());
        return keys;
    };
    const QSet<QString> before = replyKeys();
    tap(QStringLiteral("control-card-button:card-players:greet"));
    QString replyKey;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QString& key : replyKeys())
                if (!before.contains(key)) replyKey = key;
            return !replyKey.isEmpty();
        },
        kShowWait));
    QApplication::clipboard()->clear();
    rightClick(replyKey);
    tapMenu(QStringLiteral("control-card-reply-menu:select-all"));
    rightClick(replyKey);
    tapMenu(QStringLiteral("control-card-reply-menu:copy"));
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Hello from the card")))
        << QApplication::clipboard()->text().toStdString();

    // The game server stops: the card says it is offline.
    backend().control(QStringLiteral("/control/game"), {{"name", "press-rcon"}, {"action", "stop"}});
    EXPECT_TRUE(waitShown(QStringLiteral("control-card-strip:card-players:down"), std::chrono::seconds(45)));
}

TEST_F(ControlCardsJourney, VeraMayPressButtonsAndIsOfferedTheKick) {
    openServerStatus(kVera);
    const QString row = showCard("card-players");
    ASSERT_TRUE(waitShown(QStringLiteral("control-card-row:players:0")));
    // The card's row reads its name, lamp word and values to assistive technology.
    EXPECT_TRUE(spinUntil(
        [&] {
            const auto item = painted(row);
            return item && item->text.startsWith(QStringLiteral("Card Players: Online.")) &&
                   item->text.contains(QStringLiteral("Online "));
        },
        kShowWait));
    EXPECT_TRUE(waitShown(QStringLiteral("control-card-button:card-players:greet")));
    EXPECT_TRUE(waitShown(QStringLiteral("control-card-button:card-players:status")));
    tap(QStringLiteral("control-card-row:players:0"));
    EXPECT_TRUE(waitShown(QStringLiteral("control-card-row-action:players:0:kick")));
}

TEST_F(ControlCardsJourney, GlebReadsTheValuesAndIsOfferedOnlyTheChannelsButton) {
    // Gleb's account waits for its deletion: he takes it back on signing in.
    window()->resize(1400, 1000);
    ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
    type(QStringLiteral("auth-email"), QStringLiteral("gleb@demo.talemo.test"), true);
    type(QStringLiteral("auth-password"), QStringLiteral("gleb-demo-2026"), true);
    tap(QStringLiteral("auth-submit"));
    ASSERT_TRUE(waitShown(QStringLiteral("account-restore-action")));
    tap(QStringLiteral("account-restore-action"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:253"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    showCard("card-players");
    ASSERT_TRUE(waitShown(QStringLiteral("control-card-row:players:0")));
    EXPECT_FALSE(waitChanged(QStringLiteral("control-card-row:players:0"), {}).isEmpty());
    // Only "Greet", which the whole channel may press, is his: "Status" and the row's "Kick" are not offered.
    EXPECT_TRUE(waitShown(QStringLiteral("control-card-button:card-players:greet")));
    EXPECT_FALSE(shown(QStringLiteral("control-card-button:card-players:status")));
    tap(QStringLiteral("control-card-row:players:0"));
    EXPECT_FALSE(spinUntil([&] { return shown(QStringLiteral("control-card-row-action:players:0:kick")); },
                           std::chrono::seconds(2)));
}
