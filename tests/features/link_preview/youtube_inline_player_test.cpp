// The video-site card's inline player: its embed address and navigation rules, the card's fallback to the
// link in a build without the web view, and (in a build with TALEMO_WEBENGINE) the player itself on the
// development backend's embed page.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "core/config/app_config.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/link_preview/link_preview_card.h"
#include "features/link_preview/youtube_inline_player.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/virtual_list.h"

#ifdef TALEMO_WEBENGINE
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "dev_server.h"
#include "log_capture.h"
#endif

namespace talemo::link_preview {
namespace {

TEST(InlinePlayerRules, TheEmbedAddressCarriesTheStartOnlyAboveZero) {
    const QUrl origin(QStringLiteral("http://127.0.0.1:8815"));
    struct Case {
        std::optional<int> start;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ"},
        {0, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ"},
        {-5, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ"},
        {90, "http://127.0.0.1:8815/player/yt?v=aqz-KE-bpKQ&start=90"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inlinePlayerEmbedUri(origin, QStringLiteral("aqz-KE-bpKQ"), c.start).toString(),
                  QString::fromLatin1(c.expected));
    // An id is a query value, never more of the address.
    EXPECT_EQ(inlinePlayerEmbedUri(origin, QStringLiteral("a&start=1#x"), std::nullopt)
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("http://127.0.0.1:8815/player/yt?v=a%26start%3D1%23x"));
}

TEST(InlinePlayerRules, NavigationsOfTheMainFrameStayOnTheEmbedOrLeaveThroughTheLinkHandling) {
    const QUrl embed(QStringLiteral("http://127.0.0.1:8815/player/yt?v=abcdefgh"));
    struct Case {
        const char* url;
        bool mainFrame;
        InlineNavigation expected;
    };
    const Case cases[] = {
        {"", true, InlineNavigation::refuse},
        {"https://www.youtube.com/embed/abcdefgh", false, InlineNavigation::allow},
        {"http://127.0.0.1:8815/player/yt?v=other&start=3", true, InlineNavigation::allow},
        {"https://127.0.0.1/player/yt?v=abcdefgh", true, InlineNavigation::allow},
        {"http://127.0.0.1:8815/player/ytx", true, InlineNavigation::external},
        {"https://www.youtube.com/watch?v=abcdefgh", true, InlineNavigation::external},
        {"HTTP://example.com/", true, InlineNavigation::external},
        {"mailto:a@b.test", true, InlineNavigation::refuse},
        {"talemo://msg/1/2", true, InlineNavigation::refuse},
        {"javascript:alert(1)", true, InlineNavigation::refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideInlineNavigation(QUrl(QString::fromLatin1(c.url)), c.mainFrame, embed), c.expected)
            << c.url;
}

using Json = nlohmann::ordered_json;

class InlinePlayerCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setReducedMotion(true);
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load()))});
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setReducedMotion(false);
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    static QWidget* shown(const QString& key) {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == key && w->isVisible()) return w;
        return nullptr;
    }
    QWidget* videoCard() {
        const Json embed{
            {"kind", "youtube"},        {"url", "https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=75"},
            {"title", "A talk"},        {"siteName", "YouTube"},
            {"videoId", "aqz-KE-bpKQ"}, {"startSeconds", 75}};
        block = makeLinkPreviewBlock(contracts::EmbedPayload::fromJson(embed), QStringLiteral("m1"), false,
                                     {container.get(), alive.token()});
        QWidget* w = block->createLive(window.get());
        block->bindLive(w);
        w->setGeometry(QRect(QPoint(10, 10), block->sizeFor(396)));
        w->show();
        settle();
        return w;
    }
    QWidget* pressPlay(QWidget* card) {
        auto* play = card->findChild<QWidget*>(QStringLiteral("link-preview-play"));
        if (!play) return nullptr;
        QTest::mouseClick(card, Qt::LeftButton, {}, play->geometry().center());
        settle();
        return play;
    }

    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    std::shared_ptr<ui::RowBlock> block;
    state::Lifetime alive;
};

#ifndef TALEMO_WEBENGINE

TEST_F(InlinePlayerCardTest, WithoutTheWebViewThePlayButtonOpensTheLink) {
    EXPECT_FALSE(container->read(inlinePlayerSupportedProvider));
    QWidget* card = videoCard();
    ASSERT_TRUE(pressPlay(card));
    ASSERT_TRUE(test::spinUntil([] {
        settle();
        return shown(QStringLiteral("external-link")) != nullptr;
    })) << "the link was not offered for opening";
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("link-preview-player")), nullptr);
    QTest::mouseClick(shown(QStringLiteral("external-link-cancel")), Qt::LeftButton);
    settle();
}

#else

// The player on the development backend's embed page.
class InlinePlayerTest : public InlinePlayerCardTest {
protected:
    void SetUp() override {
        saved = config::AppConfig::current();
        ASSERT_TRUE(server.start());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
        InlinePlayerCardTest::SetUp();
    }
    void TearDown() override {
        InlinePlayerCardTest::TearDown();
        config::AppConfig::setCurrent(saved);
    }

    struct Seen {
        QStringList external;
        int failed = 0;
        int stuck = 0;
    };
    QWidget* player(const QString& id, std::optional<int> start, std::chrono::milliseconds stuckAfter,
                    std::shared_ptr<Seen> seen) {
        InlinePlayerArgs args{
            .videoId = id,
            .startSeconds = start,
            .onExternalNavigation = [seen](QString url) { seen->external << url; },
            .onFailed = [seen] { ++seen->failed; },
            .onStuck = [seen] { ++seen->stuck; },
        };
        QWidget* w = makeYoutubeInlinePlayer(std::move(args), window.get(), stuckAfter);
        w->setGeometry(10, 10, 376, 212);
        w->show();
        return w;
    }
    static QVariant evaluate(QWidget* player, const QString& script) {
        auto* view = player->findChild<QWebEngineView*>(QStringLiteral("link-preview-player-view"));
        auto result = std::make_shared<std::optional<QVariant> >();
        view->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
        test::spinUntil([&] { return result->has_value(); }, std::chrono::seconds(10));
        return result->value_or(QVariant());
    }

    test::DevServer server;
    config::AppConfig saved;
    test::LogCapture logs;
};

TEST_F(InlinePlayerTest, TheEmbedPageLoadsAndItsLinkToTheSiteGoesToTheLinkHandling) {
    EXPECT_TRUE(container->read(inlinePlayerSupportedProvider));
    EXPECT_TRUE(test::runTask(inlinePlayerRuntimeAvailable()));
    auto seen = std::make_shared<Seen>();
    QWidget* w = player(QStringLiteral("aqz-KE-bpKQ"), 75, std::chrono::seconds(20), seen);
    ASSERT_TRUE(
        test::spinUntil([&] { return logs.contains(QStringLiteral("preview.player: page loaded in ")); },
                        std::chrono::seconds(30)));
    EXPECT_TRUE(logs.has(QStringLiteral("preview.player: start")));
    EXPECT_EQ(evaluate(w, QStringLiteral("document.body.dataset.video + ' ' + document.body.dataset.start"))
                  .toString(),
              QStringLiteral("aqz-KE-bpKQ 75"));

    evaluate(w, QStringLiteral("document.getElementById('watch').click(); 1"));
    ASSERT_TRUE(test::spinUntil([&] { return !seen->external.isEmpty(); }));
    EXPECT_EQ(seen->external.front(), QStringLiteral("https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=75"));
    // The view stayed on the embed page.
    EXPECT_EQ(evaluate(w, QStringLiteral("location.pathname")).toString(), QStringLiteral("/player/yt"));
    EXPECT_EQ(seen->failed, 0);
    EXPECT_EQ(seen->stuck, 0);
}

TEST_F(InlinePlayerTest, AnHttpErrorOfThePageFailsThePlayer) {
    auto seen = std::make_shared<Seen>();
    player(QStringLiteral("no"), std::nullopt, std::chrono::seconds(20), seen);
    ASSERT_TRUE(test::spinUntil([&] { return seen->failed > 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(logs.has(QStringLiteral("preview.player: page answered 400")));
    EXPECT_EQ(seen->stuck, 0);
}

TEST_F(InlinePlayerTest, NoPageInTimeIsStuck) {
    // A backend that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    config::AppConfig::setCurrent(
        config::AppConfig::forBackend(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
    auto seen = std::make_shared<Seen>();
    player(QStringLiteral("aqz-KE-bpKQ"), std::nullopt, std::chrono::milliseconds(400), seen);
    ASSERT_TRUE(test::spinUntil([&] { return seen->stuck > 0; }));
    EXPECT_EQ(seen->failed, 0);
}

TEST_F(InlinePlayerTest, TheCardPlaysInPlace) {
    QWidget* card = videoCard();
    ASSERT_TRUE(pressPlay(card));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        auto* p = card->findChild<QWidget*>(QStringLiteral("link-preview-player"));
        return p && p->isVisible();
    }));
    auto* p = card->findChild<QWidget*>(QStringLiteral("link-preview-player"));
    EXPECT_EQ(p->geometry(), card->findChild<QWidget*>(QStringLiteral("link-preview-play"))->geometry());
    ASSERT_TRUE(
        test::spinUntil([&] { return logs.contains(QStringLiteral("preview.player: page loaded in ")); },
                        std::chrono::seconds(30)));
    EXPECT_EQ(shown(QStringLiteral("external-link")), nullptr);
}

#endif

}  // namespace
}  // namespace talemo::link_preview
