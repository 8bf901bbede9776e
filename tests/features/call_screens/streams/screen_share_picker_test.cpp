#include "features/calls/share/screen_share_picker.h"

#include "features/calls/share/pick_and_start_share.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "call_streams_fixture.h"
#include "core/logging/app_logger.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/voice/video/share_providers.h"
#include "log_capture.h"
#include "review_support.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::calls {
namespace {

using namespace std::chrono_literals;

// Sources as a test lists them; `lists` false stands for a desktop without listing (Wayland).
class FakeCatalog final : public ScreenShareSourceCatalog {
public:
    bool lists = true;
    bool platformPicker = true;
    std::vector<CaptureSource> sources;
    bool listsSources() const override { return lists; }
    bool offersPlatformPicker() const override { return platformPicker; }

protected:
    std::vector<CaptureSource> listNow(QSize size) override {
        asked = size;
        return sources;
    }

public:
    QSize asked;
};

CaptureSource screen(int n) {
    QImage thumb(320, 180, QImage::Format_RGB32);
    thumb.fill(QColor(40 + 60 * n, 90, 160));
    return {QStringLiteral("screen:%1").arg(n), QStringLiteral("Screen %1").arg(n + 1),
            QStringLiteral("screen"), thumb};
}

CaptureSource appWindow(qulonglong xid, const QString& title) {
    return {QStringLiteral("window:%1").arg(xid), title, QStringLiteral("window"), {}};
}

class ScreenSharePickerTest : public testing::CallStreamsTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {screenShareSourceCatalogProvider.overrideWithValue(
                    std::shared_ptr<ScreenShareSourceCatalog>(catalog)),
                screenShareCappedProvider.overrideWith([this](state::Ref&) { return capped; }),
                voice::screenShareAudioSupportProvider.overrideWith([this](state::Ref&) { return audio; })};
    }
    void open() {
        result = std::make_shared<std::optional<std::optional<voice::ScreenShareSource>>>();
        auto out = result;
        const auto wait = [](QWidget* context, decltype(out) into) -> QCoro::Task<> {
            auto picking = showScreenSharePicker(context);
            *into = co_await std::move(picking);
        };
        state::spawn(wait(window.get(), out));
        settle();
        picker = find<ScreenSharePicker>(QStringLiteral("screen-share-picker"));
        ASSERT_TRUE(picker);
    }
    ui::AppButton* goLive() { return find<ui::AppButton>(QStringLiteral("screen-share-go-live")); }
    void tap(const QString& key) {
        auto* b = find<ui::ChromeButton>(key);
        ASSERT_TRUE(b) << key.toStdString();
        b->activate();
        settle();
    }
    std::optional<voice::ScreenShareSource> finished() {
        EXPECT_TRUE(test::spinUntil([&] { return result->has_value(); }));
        return result->value_or(std::nullopt);
    }

    std::shared_ptr<FakeCatalog> catalog = std::make_shared<FakeCatalog>();
    bool capped = false;
    voice::ScreenShareAudioSupport audio = voice::ScreenShareAudioSupport::no;
    ScreenSharePicker* picker = nullptr;
    std::shared_ptr<std::optional<std::optional<voice::ScreenShareSource>>> result;
};

TEST_F(ScreenSharePickerTest, OpensOnTheTabOfTheFirstSourceWhenTheStoredTabIsEmpty) {
    test::LogCapture log;
    catalog->sources = {screen(0), screen(1)};
    settings().setScreenShareSourceTab(QStringLiteral("window"));
    open();
    EXPECT_EQ(catalog->asked, QSize(320, 180));
    EXPECT_EQ(picker->tab(), SourceTab::screen);
    EXPECT_EQ(picker->selectedId(), QStringLiteral("screen:0"));
    EXPECT_TRUE(find(QStringLiteral("screen-share-source:screen:1")));
    EXPECT_TRUE(find(QStringLiteral("screen-share-source-tick")));
    EXPECT_TRUE(
        log.has("voice.screenShare.picker.opened tab=window last=- remembered=false selected=screen:0 "
                "sources=2 previews=2"));
}

// The switch for application sound is offered only where the platform can capture it.
TEST_F(ScreenSharePickerTest, TheSoundSwitchShowsOnlyWithAudioSupport) {
    catalog->sources = {screen(0)};
    open();
    ASSERT_TRUE(find(QStringLiteral("screen-share-audio")));
    EXPECT_FALSE(find(QStringLiteral("screen-share-audio"))->isVisible());
    tap(QStringLiteral("screen-share-cancel"));
    finished();
    audio = voice::ScreenShareAudioSupport::yes;
    container->invalidate(voice::screenShareAudioSupportProvider);
    open();
    EXPECT_TRUE(find(QStringLiteral("screen-share-audio"))->isVisible());
}

// On the phone shell the picker is a bottom sheet under the modal header; its settings stand one under
// the other in the narrow sheet; go-live still returns the choice.
TEST_F(ScreenSharePickerTest, OnThePhoneThePickerIsASheet) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 760);
    audio = voice::ScreenShareAudioSupport::yes;
    catalog->sources = {screen(0)};
    open();
    EXPECT_TRUE(ui::envOf(window.get()).layers().find(QStringLiteral("screen-share-picker-sheet")));
    EXPECT_FALSE(find(QStringLiteral("screen-share-title"))->isVisible()) << "the sheet's header names it";
    auto* quality = find(QStringLiteral("screen-share-quality:720p"));
    auto* fps = find(QStringLiteral("screen-share-fps:15"));
    ASSERT_TRUE(quality && fps);
    EXPECT_GT(fps->mapTo(picker, QPoint(0, 0)).y(), quality->mapTo(picker, QPoint(0, 0)).y())
        << "the frame rate stands under the resolution";
    tap(QStringLiteral("screen-share-go-live"));
    const auto source = finished();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->id, QStringLiteral("screen:0"));
}

TEST_F(ScreenSharePickerTest, ARememberedWindowIsSelectedOnItsTabAndGoLiveStoresTheChoice) {
    test::LogCapture log;
    catalog->sources = {screen(0), appWindow(4194311, QStringLiteral("Editor")),
                        appWindow(4194400, QStringLiteral("Terminal"))};
    settings().setScreenShareSourceTab(QStringLiteral("screen"));
    settings().setScreenShareLastSourceId(QStringLiteral("window:4194400"));
    open();
    EXPECT_EQ(picker->tab(), SourceTab::window);
    EXPECT_TRUE(log.contains("remembered=true selected=window:4194400"));
    tap(QStringLiteral("screen-share-source:window:4194311"));
    tap(QStringLiteral("screen-share-quality:1440p"));
    tap(QStringLiteral("screen-share-fps:60"));
    clock.advance(600ms);
    goLive()->activate();
    goLive()->activate();  // a second press makes no second result
    const auto source = finished();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->id, QStringLiteral("window:4194311"));
    EXPECT_EQ(source->type, QStringLiteral("window"));
    EXPECT_EQ(source->title, QStringLiteral("Editor"));
    EXPECT_EQ(source->quality, voice::buildScreenShareQuality(voice::ScreenSharePreset::p1440, 60));
    const auto& s = container->read(preferences::settingsControllerProvider);
    EXPECT_EQ(s.screenShareLastSourceId, "window:4194311");
    EXPECT_EQ(s.screenShareQuality, "1440p");
    EXPECT_EQ(s.screenShareFps, 60);
}

// A guest limited to 720p at 15: the share uses the limit, the settings keep what the user chose.
TEST_F(ScreenSharePickerTest, ACappedShareGoesOutAt720p15AndKeepsTheStoredChoice) {
    capped = true;
    catalog->sources = {screen(0)};
    settings().setScreenShareQuality(QStringLiteral("1440p"));
    settings().setScreenShareFps(60);
    open();
    EXPECT_TRUE(find(QStringLiteral("screen-share-locked:1440p")));
    EXPECT_TRUE(find(QStringLiteral("screen-share-locked:60")));
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("screen-share-locked:1080p"))->enabledForTap());
    // The locked segments carry the lock glyph after their label; the one left open does not.
    const auto lockShown = [&](const QString& key) {
        auto* lock = find(key)->findChild<QWidget*>(QStringLiteral("screen-share-segment-lock"));
        return lock && lock->isVisible();
    };
    EXPECT_TRUE(lockShown(QStringLiteral("screen-share-locked:1440p")));
    EXPECT_FALSE(lockShown(QStringLiteral("screen-share-quality:720p")));
    goLive()->activate();
    const auto source = finished();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->quality, voice::buildScreenShareQuality(voice::ScreenSharePreset::p720, 15));
    EXPECT_EQ(container->read(preferences::settingsControllerProvider).screenShareQuality, "1440p");
    EXPECT_EQ(container->read(preferences::settingsControllerProvider).screenShareFps, 60);
}

// Where sources are listed (X11), a share without a source id would capture the whole desktop: with
// nothing listed there is nothing to go live with. Where the platform chooses (Wayland), go-live stays.
TEST_F(ScreenSharePickerTest, WithoutSourcesGoLiveIsOnlyOfferedWhereThePlatformChooses) {
    struct Case {
        bool lists;
        bool goLiveEnabled;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        catalog->lists = c.lists;
        catalog->sources.clear();
        open();
        EXPECT_TRUE(find(QStringLiteral("screen-share-no-sources"))->isVisible());
        EXPECT_FALSE(find(QStringLiteral("screen-share-tab:screen"))->isVisible());
        EXPECT_EQ(goLive()->enabledForTap(), c.goLiveEnabled) << "lists " << c.lists;
        clock.advance(600ms);
        if (c.goLiveEnabled) {
            goLive()->activate();
            const auto source = finished();
            ASSERT_TRUE(source);
            EXPECT_FALSE(source->id);
        } else {
            tap(QStringLiteral("screen-share-cancel"));
            EXPECT_FALSE(finished());
        }
        settle();
    }
}

// A desktop that lists nothing and has no picker of its own (no portal): the view says sharing is not
// offered here and go-live stays off, instead of promising a system dialog.
TEST_F(ScreenSharePickerTest, WithoutListingOrAPlatformPickerNothingIsPromised) {
    catalog->lists = false;
    catalog->platformPicker = false;
    catalog->sources.clear();
    open();
    ASSERT_TRUE(find(QStringLiteral("screen-share-no-sources"))->isVisible());
    const auto* hint = find<ui::TextBox>(QStringLiteral("screen-share-no-sources-hint"));
    ASSERT_TRUE(hint);
    const auto tr = container->read(i18n::translatorProvider);
    EXPECT_EQ(hint->text(), tr.t("voice.share.noPlatformPicker"));
    EXPECT_NE(hint->text(), tr.t("voice.share.confirmHint"));
    EXPECT_FALSE(goLive()->enabledForTap());
}

TEST_F(ScreenSharePickerTest, EscapeIsRefusedForHalfASecond) {
    test::LogCapture log;
    logging::AppLogger::setRootLevel(logging::Level::fine);
    catalog->sources = {screen(0)};
    open();
    ui::Layer* layer = nullptr;
    for (QWidget* w = picker; w && !layer; w = w->parentWidget()) layer = qobject_cast<ui::Layer*>(w);
    ASSERT_TRUE(layer);
    clock.advance(200ms);
    QTest::keyClick(layer, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(log.has("voice.screenShare.picker.earlyDismissIgnored"));
    // The modal's close control is refused too.
    auto* close = layer->findChild<QWidget*>(QStringLiteral("app-modal-close"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    settle();
    EXPECT_FALSE(result->has_value()) << "closed by its close control within 500 ms";
    clock.advance(400ms);
    QTest::keyClick(layer, Qt::Key_Escape);
    EXPECT_FALSE(finished());
    logging::AppLogger::setRootLevel(logging::Level::info);
}

TEST_F(ScreenSharePickerTest, RefreshRenewsListedSourcesButNeverAddsNewOnes) {
    catalog->sources = {appWindow(11, QStringLiteral("Editor"))};
    open();
    catalog->sources = {appWindow(11, QStringLiteral("Editor — notes.txt")),
                        appWindow(12, QStringLiteral("New"))};
    clock.advance(3s);
    settle();
    EXPECT_FALSE(find(QStringLiteral("screen-share-source:window:12")));
    auto* card = find(QStringLiteral("screen-share-source:window:11"));
    ASSERT_TRUE(card);
    auto* name = card->findChild<ui::TextBox*>(QStringLiteral("screen-share-source-name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Editor — notes.txt");
}

// The cards are kept by source id: a pick moves the tick without making the cards again, and a refresh that
// renews a source updates its card in place.
TEST_F(ScreenSharePickerTest, APickAndARefreshKeepTheCards) {
    catalog->sources = {appWindow(21, QStringLiteral("Editor")), appWindow(22, QStringLiteral("Terminal")),
                        appWindow(23, QStringLiteral("Browser"))};
    open();
    const auto card = [&](const char* id) {
        return QPointer<QWidget>(
            find(QStringLiteral("screen-share-source:window:") + QString::fromLatin1(id)));
    };
    const auto ticked = [](QWidget* c) {
        return c->findChild<QWidget*>(QStringLiteral("screen-share-source-tick"))->isVisibleTo(c);
    };
    const QPointer<QWidget> editor = card("21");
    const QPointer<QWidget> terminal = card("22");
    const QPointer<QWidget> browser = card("23");
    ASSERT_TRUE(editor && terminal && browser);
    ASSERT_TRUE(ticked(editor));
    tap(QStringLiteral("screen-share-source:window:22"));
    EXPECT_EQ(picker->selectedId(), QStringLiteral("window:22"));
    EXPECT_EQ(card("21"), editor);
    EXPECT_EQ(card("22"), terminal);
    EXPECT_EQ(card("23"), browser);
    EXPECT_FALSE(ticked(editor));
    EXPECT_TRUE(ticked(terminal));

    catalog->sources = {appWindow(21, QStringLiteral("Editor")),
                        appWindow(22, QStringLiteral("Terminal — ssh")),
                        appWindow(23, QStringLiteral("Browser"))};
    clock.advance(3s);
    settle();
    EXPECT_EQ(card("22"), terminal);
    EXPECT_EQ(card("21"), editor);
    EXPECT_EQ(terminal->findChild<ui::TextBox*>(QStringLiteral("screen-share-source-name"))->text(),
              QStringLiteral("Terminal — ssh"));
    EXPECT_TRUE(ticked(terminal));
}

// The signed-in user, a guest or not.
class SignedIn final : public accounts::AuthController {
public:
    explicit SignedIn(bool guest) : guest_(guest) {}
    accounts::AuthState build() override {
        accounts::AuthState s;
        s.user = accounts::AuthUser::fromJson(Json{{"id", "me"},
                                                   {"username", "me"},
                                                   {"displayName", "Me"},
                                                   {"email", "m@x.test"},
                                                   {"guestAccount", guest_}});
        s.resolved = true;
        return s;
    }

private:
    bool guest_;
};

class ScreenShareCapTest : public testing::CallStreamsTest {
protected:
    virtual bool guest() const { return true; }
    std::vector<state::Override> extraOverrides() override {
        const bool g = guest();
        return {accounts::authControllerProvider.overrideWith([g] { return std::make_shared<SignedIn>(g); })};
    }
    void enterVoice(bool in) {
        voice::VoiceUiState s;
        if (in)
            s.active = voice::ActiveVoiceChannel{QStringLiteral("c1"), QStringLiteral("Room"),
                                                 QStringLiteral("srv")};
        static_cast<testing::StillVoice&>(container->read(voice::voiceControllerProvider.notifier()))
            .put(std::move(s));
    }
    bool capped() { return container->read(screenShareCappedProvider); }
};
class MemberShareCapTest : public ScreenShareCapTest {
protected:
    bool guest() const override { return false; }
};

// A guest in voice shares at 720p and 15 (the picker and the popover lock the rest); out of voice, or not
// a guest, nothing is locked.
TEST_F(ScreenShareCapTest, AGuestInVoiceIsCapped) {
    EXPECT_FALSE(capped()) << "out of voice";
    enterVoice(true);
    EXPECT_TRUE(capped());
    enterVoice(false);
    EXPECT_FALSE(capped());
}

TEST_F(MemberShareCapTest, AMemberInVoiceIsNotCapped) {
    enterVoice(true);
    EXPECT_FALSE(capped());
}

TEST(ScreenShareCells, ThreeColumnsOfTheAvailableWidth) {
    EXPECT_DOUBLE_EQ(screenShareCellSize(700).width(), 224);
    EXPECT_DOUBLE_EQ(screenShareCellSize(700).height(), 168.15);
    EXPECT_DOUBLE_EQ(screenShareCellSize(20).width(), 0);
}

}  // namespace
}  // namespace talemo::calls

namespace talemo::calls {
namespace {

TEST_F(ScreenSharePickerTest, ReviewPicture) {
    const QString dir = test::openReviewDir();
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    ui::loadAppFonts();
    test::addReviewGround(window.get());
    CaptureSource editor = appWindow(4194311, QStringLiteral("notes.txt — Editor"));
    editor.thumbnail = QImage(320, 200, QImage::Format_RGB32);
    editor.thumbnail.fill(QColor(230, 230, 225));
    catalog->sources = {
        screen(0), screen(1), editor, appWindow(4194400, QStringLiteral("Terminal")),
        appWindow(4194500, QStringLiteral("A window with a long title that does not fit its card"))};
    open();
    settle();
    test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-share-picker"));
    tap(QStringLiteral("screen-share-tab:screen"));
    test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-share-picker-screens"));
    tap(QStringLiteral("screen-share-cancel"));
    finished();
    // The phone shell's sheet.
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    window->resize(390, 844);
    audio = voice::ScreenShareAudioSupport::yes;
    container->invalidate(voice::screenShareAudioSupportProvider);
    open();
    settle();
    test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-share-picker-phone"));
}

}  // namespace
}  // namespace talemo::calls

namespace talemo::calls {
namespace {

// A listing that waits (the grabs of a slow display) runs on a worker: the UI loop keeps ticking while it is
// held, and the listing comes once it ends; a refresh asked meanwhile does not start a second one.
class StalledCatalog final : public ScreenShareSourceCatalog {
public:
    std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
    bool listsSources() const override { return true; }

protected:
    std::vector<CaptureSource> listNow(QSize) override { return {}; }
    std::function<std::vector<CaptureSource>()> listOnWorker(QSize) override {
        return [released = released] {
            while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return std::vector<CaptureSource>{screen(0)};
        };
    }
};

TEST(ScreenShareSourceCatalogWorker, AStalledListingLeavesTheUiLoopTicking) {
    StalledCatalog catalog;
    std::optional<std::vector<CaptureSourcePtr>> listed;
    auto run = [](StalledCatalog& c, std::optional<std::vector<CaptureSourcePtr>>& out) -> QCoro::Task<> {
        out = co_await c.list(QSize(320, 180));
    };
    auto listing = run(catalog, listed);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 10; }));
    EXPECT_FALSE(listed);
    *catalog.released = true;
    ASSERT_TRUE(test::spinUntil([&] { return listed.has_value(); }));
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front()->id, "screen:0");
}

// On a real X display (the review run under Xvfb): the screen and a shown window are listed, with ids the
// capture takes and thumbnails within 320 x 180.
TEST(X11SourceCatalog, ListsTheScreenAndAShownWindow) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    QWidget shown;
    shown.setWindowTitle(QStringLiteral("Share me — notes"));
    shown.resize(400, 300);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    const auto catalog = makePlatformSourceCatalog();
    ASSERT_TRUE(catalog->listsSources());
    const auto sources = test::runTask(catalog->list(QSize(320, 180)));
    const auto find = [&](const QString& id) -> CaptureSourcePtr {
        for (const auto& s : sources) {
            if (s->id == id) return s;
        }
        return nullptr;
    };
    const auto screen0 = find(QStringLiteral("screen:0"));
    ASSERT_TRUE(screen0);
    EXPECT_EQ(screen0->type, "screen");
    EXPECT_FALSE(screen0->thumbnail.isNull());
    EXPECT_LE(screen0->thumbnail.width(), 320);
    EXPECT_LE(screen0->thumbnail.height(), 180);
    const auto window = find(QStringLiteral("window:") + QString::number(shown.winId()));
    ASSERT_TRUE(window) << sources.size();
    EXPECT_EQ(window->name, "Share me — notes");
    EXPECT_EQ(window->type, "window");

    // A new title shows in the next refresh as a rename of the listed window.
    std::vector<QString> renamed;
    const auto stop =
        catalog->subscribe([&](ScreenShareSourceCatalog::Change change, const CaptureSourcePtr& s) {
            if (change == ScreenShareSourceCatalog::Change::renamed) renamed.push_back(s->name);
        });
    shown.setWindowTitle(QStringLiteral("Share me — renamed"));
    ASSERT_TRUE(test::spinUntil([&] {
        test::runTask(catalog->refresh());
        return !renamed.empty();
    }));
    EXPECT_EQ(renamed.back(), "Share me — renamed");
    stop();
}

}  // namespace
}  // namespace talemo::calls

namespace talemo::calls {
namespace {

class PickAndStartTest : public ScreenSharePickerTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        auto overrides = ScreenSharePickerTest::extraOverrides();
        overrides.push_back(screenShareStarterProvider.overrideWithValue(
            ScreenShareStarter([this](const voice::ScreenShareSource& s) { started.push_back(s); })));
        return overrides;
    }
    std::vector<voice::ScreenShareSource> started;
};

TEST_F(PickAndStartTest, TheSharePickedIsStartedAndASwitchedAccountStartsNothing) {
    catalog->sources = {screen(0)};
    state::spawn(pickAndStartScreenShare(container.get(), QPointer<QWidget>(window.get())));
    settle();
    ASSERT_TRUE(find(QStringLiteral("screen-share-picker")));
    clock.advance(600ms);
    goLive()->activate();
    ASSERT_TRUE(test::spinUntil([&] { return !started.empty(); }));
    EXPECT_EQ(started[0].id, QStringLiteral("screen:0"));

    // The account's container goes away while the picker is open: going live afterwards starts nothing.
    state::spawn(pickAndStartScreenShare(container.get(), QPointer<QWidget>(window.get())));
    settle();
    ASSERT_TRUE(find(QStringLiteral("screen-share-picker")));
    container->dispose();
    goLive()->activate();
    settle();
    EXPECT_EQ(started.size(), 1u);
    EXPECT_FALSE(find(QStringLiteral("screen-share-picker")));
}

}  // namespace
}  // namespace talemo::calls
