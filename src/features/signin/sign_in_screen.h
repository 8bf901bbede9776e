#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/auth.gen.h"
#include "core/json/instant.h"
#include "core/state/alive_token.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::accounts {
class RegistrationPoll;
}  // namespace talemo::accounts

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class AppButton;
class ChromeButton;
class TextBox;
}  // namespace talemo::ui

namespace talemo::signin {

class AuthBanner;
class AuthButton;
class AuthField;
class AuthWindowGlow;
class BackToAccount;
class CallRoomCard;
class CallRoomRow;
class DeletionPlaque;
class FlowText;
class LanguageSegment;
class LegalLine;
class LinkText;
class OrLine;
class KeyboardLink;

struct SignInOptions {
    bool guestClaim = false;      // the registration route of a guest session
    std::optional<bool> phone;    // none: the shell mode of the parent
    std::function<void()> close;  // closes the guest-claim route
};

// The screen of a signed-out user: signs in, registers and waits for the confirmation mail, asks for a
// password-reset mail, sets a new password from a reset link, offers to restore an account pending
// deletion, and lets a guest claim a full account. Every sign-in ends in AuthController::handleAuth.
// Desktop: a card over the glowing window; phone: a column under the brand. Its container is its window's:
// it is built once it sits there.
class SignInScreen : public ui::Screen {
public:
    enum class Mode { login, registering, forgot, reset };

    using Options = SignInOptions;

    explicit SignInScreen(Options options = Options(), QWidget* parent = nullptr);
    ~SignInScreen() override;

    Mode mode() const { return mode_; }
    void switchMode(Mode mode);
    // The new-password form of a reset link with its token.
    void enterReset(QString token);
    void submit();

    bool busy() const { return busy_; }
    bool pendingShown() const { return pending_.has_value(); }
    bool restoreShown() const { return restoreOffer_.has_value(); }
    QString errorText() const { return error_; }
    QString infoText() const { return info_; }
    bool phone() const { return phone_; }

protected:
    void bind() override;
    void refresh() override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct RestoreOffer {
        json::Instant deleteAt;
        QString name;
    };

    void build();
    void buildBody(QVBoxLayout* column);
    QWidget* buildRestoreView();
    void changed();
    void place();
    i18n::Translator translator() const;

    QCoro::Task<> submitTask();
    QCoro::Task<> loginBranch();
    QCoro::Task<> registerBranch(i18n::Translator tr);
    QCoro::Task<> guestBranch(i18n::Translator tr);
    QCoro::Task<> forgotBranch(i18n::Translator tr);
    QCoro::Task<> resetBranch(i18n::Translator tr);
    QCoro::Task<> restoreTask();
    QCoro::Task<> resendTask();
    void releaseCredentials();
    void offerRestore(const std::exception_ptr& failure);
    void leaveRestore();
    void startPolling();
    void stopPolling();
    void sayDeletionDay(json::Instant at);
    void prefillInvite(const std::optional<QString>& code);
    void focusFirstFieldAfterFrame();
    void focusFirstField();
    void signedIn(const contracts::AuthResponse& response);

    Options options_;
    bool phone_ = false;
    Mode mode_ = Mode::login;
    QString resetToken_;
    QString error_, info_, deletionNote_;
    std::optional<RestoreOffer> restoreOffer_;
    bool restoring_ = false;
    bool busy_ = false;
    std::optional<contracts::PendingRegistration> pending_;
    std::unique_ptr<accounts::RegistrationPoll> poll_;
    std::optional<std::pair<QString, bool>> guestKey_;

    // Widgets.
    AuthWindowGlow* glow_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* column_ = nullptr;
    LanguageSegment* language_ = nullptr;
    BackToAccount* back_ = nullptr;
    ui::ChromeButton* guestClose_ = nullptr;
    CallRoomCard* callCard_ = nullptr;
    CallRoomRow* callRow_ = nullptr;
    OrLine* orLine_ = nullptr;
    LegalLine* legal_ = nullptr;
    QWidget* header_ = nullptr;
    ui::TextBox* title_ = nullptr;
    FlowText* subtitle_ = nullptr;
    QString subtitleShown_;
    DeletionPlaque* plaque_ = nullptr;
    AuthBanner* errorBanner_ = nullptr;
    AuthBanner* infoBanner_ = nullptr;
    AuthField* username_ = nullptr;
    AuthField* email_ = nullptr;
    QWidget* passwordBlock_ = nullptr;
    AuthField* password_ = nullptr;
    AuthField* confirm_ = nullptr;
    AuthField* invite_ = nullptr;
    KeyboardLink* emailFix_ = nullptr;
    ui::TextBox* emailFixText_ = nullptr;
    ui::AppButton* submitDesktop_ = nullptr;
    AuthButton* submitPhone_ = nullptr;
    LinkText* forgotLink_ = nullptr;
    LinkText* registerLink_ = nullptr;
    LinkText* loginLink_ = nullptr;
    QWidget* pendingRow_ = nullptr;
    QWidget* spinnerSlot_ = nullptr;
    ui::TextBox* pollingText_ = nullptr;
    ui::TextBox* lifetimeText_ = nullptr;
    ui::TextBox* spamHint_ = nullptr;
    AuthButton* resend_ = nullptr;
    QWidget* restoreView_ = nullptr;
    ui::TextBox* restoreTitle_ = nullptr;
    ui::TextBox* restoreBody_ = nullptr;
    ui::AppButton* restoreAction_ = nullptr;
    ui::AppButton* restoreLeave_ = nullptr;
    std::vector<QWidget*> formItems_;

    std::vector<state::ProviderSubscription> subscriptions_;
    state::Lifetime alive_;
};

// The sign-in screen of the auth gate.
QWidget* makeSignInScreen();

}  // namespace talemo::signin
