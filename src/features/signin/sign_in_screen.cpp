#include "features/signin/sign_in_screen.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "core/config/legal_links.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/codec.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/auth/auth_rules.h"
#include "features/accounts/auth/registration_poll.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/calls/rooms/guest_call_room_entry.h"
#include "features/calls/rooms/guest_session.h"
#include "features/invites/pending_invite.h"
#include "features/signin/sign_in_fields.h"
#include "features/signin/sign_in_metrics.h"
#include "features/signin/sign_in_paint.h"
#include "features/signin/sign_in_side_widgets.h"
#include "features/signin/signin_services.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::signin {

using calls::callRoomGuestsSwitchProvider;
using calls::guestNameOf;
using calls::guestSessionProvider;

namespace {
using Card = SignInCardMetrics;
using Phone = SignInPhoneMetrics;
using Form = SignInFormMetrics;
using Restore = SignInRestoreMetrics;

// The raised card of the desktop layout: ring shadow, surface, 1 px line, radius 18.
class CardBox : public QWidget {
public:
    // The room the shadow takes around the box.
    static int reach() { return qCeil(ui::ringShadowReach(ui::Tokens::dark().smallShadow)); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        const int r = reach();
        const QRectF box = QRectF(rect()).adjusted(r, r, -r, -r);
        ui::paintRingShadow(painter, box, Card::radius, t.smallShadow);
        ui::paintRoundedBox(painter, box, Card::radius, t.surface, t.divider);
    }
};

// The circle with the hourglass above the restore view.
class RestoreGlyph : public QWidget {
public:
    RestoreGlyph() { setFixedSize(Restore::glyph, Restore::glyph); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::tint(t.idleDot, 0.14));
        painter.drawEllipse(QRectF(rect()));
        ui::paintAppIcon(painter, QRectF(rect()), ui::AppIconName::hourglassMedium, Restore::glyphIcon,
                         t.idleDot);
    }
};

bool deletionPending(const std::exception_ptr& failure) {
    const auto refusal = net::apiRefusal(failure);
    return refusal && refusal->code == QStringLiteral("account_deletion_pending");
}

QString strengthWord(const i18n::Translator& tr, int strength) {
    switch (strength) {
        case 1:
            return tr.t("auth.password.weak");
        case 2:
            return tr.t("auth.password.normal");
        case 3:
            return tr.t("auth.password.strong");
        default:
            return {};
    }
}

}  // namespace

SignInScreen::SignInScreen(Options options, QWidget* parent)
    : ui::Screen(parent), options_(std::move(options)) {
    setObjectName("auth-screen");
    phone_ = options_.phone.value_or(parent && platform::isMobileShell(parent));
    mode_ = options_.guestClaim ? Mode::registering : Mode::login;
    bindWhenPlaced();
}

void SignInScreen::bind() {
    build();

    // Start: the guest's name, the note of a lost session, the invite code, the call-room switch, the
    // deletion notice, the first focus.
    const accounts::AuthState auth = container().read(accounts::authControllerProvider);
    if (options_.guestClaim && auth.user) username_->setText(auth.user->username);
    if (mode_ == Mode::login && !options_.guestClaim &&
        auth.lastSignOut == accounts::SignOutKind::sessionLost) {
        info_ = translator().t("auth.sessionEnded");
    }
    if (auth.user) guestKey_ = std::make_pair(auth.user->id, auth.user->guestAccount);
    const auto alive = alive_.token();
    prefillInvite(container().read(invites::pendingInviteProvider));
    subscriptions_.push_back(container().listen(
        invites::pendingInviteProvider,
        [this, alive](const std::optional<QString>*, const std::optional<QString>& code) {
            if (alive) prefillInvite(code);
        },
        false));
    if (!options_.guestClaim) {
        auto& guestsSwitch = container().read(callRoomGuestsSwitchProvider.notifier());
        state::spawnFor(this)(guestsSwitch.refresh(), QStringLiteral("callRooms guestsSwitch.refresh"));
    }
    if (const auto notice = container().read(accountDeletionNoticeProvider)) sayDeletionDay(*notice);
    subscriptions_.push_back(container().listen(
        accountDeletionNoticeProvider,
        [this, alive](const std::optional<json::Instant>*, const std::optional<json::Instant>& at) {
            if (alive && at) sayDeletionDay(*at);
        },
        false));
    const auto mark = [this](const auto*, const auto&) { changed(); };
    subscriptions_.push_back(container().listen(i18n::translatorProvider, mark, false));
    subscriptions_.push_back(container().listen(i18n::localeControllerProvider, mark, false));
    subscriptions_.push_back(container().listen(accounts::accountsControllerProvider, mark, false));
    subscriptions_.push_back(container().listen(callRoomGuestsSwitchProvider, mark, false));
    subscriptions_.push_back(container().listen(calls::pendingCallRoomProvider, mark, false));
    if (options_.guestClaim) {
        // A full sign-in (the claim confirmed, or another account) closes the route.
        subscriptions_.push_back(container().listen(
            accounts::authControllerProvider,
            [this, alive](const accounts::AuthState*, const accounts::AuthState& next) {
                if (!alive) return;
                std::optional<std::pair<QString, bool>> key;
                if (next.user) key = std::make_pair(next.user->id, next.user->guestAccount);
                if (key == guestKey_) return;
                guestKey_ = key;
                const bool guest = key && key->second;
                if (!guest && options_.close) options_.close();
            },
            false));
    }
    refresh();
    place();
    focusFirstFieldAfterFrame();
}

SignInScreen::~SignInScreen() {
    alive_.end();
    for (auto& subscription : subscriptions_) subscription.close();
    stopPolling();
    if (password_) password_->clear();
    if (confirm_) confirm_->clear();
}

i18n::Translator SignInScreen::translator() const {
    return container().read(i18n::translatorProvider);
}

void SignInScreen::build() {
    language_ = new LanguageSegment(phone_, [this](const QString& code) {
        auto& auth = container().read(accounts::authControllerProvider.notifier());
        const state::Owner owner(this);
        state::spawnFor(owner)(auth.chooseLanguage(code), QStringLiteral("auth chooseLanguage"));
    });
    back_ = new BackToAccount;
    legal_ = new LegalLine(phone_, container().read(config::legalLinkOpenerProvider));
    // With a call room's link pending, the offer is to join that call as a guest.
    const auto openCallRoom = [this] {
        shell_slots::ShellSlotArgs args;
        if (const auto& intent = container().read(calls::pendingCallRoomProvider)) args.id = intent->code;
        shell_slots::openShell(shell_slots::ShellOpener::guestCallRoomCreate, container(), this, args);
    };

    scroll_ = new QScrollArea(this);
    ui::makePlainScroll(scroll_);
    scroll_->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on

    if (!phone_) {
        glow_ = new AuthWindowGlow(this);
        glow_->lower();
        auto* outer = new QVBoxLayout(content);
        outer->setContentsMargins(Card::windowSide, Card::windowTopBottom, Card::windowSide,
                                  Card::windowTopBottom);
        outer->addStretch(1);
        auto* column = new QWidget;
        column->setFixedWidth(Card::width + 2 * CardBox::reach());
        auto* stack = new QVBoxLayout(column);
        // The call-room card lines up with the card's box, inside the shadow's room.
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(Card::callRoomGap - CardBox::reach());
        card_ = new CardBox;
        card_->setObjectName("auth-card");
        auto* inside = new QVBoxLayout(card_);
        const int reach = CardBox::reach();
        inside->setContentsMargins(Card::padding + reach, Card::padding + reach, Card::padding + reach,
                                   Card::padding + reach);
        inside->setSpacing(Card::bodySpacing);
        buildBody(inside);
        inside->addWidget(legal_);
        stack->addWidget(card_);
        callCard_ = new CallRoomCard(openCallRoom);
        auto* callRoom = new QWidget;
        auto* callRoomBox = new QVBoxLayout(callRoom);
        callRoomBox->setContentsMargins(CardBox::reach(), 0, CardBox::reach(), 0);
        callRoomBox->addWidget(callCard_);
        stack->addWidget(callRoom);
        // Not aligned (an aligned item gets its size hint, not its height for the width); place() centres
        // it through the side margins.
        outer->addWidget(column);
        column_ = column;
        outer->addStretch(1);
        language_->setParent(this);
        back_->setParent(this);
    } else {
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(Phone::side, Phone::top, Phone::side, 0);
        column->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->addWidget(back_, 0);
        top->addStretch(1);
        top->addWidget(language_, 0);
        column->addLayout(top);
        column->addSpacing(Phone::brandAbove);
        column->addWidget(makeBrand(), 0, Qt::AlignHCenter);
        column->addSpacing(Phone::brandBelow);
        auto* body = new QVBoxLayout;
        body->setSpacing(Phone::bodySpacing);
        buildBody(body);
        orLine_ = new OrLine;
        body->addWidget(orLine_);
        callRow_ = new CallRoomRow(openCallRoom);
        body->addWidget(callRow_);
        column->addLayout(body);
        column->addStretch(1);
        column->addSpacing(Phone::legalAbove);
        column->addWidget(legal_);
        column->addSpacing(Phone::legalBelow);
    }
    if (options_.guestClaim) {
        guestClose_ = new ui::ChromeButton(this);
        guestClose_->setObjectName("auth-guest-close");
        guestClose_->setFixedSize(Form::guestClose, Form::guestClose);
        auto* icon = new ui::AppIcon(ui::AppIconName::x, Form::guestCloseIcon);
        icon->setInk(ui::Ink::n300);
        guestClose_->contentLayout()->addWidget(icon, 0, Qt::AlignCenter);
        guestClose_->setOnTap([this] {
            if (options_.close) options_.close();
        });
    }
}

void SignInScreen::buildBody(QVBoxLayout* column) {
    const bool phone = phone_;
    // Header: title and subtitle.
    header_ = new QWidget;
    header_->setObjectName("auth-header");
    auto* head = new QVBoxLayout(header_);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(phone ? Form::phoneHeaderGap : Form::headerGap);
    title_ = new ui::TextBox({}, phone ? ui::TextStyle::of(Form::phoneTitle, 500).ink(ui::Ink::text)
                                       : ui::TextStyle::of(Form::title, 500, Form::titleLineHeight)
                                             .spacing(Form::titleLetterSpacing)
                                             .ink(ui::Ink::text));
    title_->setObjectName("auth-title");
    subtitle_ = new FlowText;
    subtitle_->setObjectName("auth-subtitle");
    subtitle_->setLeftAligned(true);
    head->addWidget(title_);
    head->addWidget(subtitle_);
    column->addWidget(header_);

    plaque_ = new DeletionPlaque;
    errorBanner_ = new AuthBanner(true);
    infoBanner_ = new AuthBanner(false);
    column->addWidget(plaque_);
    column->addWidget(errorBanner_);
    column->addWidget(infoBanner_);

    const auto submit = [this] { this->submit(); };
    const auto changedNow = [this](const QString&) { changed(); };

    AuthField::Setup user;
    user.key = QStringLiteral("auth-username");
    user.phone = phone;
    user.onChanged = changedNow;
    username_ = new AuthField(user);

    emailFixText_ =
        new TokenText({}, ui::TextStyle::of(phone ? Form::phoneEmailFix : Form::emailFix).lines(1),
                      [phone](const ui::Tokens& t) { return phone ? t.accent300 : t.accent200; });
    emailFix_ = new KeyboardLink(emailFixText_, [this] {
        if (const auto fix = accounts::suggestEmailFix(email_->text())) {
            email_->setText(*fix);
            email_->line()->setCursorPosition(static_cast<int>(fix->size()));
        }
    });
    emailFix_->setObjectName("auth-email-fix");
    if (phone) emailFix_->setMinimumHeight(Phone::emailFixHeight);
    AuthField::Setup mail;
    mail.key = QStringLiteral("auth-email");
    mail.phone = phone;
    mail.trailing = emailFix_;
    mail.onChanged = changedNow;
    email_ = new AuthField(mail);
    email_->line()->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    AuthField::Setup pass;
    pass.key = QStringLiteral("auth-password");
    pass.phone = phone;
    pass.password = true;
    pass.strength = true;
    pass.onSubmitted = [this, submit] {
        if (mode_ == Mode::reset) {
            confirm_->line()->setFocus();
        } else {
            submit();
        }
    };
    pass.onChanged = changedNow;
    password_ = new AuthField(pass);

    AuthField::Setup again;
    again.key = QStringLiteral("auth-confirm");
    again.phone = phone;
    again.password = true;
    again.onSubmitted = submit;
    confirm_ = new AuthField(again);

    AuthField::Setup code;
    code.key = QStringLiteral("auth-invite");
    code.phone = phone;
    code.onSubmitted = submit;
    invite_ = new AuthField(code);

    forgotLink_ =
        new LinkText(QStringLiteral("auth-go-forgot"), phone, !phone, [this] { switchMode(Mode::forgot); });
    passwordBlock_ = new QWidget;
    auto* block = new QVBoxLayout(passwordBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(Form::passwordGap);
    block->addWidget(password_);
    if (!phone) {
        forgotLink_->setLeftAligned(true);
        block->addWidget(forgotLink_);
    }

    column->addWidget(username_);
    column->addWidget(email_);
    column->addWidget(passwordBlock_);
    column->addWidget(confirm_);
    column->addWidget(invite_);

    if (phone) {
        submitPhone_ = new AuthButton(true, true);
        submitPhone_->setObjectName("auth-submit");
        column->addWidget(submitPhone_);
    } else {
        submitDesktop_ = ui::makePrimaryButton({}, submit);
        submitDesktop_->setObjectName("auth-submit");
        column->addWidget(submitDesktop_);
    }

    // The pending view.
    pendingRow_ = new QWidget;
    pendingRow_->setObjectName("auth-pending");
    auto* row = new QHBoxLayout(pendingRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Form::pendingSpacing);
    spinnerSlot_ = new QWidget;
    spinnerSlot_->setFixedSize(Form::spinner, Form::spinner);
    new QHBoxLayout(spinnerSlot_);
    spinnerSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    pollingText_ = new ui::TextBox({}, ui::TextStyle::of(Form::pollingText).ink(ui::Ink::n200));
    lifetimeText_ = new ui::TextBox({}, ui::TextStyle::of(Form::lifetimeText).ink(ui::Ink::n500).lines(1));
    lifetimeText_->setObjectName("auth-link-lifetime");
    row->addWidget(spinnerSlot_, 0, Qt::AlignVCenter);
    row->addWidget(pollingText_, 1, Qt::AlignVCenter);
    row->addWidget(lifetimeText_, 0, Qt::AlignVCenter);
    spamHint_ = new ui::TextBox(
        {}, ui::TextStyle::of(phone ? Form::phoneSpamHint : Form::spamHint, 400, Form::spamHintLineHeight)
                .ink(ui::Ink::n500));
    spamHint_->setObjectName("auth-spam-hint");
    resend_ = new AuthButton(false, phone);
    resend_->setObjectName("auth-resend");
    column->addWidget(pendingRow_);
    column->addWidget(spamHint_);
    column->addWidget(resend_);

    // The links under the form (and under the pending view).
    registerLink_ = new LinkText(QStringLiteral("auth-go-register"), phone, true,
                                 [this] { switchMode(Mode::registering); });
    loginLink_ =
        new LinkText(QStringLiteral("auth-go-login"), phone, true, [this] { switchMode(Mode::login); });
    auto* links = new QWidget;
    links->setObjectName("auth-links");
    auto* linkColumn = new QVBoxLayout(links);
    linkColumn->setContentsMargins(0, 0, 0, 0);
    linkColumn->setSpacing(Form::linksGap);
    linkColumn->addWidget(registerLink_);
    if (phone) linkColumn->addWidget(forgotLink_);
    linkColumn->addWidget(loginLink_);
    column->addWidget(links);

    restoreView_ = buildRestoreView();
    column->addWidget(restoreView_);
}

QWidget* SignInScreen::buildRestoreView() {
    auto* view = new QWidget;
    view->setObjectName("account-restore");
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new RestoreGlyph, 0, Qt::AlignHCenter);
    column->addSpacing(Restore::titleAbove);
    restoreTitle_ = new ui::TextBox({}, ui::TextStyle::of(Restore::title, 500, Restore::titleLineHeight)
                                            .ink(ui::Ink::text)
                                            .aligned(Qt::AlignHCenter));
    column->addWidget(restoreTitle_);
    column->addSpacing(Restore::bodyAbove);
    restoreBody_ = new ui::TextBox({}, ui::TextStyle::of(Restore::body, 400, Restore::bodyLineHeight)
                                           .ink(ui::Ink::n300)
                                           .aligned(Qt::AlignHCenter));
    restoreBody_->setObjectName("account-restore-body");
    column->addWidget(restoreBody_);
    column->addSpacing(Restore::actionAbove);
    ui::AppButton::Options main;
    main.kind = ui::AppButtonKind::primary;
    main.size = ui::AppButtonSize::field;
    restoreAction_ = new ui::AppButton({}, nullptr, main);
    restoreAction_->setObjectName("account-restore-action");
    column->addWidget(restoreAction_);
    column->addSpacing(Restore::secondAbove);
    ui::AppButton::Options second;
    second.kind = ui::AppButtonKind::outline;
    second.size = ui::AppButtonSize::field;
    restoreLeave_ = new ui::AppButton({}, nullptr, second);
    restoreLeave_->setObjectName("account-restore-signout");
    column->addWidget(restoreLeave_);
    return view;
}

void SignInScreen::changed() {
    markDirty();
}

bool SignInScreen::event(QEvent* event) {
    // Made while hidden (the add-account screen waits behind the session it replaces): the first field
    // takes the focus when the screen comes on, not only when it was made.
    if (event->type() == QEvent::Show && bound()) focusFirstFieldAfterFrame();
    return ui::Screen::event(event);
}

void SignInScreen::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = translator();
    const accounts::AccountsState accountsState = container().read(accounts::accountsControllerProvider);
    const bool restoreView = restoreOffer_.has_value();
    const bool pendingView = !restoreView && pending_.has_value();
    const bool formView = !restoreView && !pendingView;
    const bool reg = mode_ == Mode::registering;

    // The widgets around the forms.
    language_->setCurrent(container().read(i18n::localeControllerProvider));
    if (const accounts::StoredAccount* from = accountsState.addingFromAccount()) {
        std::function<void()> action;
        if (!accountsState.switching) {
            action = [this] {
                auto& accountsCtl = container().read(accounts::accountsControllerProvider.notifier());
                auto cancel = [](accounts::AccountsController* c) -> QCoro::Task<> {
                    co_await c->cancelAdd();
                };
                const state::Owner owner(this);
                state::spawnFor(owner)(cancel(&accountsCtl), QStringLiteral("accounts cancelAdd"));
            };
        }
        back_->setup(tr.t("accounts.back", {{"name", from->username}}), std::move(action));
    } else {
        back_->setup(std::nullopt, nullptr);
    }
    const bool pendingLink = container().read(calls::pendingCallRoomProvider).has_value();
    const bool showCallRoom = container().read(callRoomGuestsSwitchProvider) && !accountsState.addingFrom &&
                              !options_.guestClaim && (mode_ == Mode::login || reg) && formView;
    if (callCard_) {
        callCard_->parentWidget()->setVisible(showCallRoom);
        callCard_->setTexts(tr, pendingLink);
    }
    if (callRow_) {
        callRow_->setVisible(showCallRoom);
        orLine_->setVisible(showCallRoom);
        callRow_->setTexts(tr, pendingLink);
        orLine_->setText(tr.t("auth.or"));
    }
    legal_->setVisible(!restoreView);
    legal_->setup(tr, reg);

    // Header.
    header_->setVisible(!restoreView && !(phone_ && mode_ == Mode::login && !pending_));
    QString title, subtitle;
    switch (mode_) {
        case Mode::login:
            title = tr.t("auth.login.title");
            subtitle = tr.t("auth.login.subtitle");
            break;
        case Mode::registering:
            title = tr.t("auth.register.title");
            subtitle = tr.t("auth.register.subtitle");
            break;
        case Mode::forgot:
            title = tr.t("auth.reset.requestTitle");
            subtitle = tr.t("auth.reset.requestSubtitle");
            break;
        case Mode::reset:
            title = tr.t("auth.reset.confirmTitle");
            subtitle = tr.t("auth.reset.confirmSubtitle");
            break;
    }
    const ui::TextStyle subStyle =
        ui::TextStyle::of(phone_ ? Form::phoneSubtitle : Form::subtitle, 400, Form::subtitleLineHeight)
            .ink(ui::Ink::n400);
    QString subtitleKey = subtitle;
    if (pending_) {
        title = tr.t("auth.register.waitTitle");
        subtitleKey = tr.t("auth.register.sentTo") + QChar(0x1f) + accounts::maskEmail(pending_->email) +
                      QChar(0x1f) + tr.t("auth.register.sentToAfter");
    }
    title_->setText(title);
    if (subtitleKey != subtitleShown_) {
        subtitleShown_ = subtitleKey;
        subtitle_->clear();
        if (pending_) {
            subtitle_->addWords(tr.t("auth.register.sentTo"), subStyle);
            subtitle_->addPiece(
                new ui::TextBox(accounts::maskEmail(pending_->email),
                                ui::TextStyle::of(phone_ ? Form::phoneSubtitle : Form::subtitle, 500,
                                                  Form::subtitleLineHeight)
                                    .ink(ui::Ink::text)
                                    .lines(1)));
            subtitle_->addWords(tr.t("auth.register.sentToAfter"), subStyle);
        } else {
            subtitle_->addWords(subtitle, subStyle);
        }
    }

    plaque_->setVisible(!restoreView && !deletionNote_.isEmpty());
    plaque_->setText(deletionNote_);
    errorBanner_->setVisible(!restoreView && !error_.isEmpty());
    errorBanner_->setText(error_);
    infoBanner_->setVisible(!restoreView && !info_.isEmpty());
    infoBanner_->setText(info_);

    // The form of the mode.
    username_->setVisible(formView && reg);
    username_->setLabels(tr.t("auth.username"), tr.t("auth.usernameHint"), {}, {});
    email_->setVisible(formView && mode_ != Mode::reset);
    email_->setLabels(tr.t("auth.email"), {}, {}, {});
    const std::optional<QString> fix = reg ? accounts::suggestEmailFix(email_->text()) : std::nullopt;
    emailFix_->setVisible(fix.has_value());
    if (fix) {
        const QString domain = fix->section(QLatin1Char('@'), -1);
        emailFixText_->setText(tr.t("auth.email.fix", {{"domain", domain}}));
        emailFix_->setAccessibleName(tr.t("auth.email.fixApply", {{"domain", domain}}));
    }
    passwordBlock_->setVisible(formView && mode_ != Mode::forgot);
    password_->setLabels(mode_ == Mode::reset ? tr.t("auth.newPassword") : tr.t("auth.password"), {},
                         tr.t("auth.showPassword"), tr.t("auth.hidePassword"));
    const bool strength = reg || mode_ == Mode::reset;
    password_->meter()->setVisible(strength);
    const int score = accounts::passwordStrength(password_->text());
    password_->setStrength(strength ? score : 0, strength ? strengthWord(tr, score) : QString());
    confirm_->setVisible(formView && mode_ == Mode::reset);
    confirm_->setLabels(tr.t("auth.confirmPassword"), {}, tr.t("auth.showPassword"),
                        tr.t("auth.hidePassword"));
    invite_->setVisible(formView && reg && !options_.guestClaim);
    invite_->setLabels(tr.t("auth.inviteCode"), tr.t("auth.inviteCodeHint"), {}, {});
    forgotLink_->setVisible(formView && mode_ == Mode::login);
    forgotLink_->setTexts({}, tr.t("auth.forgotPassword"), !phone_);

    QString submitLabel;
    switch (mode_) {
        case Mode::login:
            submitLabel = tr.t("auth.login.submit");
            break;
        case Mode::registering:
            submitLabel = tr.t("auth.register.submit");
            break;
        case Mode::forgot:
            submitLabel = tr.t("auth.reset.requestSubmit");
            break;
        case Mode::reset:
            submitLabel = tr.t("auth.reset.submit");
            break;
    }
    if (submitDesktop_) {
        submitDesktop_->setVisible(formView);
        // The kit's buttons have no busy state: "..." and no action while a submission runs.
        submitDesktop_->setLabel(busy_ ? QStringLiteral("...") : submitLabel);
        submitDesktop_->setOnTap(busy_ ? std::function<void()>() : [this] { submit(); });
    }
    if (submitPhone_) {
        submitPhone_->setVisible(formView);
        submitPhone_->setup(
            submitLabel, [this] { submit(); }, busy_);
    }

    // The pending view.
    pendingRow_->setVisible(pendingView);
    spamHint_->setVisible(pendingView);
    resend_->setVisible(pendingView);
    if (pendingView) {
        if (spinnerSlot_->layout()->count() == 0) {
            spinnerSlot_->layout()->addWidget(
                new ui::SpinningIcon(ui::AppIconName::circleNotch, Form::spinner, ui::tokensOf(this).accent));
        }
        pollingText_->setText(tr.t("auth.register.polling"));
        const auto now = json::Instant::fromMilliseconds(container().read(state::clockProvider)->wallNowMs());
        lifetimeText_->setText(
            tr.t("auth.register.linkLifetime",
                 {{"hours", QString::number(accounts::linkHoursLeft(pending_->expiresAt, now))}}));
        spamHint_->setText(tr.t("auth.register.spamHint"));
        resend_->setup(
            tr.t("auth.register.resend"),
            [this] {
                const state::Owner owner(this);
                state::spawnFor(owner)(resendTask(), QStringLiteral("auth resend"));
            },
            busy_);
    }

    // The links.
    registerLink_->setVisible(formView && mode_ == Mode::login);
    registerLink_->setTexts(tr.t("auth.needAccount"), tr.t("auth.register.link"), true);
    const bool loginVisible = !restoreView && (pendingView || mode_ != Mode::login);
    loginLink_->setVisible(loginVisible);
    if (reg && !pendingView) {
        loginLink_->setTexts(tr.t("auth.hasAccount"), tr.t("auth.login.submit"), true);
    } else {
        loginLink_->setTexts({}, tr.t("auth.backToLogin"), false);
    }

    // The restore view.
    restoreView_->setVisible(restoreView);
    if (restoreView) {
        restoreTitle_->setText(tr.t("account.restore.title"));
        restoreBody_->setText(tr.t("account.restore.body", {{"name", restoreOffer_->name},
                                                            {"date", dayText(restoreOffer_->deleteAt)}}));
    }
    restoreAction_->setLabel(tr.t("account.restore.action"));
    restoreLeave_->setLabel(tr.t("account.restore.signOut"));
    restoreAction_->setOnTap(restoring_ ? std::function<void()>() : [this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(restoreTask(), QStringLiteral("auth restore"));
    });
    restoreLeave_->setOnTap(restoring_ ? std::function<void()>() : [this] { leaveRestore(); });
    if (guestClose_) guestClose_->setTooltip(tr.t("common.close"));
    place();
}

void SignInScreen::place() {
    if (!scroll_) return;  // built once bound
    scroll_->setGeometry(rect());
    if (glow_) {
        glow_->setGeometry(rect());
        glow_->lower();
    }
    if (column_) {
        // From the screen's own width: a scroll view resized while hidden updates its viewport only when
        // shown, and a stale viewport put the card at the left edge on the first frame.
        const QScrollBar* bar = scroll_->verticalScrollBar();
        const int room = width() - (bar->isVisible() ? bar->width() : 0);
        const int side = std::max(Card::windowSide, (room - column_->width()) / 2);
        scroll_->widget()->layout()->setContentsMargins(side, Card::windowTopBottom, side,
                                                        Card::windowTopBottom);
    }
    if (!phone_) {
        language_->adjustSize();
        language_->move(width() - Card::languageRight - language_->width(), Card::languageTop);
        language_->raise();
        back_->adjustSize();
        back_->move(Card::backLeft, Card::backTop);
        back_->raise();
    }
    if (guestClose_) {
        guestClose_->move(Form::guestCloseInset, Form::guestCloseInset);
        guestClose_->raise();
    }
}

void SignInScreen::resizeEvent(QResizeEvent*) {
    place();
}

void SignInScreen::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter painter(this);
    if (!phone_) {
        painter.fillRect(rect(), t.bg);
        return;
    }
    // The phone window's gradient at 160 degrees: from just left of the top centre to just right of the
    // bottom centre.
    const QRectF box(rect());
    const QPointF c = box.center();
    const qreal dx = 0.342 * box.width() / 2, dy = 0.940 * box.height() / 2;
    QLinearGradient g(QPointF(c.x() - dx, c.y() - dy), QPointF(c.x() + dx, c.y() + dy));
    g.setColorAt(0, ui::over(t.accent, t.bg, 0.08));
    g.setColorAt(0.55, t.bg);
    g.setColorAt(1, ui::over(QColor(Qt::black), t.bg, 0.12));
    painter.fillRect(box, g);
}

void SignInScreen::switchMode(Mode mode) {
    stopPolling();
    mode_ = mode;
    error_.clear();
    info_.clear();
    pending_.reset();
    password_->clear();
    confirm_->clear();
    changed();
    focusFirstFieldAfterFrame();
}

void SignInScreen::enterReset(QString token) {
    resetToken_ = std::move(token);
    switchMode(Mode::reset);
}

void SignInScreen::submit() {
    if (busy_) return;
    state::spawnFor(this)(submitTask(), QStringLiteral("auth submit"));
}

QCoro::Task<> SignInScreen::submitTask() {
    const i18n::Translator tr = translator();
    error_.clear();
    info_.clear();
    busy_ = true;
    changed();
    std::exception_ptr failure;
    try {
        // A branch that signs in may have the auth gate replace this screen before it ends: each is waited
        // for on the screen's behalf.
        switch (mode_) {
            case Mode::login: {
                auto branch = state::owned(alive_.token(), loginBranch());
                co_await branch;
                break;
            }
            case Mode::registering:
                if (options_.guestClaim) {
                    auto branch = state::owned(alive_.token(), guestBranch(tr));
                    co_await branch;
                } else {
                    auto branch = state::owned(alive_.token(), registerBranch(tr));
                    co_await branch;
                }
                break;
            case Mode::forgot: {
                auto branch = state::owned(alive_.token(), forgotBranch(tr));
                co_await branch;
                break;
            }
            case Mode::reset: {
                auto branch = state::owned(alive_.token(), resetBranch(tr));
                co_await branch;
                break;
            }
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) error_ = accounts::authErrorText(tr, failure);
    busy_ = false;
    changed();
}

QCoro::Task<> SignInScreen::loginBranch() {
    auto rest = container().read(accounts::sharedRestClientProvider);
    const QString email = email_->text(), password = password_->text();
    std::optional<contracts::AuthResponse> response;
    std::exception_ptr failure;
    try {
        auto signingIn = state::owned(alive_.token(), rest->login(email, password));
        response = co_await signingIn;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!deletionPending(failure)) std::rethrow_exception(failure);
        offerRestore(failure);
        co_return;
    }
    signedIn(*response);
}

QCoro::Task<> SignInScreen::registerBranch(i18n::Translator tr) {
    const QString username = username_->text(), email = email_->text(), password = password_->text();
    const std::optional<QString> name = accounts::personNameOf(username);
    if (!username.trimmed().isEmpty() && !name) {
        error_ = tr.t("auth.error.usernameInvalid");
        co_return;
    }
    if (!password.isEmpty()) {
        if (const auto fault = accounts::newPasswordFault(password)) {
            error_ = tr.t(*fault);
            co_return;
        }
    }
    const QString code = invite_->text().trimmed();
    const QString locale = container().read(i18n::localeControllerProvider);
    auto rest = container().read(accounts::sharedRestClientProvider);
    // Every argument a named local: GCC 12 destroys temporaries of a co_await expression twice.
    const QString sentName = name.value_or(username);
    const std::optional<QString> sentLocale =
        locale.isEmpty() ? std::nullopt : std::optional<QString>(locale);
    auto registering =
        state::owned(alive_.token(), rest->registerAccount(sentName, email, password, code, sentLocale));
    const contracts::PendingRegistration reply = co_await registering;
    if (!code.isEmpty()) container().read(invites::pendingInviteProvider.notifier()).offerTyped(code);
    releaseCredentials();
    pending_ = reply;
    startPolling();
}

QCoro::Task<> SignInScreen::guestBranch(i18n::Translator tr) {
    const std::optional<QString> name = guestNameOf(username_->text());
    if (!name) {
        error_ = tr.t("guest.register.nameInvalid");
        co_return;
    }
    const QString password = password_->text();
    if (const auto fault = accounts::newPasswordFault(password)) {
        error_ = tr.t(*fault);
        co_return;
    }
    auto& guest = container().read(guestSessionProvider.notifier());
    std::exception_ptr failure;
    try {
        const QString email = email_->text().trimmed();
        const QString claimed = *name;
        auto claiming = state::owned(alive_.token(), guest.claim(email, claimed, password));
        co_await claiming;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const auto refusal = net::apiRefusal(failure);
        if (!refusal) std::rethrow_exception(failure);
        const int status = refusal->statusCode.value_or(0);
        if (status == 409) {
            error_ = tr.t("guest.register.taken");
        } else if (status == 400) {
            error_ = tr.t("guest.register.emailInvalid");
        } else if (status == 403 && !refusal->message.isEmpty()) {
            error_ = refusal->message;
        } else {
            error_ = tr.t("guest.register.failed");
        }
        co_return;
    }
    releaseCredentials();
    pending_ = container().read(guestSessionProvider).pending;
}

QCoro::Task<> SignInScreen::forgotBranch(i18n::Translator tr) {
    auto rest = container().read(accounts::sharedRestClientProvider);
    const QString email = email_->text();
    auto requesting = state::owned(alive_.token(), rest->requestPasswordReset(email));
    co_await requesting;
    info_ = tr.t("auth.reset.requested");
}

QCoro::Task<> SignInScreen::resetBranch(i18n::Translator tr) {
    const QString password = password_->text();
    if (password != confirm_->text()) {
        error_ = tr.t("auth.passwordMismatch");
        co_return;
    }
    if (const auto fault = accounts::newPasswordFault(password)) {
        error_ = tr.t(*fault);
        co_return;
    }
    auto rest = container().read(accounts::sharedRestClientProvider);
    auto confirming = state::owned(alive_.token(), rest->confirmPasswordReset(resetToken_, password));
    const contracts::AuthResponse response = co_await confirming;
    signedIn(response);
}

void SignInScreen::signedIn(const contracts::AuthResponse& response) {
    releaseCredentials();
    // The auth gate may replace this screen inside handleAuth.
    container().read(accounts::authControllerProvider.notifier()).handleAuth(response);
}

void SignInScreen::releaseCredentials() {
    // No platform autofill context to commit on this system; the passwords leave the fields.
    password_->clear();
    confirm_->clear();
}

void SignInScreen::offerRestore(const std::exception_ptr& failure) {
    QString deleteAt, name;
    if (const auto refusal = net::apiRefusal(failure)) {
        if (const Json* v = refusal->field("deleteAt"); v && v->is_string())
            deleteAt = QString::fromStdString(v->get<std::string>());
        if (const Json* v = refusal->field("name"); v && v->is_string())
            name = QString::fromStdString(v->get<std::string>());
    }
    const auto at = json::Instant::tryParse(deleteAt);
    if (deleteAt.isEmpty() || !at) {
        error_ = accounts::authErrorText(translator(), failure);
        changed();
        return;
    }
    restoreOffer_ = RestoreOffer{*at, name.isEmpty() ? email_->text() : name};
    changed();
}

QCoro::Task<> SignInScreen::restoreTask() {
    if (restoring_ || !restoreOffer_) co_return;
    state::ProviderContainer& graph = container();
    // The screen waits for its answer while it is open; the toast after it goes to its graph.
    auto& toasts = graph.read(ui::statusToastsProvider.notifier());
    const state::Owner owner(this, toasts.aliveToken());
    const QString done = translator().t("account.restore.done");
    restoring_ = true;
    error_.clear();
    changed();
    auto rest = graph.read(accounts::sharedRestClientProvider);
    std::optional<contracts::AuthResponse> response;
    std::exception_ptr failure;
    try {
        const QString email = email_->text(), password = password_->text();
        auto restoring = state::owned(owner, rest->restoreAccount(email, password));
        response = co_await restoring;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        restoring_ = false;
        restoreOffer_.reset();
        error_ = accounts::authErrorText(translator(), failure);
        changed();
        co_return;
    }
    signedIn(*response);
    ui::ToastOptions toast;
    toast.kind = ui::StatusToastKind::success;
    graph.read(ui::statusToastsProvider.notifier()).show(done, toast);
}

void SignInScreen::leaveRestore() {
    if (!restoreOffer_) return;
    password_->clear();
    deletionNote_ = translator().t("account.delete.scheduled", {{"date", dayText(restoreOffer_->deleteAt)}});
    restoreOffer_.reset();
    changed();
    focusFirstFieldAfterFrame();
}

void SignInScreen::startPolling() {
    stopPolling();
    if (!pending_) return;
    const auto alive = alive_.token();
    accounts::RegistrationPoll::Handlers handlers;
    handlers.onVerified = [this, alive](const contracts::AuthResponse& response) {
        // After the poll's own call: the gate replaces this screen (and its poll) inside handleAuth.
        QTimer::singleShot(0, this, [this, alive, response] {
            if (alive) signedIn(response);
        });
    };
    handlers.onExpired = [this, alive] {
        if (!alive) return;
        error_ = translator().t("auth.register.verificationExpired");
        pending_.reset();
        password_->clear();
        changed();
    };
    handlers.onFailure = [this, alive](std::exception_ptr failure) {
        if (!alive) return;
        error_ = accounts::authErrorText(translator(), failure);
        changed();
    };
    poll_ = std::make_unique<accounts::RegistrationPoll>(container().read(accounts::sharedRestClientProvider),
                                                         *pending_, std::move(handlers),
                                                         container().read(state::clockProvider));
    poll_->startNow();
}

void SignInScreen::stopPolling() {
    poll_.reset();
}

QCoro::Task<> SignInScreen::resendTask() {
    if (!pending_ || busy_) co_return;
    const i18n::Translator tr = translator();
    error_.clear();
    info_.clear();
    busy_ = true;
    changed();
    const contracts::PendingRegistration pending = *pending_;
    auto rest = container().read(accounts::sharedRestClientProvider);
    std::optional<contracts::ResendVerificationResult> reply;
    std::exception_ptr failure;
    try {
        auto resending = state::owned(alive_.token(),
                                      rest->resendVerification(pending.pendingRegistrationId, pending.email));
        reply = co_await resending;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        error_ = accounts::authErrorText(tr, failure);
    } else {
        info_ = reply->status == QLatin1String("verified") ? tr.t("auth.register.alreadyVerified")
                                                           : tr.t("auth.register.resent");
        if (reply->expiresAt && pending_) {
            pending_->expiresAt = *reply->expiresAt;
            if (poll_) poll_->setPending(*pending_);
        }
    }
    busy_ = false;
    changed();
}

void SignInScreen::sayDeletionDay(json::Instant at) {
    deletionNote_ = translator().t("account.delete.scheduled", {{"date", dayText(at)}});
    changed();
    const auto alive = alive_.token();
    // Shown by one screen once.
    QTimer::singleShot(0, this, [this, alive] {
        if (alive) container().read(accountDeletionNoticeProvider.notifier()).set(std::nullopt);
    });
}

void SignInScreen::prefillInvite(const std::optional<QString>& code) {
    if (!code || !invite_->text().trimmed().isEmpty()) return;
    invite_->setText(*code);
}

void SignInScreen::focusFirstFieldAfterFrame() {
    const auto alive = alive_.token();
    QTimer::singleShot(0, this, [this, alive] {
        if (alive) focusFirstField();
    });
}

void SignInScreen::focusFirstField() {
    if (phone_ || !isVisible()) return;
    AuthField* target = nullptr;
    switch (mode_) {
        case Mode::login:
            target = email_->text().trimmed().isEmpty() ? email_ : password_;
            break;
        case Mode::registering:
            target = username_->text().trimmed().isEmpty() ? username_
                     : email_->text().trimmed().isEmpty()  ? email_
                                                           : password_;
            break;
        case Mode::forgot:
            target = email_;
            break;
        case Mode::reset:
            target = password_;
            break;
    }
    if (target && target->isVisible()) target->line()->setFocus(Qt::OtherFocusReason);
}

QWidget* makeSignInScreen() {
    return new SignInScreen();
}

}  // namespace talemo::signin
