// The notice asking for calls on the lock screen: hidden without a status (this desktop program has no
// call bridge), shown while calls cannot show there, with the body for phones that have a permission of
// their own, and a button that asks the bridge to open the system's setting.
#include <gtest/gtest.h>

#include <QTest>

#include "../../../shared/widgets/kit_fixture.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/voice/lock_plaque/call_lock_off_plaque.h"
#include "features/voice/ui_state/call_kit.h"
#include "review_support.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::voice;

namespace {

class CountingBridge : public CallBridge {
public:
    int opened = 0;
    void endCall(const QString&, const QString&) override {}
    QCoro::Task<std::optional<bool>> openLockScreenSettings() override {
        ++opened;
        co_return true;
    }
};

class ReportedStatus : public CallLockScreen {
public:
    std::optional<CallLockScreenStatus> build() override { return std::nullopt; }
    void report(std::optional<CallLockScreenStatus> status) { setState(status); }
};

class CallLockOffPlaqueTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        ui::envOf(window.get()).setContainer(&graph);
        ui::envOf(window.get()).setTranslator(&translator);
    }
    void TearDown() override {
        delete plaque;
        test::KitTest::TearDown();
    }
    ReportedStatus& status() {
        return static_cast<ReportedStatus&>(graph.read(callLockScreenProvider.notifier()));
    }
    QString textOf(const char* key) const {
        auto* box = plaque->findChild<ui::TextBox*>(QString::fromLatin1(key));
        return box ? box->text() : QString();
    }

    std::shared_ptr<CountingBridge> bridge = std::make_shared<CountingBridge>();
    i18n::Translator translator{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    state::ProviderContainer graph{std::vector<state::Override>{
        i18n::translatorProvider.overrideWithValue(translator),
        callBridgeProvider.overrideWithValue(std::static_pointer_cast<CallBridge>(bridge)),
        callLockScreenProvider.overrideWith([] { return std::make_shared<ReportedStatus>(); }),
    }};
    CallLockOffPlaque* plaque = nullptr;
};

TEST_F(CallLockOffPlaqueTest, ShowsWhileCallsCannotShowOnTheLockScreenAndOpensTheSetting) {
    plaque = new CallLockOffPlaque(window.get());
    settle();
    EXPECT_EQ(plaque->objectName(), QStringLiteral("notifications-call-lock-off"));
    EXPECT_FALSE(plaque->isVisible()) << "no status, no plaque";

    status().report(CallLockScreenStatus{.allowed = false});
    settle();
    ASSERT_TRUE(plaque->isVisible());
    EXPECT_EQ(textOf("notifications-call-lock-off-title"), translator.t("calls.lockOff.title"));
    EXPECT_EQ(textOf("notifications-call-lock-off-body"), translator.t("calls.lockOff.body"));

    status().report(CallLockScreenStatus{.vendorPermission = true, .vendorShowOnLock = true});
    settle();
    EXPECT_EQ(textOf("notifications-call-lock-off-body"), translator.t("calls.lockOff.bodyXiaomi"))
        << "the phone's own permission is not wholly granted";
    if (const QString dir = test::openReviewDir(); !dir.isEmpty()) {
        plaque->move(16, 16);
        plaque->setFixedWidth(360);
        plaque->setFixedHeight(plaque->heightForWidth(360) > 0 ? plaque->heightForWidth(360)
                                                               : plaque->sizeHint().height());
        settle();
        EXPECT_TRUE(test::writeReviewPicture(window->grab(QRect(0, 0, 392, plaque->height() + 32)), dir,
                                             QStringLiteral("call_lock_off_plaque")));
    }
    status().report(
        CallLockScreenStatus{.vendorPermission = true, .vendorShowOnLock = true, .vendorPopups = true});
    settle();
    EXPECT_EQ(textOf("notifications-call-lock-off-body"), translator.t("calls.lockOff.body"));

    auto* open = plaque->findChild<ui::AppButton*>(QStringLiteral("notifications-call-lock-off-open"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->label(), translator.t("calls.lockOff.open"));
    QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
    settle();
    EXPECT_EQ(bridge->opened, 1);

    status().report(CallLockScreenStatus{.allowed = true});
    settle();
    EXPECT_FALSE(plaque->isVisible());
}

}  // namespace
