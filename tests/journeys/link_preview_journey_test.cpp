// A link written in #general of the demo world comes back with its preview: the backend reads its demo
// page, the row shows the page's card under the message, and the author removes the preview from the
// card's menu.
#include <gtest/gtest.h>

#include <QTest>

#include "features/composer/composer_field.h"
#include "journey_fixture.h"
#include "outside_names.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class LinkPreviewJourney : public JourneyTest {
protected:
    // Anna signs in and writes `text` in the big server's channel.
    void sendAsAnna(const QString& text) {
        window()->resize(1400, 900);
        signIn(kAnna);
        openServer(kBigServer);
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
        tap(QStringLiteral("channel-row:233"));
        ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
        auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // The card of a link once it shows, else none within the bound.
    QWidget* waitCard(const QString& url) {
        QWidget* card = nullptr;
        spinUntil(
            [&] {
                settle();
                card = cardFor(url);
                return card != nullptr;
            },
            kShowWait);
        return card;
    }
    // The shown card of a link under the message that carries it, else none.
    QWidget* cardFor(const QString& url) const {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QWidget* w : top->findChildren<QWidget*>(QStringLiteral("link-preview-bubble")))
                if (w->isVisible() && w->property("url").toString() == url && w->height() > 0) return w;
        }
        return nullptr;
    }
};

}  // namespace

TEST_F(LinkPreviewJourney, ALinkIsSentAndComesBackWithItsPreview) {
    const QString link = backend().baseUrl() + QStringLiteral("/demo/pages/handbook");
    ASSERT_NO_FATAL_FAILURE(sendAsAnna(QStringLiteral("the handbook is up: ") + link));

    QWidget* card = waitCard(link);
    ASSERT_TRUE(card) << "no preview of " << link.toStdString();
    EXPECT_EQ(card->accessibleName(), QStringLiteral("The Workshop handbook: how we build, review and ship"));
    auto* thumb = card->findChild<QWidget*>(QStringLiteral("link-preview-bubble-thumb"));
    ASSERT_TRUE(thumb && thumb->isVisible());
    // The page's picture comes from the backend's own media path.
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            card = cardFor(link);
            return card && card->property("picture").toString() == QStringLiteral("ready");
        },
        kShowWait));
    if (const QString review = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !review.isEmpty()) {
        settle();
        window()->grab().save(review + QStringLiteral("/journey_link_preview.png"));
    }

    // The author's own message offers removing the preview; the card goes and stays gone.
    ASSERT_TRUE(card);
    QTest::mouseClick(card, Qt::RightButton, {}, card->rect().center());
    settle();
    tapMenu(QStringLiteral("link-menu-remove-preview"));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return cardFor(link) == nullptr;
        },
        kShowWait))
        << "the preview was not removed";
    const auto all = backend().query(QStringLiteral("/messages/all?conversationId=conv-233"));
    ASSERT_TRUE(all.is_array() && !all.empty());
    bool found = false;
    for (const auto& m : all) {
        if (m["content"].get<std::string>().find("the handbook is up") == std::string::npos) continue;
        found = true;
        EXPECT_TRUE(m["embeds"].is_array() && m["embeds"].empty()) << m.dump();
    }
    EXPECT_TRUE(found);
}

// A video-site link gets its card; its play button plays the video in the card where the build has the web
// view (TALEMO_WEBENGINE), else offers the link for opening.
TEST_F(LinkPreviewJourney, AVideoSiteCardPlaysInPlaceOrOpensItsLink) {
    const QString link = QStringLiteral("https://www.youtube.com/watch?v=aqz-KE-bpKQ&t=90");
    ASSERT_NO_FATAL_FAILURE(sendAsAnna(QStringLiteral("worth a look ") + link));

    QWidget* card = waitCard(link);
    ASSERT_TRUE(card) << "no card for " << link.toStdString();
    auto* play = card->findChild<QWidget*>(QStringLiteral("link-preview-play"));
    ASSERT_TRUE(play && play->isVisible());
    QTest::mouseClick(card, Qt::LeftButton, {}, play->geometry().center());
#ifdef TALEMO_WEBENGINE
    QWidget* player = nullptr;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            card = cardFor(link);
            player = card ? card->findChild<QWidget*>(QStringLiteral("link-preview-player")) : nullptr;
            return player && player->isVisible();
        },
        kShowWait))
        << "the card does not play in place";
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return player && player->property("page").toString() == QStringLiteral("loaded");
        },
        kShowWait))
        << "the embed page did not load";
    EXPECT_FALSE(shown(QStringLiteral("external-link")));
#else
    ASSERT_TRUE(waitShown(QStringLiteral("external-link"))) << "the link is not offered for opening";
    EXPECT_EQ(card->findChild<QWidget*>(QStringLiteral("link-preview-player")), nullptr);
    tap(QStringLiteral("external-link-cancel"));
#endif
}

// The video card's picture is on the video site's own host: the test process answers that name itself and
// refuses it, so the journey never asks the machine's resolver and never leaves loopback; the card shows
// without its picture.
TEST_F(LinkPreviewJourney, AVideoCardsOutsidePictureNeverLeavesTheMachine) {
    const QString link = QStringLiteral("https://www.youtube.com/watch?v=aqz-KE-bpKQ");
    ASSERT_NO_FATAL_FAILURE(sendAsAnna(QStringLiteral("outside picture ") + link));

    QWidget* card = waitCard(link);
    ASSERT_TRUE(card) << "no card for " << link.toStdString();
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return outsideNamesAsked().contains(QStringLiteral("i.ytimg.com"));
        },
        kShowWait))
        << "the picture's host was not asked of the test's resolver: "
        << outsideNamesAsked().join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            card = cardFor(link);
            return card && card->property("picture").toString() == QStringLiteral("failed");
        },
        kShowWait))
        << "the outside picture was not refused";
}
