#include "features/servers/dialogs/server_entry_dialogs.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "core/contracts/invite.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/owner_token.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_links.h"
#include "features/servers/dialogs/avatar_crop_modal.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/dialogs/server_icon_pick.h"
#include "features/servers/name_rules.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::servers::dialogs {

using M = ServerDialogMetrics;

namespace {

using contracts::ServerPayload;

const QString kNameMax = QStringLiteral("100");

// The icon upload after a create: runs on after the dialog has closed, on the container taken at submit.
// The account may be switched or signed out meanwhile: `account` tells whether the container still lives,
// and nothing touches it once it is gone.
QCoro::Task<> sendIcon(std::optional<QString> serverId, std::optional<IconChoice> icon,
                       state::ProviderContainer* container, state::OwnerToken account, i18n::Translator tr) {
    if (!icon) co_return;
    if (!serverId) {
        logging::AppLogger::root().warning(QStringLiteral("createServer icon.skipped: no new server id"));
        co_return;
    }
    if (!account.alive()) {
        logging::AppLogger::root().warning(QStringLiteral("createServer icon.skipped: the account is gone"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto rest = container->read(accounts::sharedRestClientProvider);
        auto upload = state::owned(account, rest->uploadServerIcon(*serverId, icon->file, icon->crop));
        const contracts::AvatarUploadResult uploaded = co_await upload;
        auto update = state::owned(
            account,
            container->read(serversControllerProvider.notifier()).updateServerIcon(*serverId, uploaded.id));
        co_await update;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    if (state::caughtAs<std::exception>(failure))
        logging::AppLogger::root().warning(QStringLiteral("createServer icon.error: ") +
                                           state::errorText(failure));
    const QString text = cropFailureText(tr, failure, false);
    container->read(ui::statusToastsProvider.notifier()).show(text);
}

QString defaultServerName(const i18n::Translator& tr, const std::optional<accounts::AuthUser>& user) {
    if (!user) return {};
    QString base = user->displayName.trimmed();
    if (base.isEmpty()) base = user->username;
    if (base.isEmpty()) return {};
    return tr.t(i18n::trKey("createServer.defaultName"), {{"name", base}});
}

class CreateServerDialog : public DialogView {
public:
    CreateServerDialog(QWidget* context, ui::Layer& modal, std::function<void()> onBack)
        : DialogView(context, modal) {
        setObjectName(QStringLiteral("create-server-dialog"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr().t(i18n::trKey("createServer")),
                                              tr().t(i18n::trKey("createServerSubtitle"))));
        auto* row = new QHBoxLayout;
        row->setSpacing(M::entryCardSpacing);
        slot_ = new ServerIconSlot(tr().t(i18n::trKey("createServer.iconSlot")));
        row->addWidget(slot_, 0, Qt::AlignBottom);
        ui::InputGroup::Options options;
        options.hint = tr().t(i18n::trKey("serverNamePlaceholder"));
        options.onChanged = [this](const QString&) {
            if (!error_.isEmpty()) error_.clear();
            refresh();
        };
        options.onSubmitted = [this](const QString&) { startSubmit(); };
        name_ = new ui::InputGroup(tr().t(i18n::trKey("serverName")), options);
        lineOf(name_)->setObjectName(QStringLiteral("create-server-name"));
        name_->setText(defaultServerName(tr(), read(accounts::authControllerProvider).user));
        lineOf(name_)->setCursorPosition(int(name_->text().size()));
        row->addWidget(name_, 1, Qt::AlignBottom);
        column->addLayout(row);
        errorLine_ = new ErrorLine;
        column->addWidget(errorLine_);
        submit_ = ui::makePrimaryButton(tr().t(i18n::trKey("create")), nullptr);
        submit_->setObjectName(QStringLiteral("create-server-submit"));
        column->addWidget(new ui::ModalFooter({makeBackButton(this, std::move(onBack)), submit_}));
        servers_ = container().listen(
            state::select(serversControllerProvider, [](const ServersState& s) { return s.servers; }),
            [this](const auto*, const json::List<ServerPayload>& list) { recognise(list); }, false);
        focusOnOpen(this, lineOf(name_));
        refresh();
    }
    ~CreateServerDialog() override { servers_.close(); }

protected:
    void refresh() override {
        const QString next = normalizeServerName(name_->text());
        const bool tooLong = serverNameTooLong(next);
        const bool canCreate = !busy_ && !next.isEmpty() && !tooLong;
        errorLine_->setText(tooLong ? tr().t(i18n::trKey("server.name.tooLong"), {{"max", kNameMax}})
                                    : error_);
        submit_->setLabel(busy_ ? QStringLiteral("...") : tr().t(i18n::trKey("create")));
        submit_->setOnTap(canCreate ? std::function<void()>([this] { startSubmit(); }) : nullptr);
        slot_->setIcon(icon_);
        slot_->setOnTap(busy_ ? std::function<void()>() : [this] {
            const state::Owner owner(this);
            state::spawnFor(owner)(pickIcon(), QStringLiteral("createServer pickIcon"));
        });
    }

private:
    struct Unanswered {
        QSet<QString> before;
        std::optional<IconChoice> icon;
        QString name;
    };

    bool landOnChannel() const { return !platform::isMobileShell(this); }

    void startSubmit() { state::spawnFor(this)(submit(), QStringLiteral("createServer submit")); }

    QSet<QString> listedIds() const {
        QSet<QString> ids;
        for (const auto& s : read(serversControllerProvider).servers) ids.insert(s.id);
        return ids;
    }

    QCoro::Task<> pickIcon() {
        if (picking_ || busy_) co_return;
        picking_ = true;
        QPointer<CreateServerDialog> self(this);
        const IconPick pick = read(serverIconPickProvider);
        std::exception_ptr failure;
        std::optional<IconChoice> choice;
        try {
            auto picked = pick(QPointer<QWidget>(this));
            choice = co_await std::move(picked);
        } catch (...) {
            failure = std::current_exception();
        }
        if (self) {
            if (choice) icon_ = choice;
            picking_ = false;
            refresh();
        }
        if (failure) std::rethrow_exception(failure);
    }

    QCoro::Task<> submit() {
        const QString name = normalizeServerName(name_->text());
        if (busy_ || name.isEmpty() || serverNameTooLong(name)) co_return;
        busy_ = true;
        error_.clear();
        refresh();
        const QSet<QString> before = listedIds();
        state::ProviderContainer* container = &this->container();
        const state::OwnerToken account = container->ownerToken();
        const i18n::Translator translator = tr();
        const std::optional<IconChoice> icon = icon_;
        QPointer<CreateServerDialog> self(this);
        std::exception_ptr failure;
        std::optional<ServerPayload> created;
        try {
            // The server asked for is the account's: the wait ends with its container, not with the dialog.
            auto create = state::owned(
                account,
                container->read(serversControllerProvider.notifier()).createServer(name, landOnChannel()));
            created = co_await create;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // The icon goes to the server the create answered with, even after the dialog has closed.
            auto send = sendIcon(created->id, icon, container, account, translator);
            co_await std::move(send);
            if (self) self->closeDialog();
            co_return;
        }
        if (!self) co_return;
        const bool noAnswer = state::caughtAs<net::GatewayAckLost>(failure);
        if (noAnswer) unanswered_.push_back({before, icon, name});
        error_ = isServerNameTooLongError(failure)
                     ? tr().t(i18n::trKey("server.name.tooLong"), {{"max", kNameMax}})
                     : serverErrorText(tr(), failure);
        busy_ = false;
        refresh();
        if (noAnswer) recognise(read(serversControllerProvider).servers);
    }

    // After a lost answer: the first new server of the user with the name asked for is the created one.
    void recognise(const json::List<ServerPayload>& list) {
        if (unanswered_.empty()) return;
        const auto user = read(accounts::authControllerProvider).user;
        const QString me = user ? user->id : QString();
        std::optional<QString> found;
        std::optional<IconChoice> icon;
        for (const Unanswered& record : unanswered_) {
            for (const ServerPayload& s : list) {
                if (record.before.contains(s.id) || s.ownerId != me || s.name != record.name) continue;
                found = s.id;
                icon = record.icon;
                break;
            }
            if (found) break;
        }
        if (!found) return;
        unanswered_.clear();
        busy_ = true;
        error_.clear();
        refresh();
        state::spawnFor(this)(openRecognised(*found, icon, &container(), container().ownerToken(), tr(),
                                             landOnChannel(), QPointer<CreateServerDialog>(this)),
                              QStringLiteral("createServer recognised"));
    }

    static QCoro::Task<> openRecognised(QString serverId, std::optional<IconChoice> icon,
                                        state::ProviderContainer* container, state::OwnerToken account,
                                        i18n::Translator tr, bool land, QPointer<CreateServerDialog> self) {
        try {
            auto open = state::owned(account, container->read(serversControllerProvider.notifier())
                                                  .loadServerAndSelect(serverId, std::nullopt, land));
            co_await open;
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("createServer recognised.open.error: ") +
                                               QString::fromUtf8(e.what()));
        }
        auto send = sendIcon(serverId, icon, container, account, tr);
        co_await std::move(send);
        if (self) self->closeDialog();
    }

    ServerIconSlot* slot_;
    ui::InputGroup* name_;
    ErrorLine* errorLine_;
    ui::AppButton* submit_;
    state::ProviderSubscription servers_;
    std::optional<IconChoice> icon_;
    bool picking_ = false;
    bool busy_ = false;
    QString error_;
    std::vector<Unanswered> unanswered_;
};

class JoinServerDialog : public DialogView {
public:
    JoinServerDialog(QWidget* context, ui::Layer& modal, std::function<void()> onBack)
        : DialogView(context, modal) {
        setObjectName(QStringLiteral("join-server-dialog"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr().t(i18n::trKey("joinServer")),
                                              tr().t(i18n::trKey("joinServerSubtitle"))));
        ui::InputGroup::Options options;
        options.hint = QStringLiteral("https://talemo.app/invite/K7Q2M9XC4D");
        options.onChanged = [this](const QString&) {
            if (!error_.isEmpty()) error_.clear();
            refresh();
        };
        options.onSubmitted = [this](const QString&) { startSubmit(); };
        code_ = new ui::InputGroup(tr().t(i18n::trKey("inviteCode")), options);
        lineOf(code_)->setObjectName(QStringLiteral("join-code"));
        column->addWidget(code_);
        submit_ = ui::makePrimaryButton(tr().t(i18n::trKey("joinBtn")), nullptr);
        submit_->setObjectName(QStringLiteral("join-submit"));
        column->addWidget(new ui::ModalFooter({makeBackButton(this, std::move(onBack)), submit_}));
        focusOnOpen(this, lineOf(code_));
        refresh();
    }

protected:
    void refresh() override {
        code_->setError(error_);
        submit_->setLabel(busy_ ? QStringLiteral("...") : tr().t(i18n::trKey("joinBtn")));
        const bool can = !busy_ && !code_->text().trimmed().isEmpty();
        submit_->setOnTap(can ? std::function<void()>([this] { startSubmit(); }) : nullptr);
    }

private:
    void startSubmit() { state::spawnFor(this)(submit(), QStringLiteral("joinServer submit")); }

    QCoro::Task<> submit() {
        const QString text = code_->text().trimmed();
        if (text.isEmpty() || busy_) co_return;
        const std::optional<QString> code = invites::inviteCodeFrom(text);
        if (!code) {
            error_ = tr().t(i18n::trKey("invite.error.unknown"));
            refresh();
            co_return;
        }
        busy_ = true;
        error_.clear();
        refresh();
        QPointer<JoinServerDialog> self(this);
        std::exception_ptr failure;
        try {
            auto join = container()
                            .read(serversControllerProvider.notifier())
                            .joinByInvite(*code, !platform::isMobileShell(this));
            co_await std::move(join);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (!failure) {
            closeDialog();
            co_return;
        }
        error_ = invites::inviteErrorText(tr(), failure);
        busy_ = false;
        refresh();
    }

    ui::InputGroup* code_;
    ui::AppButton* submit_;
    bool busy_ = false;
    QString error_;
};

}  // namespace

ui::Layer* showCreateServerDialog(QWidget* context, std::function<void()> onBack) {
    return openDialog(context, 520, [context, onBack](ui::Layer& modal) -> QWidget* {
        return new CreateServerDialog(context, modal, onBack);
    });
}

ui::Layer* showJoinServerDialog(QWidget* context, std::function<void()> onBack) {
    return openDialog(context, 460, [context, onBack](ui::Layer& modal) -> QWidget* {
        return new JoinServerDialog(context, modal, onBack);
    });
}

}  // namespace talemo::servers::dialogs
