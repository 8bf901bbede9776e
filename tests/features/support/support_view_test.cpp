// The support screen on the fake gateway: the ticket cards, a thread with its reply, the closed hint, a late
// answer for a ticket the user has left, and the texts of the cards.
#include "features/support/screens/support_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <nlohmann/json.hpp>

#include "../notifications/phone_screen_fixture.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/settings/screens/settings_frame.h"
#include "features/support/screens/support_cards.h"
#include "features/support/support_controller.h"
#include "review_support.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_dock.h"
#include "shared/widgets/surfaces.h"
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
                                                              message("m2", true, "<b>Try</b> again"),
                                                              message("m3", false, "One\nTwo\r\nThree")})}}));
    tapKey("support-ticket-1");
    drain();
    EXPECT_EQ(view->pane(), SupportView::Pane::detail);
    ASSERT_TRUE(shownKey("support-thread"));
    EXPECT_TRUE(shownKey("support-body-m2"));
    // Every line break of a message shows: three lines are three single lines high.
    EXPECT_GE(find("support-body-m3")->height(), 3 * find("support-body-m1")->height() - 2);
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

namespace {

// The support screen in the phone shell, 390 wide.
class PhoneSupportViewTest : public SupportViewTest {
protected:
    void SetUp() override {
        SupportViewTest::SetUp();
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    }
    void showPhone() {
        view = new SupportView(window.get());
        view->setGeometry(0, 0, 390, 700);
        view->show();
        drain();
    }
    void picture(const QString& name) {
        if (const QString dir = test::openReviewDir(); !dir.isEmpty()) {
            ground();
            test::writeReviewPicture(window->grab(QRect(0, 0, 390, 700)), dir, name);
        }
    }
};

Json logMessage(const char* id, bool staff, bool hasWords) {
    Json m = message(id, staff, "Here is my log");
    m["log"] = {{"id", std::string("log-") + id},
                {"fileName", "talemo.zip"},
                {"sizeBytes", 204800},
                {"hasWords", hasWords}};
    return m;
}

}  // namespace

TEST_F(PhoneSupportViewTest, RowsShowTheirMarkPreviewAndAnyUnseenCount) {
    gateway->reply(
        QStringLiteral("support:list"),
        Json::array({test::supportTicketJson(
                         "1", {{"unreadCount", 2},
                               {"fromSupport", true},
                               {"subject", "A word from the team"},
                               {"lastMessage", {{"fromStaff", true}, {"text", "We changed the rules"}}}}),
                     test::supportTicketJson("2", {{"lastMessage", {{"fromStaff", false}, {"text", ""}}}}),
                     test::supportTicketJson("3", {{"unread", true}, {"status", "closed"}})}),
        {.times = 0});
    showPhone();
    ASSERT_TRUE(shownKey("support-ticket-1"));
    // Counted on the phone although not flagged unread; the desktop card would show none.
    ASSERT_TRUE(shownKey("support-unread-1"));
    EXPECT_EQ(find<ui::CountBadge>("support-unread-1")->count(), 2);
    EXPECT_EQ(textOf("support-preview-1"), "Talemo support: We changed the rules");
    EXPECT_TRUE(dynamic_cast<ui::AppLogo*>(find("support-mark-1")));
    EXPECT_FALSE(dynamic_cast<ui::AppLogo*>(find("support-mark-2")));
    // No words in the last message: the status and the category instead, and no count.
    EXPECT_EQ(textOf("support-preview-2"),
              "Open · " + graph->read(i18n::translatorProvider).t("support.category.technical"));
    EXPECT_FALSE(find("support-unread-2"));
    // Unread without a count counts one.
    EXPECT_EQ(find<ui::CountBadge>("support-unread-3")->count(), 1);
    EXPECT_FALSE(find("support-dot:1"));
    picture(QStringLiteral("support_phone_list"));

    tapKey("support-new");
    EXPECT_EQ(view->pane(), SupportView::Pane::create);
    ASSERT_TRUE(shownKey("support-category-payment"));
    tapKey("support-back");
    EXPECT_EQ(view->pane(), SupportView::Pane::list);
    EXPECT_TRUE(shownKey("support-ticket-1"));
}

TEST_F(PhoneSupportViewTest, TheThreadShowsTheStaffBesideTheMarkAndSendsOnlyWords) {
    gateway->reply(QStringLiteral("support:list"), Json::array({test::supportTicketJson("1")}), {.times = 0});
    showPhone();
    Json thread = Json::array({message("m1", false, "It drops"), logMessage("m2", false, false),
                               logMessage("m3", false, true), logMessage("m4", true, true),
                               message("m5", true, "One\n\nThree")});
    thread[3]["body"] = nullptr;
    gateway->reply(QStringLiteral("support:get"),
                   test::supportTicketJson(
                       "1", {{"thread", thread}, {"report", {{"createdAt", "2026-03-07T12:00:00Z"}}}}));
    tapKey("support-ticket-1");
    drain();
    ASSERT_TRUE(shownKey("support-thread"));
    EXPECT_TRUE(shownKey("support-by-report"));
    // A log without words shows only its card; with words, the words and the card.
    EXPECT_FALSE(find("support-body-m2"));
    EXPECT_TRUE(shownKey("support-log-log-m2"));
    EXPECT_TRUE(shownKey("support-body-m3"));
    EXPECT_TRUE(shownKey("support-log-log-m3"));
    // The staff's message: the signature, its words always (here none: the unavailable text), no log card.
    auto* staff = find("support-message-m4");
    ASSERT_TRUE(staff);
    EXPECT_TRUE(staff->findChild<QWidget*>(QStringLiteral("support-signature")));
    EXPECT_TRUE(staff->findChild<ui::AppLogo*>());
    EXPECT_EQ(textOf("support-body-m4"), graph->read(i18n::translatorProvider).t("support.bodyUnavailable"));
    EXPECT_FALSE(find("support-log-log-m4"));
    // A staff message keeps its line breaks, an empty line as well.
    EXPECT_GE(find("support-body-m5")->height(), 3 * find("support-body-m1")->height() - 2);
    // The user's bubbles stand at the right, the staff's at the left.
    const int mid = view->width() / 2;
    EXPECT_GT(find("support-body-m1")->mapTo(view, QPoint(0, 0)).x(), 44);
    EXPECT_LT(staff->findChild<ui::AppLogo*>()->mapTo(view, QPoint(0, 0)).x(), mid);
    ASSERT_TRUE(shownKey("support-reply-row"));
    auto* dock = find<ui::PhoneDockRow>("support-reply-row");
    picture(QStringLiteral("support_phone_thread"));

    // Blanks give nothing to send.
    dock->edit()->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(dock->action()->enabledForTap());
    tapKey("support-send");
    EXPECT_TRUE(gateway->payloads(QStringLiteral("support:reply")).empty());
    dock->edit()->setPlainText(QStringLiteral("  Still drops "));
    EXPECT_TRUE(dock->action()->enabledForTap());
    gateway->reply(
        QStringLiteral("support:reply"),
        test::supportTicketJson("1", {{"thread", Json::array({message("m1", false, "It drops"),
                                                              message("m5", false, "Still drops")})}}));
    tapKey("support-send");
    drain();
    ASSERT_EQ(gateway->payloads(QStringLiteral("support:reply")).size(), 1u);
    EXPECT_EQ(gateway->payloads(QStringLiteral("support:reply")).back().at("body"), "Still drops");
    EXPECT_TRUE(shownKey("support-message-m5"));
    EXPECT_EQ(find<ui::PhoneDockRow>("support-reply-row")->edit()->toPlainText(), QString());
}

TEST_F(PhoneSupportViewTest, AClosedTicketHasNoReplyRow) {
    gateway->reply(QStringLiteral("support:list"), Json::array({test::supportTicketJson("1")}), {.times = 0});
    showPhone();
    gateway->reply(QStringLiteral("support:get"),
                   test::supportTicketJson(
                       "1", {{"status", "closed"}, {"thread", Json::array({message("m1", true, "Done")})}}));
    tapKey("support-ticket-1");
    drain();
    EXPECT_TRUE(shownKey("support-closed"));
    EXPECT_FALSE(find("support-reply-row"));
    EXPECT_FALSE(find("support-send"));
    EXPECT_FALSE(find("support-attach-log"));
}

TEST_F(PhoneSupportViewTest, TheInlineFormOpensATicketOfTheChosenCategoryAndKeepsItsTextsOnAFailure) {
    gateway->reply(QStringLiteral("support:list"), Json::array(), {.times = 0});
    showPhone();
    EXPECT_TRUE(shownKey("support-empty"));
    tapKey("support-new");
    ASSERT_TRUE(shownKey("support-subject"));
    tapKey("support-category-payment");
    // Typed as a user types them.
    QTest::keyClicks(find<ui::InputGroup>("support-subject")->field(), QStringLiteral(" Charged twice "));
    QTest::keyClicks(find<ui::InputGroup>("support-body")->field(),
                     QStringLiteral("Two charges on the 3rd."));
    picture(QStringLiteral("support_phone_form"));
    gateway->refuse(QStringLiteral("support:create"), QStringLiteral("Support limit reached"));
    tapKey("support-create");
    drain();
    EXPECT_EQ(gateway->payloads(QStringLiteral("support:create")).size(), 1u);
    ASSERT_TRUE(shownKey("support-error"));
    EXPECT_EQ(textOf("support-error"), graph->read(i18n::translatorProvider).t("support.error.limit"));
    EXPECT_EQ(find<ui::InputGroup>("support-subject")->text(), " Charged twice ");
    gateway->reply(QStringLiteral("support:create"),
                   test::supportTicketJson("9", {{"category", "payment"},
                                                 {"subject", "Charged twice"},
                                                 {"thread", Json::array({message("n1", false, "Two")})}}));
    tapKey("support-create");
    drain();
    const auto sent = gateway->payloads(QStringLiteral("support:create"));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().at("category"), "payment");
    EXPECT_EQ(sent.back().at("subject"), "Charged twice");
    EXPECT_FALSE(sent.back().contains("logId"));
    EXPECT_EQ(view->pane(), SupportView::Pane::detail);
    EXPECT_EQ(view->openId(), std::optional<QString>("9"));
    EXPECT_TRUE(shownKey("support-message-n1"));
}

TEST_F(SupportViewTest, TheSettingsSupportEntryCarriesTheUnseenAnswers) {
    gateway->reply(QStringLiteral("support:list"),
                   Json::array({test::supportTicketJson("1", {{"unread", true}, {"unreadCount", 2}}),
                                test::supportTicketJson("2", {{"unread", true}})}),
                   {.times = 1});
    state::spawn(graph->read(supportControllerProvider.notifier()).refresh(), QStringLiteral("test.refresh"));
    drain();
    state::spawn(settings::showSettingsModal(window.get(), shell_slots::SettingsSection::voice),
                 QStringLiteral("test.settings"));
    settle();
    ASSERT_TRUE(shownKey("settings-nav-count"));
    EXPECT_EQ(find<ui::CountBadge>("settings-nav-count")->count(), 3);
    // Seeing the ticket clears its part of the count; none left hides the badge.
    gateway->reply(QStringLiteral("support:get"), test::supportTicketJson("1", {{"unreadCount", 0}}));
    gateway->reply(QStringLiteral("support:get"), test::supportTicketJson("2"));
    state::spawn(
        [](SupportController* c) -> QCoro::Task<> {
            co_await c->open(QStringLiteral("1"));
            co_await c->open(QStringLiteral("2"));
        }(&graph->read(supportControllerProvider.notifier())),
        QStringLiteral("test.open"));
    drain();
    EXPECT_FALSE(shownKey("settings-nav-count"));
    EXPECT_TRUE(graph->read(settings::settingsRouteProvider.notifier()).close());
    settle();
}
