// The toast of a refused send: its text for each kind of refusal, told once per refusal, and aged from the
// refusal itself when its conversation is not on screen; the phone shell places a toaster of its own.
#include <QWidget>

#include "chat_areas_fixture.h"
#include "core/platform/window_state.h"
#include "features/chat/dialogs/send_refusal_toaster.h"
#include "features/expressions/gifs/gifs_controller.h"
#include "features/shell/phone/mobile_shell_screen.h"
#include "run_task.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/status_toasts.h"

using namespace talemo;

namespace {

class SendRefusalToasterTest : public test::ChatAreasTest {
protected:
    void SetUp() override {
        test::ChatAreasTest::SetUp();
        toaster = chat::makeSendRefusalToaster(*container, window.get());
    }

    // A refusal made `ageMs` before the clock's now.
    conversations::SendRefusal refusal(const QString& conversation, const QString& reason, qint64 ageMs = 0) {
        return conversations::SendRefusal{
            .conversationId = conversation,
            .clientId = QStringLiteral("c-") + QString::number(++serial),
            .reason = reason,
            .createdAt = QDateTime::fromMSecsSinceEpoch(clock.wallNowMs() - ageMs, Qt::UTC),
            .serial = serial};
    }
    void publish(std::optional<conversations::SendRefusal> r) {
        conversations::MessagesState s = messagesOf().state();
        s.refusal = std::move(r);
        messagesOf().setState(std::move(s));
        settle();
    }
    // The text of the shown toast, and forgets it so that the next toast is seen alone.
    std::optional<QString> takeToast() {
        const auto shown = container->read(ui::statusToastsProvider).toast;
        if (!shown) return std::nullopt;
        container->read(ui::statusToastsProvider.notifier()).dismiss(shown->id);
        return shown->message;
    }
    QString text(const char* key, const i18n::TrArgs& args = {}) const {
        return test::translatorFor(language).t(key, args);
    }

    int serial = 0;
    QWidget* toaster = nullptr;
};

}  // namespace

TEST_F(SendRefusalToasterTest, TextsOfTheRefusals) {
    const i18n::Translator tr = test::translatorFor(QStringLiteral("en"));
    struct Case {
        const char* reason;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"file:missing", text("message.fileGone")},
        {"file:tab", text("message.fileGoneTab")},
        {"gifs:send failed: gif_not_found", text("gifs.gone")},
        {"muted:0:spam", error_texts::muteErrorText(tr, std::runtime_error("muted:0:spam"))},
        {"quarantine:dm_stranger:600",
         error_texts::quarantineErrorText(tr, std::runtime_error("quarantine:dm_stranger:600"))},
        {"flood_wait:7", text("message.floodWait", {{"n", 7}})},
        {"message_too_long", text("message.tooLong", {{"max", 4096}})},
        {"Missing permission to attach files", text("message.noAttachPermission")},
        {"Missing permission", text("message.noSendPermission")},
        {"This person restricts who can message them", text("privacy.error.dmRestricted")},
        {"internal error", std::nullopt},
        {"file:missing ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(error_texts::sendRefusalText(tr, QString::fromUtf8(c.reason)), c.expected);
    }
    // The recognised texts are real texts, not their keys.
    EXPECT_NE(text("message.fileGone"), QStringLiteral("message.fileGone"));
    EXPECT_NE(text("gifs.gone"), QStringLiteral("gifs.gone"));
}

TEST_F(SendRefusalToasterTest, EachRefusalIsToldOnce) {
    openChannel();
    const auto first = refusal(QStringLiteral("convA"), QStringLiteral("Missing permission"));
    publish(first);
    EXPECT_EQ(takeToast(), text("message.noSendPermission"));
    // The same refusal set again, and another change of the state beside it, tell nothing more.
    publish(first);
    conversations::MessagesState s = messagesOf().state();
    s.highlightId = QStringLiteral("1001");
    messagesOf().setState(std::move(s));
    settle();
    EXPECT_EQ(takeToast(), std::nullopt);
    // The next refusal of the same message, with the same reason, is told again.
    publish(refusal(QStringLiteral("convA"), QStringLiteral("Missing permission")));
    EXPECT_EQ(takeToast(), text("message.noSendPermission"));
    // A refusal that no rule explains shows nothing, and clearing the refusal shows nothing.
    publish(refusal(QStringLiteral("convA"), QStringLiteral("internal error")));
    publish(std::nullopt);
    EXPECT_EQ(takeToast(), std::nullopt);
}

TEST_F(SendRefusalToasterTest, ARefusalOffScreenIsToldOnlyWhileFresh) {
    struct Case {
        const char* what;
        bool channelOpen;
        const char* conversation;
        qint64 ageMs;
        bool told;
    };
    const Case cases[] = {
        {"off screen, 14 s old", false, "convA", 14'000, true},
        {"off screen, 15 s old", false, "convA", 15'000, false},
        {"another conversation, 15 s old", true, "convB", 15'000, false},
        {"on screen, 15 s old", true, "convA", 15'000, true},
        {"on screen, an hour old", true, "convA", 3'600'000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view::ViewState v;
        if (c.channelOpen) {
            v.view = view::AppView::server;
            v.serverId = QStringLiteral("s1");
            v.channelId = QStringLiteral("chA");
        }
        container->read(view::viewControllerProvider.notifier()).setState(v);
        publish(refusal(QString::fromUtf8(c.conversation), QStringLiteral("flood_wait:3"), c.ageMs));
        EXPECT_EQ(takeToast().has_value(), c.told);
    }
    // The open direct chat counts as on screen too.
    view::ViewState dm;
    dm.view = view::AppView::homeDm;
    dm.dmId = QStringLiteral("dmX");
    container->read(view::viewControllerProvider.notifier()).setState(dm);
    publish(refusal(QStringLiteral("dmX"), QStringLiteral("file:missing"), 60'000));
    EXPECT_EQ(takeToast(), text("message.fileGone"));
    publish(refusal(QStringLiteral("convA"), QStringLiteral("file:missing"), 60'000));
    EXPECT_EQ(takeToast(), std::nullopt);
}

TEST(SendRefusalAge, FifteenSecondsIsTheBound) {
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
    conversations::SendRefusal r;
    r.createdAt = now.addMSecs(-14'999);
    EXPECT_TRUE(chat::shouldToastSendRefusal(r, now, false));
    r.createdAt = now.addSecs(-15);
    EXPECT_FALSE(chat::shouldToastSendRefusal(r, now, false));
    EXPECT_TRUE(chat::shouldToastSendRefusal(r, now, true));
    // Times in another zone are compared as the same instants.
    r.createdAt = now.addMSecs(-14'000).toTimeZone(QTimeZone("Europe/Moscow"));
    EXPECT_TRUE(chat::shouldToastSendRefusal(r, now, false));
}

TEST_F(SendRefusalToasterTest, ThePhoneShellTellsARefusalAsTheDesktopShellDoes) {
    // Only the phone shell's own toaster listens here.
    delete toaster;
    toaster = nullptr;
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::sendRefusalToaster,
        [](state::ProviderContainer& graph, const shell_slots::ShellSlotArgs&, QWidget* parent) {
            return chat::makeSendRefusalToaster(graph, parent);
        });
    auto* phone = new QWidget(window.get());
    platform::setShellModeScope(phone, platform::ShellMode::mobile);
    phone->setGeometry(0, 0, 390, 844);
    auto* screen = new shell::MobileShellScreen(phone);
    screen->setGeometry(phone->rect());
    phone->show();
    settle();
    publish(refusal(QStringLiteral("convA"), QStringLiteral("Missing permission")));
    EXPECT_EQ(takeToast(), text("message.noSendPermission"));
    // Told once, as on the desktop.
    settle();
    EXPECT_EQ(takeToast(), std::nullopt);
    delete phone;
    shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::sendRefusalToaster);
}

// A GIF refused because it left the catalog: the saved GIFs are loaded again and the user is told.
TEST_F(SendRefusalToasterTest, AGoneGifLoadsTheSavedGifsAgain) {
    fake->reply(QStringLiteral("gifs:saved"), Json{{"items", Json::array()}, {"total", 0}}, {.times = 0});
    test::runTask(container->read(expressions::gifsControllerProvider.notifier()).ensureSaved());
    const auto before = fake->payloads(QStringLiteral("gifs:saved")).size();
    publish(refusal(QStringLiteral("convA"), QStringLiteral("gifs:send failed: gif_not_found")));
    settle();
    EXPECT_EQ(fake->payloads(QStringLiteral("gifs:saved")).size(), before + 1);
    EXPECT_EQ(takeToast(), text("gifs.gone"));
}
