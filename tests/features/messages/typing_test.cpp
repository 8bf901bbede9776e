// The typing controller on the fake gateway (announcements, renewals, lapses, messages of the typist) and
// the typing sentence.
#include "features/conversations/data/typing.h"

#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"

using namespace std::chrono_literals;
using namespace talemo;
using contracts::TypingKind;

namespace {

constexpr std::int64_t kNoonMs = 1797508800000;

class TypingTest : public ::testing::Test, public test::ContainerFixture {
protected:
    void SetUp() override {
        clock.setWallMs(kNoonMs);
        subscriptions.push_back(
            container->listen(conversations::typingControllerProvider, [](auto*, auto&) {}));
    }
    const conversations::TypingState& typing() {
        return container->read(conversations::typingControllerProvider.notifier()).state();
    }
    QDateTime wallNow() const { return QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), Qt::UTC); }
    void pass(std::chrono::milliseconds d) {
        clock.advance(d);  // the wall clock moves with it
        test::spinFor(1ms);
    }
    void start(const char* user, std::optional<const char*> kind = std::nullopt) {
        Json p{{"conversationId", "c1"}, {"userId", user}};
        if (kind) p["kind"] = *kind;
        fake->push(QStringLiteral("typing:start"), p);
    }
};

TEST_F(TypingTest, AnnouncementsLapseAfterEightSecondsUnlessRenewed) {
    start("me");
    EXPECT_TRUE(typing().byConversation.empty()) << "the signed-in user is never a typist";
    start("ann");
    start("bob", "voice");
    EXPECT_EQ(typing().typistsFor(QStringLiteral("c1"), wallNow()), (QStringList{"ann", "bob"}));
    EXPECT_EQ(typing().kindOf(QStringLiteral("c1"), QStringLiteral("ann"), wallNow()), TypingKind::text);
    EXPECT_EQ(typing().sharedKindOf(QStringLiteral("c1"), {"ann", "bob"}, wallNow()), TypingKind::text);
    EXPECT_EQ(typing().sharedKindOf(QStringLiteral("c1"), {"bob"}, wallNow()), TypingKind::voice);
    pass(5s);
    start("bob", "video");  // renewed, and now a video note
    pass(4s);
    EXPECT_EQ(typing().typistsFor(QStringLiteral("c1"), wallNow()), (QStringList{"bob"}));
    EXPECT_EQ(typing().kindOf(QStringLiteral("c1"), QStringLiteral("bob"), wallNow()), TypingKind::video);
    fake->push(QStringLiteral("message:new"), {{"conversationId", "c1"}, {"authorId", "bob"}, {"id", "1"}});
    EXPECT_TRUE(typing().typistsFor(QStringLiteral("c1"), wallNow()).isEmpty());
    // The sweep empties the state; nothing is left to sweep afterwards.
    pass(2s);
    EXPECT_TRUE(typing().byConversation.empty());
    start("cy");
    fake->push(QStringLiteral("typing:stop"), {{"conversationId", "c1"}, {"userId", "cy"}});
    EXPECT_TRUE(typing().byConversation.empty());
    start("dee");
    pass(8s);
    pass(2s);
    EXPECT_TRUE(typing().byConversation.empty()) << "lapsed and swept";
}

TEST(TypingWords, SplitsTheSentenceAfterTheLastName) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()),
                              QStringLiteral("en"));
    EXPECT_EQ(conversations::typingWords(tr, TypingKind::text, {}), std::nullopt);
    const auto one = conversations::typingWords(tr, TypingKind::text, {"Ann"});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->who + one->doing, tr.t("typing.one", {{"name", "Ann"}}));
    EXPECT_EQ(one->who, QStringLiteral("Ann"));
    const auto two = conversations::typingWords(tr, TypingKind::voice, {"Ann", "Bob"});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->who + two->doing, tr.t("typing.voice.two", {{"name", "Ann"}, {"other", "Bob"}}));
    EXPECT_TRUE(two->who.endsWith(QStringLiteral("Bob")));
    const auto many = conversations::typingWords(tr, TypingKind::video, {"Ann", "Bob", "Cy"});
    ASSERT_TRUE(many);
    EXPECT_TRUE(many->who.isEmpty());
    EXPECT_EQ(many->doing, tr.t("typing.video.many"));
}

}  // namespace
