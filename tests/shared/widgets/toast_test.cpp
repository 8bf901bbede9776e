#include "core/platform/window_state.h"
#include "kit_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::test {
namespace {

using namespace ui;
using std::chrono::milliseconds;

TEST(StatusToastLifetime, GrowsWithTheTextCountedInUserPerceivedCharacters) {
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    const struct {
        QString message;
        bool action;
        int seconds;
    } cases[] = {
        {QString(60, 'a'), false, 4},
        {QString(61, 'a'), false, 5},
        {QString(80, 'a'), false, 5},
        {QString(81, 'a'), false, 6},
        {QString(120, 'a'), false, 7},
        {QString(121, 'a'), false, 8},
        {QString(300, 'a'), false, 8},
        {"short", true, 8},
        // 60 family emoji are 60 characters (but 480 UTF-16 units).
        {family.repeated(60), false, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statusToastLifetime(c.message, c.action), std::chrono::seconds(c.seconds))
            << c.message.size();
    }
}

class Toasts : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        host = new StatusToastHost(window.get(), container, 52);
    }
    void setFocused(bool on) { container.read(platform::windowFocusProvider.notifier()).set(on); }
    StatusToasts& toasts() { return container.read(statusToastsProvider.notifier()); }
    // The card of the toast shown now, keyed by its id.
    QWidget* card() {
        const auto& toast = container.read(statusToastsProvider).toast;
        return toast ? find(QStringLiteral("status-toast-") + QString::number(toast->id)) : nullptr;
    }
    StatusToastHost* host = nullptr;
};

// Each toast's card is keyed by its id, so the one that replaces it is a new card; the frame inside is
// "status-toast".
TEST_F(Toasts, TheCardIsKeyedByTheToastsIdAndAReplacingToastGetsANewOne) {
    toasts().show("first", {});
    settle();
    const int first = container.read(statusToastsProvider).toast->id;
    QPointer<QWidget> firstCard = find(QStringLiteral("status-toast-") + QString::number(first));
    ASSERT_NE(firstCard, nullptr);
    EXPECT_TRUE(firstCard->isVisible());
    ASSERT_NE(firstCard->findChild<QWidget*>("status-toast"), nullptr);
    toasts().show("second", {});
    settle();
    const int second = container.read(statusToastsProvider).toast->id;
    ASSERT_NE(second, first);
    EXPECT_TRUE(firstCard.isNull()) << "the first card is gone";
    QWidget* secondCard = find(QStringLiteral("status-toast-") + QString::number(second));
    ASSERT_NE(secondCard, nullptr);
    EXPECT_TRUE(secondCard->isVisible());
}

TEST_F(Toasts, ALongMessageWidensTheCardToItsLimitBeforeItWraps) {
    toasts().show("Saved", {});
    settle();
    ASSERT_NE(card(), nullptr);
    EXPECT_LT(card()->width(), 300) << "a short message keeps a small card";
    toasts().show(QStringLiteral("The server refused the change because another moderator edited the same "
                                 "channel a moment ago; reload it and try again"),
                  {});
    settle();
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(card()->width(), 560);
    window->resize(500, 700);
    settle();
    EXPECT_EQ(card()->width(), 500 - 32) << "16 from each window edge";
}

TEST_F(Toasts, InThePhoneShellAToastIsASnackBarAtTheBottomForItsPhoneDuration) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    setFocused(true);
    bool undone = false;
    ToastOptions saved;
    saved.title = "Saved";
    saved.action = StatusToastAction{"Undo", [&] { undone = true; }};
    toasts().show("The channel was renamed", saved);
    settle();
    EXPECT_EQ(card(), nullptr) << "no desktop card on the phone";
    auto* bar = find("status-snack-bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->mapTo(window.get(), QPoint(0, 0)).y() + bar->height(), window->height())
        << "on the bottom edge";
    EXPECT_EQ(bar->width(), window->width());
    EXPECT_NE(find("status-snack-bar-title"), nullptr);
    EXPECT_EQ(host->remaining(), milliseconds(8000)) << "8 s with an action";
    auto* action = find("status-snack-bar-action");
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      action->mapTo(window.get(), action->rect().center()));
    settle();
    EXPECT_TRUE(undone);
    EXPECT_EQ(container.read(statusToastsProvider).toast, nullptr);

    // The pointer away from the bar (resting on it would pause it, as on the desktop card).
    QTest::mouseMove(window.get(), QPoint(10, 10));
    settle();
    ToastOptions brief;
    brief.phoneDuration = milliseconds(1500);
    toasts().show("Copied", brief);
    settle();
    ASSERT_NE(find("status-snack-bar"), nullptr);
    clock.advance(milliseconds(1400));
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr);
    clock.advance(milliseconds(200));
    EXPECT_EQ(container.read(statusToastsProvider).toast, nullptr);
    platform::setShellModeScope(window.get(), platform::ShellMode::desktop);
}

TEST_F(Toasts, ReplacingCallsTheFirstOnClosedAndRestartsTheLifetime) {
    int closed = 0;
    ToastOptions first;
    first.onClosed = [&] { ++closed; };
    toasts().show("first", first);
    clock.advance(milliseconds(3000));
    toasts().show("second", {});
    EXPECT_EQ(closed, 1);
    settle();
    clock.advance(milliseconds(3900));
    ASSERT_NE(card(), nullptr);
    EXPECT_TRUE(card()->isVisible());
    clock.advance(milliseconds(100));
    settle();
    EXPECT_EQ(container.read(statusToastsProvider).toast, nullptr);
    EXPECT_EQ(closed, 1) << "onClosed runs once";
}

TEST_F(Toasts, AToastOfItsOwnLifetimeLeavesThenAndTheNextOneTakesItsOwn) {
    ToastOptions brief;
    brief.lifetime = milliseconds(2000);
    toasts().show("short", brief);
    settle();
    EXPECT_EQ(host->remaining(), milliseconds(2000));
    clock.advance(milliseconds(1900));
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr);
    toasts().show("replaced", brief);  // a replacement starts its own 2 s
    settle();
    clock.advance(milliseconds(1900));
    ASSERT_NE(container.read(statusToastsProvider).toast, nullptr);
    EXPECT_EQ(container.read(statusToastsProvider).toast->message, "replaced");
    clock.advance(milliseconds(100));
    EXPECT_EQ(container.read(statusToastsProvider).toast, nullptr);
    // Without one the lifetime follows the text again.
    toasts().show("long again", {});
    settle();
    EXPECT_EQ(host->remaining(), milliseconds(4000));
}

TEST_F(Toasts, HoverPausesAndLeavingGivesAtLeastOneAndAHalfSeconds) {
    toasts().show("hello", {});
    settle();
    clock.advance(milliseconds(3700));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(card(), &enter);
    clock.advance(milliseconds(10000));
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr) << "paused while hovered";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card(), &leave);
    EXPECT_EQ(host->remaining(), milliseconds(1500));
    clock.advance(milliseconds(1400));
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr);
    clock.advance(milliseconds(100));
    EXPECT_EQ(container.read(statusToastsProvider).toast, nullptr);
}

TEST_F(Toasts, LeavingWithTimeLeftKeepsIt) {
    toasts().show("hello", {});
    settle();
    clock.advance(milliseconds(1000));
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(card(), &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(card(), &leave);
    EXPECT_EQ(host->remaining(), milliseconds(3000));
}

TEST_F(Toasts, WaitsForTheWindowToBeFocused) {
    setFocused(false);
    toasts().show("background", {});
    clock.advance(milliseconds(60000));
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr);
    setFocused(true);
    clock.advance(milliseconds(3900));
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr);
    clock.advance(milliseconds(100));
    EXPECT_EQ(container.read(statusToastsProvider).toast, nullptr);
}

TEST_F(Toasts, ActionDismissesBeforeItRuns) {
    ToastOptions options;
    bool firstClosedBeforeAction = false;
    bool closed = false;
    options.onClosed = [&] { closed = true; };
    options.action = StatusToastAction{"Undo", [&] {
                                           firstClosedBeforeAction = closed;
                                           ToastOptions success;
                                           success.kind = StatusToastKind::success;
                                           toasts().show("undone", success);
                                       }};
    toasts().show("deleted", options);
    settle();
    QTest::mouseClick(find<ChromeButton>("status-toast-action"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(firstClosedBeforeAction);
    ASSERT_NE(container.read(statusToastsProvider).toast, nullptr);
    EXPECT_EQ(container.read(statusToastsProvider).toast->message, "undone");
    EXPECT_NE(find("status-toast-success"), nullptr);
}

TEST_F(Toasts, CloseButtonAndStaleIds) {
    const int id = toasts().show("one", {});
    settle();
    toasts().dismiss(id + 5);
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr) << "a stale id does nothing";
    QTest::mouseClick(find<ChromeButton>("status-toast-close"), Qt::LeftButton);
    EXPECT_EQ(container.read(statusToastsProvider).toast, nullptr);
}

TEST_F(Toasts, TitledToastAndKindIcons) {
    ToastOptions options;
    options.kind = StatusToastKind::notice;
    options.title = "Heads up";
    toasts().show("Something changed", options);
    settle();
    EXPECT_NE(find("status-toast-titled"), nullptr);
    EXPECT_NE(find("status-toast-notice"), nullptr);
    // Above every layer.
    auto* page = new Layer("page");
    layers().push(page);
    settle();
    EXPECT_EQ(window->childAt(window->mapFromGlobal(card()->mapToGlobal(card()->rect().center()))) != page,
              true);
}

TEST_F(Toasts, RemovedHostStopsActing) {
    toasts().show("one", {});
    delete host;
    host = nullptr;
    clock.advance(milliseconds(10000));
    EXPECT_NE(container.read(statusToastsProvider).toast, nullptr);
}

}  // namespace
}  // namespace talemo::test
