// The GIF catalog card on the in-process fakes: its words follow the tag rules, done sends the words once,
// and a refused action puts the card back and tells the user instead of losing it silently.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/expressions/gifs/gif_attachment_view.h"
#include "features/expressions/gifs/gif_catalog_card.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::expressions {
namespace {

TEST(GifCardTags, TrimLowerCutDeduplicateAndStopAtTwenty) {
    const QString forty(40, QLatin1Char('a'));
    QStringList many;
    for (int i = 0; i < 25; ++i) many << QStringLiteral("w%1").arg(i);
    const struct {
        QStringList in;
        QStringList out;
    } cases[] = {
        {{QStringLiteral("  Funny Cat "), QStringLiteral("FUNNY cat")}, {QStringLiteral("funny cat")}},
        {{QStringLiteral(" "), QString(), QStringLiteral("ok")}, {QStringLiteral("ok")}},
        {{forty}, {QString(32, QLatin1Char('a'))}},
        {many, many.mid(0, 20)},
    };
    for (const auto& c : cases) EXPECT_EQ(gifCardTags(c.in), c.out) << c.in.join('|').toStdString();
}

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

class Connected : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        net::GatewayConnectionState s;
        s.connected = true;
        s.ready = true;
        s.features = {QStringLiteral("gifs")};
        return s;
    }
};

const Json kCard{
    {"gifItemId", "gif-7"}, {"conversationId", "c-1"}, {"messageId", "m-1"}, {"tags", {"dance"}}};

class GifCatalogCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Connected>(); }),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
        });
        fake->reply(QStringLiteral("gifs:catalog-pending"), Json::array({kCard}));
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        (void)container->read(gifsControllerProvider);
        spin();
        ASSERT_TRUE(cards().contains(QStringLiteral("m-1")));
        card = new GifCatalogCard(contracts::GifCatalogCardPayload::fromJson(kCard), window.get());
        card->setGeometry(10, 10, 380, 220);
        card->show();
        spin();
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    void spin(int rounds = 5) {
        for (int i = 0; i < rounds; ++i) {
            clock.advance(std::chrono::milliseconds(0));
            test::spinUntil([] { return false; }, std::chrono::milliseconds(10));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    QHash<QString, contracts::GifCatalogCardPayload> cards() {
        return container->read(gifsControllerProvider).cards;
    }
    QWidget* key(const QString& name) { return window->findChild<QWidget*>(name); }
    void addWord(const QString& word) {
        QTest::mouseClick(key(QStringLiteral("gif-card-add-word")), Qt::LeftButton);
        spin(2);
        auto* field = window->findChild<QLineEdit*>(QStringLiteral("gif-card-word-field"));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(field->isVisible());
        field->setText(word);
        QTest::keyClick(field, Qt::Key_Return);
        spin(2);
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    GifCatalogCard* card = nullptr;
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
};

TEST_F(GifCatalogCardTest, WordsBecomeChipsAndDoneSendsThemOnce) {
    addWord(QStringLiteral("  Funny Cat "));
    addWord(QStringLiteral("FUNNY cat"));
    EXPECT_EQ(card->tags(), (QStringList{QStringLiteral("dance"), QStringLiteral("funny cat")}));
    EXPECT_NE(key(QStringLiteral("gif-card-tag:funny cat")), nullptr);
    QTest::mouseClick(key(QStringLiteral("gif-card-tag-remove:dance")), Qt::LeftButton);
    spin(2);
    EXPECT_EQ(card->tags(), QStringList{QStringLiteral("funny cat")});

    fake->reply(QStringLiteral("gifs:update-tags"),
                Json{{"id", "gif-7"}, {"url", "/g/7.gif"}, {"posterUrl", "/g/7.gif"}});
    auto* done = key(QStringLiteral("gif-card-done"));
    QTest::mouseClick(done, Qt::LeftButton);
    QTest::mouseClick(done, Qt::LeftButton);
    // The card is dismissed before the answer comes.
    EXPECT_FALSE(cards().contains(QStringLiteral("m-1")));
    spin();
    const auto sent = fake->payloads(QStringLiteral("gifs:update-tags"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["gifItemId"], "gif-7");
    EXPECT_EQ(sent[0]["tags"], Json::array({"funny cat"}));
    EXPECT_FALSE(cards().contains(QStringLiteral("m-1")));
    EXPECT_EQ(container->read(ui::statusToastsProvider).toast, nullptr);
}

TEST_F(GifCatalogCardTest, ARefusedActionPutsTheCardBackAndSaysSo) {
    const struct {
        const char* key;
        const char* op;
    } cases[] = {
        {"gif-card-done", "gifs:update-tags"},
        {"gif-card-hide-author", "gifs:set-anonymous"},
        {"gif-card-remove", "gifs:remove-from-catalog"},
    };
    for (const auto& c : cases) {
        fake->refuse(QString::fromLatin1(c.op), QStringLiteral("gif_not_found"));
        QTest::mouseClick(key(QString::fromLatin1(c.key)), Qt::LeftButton);
        EXPECT_FALSE(cards().contains(QStringLiteral("m-1"))) << c.op;
        spin();
        EXPECT_EQ(fake->payloads(QString::fromLatin1(c.op)).size(), 1u) << c.op;
        EXPECT_TRUE(cards().contains(QStringLiteral("m-1"))) << c.op;
        const auto toast = container->read(ui::statusToastsProvider).toast;
        ASSERT_NE(toast, nullptr) << c.op;
        EXPECT_EQ(toast->message, QStringLiteral("That did not go through. Try again")) << c.op;
        EXPECT_FALSE(card->busy()) << c.op;
        container->read(ui::statusToastsProvider.notifier()).dismiss(toast->id);
    }
}

// In a message row the card is as tall as its words need: words the user adds that wrap to another line of
// chips make the row taller, not the chips clipped.
TEST_F(GifCatalogCardTest, TheRowGrowsWithTheWordsTheUserAdds) {
    delete card;
    card = nullptr;
    auto block = makeGifCardBlock(QStringLiteral("c-1"), QStringLiteral("m-1"),
                                  {container.get(), state::AliveToken(alive)});
    ASSERT_TRUE(block);
    const int before = block->sizeFor(380).height();
    QWidget* live = block->createLive(window.get());
    block->bindLive(live);
    live->setGeometry(QRect(QPoint(10, 10), block->sizeFor(380)));
    live->show();
    spin();
    for (const char* word : {"wonderful", "marvellous", "spectacular", "extraordinary", "magnificent"})
        addWord(QString::fromLatin1(word));
    EXPECT_GT(block->sizeFor(380).height(), before) << "the words wrapped but the row kept its height";
    block->unbindLive(live);
}

TEST_F(GifCatalogCardTest, ACatalogAddedEventReplacesTheMessagesCard) {
    Json next = kCard;
    next["gifItemId"] = "gif-8";
    fake->push(QStringLiteral("gifs:catalog-added"), next);
    fake->push(QStringLiteral("gifs:catalog-added"), Json::array());  // not a card: ignored
    spin();
    ASSERT_TRUE(cards().contains(QStringLiteral("m-1")));
    EXPECT_EQ(cards()[QStringLiteral("m-1")].gifItemId, QStringLiteral("gif-8"));
}

}  // namespace
}  // namespace talemo::expressions
