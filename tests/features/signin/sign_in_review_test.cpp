// Review pictures of the sign-in screen: the card, the pending view and the restore view at two interface
// scales, and the phone column (written only when TALEMO_REVIEW_DIR is set).
#include <QDir>

#include "review_support.h"
#include "shared/widgets/ui_scale.h"
#include "sign_in_test_support.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class SignInReview : public SignInBackendTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        SignInBackendTest::SetUp();
    }
    void TearDown() override {
        ui::UiScale::set(1.0);
        if (!dir.isEmpty()) SignInBackendTest::TearDown();
    }
    void save(const QString& name) {
        for (const double scale : {1.0, 1.25}) {
            ui::UiScale::set(scale);
            settle();
            host->repaint();
            ASSERT_TRUE(test::writeReviewPicture(
                host->grab(), dir,
                QStringLiteral("signin_") + name + QStringLiteral("@") + QString::number(scale)));
        }
        ui::UiScale::set(1.0);
        settle();
    }
    QString dir;
};

}  // namespace

TEST_F(SignInReview, CardPendingAndRestoreViews) {
    server.control("/accounts/pending-deletion", {{"email", dan.email}, {"days", 12}});
    startApp();
    graph().read(i18n::localeControllerProvider.notifier()).setState(QStringLiteral("en"));
    settle();
    save(QStringLiteral("login"));

    press("auth-go-register");
    type("auth-username", QStringLiteral("newcomer"));
    type("auth-email", QStringLiteral("newcomer@gmial.com"));
    type("auth-password", QStringLiteral("Long-enough 9"));
    save(QStringLiteral("register"));
    type("auth-email", QStringLiteral("newcomer@t.test"));
    press("auth-submit");
    ASSERT_TRUE(spinUntil([&] { return screen()->pendingShown(); }));
    save(QStringLiteral("pending"));

    press("auth-go-login");
    signInWith(dan);
    ASSERT_TRUE(spinUntil([&] { return screen()->restoreShown(); }));
    save(QStringLiteral("restore"));
}

TEST_F(SignInReview, PhoneColumn) {
    startApp();
    graph().read(i18n::localeControllerProvider.notifier()).setState(QStringLiteral("en"));
    auto* gate = host->findChild<QWidget*>("auth-gate");
    signin::SignInOptions options;
    options.phone = true;
    auto* phone = new signin::SignInScreen(options, gate);
    phone->setGeometry(0, 0, 390, 760);
    phone->show();
    phone->raise();
    settle();
    ASSERT_TRUE(test::writeReviewPicture(phone->grab(), dir, QStringLiteral("signin_phone")));
    delete phone;
}
