#include <gtest/gtest.h>

#include <QApplication>
#include <QToolTip>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/auth_gate_layer.h"
#include "app/frame_layers.h"
#include "app/hidden_window_gate.h"
#include "app/root_navigator.h"
#include "app/root_window.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/net_providers.h"
#include "core/net/rest/token_source.h"
#include "core/platform/preferences.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/theme/color_schemes.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/screens/auth_gate.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/ui_state/call_kit.h"
#include "log_capture.h"
#include "no_tokens.h"
#include "run_task.h"
#include "shared/widgets/ui_scale.h"
#include "talemo_app.h"

namespace talemo::app {
namespace {

// A container whose settings are kept in a preferences file of a temporary folder.
struct AppFixture {
    QTemporaryDir folder;
    std::shared_ptr<platform::Preferences> prefs = std::make_shared<platform::Preferences>(
        std::make_shared<platform::PrefsFileStore>(folder.filePath(QStringLiteral("prefs.json"))));
    std::shared_ptr<state::ProviderContainer> container =
        std::make_shared<state::ProviderContainer>(std::vector<state::Override>{
            preferences::settingsPreferencesProvider.overrideWithValue(prefs.get())});
    std::unique_ptr<TalemoApp> app = std::make_unique<TalemoApp>(container);

    preferences::SettingsController& settings() {
        return container->read(preferences::settingsControllerProvider.notifier());
    }
};

// A view without a container (nothing to watch): the fallback theme.
std::unique_ptr<TalemoApp> makeApp() {
    return std::make_unique<TalemoApp>(nullptr);
}

TEST(TalemoAppTest, ThePageStackHoldsTheRouteThenTheOverlaysAndIsWrappedInsideOut) {
    auto app = makeApp();
    auto* stack = app->findChild<QWidget*>(QStringLiteral("PageStack"));
    ASSERT_TRUE(stack);
    QStringList layers;
    for (QObject* child : stack->children()) {
        if (child->isWidgetType()) layers << child->objectName();
    }
    EXPECT_EQ(layers, QStringList({"root", "StreamFullscreenOverlay", "AfkReturnedToastHost",
                                   "InAppBannerHost", "IncomingCallOverlay"}));
    // The single route hosts the auth gate.
    ASSERT_TRUE(app->navigator());
    EXPECT_EQ(app->navigator()->routePage()->objectName(), QStringLiteral("AuthGate"));

    QStringList wrappers;
    for (QWidget* w = stack->parentWidget(); w && w != app.get(); w = w->parentWidget())
        wrappers << w->objectName();
    EXPECT_EQ(wrappers,
              QStringList({"HiddenWindowGate", "HiddenWindowAnimationSwitch", "DesktopWindowChrome",
                           "ShakeLayer", "SchemeIconSync", "DesktopShellBinding", "TapOutsideKeyboard",
                           "PhoneKeyboardScope", "ShellModeScope", "UiScale", "ReduceMotionScope"}));
}

TEST(TalemoAppTest, ARegisteredLayerReplacesItsPlaceholderWithoutTouchingTheFrame) {
    frameLayerMakers.set(FrameLayer::authGate, [](QWidget* parent) {
        auto* page = new QLabel(QStringLiteral("sign in"), parent);
        page->setObjectName(QStringLiteral("SignIn"));
        return page;
    });
    frameWrapperMakers.set(FrameWrapper::uiScale,
                           [](QWidget* child) { return wrapFilling("ScaledByFeature", child); });
    auto app = makeApp();
    frameLayerMakers.reset(FrameLayer::authGate);
    frameWrapperMakers.reset(FrameWrapper::uiScale);
    EXPECT_EQ(app->navigator()->routePage()->objectName(), QStringLiteral("SignIn"));
    EXPECT_TRUE(app->findChild<QWidget*>(QStringLiteral("ScaledByFeature")));
    EXPECT_FALSE(app->findChild<QWidget*>(QStringLiteral("UiScale")));
    // Placeholders of overlays let pointer input through to the page below.
    EXPECT_TRUE(app->findChild<QWidget*>(QStringLiteral("IncomingCallOverlay"))
                    ->testAttribute(Qt::WA_TransparentForMouseEvents));
}

using test::NoTokens;

TEST(TalemoAppTest, TheRouteOfARootApplicationWithAGraphShowsTheAuthGateOnThatGraph) {
    registerAuthGateLayer();
    auto container = std::make_shared<state::ProviderContainer>(std::vector<state::Override>{
        accounts::startSessionProvider.overrideWithValue(accounts::StartSession(accounts::SignInScreen{})),
        net::restClientProvider.overrideWithValue(std::make_shared<NoTokens>()),
        i18n::i18nDataProvider.overrideWithValue(
            std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
    });
    std::unique_ptr<TalemoApp> app;
    try {
        app = std::make_unique<TalemoApp>(container);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    auto withoutGraph = makeApp();
    frameGraphLayerMakers.reset(FrameLayer::authGate);
    ASSERT_TRUE(app);
    auto* gate = dynamic_cast<accounts::AuthGate*>(app->navigator()->routePage());
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->objectName(), QStringLiteral("auth-gate"));
    // The gate keeps the composer drafts and the call kit alive for the graph's life, from the start.
    EXPECT_TRUE(container->exists(conversations::composerDraftsProvider));
    EXPECT_TRUE(container->exists(voice::callKitControllerProvider));
    // A root application without a graph keeps the placeholder page.
    EXPECT_EQ(withoutGraph->navigator()->routePage()->objectName(), QStringLiteral("AuthGate"));
    app.reset();
    state::drainMicrotasks();
}

theme::TalemoTokens tokensOf(const char* id) {
    return theme::buildSchemeTokens(theme::schemeById(QString::fromLatin1(id)));
}

TEST(TalemoAppTest, TheInterfaceScaleScalesTheContentInsideTheWindowLive) {
    AppFixture f;
    f.app->resize(1400, 900);
    f.app->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.app.get()));
    auto* scope = f.app->findChild<QWidget*>(QStringLiteral("UiScale"));
    ASSERT_TRUE(scope);
    struct Case {
        double setting;
        QSize logical;
    };
    for (const Case& c : {Case{1.25, {1120, 720}}, Case{0.8, {1750, 1125}}, Case{1.0, {1400, 900}}}) {
        f.settings().setUiScale(c.setting);
        state::drainMicrotasks();
        QCoreApplication::processEvents();
        EXPECT_DOUBLE_EQ(ui::UiScale::current(), c.setting);
        // The content is laid out in the divided size and drawn scaled: the window keeps its 1400 × 900.
        EXPECT_EQ(f.app->size(), c.logical) << c.setting;
        EXPECT_EQ(scope->width(), c.logical.width()) << c.setting;
        EXPECT_NEAR(f.app->width() * f.app->devicePixelRatioF(), 1400, 1) << c.setting;
    }
    ui::UiScale::set(1.0);
}

TEST(TalemoAppTest, TheThemeFollowsTheSchemeSettingsOnlyAndTheLanguageTheLocale) {
    AppFixture f;
    const auto& initial = f.container->read(preferences::settingsControllerProvider);
    EXPECT_EQ(f.app->tokens(),
              theme::buildSchemeTokens(theme::effectiveScheme(initial.schemeId, initial.customScheme),
                                       initial.glassTransparency));
    f.app->setReducedMotion(true);
    f.settings().setSchemeId(QStringLiteral("steel"));
    state::drainMicrotasks();
    EXPECT_EQ(f.app->tokens(), tokensOf("steel"));

    f.settings().setUiScale(1.25);  // not part of the theme
    state::drainMicrotasks();
    EXPECT_EQ(f.app->targetTokens(), tokensOf("steel"));

    f.settings().setGlassTransparency(0.0);
    state::drainMicrotasks();
    EXPECT_EQ(f.app->tokens(), theme::buildSchemeTokens(theme::schemeById(QStringLiteral("steel")), 0.0));

    const QString other =
        f.app->languageCode() == QStringLiteral("ru") ? QStringLiteral("en") : QStringLiteral("ru");
    f.container->read(i18n::localeControllerProvider.notifier()).setState(other);
    state::drainMicrotasks();
    EXPECT_EQ(f.app->languageCode(), other);
    EXPECT_EQ(f.app->locale().name().left(2), other);
}

TEST(TalemoAppTest, ASchemeChangeAnimatesToTheNewTokensAndJumpsUnderReducedMotion) {
    auto app = makeApp();
    const theme::TalemoTokens before = app->tokens();
    const theme::TalemoTokens next = tokensOf("steel") == before ? tokensOf("graphite") : tokensOf("steel");
    ASSERT_NE(before, next);
    app->setTokens(next);
    EXPECT_EQ(app->tokens(), before);  // the animation starts from what was shown
    EXPECT_EQ(app->targetTokens(), next);
    EXPECT_TRUE(test::spinUntil([&] { return app->tokens() == next; }));
    EXPECT_EQ(app->palette().color(QPalette::WindowText), next.textPrimary);

    app->setReducedMotion(true);
    app->setTokens(before);
    EXPECT_EQ(app->tokens(), before);
}

TEST(TalemoAppTest, TooltipsTakeTheSchemesColoursAndFollowItsChanges) {
    auto app = makeApp();
    app->setReducedMotion(true);
    app->resize(400, 300);
    app->show();
    // The tooltip as the toolkit draws it: its own window, painted with its palette.
    auto shownTip = [&]() -> QImage {
        QToolTip::showText(app->mapToGlobal(QPoint(20, 20)), QStringLiteral("Talemo HQ"), app.get());
        QWidget* tip = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
        }
        if (!tip) return {};
        return tip->grab().toImage();
    };
    for (const char* id : {"steel", "fog"}) {
        const theme::TalemoTokens scheme = tokensOf(id);
        app->setTokens(scheme);
        const QImage tip = shownTip();
        ASSERT_FALSE(tip.isNull()) << id;
        // The ground is the scheme's surface, and some pixels carry the text colour's ink.
        EXPECT_EQ(tip.pixelColor(tip.width() / 2, 2).rgb(), scheme.surface.rgb()) << id;
        bool ink = false;
        for (int y = 0; y < tip.height() && !ink; ++y) {
            for (int x = 0; x < tip.width() && !ink; ++x) {
                const QColor c = tip.pixelColor(x, y);
                ink = std::abs(c.lightness() - scheme.surface.lightness()) > 60;
            }
        }
        EXPECT_TRUE(ink) << id << ": the tooltip shows its text";
        QToolTip::hideText();
    }
}

TEST(TalemoAppTest, TheHiddenWindowGateStopsPaintInputAndAnimationsWhileTheWindowIsHidden) {
    AppFixture f;
    auto* gate = f.app->findChild<HiddenWindowGate*>(QStringLiteral("HiddenWindowGate"));
    auto* inner = f.app->findChild<QWidget*>(QStringLiteral("AuthGate"));
    ASSERT_TRUE(gate && inner);
    f.app->resize(940, 580);
    f.app->show();
    QCoreApplication::processEvents();
    const QSize laidOut = inner->size();
    EXPECT_TRUE(gate->updatesEnabled());
    EXPECT_FALSE(HiddenWindowGate::animationsStopped(inner));

    auto& visibility = f.container->read(platform::windowVisibilityProvider.notifier());
    visibility.apply(QStringLiteral("minimize"));
    state::drainMicrotasks();
    EXPECT_FALSE(gate->updatesEnabled());
    EXPECT_TRUE(gate->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(HiddenWindowGate::animationsStopped(inner));
    EXPECT_EQ(inner->size(), laidOut);  // the content keeps its layout

    visibility.apply(QStringLiteral("restore"));
    state::drainMicrotasks();
    EXPECT_TRUE(gate->updatesEnabled());
    EXPECT_FALSE(gate->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(HiddenWindowGate::animationsStopped(inner));
    // The shell mode of this build is carried down to every screen.
    EXPECT_EQ(platform::shellModeOf(inner), platform::ShellMode::desktop);
}

TEST(TalemoAppTest, TheNavigatorLogsEachChangeAtFineNamingTheRoute) {
    logging::AppLogger::setRootLevel(logging::Level::fine);
    test::LogCapture log;
    RootNavigator navigator;
    navigator.push(new QWidget, QStringLiteral("settings"));
    navigator.push(new QWidget, QString());
    navigator.popAll();
    logging::AppLogger::setRootLevel(logging::Level::info);
    EXPECT_EQ(log.matching("navigator "), QStringList({"navigator push settings", "navigator push ?",
                                                       "navigator pop ?", "navigator pop settings"}));
    EXPECT_EQ(navigator.depth(), 0);
}

TEST(TalemoAppTest, AFailedStartShowsAPlainFramedTextWithTheLogFile) {
    RootWindow window;
    window.showFailure(QStringLiteral("<b>boom</b>"), QStringLiteral("/tmp/x/talemo.log"),
                       QStringLiteral("en"));
    auto* label = window.findChild<QLabel*>(QStringLiteral("startup-failure"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_TRUE(label->text().contains(QStringLiteral("<b>boom</b>")));
    EXPECT_TRUE(label->text().contains(QStringLiteral("/tmp/x/talemo.log")));
    EXPECT_TRUE(window.failed());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));  // it can be closed
    // Without a log file the text says none was written.
    EXPECT_FALSE(startupFailureText("x", std::nullopt, "en").contains(QStringLiteral("{path}")));
    EXPECT_NE(startupFailureText("x", std::nullopt, "ru"), startupFailureText("x", std::nullopt, "en"));
}

}  // namespace
}  // namespace talemo::app
