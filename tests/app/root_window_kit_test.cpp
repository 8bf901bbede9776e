// The root window as the screen kit's window: its env follows the session host's container, the kit's
// tokens follow the root application's theme, and the layer stack and the toasts sit above the frame.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>

#include "app/boot/accounts_boot.h"
#include "app/boot/boot_providers.h"
#include "app/root_window.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/platform/native_channels.h"
#include "core/platform/preferences.h"
#include "core/platform/window_geometry.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "run_task.h"
#include "scripted_host.h"
#include "shared/widgets/avatar_motion.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"
#include "start_window.h"
#include "talemo_app.h"
#include "two_frame_gif.h"

namespace talemo::app {
namespace {

// Remembers the kit tokens it last painted with.
class TokenProbe : public QWidget {
public:
    explicit TokenProbe(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("token-probe"));
        setGeometry(8, 8, 24, 24);
        show();
    }
    QColor paintedBg;

protected:
    void paintEvent(QPaintEvent*) override {
        paintedBg = ui::tokensOf(this).bg;
        QPainter(this).fillRect(rect(), paintedBg);
    }
};

// A blue PNG of the given size, as a server would send an avatar.
QByteArray bluePng(QSize size) {
    QImage picture(size, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// The overrides of a graph whose pictures come through `fetch` into a disk cache in `folder`.
std::vector<state::Override> picturesFrom(media::MediaFetch fetch, const QTemporaryDir& folder) {
    return {accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("me-1"))),
            media::mediaFetchProvider.overrideWithValue(std::move(fetch)),
            media::mediaCacheProvider.overrideWithValue(std::shared_ptr<media::MediaCache>(
                std::make_shared<media::DiskMediaCache>([path = folder.path()] { return path; }, 1 << 20)))};
}

// The root window as start-up leaves it: a session host whose containers keep their settings in a
// temporary preferences file, with the translations, showing the root application.
struct WindowFixture {
    QTemporaryDir folder;
    platform::Preferences prefs{
        std::make_shared<platform::PrefsFileStore>(folder.filePath(QStringLiteral("prefs.json")))};
    std::shared_ptr<const i18n::I18nData> tables =
        std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    std::shared_ptr<AccountsHub> hub = std::make_shared<AccountsHub>(
        AccountList::empty(), [] { return std::shared_ptr<net::RestClient>(); },
        [](QString) -> QCoro::Task<std::shared_ptr<net::RestClient>> {
            co_return std::shared_ptr<net::RestClient>();
        },
        nullptr, nullptr, nullptr);
    // The host program's window the root window fills (framed), or none.
    std::unique_ptr<runner::StartWindow> frame;
    std::unique_ptr<RootWindow> window;
    AppSessionHost* host = nullptr;
    std::vector<state::Override> extra;  // given to every container the host makes

    explicit WindowFixture(std::vector<state::Override> overrides = {}, bool framed = false)
        : extra(std::move(overrides)) {
        if (framed)
            frame = std::make_unique<runner::StartWindow>(theme::StartLook::freshProfile(), QString());
        window = std::make_unique<RootWindow>(frame.get());
        host = new AppSessionHost(
            hub, containerFor(RestoreSession{}),
            [this](StartSession session) -> QCoro::Task<std::shared_ptr<state::ProviderContainer>> {
                co_return containerFor(session);
            },
            [](std::shared_ptr<state::ProviderContainer> container) -> QWidget* {
                return new TalemoApp(std::move(container));
            });
        window->setSessionHost(host);
        window->window()->resize(1000, 700);
        window->show();
        window->window()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        state::drainMicrotasks();
    }
    ~WindowFixture() {
        window.reset();
        frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
    }

    std::shared_ptr<state::ProviderContainer> containerFor(const StartSession& session) {
        std::vector<state::Override> overrides{
            startSessionProvider.overrideWithValue(session), i18n::i18nDataProvider.overrideWithValue(tables),
            preferences::settingsPreferencesProvider.overrideWithValue(&prefs)};
        overrides.insert(overrides.end(), extra.begin(), extra.end());
        return std::make_shared<state::ProviderContainer>(std::move(overrides));
    }
    ui::Env& env() const { return ui::envOf(window.get()); }
    TalemoApp* app() const { return qobject_cast<TalemoApp*>(host->child()); }
    QWidget* authGate() const { return host->child()->findChild<QWidget*>(QStringLiteral("AuthGate")); }
    ui::Layer* openModal() const {
        return ui::openAppModal(authGate(), [](ui::Layer&) {
            auto* body = new QWidget;
            body->setFixedSize(420, 240);
            return body;
        });
    }
    // The widget drawn on top at the centre of `widget`.
    QWidget* topAt(const QWidget* widget) const {
        QWidget* top = window->window();
        return top->childAt(widget->mapTo(top, widget->rect().center()));
    }
};

bool isWithin(const QWidget* widget, const QWidget* ancestor) {
    return widget && (widget == ancestor || ancestor->isAncestorOf(widget));
}

TEST(RootWindowKitTest, TheEnvFollowsTheSessionHostsContainerAndASwapLeavesNothingOfTheOldOne) {
    WindowFixture f;
    ui::Env& env = f.env();
    EXPECT_EQ(env.container(), f.host->graphPtr().get());
    const i18n::Translator& tr = f.host->graphPtr()->read(i18n::translatorProvider);
    EXPECT_EQ(env.text("common.close"), tr.t("common.close"));
    EXPECT_NE(env.text("common.close"), QStringLiteral("common.close"));

    // A modal opened from the route's page lands in the window's one layer stack, above the frame.
    QPointer<ui::Layer> modal = f.openModal();
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->parentWidget(), &env.layers());
    EXPECT_TRUE(isWithin(f.topAt(f.authGate()), modal));
    QPointer<ui::StatusToastHost> oldToasts = f.window->toastHost();
    ASSERT_TRUE(oldToasts);
    std::weak_ptr<state::ProviderContainer> first = f.host->graphPtr();
    QPointer<QWidget> firstView = f.host->child();

    state::spawn(f.hub->swapGraph(SignInScreen{}), QStringLiteral("test swap"));
    ASSERT_TRUE(test::spinUntil([&] { return f.host->generation() == 1; }));
    EXPECT_EQ(env.container(), f.host->graphPtr().get());
    EXPECT_EQ(f.window->container(), f.host->graphPtr());
    // The old container goes once its widgets are gone (deleted from the event loop: the test runs outside
    // one, so its deferred deletions are run here).
    ASSERT_TRUE(test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.expired();
    }));
    EXPECT_TRUE(modal.isNull());
    EXPECT_TRUE(oldToasts.isNull());
    EXPECT_TRUE(firstView.isNull());
    EXPECT_TRUE(env.layers().layers().empty());

    // The new container's toasts show in the window.
    ASSERT_TRUE(f.window->toastHost());
    ui::showStatusToast(f.authGate(), QStringLiteral("signed out"));
    ASSERT_TRUE(test::spinUntil([&] {
        auto* card = f.window->findChild<QWidget*>(QStringLiteral("status-toast"));
        return card && card->isVisible();
    }));
}

TEST(RootWindowKitTest, AvatarsTakeTheGraphsSelfIdAndTheirPicturesFromItsMediaCache) {
    QTemporaryDir cacheFolder;
    const QByteArray png = bluePng(QSize(4, 4));
    auto fetched = std::make_shared<QStringList>();
    const media::MediaFetch fetch = [png, fetched](QString url) -> QCoro::Task<QByteArray> {
        fetched->push_back(url);
        co_return png;
    };
    WindowFixture f(picturesFrom(fetch, cacheFolder));
    EXPECT_EQ(f.env().selfUserId(), QStringLiteral("me-1"));

    ui::AvatarSpec scheme;
    scheme.name = QStringLiteral("Ann");
    scheme.userId = QStringLiteral("u-2");
    scheme.size = 40;
    scheme.imageUrl = QStringLiteral("https://cdn.example/avatars/u-2/a.png");
    QPointer<ui::Avatar> avatar = new ui::Avatar(scheme, f.authGate());
    ASSERT_TRUE(test::spinUntil([&] { return avatar->hasPicture(); }));
    EXPECT_EQ(*fetched, QStringList{scheme.imageUrl});
    delete avatar;
    ui::avatarPictureLoader.reset();
}

// An avatar's picture is decoded at the size that covers the avatar's pixels, once per size: a later avatar
// of the same picture at the same size gets it at once (so it paints the picture, not the bare fill, from its
// first frame), and another size gets a decode of its own.
TEST(RootWindowKitTest, AvatarPicturesAreScaledOncePerSizeAndAnsweredAtOnceAfterwards) {
    media::MediaImageMemory::instance().clear();
    QTemporaryDir cacheFolder;
    const QByteArray png = bluePng(QSize(400, 200));
    WindowFixture f(picturesFrom([png](QString) -> QCoro::Task<QByteArray> { co_return png; }, cacheFolder));
    const auto& loader = ui::avatarPictureLoader;
    ASSERT_TRUE(loader);
    const QString url = QStringLiteral("https://cdn.example/avatars/u-4/wide.png");
    struct Case {
        int pixels;
        QSize scaled;
    };
    for (const Case& c : {Case{40, QSize(80, 40)}, Case{64, QSize(128, 64)}}) {
        SCOPED_TRACE(c.pixels);
        std::optional<QImage> first;
        loader(url, c.pixels, [&](QImage image) { first = std::move(image); });
        ASSERT_TRUE(test::spinUntil([&] { return first.has_value(); }));
        EXPECT_EQ(first->size(), c.scaled);
        std::optional<QImage> again;
        loader(url, c.pixels, [&](QImage image) { again = std::move(image); });
        ASSERT_TRUE(again.has_value()) << "a second avatar of the same picture and size waits for it";
        EXPECT_EQ(again->size(), c.scaled);
        EXPECT_EQ(again->pixelColor(again->width() / 2, again->height() / 2), QColor(Qt::blue));
    }
    ui::avatarPictureLoader.reset();
    media::MediaImageMemory::instance().clear();
}

// An animated avatar picture from the graph's media cache plays its frames, and the settings' "animate
// avatars" stops it (and starts it again) in the running window.
TEST(RootWindowKitTest, AnAnimatedAvatarPlaysFromTheMediaCacheWhileTheSettingLetsIt) {
    QTemporaryDir cacheFolder;
    const QByteArray gif = test::twoFrameGif();
    WindowFixture f(picturesFrom([gif](QString) -> QCoro::Task<QByteArray> { co_return gif; }, cacheFolder));
    auto& settings = f.host->graphPtr()->read(preferences::settingsControllerProvider.notifier());
    settings.setAnimateAvatars(true);
    state::drainMicrotasks();
    ui::AvatarSpec look;
    look.name = QStringLiteral("Ann");
    look.userId = QStringLiteral("u-2");
    look.size = 40;
    look.imageUrl = QStringLiteral("https://cdn.example/avatars/u-2/moving.gif");
    QPointer<ui::Avatar> avatar = new ui::Avatar(look, f.authGate());
    avatar->show();
    ASSERT_TRUE(test::spinUntil([&] { return avatar->animating() && avatar->animationFrame() == 1; }));

    settings.setAnimateAvatars(false);
    state::drainMicrotasks();
    EXPECT_FALSE(ui::avatarsAnimate());
    EXPECT_FALSE(avatar->animating());
    settings.setAnimateAvatars(true);
    state::drainMicrotasks();
    EXPECT_TRUE(avatar->animating());
    delete avatar;
}

// Every avatar of one animated picture at one size plays the one decode kept in the picture memory: a
// second avatar plays though neither the network nor a disk cache could give the picture again.
TEST(RootWindowKitTest, AvatarsOfOneAnimatedPictureShareItsDecodedFrames) {
    media::MediaImageMemory::instance().clear();
    const QByteArray gif = test::twoFrameGif();
    // The network answers twice (the still picture and the frames of the first avatar), then no more.
    auto answers = std::make_shared<int>(2);
    const media::MediaFetch fetch = [gif, answers](QString) -> QCoro::Task<QByteArray> {
        if (*answers == 0) throw std::runtime_error("offline");
        --*answers;
        co_return gif;
    };
    WindowFixture f(
        {accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>(QStringLiteral("me-1"))),
         media::mediaFetchProvider.overrideWithValue(fetch),
         media::mediaCacheProvider.overrideWithValue(
             std::shared_ptr<media::MediaCache>(std::make_shared<media::NoopMediaCache>()))});
    auto& settings = f.host->graphPtr()->read(preferences::settingsControllerProvider.notifier());
    settings.setAnimateAvatars(true);
    state::drainMicrotasks();
    ui::AvatarSpec look;
    look.name = QStringLiteral("Ann");
    look.userId = QStringLiteral("u-3");
    look.size = 40;
    look.imageUrl = QStringLiteral("https://cdn.example/avatars/u-3/shared.gif");
    QPointer<ui::Avatar> first = new ui::Avatar(look, f.authGate());
    first->show();
    ASSERT_TRUE(test::spinUntil([&] { return first->animating(); }));
    QPointer<ui::Avatar> second = new ui::Avatar(look, f.authGate());
    second->show();
    EXPECT_TRUE(test::spinUntil([&] { return second->animating() && second->animationFrame() == 1; }))
        << "the second avatar decoded the picture again";
    delete first;
    delete second;
    media::MediaImageMemory::instance().clear();
}

// A picture asked for while the account graph has gone answers with none, so the avatar shows its letters
// instead of waiting for a load that never starts.
TEST(RootWindowKitTest, APictureAskedForAfterItsGraphWentAnswersWithNone) {
    const auto tables = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    const auto graph = [&] {
        return std::make_shared<state::ProviderContainer>(std::vector<state::Override>{
            i18n::i18nDataProvider.overrideWithValue(tables),
            accounts::selfUserIdProvider.overrideWithValue(std::optional<QString>())});
    };
    RootWindow window;
    auto gone = graph();
    window.useContainer(gone);
    const auto loader = ui::avatarPictureLoader.registered();
    ASSERT_TRUE(loader);
    window.useContainer(graph());
    // The window keeps the old graph until its toasts and layers are gone, in the event loop.
    const std::weak_ptr<state::ProviderContainer> weak = gone;
    gone.reset();
    ASSERT_TRUE(test::spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return weak.expired();
    }));
    std::optional<QImage> answer;
    loader(QStringLiteral("https://cdn.example/avatars/u-2/a.png"), 40,
           [&](QImage image) { answer = image; });
    ASSERT_TRUE(answer.has_value()) << "no answer: the avatar would wait without its letters";
    EXPECT_TRUE(answer->isNull());
    window.useContainer(nullptr);
}

TEST(RootWindowKitTest, ASchemeChangeRepaintsKitWidgetsWithTheThemesTokensThroughTheFade) {
    WindowFixture f;
    auto* probe = new TokenProbe(f.authGate());
    EXPECT_EQ(f.env().tokens(), ui::Tokens::fromTheme(f.app()->tokens()));

    auto& controller = f.host->graphPtr()->read(preferences::settingsControllerProvider.notifier());
    const bool steel = controller.state().schemeId == QStringLiteral("steel");
    controller.setSchemeId(steel ? QStringLiteral("graphite") : QStringLiteral("steel"));
    state::drainMicrotasks();
    const ui::Tokens target = ui::Tokens::fromTheme(f.app()->targetTokens());
    ASSERT_NE(f.env().tokens(), target);
    // Every step of the fade is the env's one set of tokens.
    bool agreed = true;
    const bool arrived = test::spinUntil([&] {
        agreed = agreed && f.env().tokens() == ui::Tokens::fromTheme(f.app()->tokens());
        return f.env().tokens() == target;
    });
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(agreed);
    EXPECT_TRUE(test::spinUntil([&] { return probe->paintedBg == target.bg; }));
}

TEST(RootWindowKitTest, AToastShowsAboveAnOpenModalAlsoInTheProgramsWindow) {
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "in the program's window" : "a window of its own");
        WindowFixture f({}, framed);
        ui::Layer* modal = f.openModal();
        ui::showStatusToast(f.authGate(), QStringLiteral("copied"));
        QWidget* card = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            card = f.window->window()->findChild<QWidget*>(QStringLiteral("status-toast"));
            return card && card->isVisible();
        }));
        EXPECT_TRUE(isWithin(f.topAt(card), f.window->toastHost()));
        EXPECT_FALSE(isWithin(f.topAt(card), modal));
        // Outside the toast the modal is on top.
        EXPECT_TRUE(isWithin(f.topAt(f.authGate()), modal));
    }
}

TEST(RootWindowKitTest, InTheProgramsWindowTheRootWindowFillsItAndTakesItsEnvAlongWhenItGoes) {
    WindowFixture f({}, true);
    ASSERT_TRUE(f.frame->isVisible());
    EXPECT_EQ(f.window->window(), f.frame.get());
    f.frame->resize(1200, 760);
    ASSERT_TRUE(test::spinUntil([&] { return f.window->geometry() == f.frame->rect(); }));
    EXPECT_EQ(f.authGate()->window(), f.frame.get());
    // The screens find the env (and the account graph) through the top-level window.
    ASSERT_NE(ui::findEnv(f.authGate()), nullptr);
    EXPECT_EQ(ui::envOf(f.authGate()).container(), f.window->container().get());
    f.openModal();
    f.window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state::drainMicrotasks();
    // The program's window stays until the program ends, with nothing of the client left in it.
    EXPECT_EQ(f.frame->findChild<ui::Env*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_EQ(f.frame->findChild<ui::LayerHost*>(), nullptr);
    EXPECT_EQ(f.frame->findChild<ui::StatusToastHost*>(), nullptr);
}

// A start whose steps fail shows its text in the program's window: on a ground of its own, in the colour its
// palette gives the text on that ground, with nothing of the backdrop painted over or under it.
TEST(RootWindowKitTest, AFailedStartInTheProgramsWindowIsReadableOverTheBackdrop) {
    WindowFixture f({}, true);
    f.window->showFailure(QStringLiteral("translations: ru.json is not valid UTF-8"),
                          QStringLiteral("/tmp/x/talemo.log"), QStringLiteral("en"));
    auto* label = f.frame->findChild<QLabel*>(QStringLiteral("startup-failure"));
    ASSERT_TRUE(label);
    ASSERT_TRUE(test::spinUntil([&] { return label->isVisible() && label->geometry() == f.frame->rect(); }));
    const QImage shot = f.frame->grab().toImage();
    const QColor ground = label->palette().color(QPalette::Window);
    const QColor ink = label->palette().color(QPalette::WindowText);
    ASSERT_GT(std::abs(ground.lightness() - ink.lightness()), 100);
    // The corner and the place of the loading screen's logo are the label's ground, not the backdrop's.
    const QRect brand = runner::StartWindow::brandRect(f.frame->size());
    for (const QPoint at : {QPoint(shot.width() - 4, shot.height() - 4), brand.center(), QPoint(4, 4)})
        EXPECT_EQ(shot.pixelColor(at).rgb(), ground.rgb()) << at.x() << ',' << at.y();
    // The text is drawn: some pixels of the first lines come close to the text's colour.
    int inked = 0;
    for (int y = 20; y < 140; ++y)
        for (int x = 20; x < 600; ++x)
            if (std::abs(shot.pixelColor(x, y).lightness() - ink.lightness()) < 40) ++inked;
    EXPECT_GT(inked, 100);
}

// The program paints its first frame before the application library loads; the sign-in screen that then
// covers it has the same colours, so nothing changes under the card when it appears.
TEST(RootWindowKitTest, TheProgramsFirstFrameHasTheColoursOfAFreshProfilesSignInScreen) {
    WindowFixture f({}, true);
    ASSERT_TRUE(test::spinUntil([&] { return f.authGate() && f.authGate()->isVisible(); }));
    const ui::Tokens& t = ui::tokensOf(f.authGate());
    const theme::StartLook seen{t.bg, t.sunken, t.divider, t.accent, std::nullopt};
    EXPECT_EQ(theme::StartLook::freshProfile(), seen)
        << qPrintable(t.bg.name(QColor::HexArgb)) << ' ' << qPrintable(t.sunken.name(QColor::HexArgb)) << ' '
        << qPrintable(t.divider.name(QColor::HexArgb)) << ' ' << qPrintable(t.accent.name(QColor::HexArgb));
}

TEST(RootWindowKitTest, TheKeptLookIsReadBackAndAnythingElseIsRefused) {
    const theme::StartLook light{QColor(0xf4, 0xf5, 0xf7), QColor(0xe9, 0xea, 0xee), QColor(0, 0, 0, 0x1f),
                                 QColor(0x2b, 0x59, 0xc3), std::nullopt};
    EXPECT_EQ(theme::StartLook::decode(light.encode()), light);
    EXPECT_EQ(light.encode(), "talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3\n");
    theme::StartLook placed = light;
    placed.place = theme::StartLook::Place{QRect(-40, 20, 1200, 760), true};
    EXPECT_EQ(placed.encode(),
              "talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3 -40 20 1200 760 1\n");
    EXPECT_EQ(theme::StartLook::decode(placed.encode()), placed);
    for (const QByteArray& text :
         {QByteArray(), QByteArray("talemo-start-look 2 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3 #ff000000"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ffzz59c3"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 red"),
          QByteArray("other 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3 0 0 1200 760"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3 0 0 0 760 0"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3 0 0 1200 760 2"),
          QByteArray("talemo-start-look 1 #fff4f5f7 #ffe9eaee #1f000000 #ff2b59c3 a 0 1200 760 0")})
        EXPECT_FALSE(theme::StartLook::decode(text)) << text.toStdString();
}

// The program's window opens where the client put it last (while that is on a screen), else centred as a
// new window of the kept size or the default one.
TEST(RootWindowKitTest, TheProgramsWindowOpensAtTheKeptPlaceWhileItIsOnAScreen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    using Place = theme::StartLook::Place;
    const QRect inside(area.left() + 10, area.top() + 20, 500, 400);
    const QRect away(area.right() + 2000, area.top(), 500, 400);
    using platform::WindowGeometry;
    const auto centred = [&](QSizeF size) {
        return WindowGeometry::launchBounds(QRectF(area), size).toRect();
    };
    const std::vector<std::pair<std::optional<Place>, QRect>> cases = {
        {Place{inside, false}, inside},
        {Place{inside, true}, inside},
        {Place{away, false}, centred(QSizeF(500, 400))},
        // A size beyond the work area (a damaged file) is cut to it.
        {Place{QRect(area.topLeft(), QSize(100000, 100000)), false}, centred(QSizeF(100000, 100000))},
        {std::nullopt, centred(QSizeF(WindowGeometry::kDefaultWidth, WindowGeometry::kDefaultHeight))},
    };
    for (const auto& [kept, expected] : cases) EXPECT_EQ(runner::launchRectangle(kept), expected);
}

// The session is settled under the loading screen, the first the client paints: its logo sits where the
// program painted its own, in windows of several heights (the title bar above it).
TEST(RootWindowKitTest, TheProgramsLogoIsWhereTheLoadingScreenPutsItsOwn) {
    ui::loadAppFonts();
    for (const QSize window : {QSize(1400, 900), QSize(1200, 700), QSize(940, 580)}) {
        ui::LoadingScreen screen;
        screen.setPaintsGround(false);
        screen.resize(window.width(), window.height() - runner::StartWindow::contentTop());
        screen.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
        const ui::AppLogo* logo = nullptr;
        for (const QWidget* child : screen.findChildren<QWidget*>())
            if (!logo) logo = dynamic_cast<const ui::AppLogo*>(child);
        ASSERT_NE(logo, nullptr);
        const QRect placed = logo->geometry().translated(0, runner::StartWindow::contentTop());
        EXPECT_EQ(runner::StartWindow::brandRect(window), placed) << window.width() << 'x' << window.height();
    }
}

TEST(RootWindowKitTest, TheSystemsReduceMotionTurnsTheKitsTransitionsIntoJumps) {
    ASSERT_FALSE(ui::reducedMotion());
    test::ScriptedHost native;
    native.reply(QStringLiteral("talemo/reduce_motion"), QStringLiteral("get"), true);
    auto container = std::make_shared<state::ProviderContainer>();
    TalemoApp app(container);
    ASSERT_TRUE(test::spinUntil([] { return ui::reducedMotion(); }));
    test::runTask(platform::NativeChannels::instance().callApp(QStringLiteral("talemo/reduce_motion"),
                                                               QStringLiteral("changed"), false));
    state::drainMicrotasks();
    EXPECT_FALSE(ui::reducedMotion());

    // Turned on by someone else (a test), the system's "no" leaves it on.
    ui::setReducedMotion(true);
    for (const bool reduced : {true, false}) {
        test::runTask(platform::NativeChannels::instance().callApp(QStringLiteral("talemo/reduce_motion"),
                                                                   QStringLiteral("changed"), reduced));
    }
    state::drainMicrotasks();
    EXPECT_TRUE(ui::reducedMotion());
    ui::setReducedMotion(false);
}

}  // namespace
}  // namespace talemo::app
