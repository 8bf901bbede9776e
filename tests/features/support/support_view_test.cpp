// The support screen on the fake gateway: the ticket cards, a thread with its reply, the closed hint, a late
// answer for a ticket the user has left, and the texts of the cards.
#include "features/support/screens/support_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <nlohmann/json.hpp>

#include "../notifications/phone_screen_fixture.h"
#include "core/platform/window_state.h"
#include "features/support/screens/support_cards.h"
#include "features/support/support_controller.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "support_records.h"

using namespace talemo;
using namespace talemo::support;
using namespace std::chrono_literals;

namespace {

Json message(const char* id, bool staff, const char* body) {
    return Json{{"id", id}, {"fromStaff", staff}, {"body", body}, {"createdAt", "2026-12-01T10:00:00.000Z"}};
}

class SupportViewTest : public test::PhoneScreenTest {
protected:
    void SetUp() override {
        PhoneScreenTest::SetUp();
        platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
        keep = graph->listen(supportControllerProvider, [](auto*, auto&) {});
    }
    void TearDown() override {
        keep.close();
        delete view;
        PhoneScreenTest::TearDown();
    }
    void showView() {
        view = new SupportView(window.get());
        view->setGeometry(40, 20, 700, 660);
        view->show();
        drain();
    }
    void drain() {
        test::spinUntil([&] {
            settle();
            return gateway->pending() == 0;
        });
        settle();
    }
    QString textOf(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QString();
    }

    state::ProviderSubscription keep;
    SupportView* view = nullptr;
};

}  // namespace

TEST_F(SupportViewTest, CardsOpenTheirThreadAndAReplyIsSent) {
    gateway->reply(QStringLiteral("support:list"),
                   Json::array({test::supportTicketJson(
                                    "1", {{"unread", true},
                                          {"unreadCount", 2},
                                          {"lastMessage", {{"fromStaff", true}, {"text", "Try again"}}}}),
                                test::supportTicketJson("2", {{"status", "closed"}})}),
                   {.times = 0});
    showView();
    ASSERT_TRUE(shownKey("support-ticket-1"));
    ASSERT_TRUE(shownKey("support-ticket-2"));
    EXPECT_EQ(textOf("support-preview-1"), "Talemo support: Try again");
    EXPECT_TRUE(shownKey("support-unread-1"));
    EXPECT_FALSE(find("support-unread-2"));

    gateway->reply(
        QStringLiteral("support:get"),
        test::supportTicketJson("1", {{"thread", Json::array({message("m1", false, "It drops"),
                                                              message("m2", true, "<b>Try</b> again")})}}));
    tapKey("support-ticket-1");
    drain();
    EXPECT_EQ(view->pane(), SupportView::Pane::detail);
    ASSERT_TRUE(shownKey("support-thread"));
    EXPECT_TRUE(shownKey("support-body-m2"));
    EXPECT_TRUE(shownKey("support-reply"));
    EXPECT_FALSE(find("support-closed"));
    // Nothing of the list stays behind the thread (its button sat in a row of its own).
    EXPECT_FALSE(find("support-new"));

    find<ui::InputGroup>("support-reply")->setText(QStringLiteral("  Still drops  "));
    gateway->reply(
        QStringLiteral("support:reply"),
        test::supportTicketJson(
            "1", {{"thread", Json::array({message("m1", false, "It drops"), message("m2", true, "Try again"),
                                          message("m3", false, "Still drops")})}}));
    tapKey("support-send");
    drain();
    ASSERT_FALSE(gateway->payloads(QStringLiteral("support:reply")).empty());
    EXPECT_EQ(gateway->payloads(QStringLiteral("support:reply")).back().at("body"), "Still drops");
    EXPECT_TRUE(shownKey("support-message-m3"));
    EXPECT_EQ(find<ui::InputGroup>("support-reply")->text(), QString());

    tapKey("support-back");
    EXPECT_EQ(view->pane(), SupportView::Pane::list);
    EXPECT_FALSE(find("support-send"));
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("support-new")).size(), 1);
}

TEST_F(SupportViewTest, AClosedTicketTakesNoReplyAndALateAnswerForALeftTicketIsDropped) {
    gateway->reply(QStringLiteral("support:list"),
                   Json::array({test::supportTicketJson("A"), test::supportTicketJson("B")}), {.times = 0});
    showView();
    // A's answer comes late; the user goes back and opens B meanwhile.
    gateway->reply(QStringLiteral("support:get"),
                   test::supportTicketJson("A", {{"thread", Json::array({message("a1", true, "A")})}}),
                   {.delay = 500ms});
    tapKey("support-ticket-A");
    EXPECT_TRUE(shownKey("support-loading"));
    tapKey("support-back");
    gateway->reply(QStringLiteral("support:get"),
                   test::supportTicketJson(
                       "B", {{"status", "closed"}, {"thread", Json::array({message("b1", true, "B")})}}));
    tapKey("support-ticket-B");
    settle();
    clock.advance(600ms);
    drain();
    ASSERT_TRUE(view->detail());
    EXPECT_EQ(view->detail()->id, "B");
    EXPECT_TRUE(shownKey("support-message-b1"));
    EXPECT_FALSE(find("support-message-a1"));
    EXPECT_TRUE(shownKey("support-closed"));
    EXPECT_FALSE(find("support-reply"));
    EXPECT_FALSE(find("support-send"));
}

// The reply field is the same widget through reloads of its ticket: a staff reply arriving while the user
// types, and her own send, keep its focus and what she typed.
TEST_F(SupportViewTest, TheReplyFieldKeepsItsFocusAndTextThroughReloads) {
    gateway->reply(QStringLiteral("support:list"), Json::array({test::supportTicketJson("1")}), {.times = 0});
    showView();
    gateway->reply(
        QStringLiteral("support:get"),
        test::supportTicketJson("1", {{"thread", Json::array({message("m1", false, "It drops")})}}));
    tapKey("support-ticket-1");
    drain();
    ASSERT_TRUE(shownKey("support-reply"));
    tapKey("support-reply");
    QPointer<ui::InputGroup> reply = find<ui::InputGroup>("support-reply");
    ASSERT_TRUE(reply->field()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("half typed"));

    gateway->reply(
        QStringLiteral("support:get"),
        test::supportTicketJson(
            "1",
            {{"thread", Json::array({message("m1", false, "It drops"), message("m2", true, "Try again")})}}));
    gateway->push(QStringLiteral("support:updated"),
                  Json{{"ticketId", "1"}, {"status", "open"}, {"reason", "staff_reply"}});
    drain();
    ASSERT_TRUE(shownKey("support-message-m2"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(find<ui::InputGroup>("support-reply"), reply.data());
    EXPECT_TRUE(reply->field()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" more"));
    EXPECT_EQ(reply->text(), QStringLiteral("half typed more"));

    gateway->reply(
        QStringLiteral("support:reply"),
        test::supportTicketJson(
            "1", {{"thread", Json::array({message("m1", false, "It drops"), message("m2", true, "Try again"),
                                          message("m3", false, "half typed more")})}}));
    tapKey("support-send");
    drain();
    ASSERT_TRUE(shownKey("support-message-m3"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(find<ui::InputGroup>("support-reply"), reply.data());
    EXPECT_EQ(reply->text(), QString());
    tapKey("support-reply");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("next"));
    EXPECT_EQ(reply->text(), QStringLiteral("next"));
}

// "New ticket" opens its form with the subject focused: what the user types lands there.
TEST_F(SupportViewTest, TheNewTicketFormOpensWithItsSubjectFocused) {
    gateway->reply(QStringLiteral("support:list"), Json::array({test::supportTicketJson("1")}), {.times = 0});
    showView();
    tapKey("support-new");
    clock.advance(1s);
    settle();
    auto* subject = find<ui::InputGroup>("support-subject");
    ASSERT_TRUE(subject);
    EXPECT_TRUE(subject->field()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Calls drop"));
    EXPECT_EQ(subject->text(), QStringLiteral("Calls drop"));
}

TEST(SupportCards, TicketLinesAndReportDays) {
    i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), QStringLiteral("en"));
    contracts::SupportTicketPayload t;
    t.status = QStringLiteral("open");
    // "yesterday" by local calendar days: late on the day before, not 24 hours before.
    const QDateTime now = QDateTime(QDate(2025, 3, 30), QTime(0, 30));
    t.updatedAt = now.addSecs(-3600).toUTC().toString(Qt::ISODate);
    EXPECT_EQ(supportTicketLine(tr, t, now), "Yesterday · Open");
    t.updatedAt = now.addSecs(-1200).toUTC().toString(Qt::ISODate);
    EXPECT_NE(supportTicketLine(tr, t, now), "Yesterday · Open");
    t.unread = true;
    EXPECT_EQ(supportTicketLine(tr, t, now).section(QStringLiteral(" · "), 1), "Support replied");
    t.updatedAt = QStringLiteral("not a time");
    EXPECT_TRUE(supportTicketLine(tr, t, now).endsWith(QStringLiteral(" · Support replied")));

    const QDateTime thisYear = QDateTime(QDate(2027, 6, 1), QTime(12, 0));
    EXPECT_EQ(supportReportDay(QStringLiteral("2027-03-07T12:00:00Z"), thisYear), "07.03");
    EXPECT_EQ(supportReportDay(QStringLiteral("2026-03-07T12:00:00Z"), thisYear), "07.03.2026");
    EXPECT_EQ(supportReportDay(QStringLiteral("March 7"), thisYear), "March 7");

    contracts::SupportTicketPayload empty;
    empty.lastMessage = contracts::SupportLastMessagePayload{.fromStaff = false, .text = QString()};
    EXPECT_FALSE(supportPreviewLine(tr, empty));
    empty.lastMessage->text = QStringLiteral("hello");
    EXPECT_EQ(supportPreviewLine(tr, empty), std::optional<QString>("You: hello"));

    const ui::Tokens tokens = ui::Tokens::dark();
    EXPECT_EQ(supportDotColor(tokens, "resolved", false), supportDotColor(tokens, "closed", false));
    EXPECT_EQ(supportDotColor(tokens, "closed", true), tokens.accent);
    EXPECT_NE(supportDotColor(tokens, "open", false), supportDotColor(tokens, "closed", false));
}
