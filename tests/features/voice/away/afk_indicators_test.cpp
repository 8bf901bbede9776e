// Away as the call screens show it: who is away, the banner and the pill only while away silences the
// microphone (voice activity), their speaking form with the pulsing return button, the ring's phases, the
// notice state, and review pictures of the banner and the pill.
#include <gtest/gtest.h>

#include <QTest>

#include "../../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/away/afk_indicators.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "review_support.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

class English : public i18n::LocaleController {
public:
    QString build() override { return QStringLiteral("en"); }
};

// The voice state as the test sets it, without an engine.
class ScriptedVoice : public VoiceController {
public:
    VoiceUiState build() override { return {}; }
    void speaking(bool on) {
        VoiceUiState next = state();
        next.afkSpeaking = on;
        setState(std::move(next));
    }
};

class AfkIndicatorsTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        preferences::SettingsState boot;
        boot.hydrated = true;
        boot.voiceMode = QStringLiteral("vad");
        graph = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            preferences::settingsBootProvider.overrideWithValue(
                std::optional<preferences::SettingsState>(boot)),
            i18n::i18nDataProvider.overrideWithValue(
                std::make_shared<const i18n::I18nData>(i18n::I18nData::load())),
            i18n::localeControllerProvider.overrideWith([] { return std::make_shared<English>(); }),
            voiceControllerProvider.overrideWith([] { return std::make_shared<ScriptedVoice>(); }),
            net::gatewayPortProvider.overrideWithValue(std::static_pointer_cast<net::GatewayPort>(gateway)),
        });
        ui::envOf(window.get()).setContainer(graph.get());
    }
    void TearDown() override {
        for (auto* w : made) delete w;
        made.clear();
        ui::envOf(window.get()).setContainer(&container);
        graph->dispose();
        test::KitTest::TearDown();
    }
    void away(bool on) {
        contracts::AuthUser user;
        user.id = QStringLiteral("1");
        user.username = QStringLiteral("anna");
        user.status = on ? QStringLiteral("idle") : QStringLiteral("online");
        graph->read(accounts::authControllerProvider.notifier()).setState({.user = user, .resolved = true});
    }
    void mode(const char* voiceMode) {
        auto& s = graph->read(preferences::settingsControllerProvider.notifier());
        auto next = s.state();
        next.voiceMode = QString::fromLatin1(voiceMode);
        s.setState(next);
    }
    AfkBanner* make(AfkBanner::Form form) {
        auto* w = new AfkBanner(form, window.get());
        w->setFixedWidth(form == AfkBanner::Form::banner ? 380 : 300);
        w->move(20, 20 + 80 * static_cast<int>(made.size()));
        made.push_back(w);
        return w;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) QTest::qWait(5);
    }
    bool shown(const QString& key) const {
        auto* w = window->findChild<QWidget*>(key);
        return w && w->isVisible();
    }
    QString texts(QWidget* in) const {
        QStringList out;
        // TextBox has no meta object of its own: findChildren cannot tell it from other widgets.
        for (auto* w : in->findChildren<QWidget*>())
            if (auto* box = dynamic_cast<ui::TextBox*>(w); box && box->isVisible()) out << box->text();
        return out.join(QStringLiteral(" | "));
    }

    std::shared_ptr<test::FakeGateway> gateway = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> graph;
    std::vector<QWidget*> made;
};

}  // namespace

TEST_F(AfkIndicatorsTest, TheBannerShowsOnlyWhileAwaySilencesAndTurnsToTalkingWithARing) {
    away(false);
    auto* banner = make(AfkBanner::Form::banner);
    auto* pill = make(AfkBanner::Form::pill);
    settle();
    EXPECT_FALSE(banner->isVisible());
    away(true);
    settle();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(pill->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("afk-banner-moon")));
    EXPECT_EQ(texts(banner),
              QStringLiteral("You are away | Your microphone stays closed until you are back | I'm back"));
    EXPECT_EQ(texts(pill), QStringLiteral("You are away | I'm back"));
    EXPECT_EQ(pill->height(), 42);
    auto* pulse = banner->findChild<AfkPulse*>(QStringLiteral("afk-pulse"));
    ASSERT_NE(pulse, nullptr);
    EXPECT_FALSE(pulse->active());

    static_cast<ScriptedVoice&>(graph->read(voiceControllerProvider.notifier())).speaking(true);
    settle();
    EXPECT_TRUE(shown(QStringLiteral("afk-banner-wave")));
    EXPECT_FALSE(shown(QStringLiteral("afk-banner-moon")));
    EXPECT_EQ(texts(banner),
              QStringLiteral("You are talking while away | Nobody hears you: come back to be heard | "
                             "I'm back"));
    EXPECT_TRUE(pulse->active());
    EXPECT_GE(pulse->phase(), 0.7) << "reduced motion: the ring rests where it shows nothing";
    if (const QString dir = test::openReviewDir(); !dir.isEmpty()) {
        window->setStyleSheet({});
        EXPECT_TRUE(test::writeReviewPicture(window->grab(QRect(0, 0, 420, 200)), dir,
                                             QStringLiteral("afk_banner_and_pill_speaking")));
    }

    // Push-to-talk is not silenced by away: nothing shows.
    mode("ptt");
    settle();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(pill->isVisible());
}

TEST_F(AfkIndicatorsTest, AwayUsersAndTheNoticeState) {
    servers::ServerMembersState none;
    EXPECT_TRUE(afkUsersOf(none, false, QStringLiteral("1")).isEmpty());
    EXPECT_EQ(afkUsersOf(none, true, QStringLiteral("1")), QSet<QString>{QStringLiteral("1")});
    EXPECT_TRUE(afkUsersOf(none, true, std::nullopt).isEmpty());

    auto& notice = graph->read(afkReturnedToastProvider.notifier());
    notice.post(1);
    notice.post(2);
    notice.dismiss(1);
    EXPECT_EQ(graph->read(afkReturnedToastProvider), 2) << "an older notice's timer hides no newer one";
    notice.dismiss(2);
    EXPECT_FALSE(graph->read(afkReturnedToastProvider));
    EXPECT_EQ(afkReturnSizeName(AfkReturnSize::pill), QStringLiteral("AfkReturnSize.pill"));
}

// The back-from-away notice over the phone shell: it shows the posted notice at the top for 5 s; a newer
// notice gets its own 5 s; "Stay away" hides it and sets away again. The desktop shell never shows it, and
// presses outside the card reach the window below.
TEST_F(AfkIndicatorsTest, TheBackFromAwayNoticeShowsOnThePhoneForFiveSecondsAndKeepsTheUserAway) {
    auto* desktop = new AfkReturnedToastHost(*graph, window.get());
    made.push_back(desktop);
    desktop->setGeometry(window->rect());
    desktop->show();
    auto& notice = graph->read(afkReturnedToastProvider.notifier());
    notice.post(1);
    settle();
    EXPECT_FALSE(desktop->card()->isVisible()) << "the desktop shell has no such notice";
    delete desktop;
    made.clear();
    notice.dismiss(1);

    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    auto* host = new AfkReturnedToastHost(*graph, window.get());
    made.push_back(host);
    host->setGeometry(window->rect());
    host->show();
    settle();
    EXPECT_FALSE(host->card()->isVisible());
    notice.post(1);
    settle();
    ASSERT_TRUE(host->card()->isVisible());
    EXPECT_EQ(texts(host->card()), QStringLiteral("Welcome back: you are no longer away"));
    EXPECT_EQ(host->card()->y(), 60) << "below the top inset, 56 and 4";
    EXPECT_EQ(host->card()->geometry().center().x(), window->rect().center().x());
    EXPECT_FALSE(host->mask().contains(QPoint(5, 500))) << "presses outside the card go through";

    clock.advance(std::chrono::seconds(3));
    notice.post(2);
    settle();
    clock.advance(std::chrono::seconds(3));
    settle();
    EXPECT_TRUE(host->card()->isVisible()) << "the newer notice waits its own 5 s";
    clock.advance(std::chrono::seconds(2));
    settle();
    EXPECT_FALSE(graph->read(afkReturnedToastProvider));
    EXPECT_FALSE(host->card()->isVisible());

    notice.post(3);
    settle();
    auto* keep = host->findChild<ui::AppButton*>(QStringLiteral("afk-toast-keep"));
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->label(), QStringLiteral("Stay away"));
    QTest::mouseClick(keep, Qt::LeftButton, {}, keep->rect().center());
    settle();
    EXPECT_FALSE(graph->read(afkReturnedToastProvider));
    const auto updates = gateway->payloads(QStringLiteral("user:update"));
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().at("status"), "idle") << "the user is away again";
    if (const QString dir = test::openReviewDir(); !dir.isEmpty()) {
        notice.post(4);
        settle();
        window->setStyleSheet({});
        EXPECT_TRUE(test::writeReviewPicture(window->grab(QRect(0, 0, 1000, 140)), dir,
                                             QStringLiteral("afk_returned_notice_phone")));
    }
}
