#include "features/settings/sections/account_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QSet>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/net/net_providers.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/rest_port.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/auth/auth_rules.h"
#include "features/servers/dialogs/confirm_dialogs.h"
#include "features/servers/servers_controller.h"
#include "features/settings/sections/account_rules.h"
#include "features/signin/signin_services.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/server_icon.h"

namespace talemo::settings {

namespace {

ui::AppButton::Options smallOutline() {
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::outline;
    options.size = ui::AppButtonSize::small;
    return options;
}

state::ProviderContainer* graphOf(QWidget* w) {
    return w ? ui::envOf(w).container() : nullptr;
}

// ----- e-mail change

class ChangeEmailForm : public QWidget {
public:
    ChangeEmailForm(ui::Layer& layer, i18n::Translator tr, std::shared_ptr<net::RestPort> rest)
        : layer_(&layer), tr_(std::move(tr)), rest_(std::move(rest)) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(12);
        showForm();
    }

private:
    void clear() {
        while (QLayoutItem* item = column_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
    }
    void showForm() {
        setObjectName(QStringLiteral("account-email-change-window"));
        column_->addWidget(new ui::ModalHeader(tr_.t("settings.account.emailChange.title")));
        column_->addWidget(new ui::ModalBody(tr_.t("settings.account.emailChange.hint")));
        ui::InputGroup::Options address;
        address.onChanged = [this](const QString&) { syncSend(); };
        address.onSubmitted = [this](const QString&) { password_->field()->setFocus(); };
        email_ = new ui::InputGroup(tr_.t("settings.account.emailChange.new"), address);
        email_->setObjectName(QStringLiteral("account-email-change-new"));
        column_->addWidget(email_);
        ui::InputGroup::Options secret;
        secret.obscure = true;
        secret.onChanged = [this](const QString&) { syncSend(); };
        secret.onSubmitted = [this](const QString&) { send(); };
        password_ = new ui::InputGroup(tr_.t("settings.account.emailChange.password"), secret);
        password_->setObjectName(QStringLiteral("account-email-change-password"));
        column_->addWidget(password_);
        QPointer<ui::Layer> layer = layer_;
        auto* cancel = ui::makeSecondaryButton(tr_.t("common.cancel"), [layer] {
            if (layer) layer->close();
        });
        cancel->setObjectName(QStringLiteral("account-email-change-cancel"));
        send_ = ui::makePrimaryButton(tr_.t("settings.account.emailChange.send"), [this] { send(); });
        send_->setObjectName(QStringLiteral("account-email-change-send"));
        column_->addWidget(new ui::ModalFooter({cancel, send_}));
        syncSend();
        QTimer::singleShot(0, email_->field(), [f = QPointer<QWidget>(email_->field())] {
            if (f) f->setFocus();
        });
    }
    bool ready() const {
        return !busy_ && !email_->text().trimmed().isEmpty() && !password_->text().isEmpty();
    }
    void syncSend() {
        if (!send_) return;
        if (ready())
            send_->setOnTap([this] { send(); });
        else
            send_->setOnTap(nullptr);
    }
    void send() {
        if (!ready()) return;
        busy_ = true;
        email_->setError({});
        password_->setError({});
        syncSend();
        state::spawnFor(this)(
            request(QPointer<ChangeEmailForm>(this), email_->text().trimmed(), password_->text()),
            QStringLiteral("settings.emailChange"));
    }
    static QCoro::Task<> request(QPointer<ChangeEmailForm> self, QString email, QString password) {
        std::shared_ptr<net::RestPort> rest = self->rest_;
        std::exception_ptr failure;
        QString sentTo;
        try {
            sentTo = co_await rest->changeEmail(email, password);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        self->busy_ = false;
        if (!failure) {
            self->showSent(sentTo);
            co_return;
        }
        self->place(failure);
        self->syncSend();
    }
    void place(const std::exception_ptr& failure) {
        if (const auto guard = accounts::passwordGuardText(tr_, failure)) {
            password_->setError(*guard);
            return;
        }
        if (const auto refusal = net::apiRefusal(failure)) {
            const auto [field, key] = changeEmailError(refusal->code, refusal->statusCode);
            (field == ChangeEmailField::email ? email_ : password_)->setError(tr_.t(key));
        } else {
            password_->setError(tr_.t("settings.account.emailChange.failed"));
        }
    }
    void showSent(const QString& address) {
        clear();
        email_ = password_ = nullptr;
        send_ = nullptr;
        setObjectName(QStringLiteral("account-email-change-sent"));
        column_->addWidget(new ui::ModalHeader(tr_.t("settings.account.emailChange.title")));
        column_->addWidget(
            new ui::ModalBody(tr_.t("settings.account.emailChange.sent", {{"email", address}})));
        QPointer<ui::Layer> layer = layer_;
        auto* ok = ui::makePrimaryButton(tr_.t("settings.account.emailChange.ok"), [layer] {
            if (layer) layer->close();
        });
        ok->setObjectName(QStringLiteral("account-email-change-ok"));
        column_->addWidget(new ui::ModalFooter({ok}));
    }

    QPointer<ui::Layer> layer_;
    i18n::Translator tr_;
    std::shared_ptr<net::RestPort> rest_;
    QVBoxLayout* column_;
    ui::InputGroup* email_ = nullptr;
    ui::InputGroup* password_ = nullptr;
    ui::AppButton* send_ = nullptr;
    bool busy_ = false;
};

// ----- deletion

class DeleteBody : public QWidget {
public:
    DeleteBody(ui::Layer& layer, i18n::Translator tr, accounts::AuthController& auth,
               state::ProviderContainer& graph, bool phone)
        : layer_(&layer), tr_(std::move(tr)), auth_(&auth), graph_(&graph) {
        setObjectName(QStringLiteral("account-delete"));
        alive_ = auth.aliveToken();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto* circle = new Circle;
        circle->setObjectName(QStringLiteral("account-delete-circle"));
        column->addWidget(circle, 0, Qt::AlignHCenter);
        column->addWidget(
            new ui::TextBox(tr_.t("account.delete.title"),
                            ui::TextStyle::of(19, 500).ink(ui::Ink::text).aligned(Qt::AlignHCenter)));
        body_ = new ui::TextBox(
            QString(), ui::TextStyle::of(14, 400, 1.55).ink(ui::Ink::n300).aligned(Qt::AlignHCenter));
        body_->setObjectName(QStringLiteral("account-delete-body"));
        column->addWidget(body_);
        eye_ = new ui::ChromeButton;
        eye_->setObjectName(QStringLiteral("account-delete-eye"));
        eye_->setFixedSize(28, 28);
        eye_->setRadius(6);
        eyeIcon_ = new ui::AppIcon(ui::AppIconName::eye, 16);
        eyeIcon_->setFixedSize(16, 16);
        eyeIcon_->setInk(ui::Ink::n400);
        eye_->contentLayout()->addWidget(eyeIcon_, 0, Qt::AlignCenter);
        eye_->setOnTap([this] { reveal(); });
        ui::InputGroup::Options secret;
        secret.obscure = true;
        secret.trailing = eye_;
        secret.onChanged = [this](const QString&) { sync(); };
        secret.onSubmitted = [this](const QString&) { confirm(); };
        password_ = new ui::InputGroup(tr_.t("account.delete.password"), secret);
        password_->setObjectName(QStringLiteral("account-delete-password"));
        column->addWidget(password_);
        QPointer<ui::Layer> guard = layer_;
        const auto dismiss = [guard] {
            if (guard) guard->close();
        };
        if (phone) {
            // Two sheet buttons side by side; the confirming one is inert (and faded) until a password is
            // typed, and spins while the request runs.
            auto* cancel =
                new ui::PhoneSheetButton(tr_.t("common.cancel"), ui::PhoneSheetButtonKind::outline, dismiss);
            cancel->setObjectName(QStringLiteral("account-delete-cancel"));
            phoneConfirm_ = new ui::PhoneSheetButton(tr_.t("account.delete.confirmShort"),
                                                     ui::PhoneSheetButtonKind::danger, nullptr);
            phoneConfirm_->setObjectName(QStringLiteral("account-delete-confirm"));
            auto* buttons = new QWidget;
            buttons->setObjectName(QStringLiteral("account-delete-buttons"));
            auto* row = new QHBoxLayout(buttons);
            row->setContentsMargins(0, 4, 0, 0);
            row->setSpacing(10);
            row->addWidget(cancel, 1);
            row->addWidget(phoneConfirm_, 1);
            column->addWidget(buttons);
        } else {
            auto* cancel = ui::makeSecondaryButton(tr_.t("common.cancel"), dismiss, true);
            cancel->setObjectName(QStringLiteral("account-delete-cancel"));
            confirm_ = ui::makePrimaryButton(
                tr_.t("account.delete.confirm"), [this] { confirm(); }, true);
            confirm_->setObjectName(QStringLiteral("account-delete-confirm"));
            column->addWidget(new ui::ModalFooter({cancel, confirm_}));
        }
        sync();
        QTimer::singleShot(0, password_->field(), [f = QPointer<QWidget>(password_->field())] {
            if (f) f->setFocus();
        });
        // The day moves on while the dialog stays open over midnight.
        auto* clock = new QTimer(this);
        clock->setInterval(std::chrono::seconds(30));
        QObject::connect(clock, &QTimer::timeout, this, [this] { showDay(); });
        clock->start();
    }

    void showDay() {
        const QString text =
            tr_.t("account.delete.body", {{"date", deletionDayText(QDateTime::currentDateTime())}});
        if (body_->text() != text) body_->setText(text);
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        showDay();
    }

private:
    class Circle : public QWidget {
    public:
        Circle() { setFixedSize(56, 56); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const ui::Tokens& t = ui::tokensOf(this);
            p.setPen(Qt::NoPen);
            p.setBrush(ui::tint(t.danger, 0.14));
            p.drawEllipse(rect());
            ui::AppIcon icon(ui::AppIconName::trash, 24, t.danger);
            icon.resize(24, 24);
            p.translate(16, 16);
            icon.render(&p, {}, {}, QWidget::DrawChildren);
        }
    };
    void reveal() {
        revealed_ = !revealed_;
        if (auto* edit = qobject_cast<QLineEdit*>(password_->field()))
            edit->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
        eyeIcon_->setIcon(revealed_ ? ui::AppIconName::eyeSlash : ui::AppIconName::eye);
    }
    bool ready() const { return !busy_ && !password_->text().isEmpty(); }
    void sync() {
        if (phoneConfirm_) {
            // Busy keeps the action (full opacity, taps ignored while the spinner shows); only an empty
            // password takes it away.
            phoneConfirm_->setBusy(busy_);
            if (password_->text().isEmpty())
                phoneConfirm_->setOnTap(nullptr);
            else
                phoneConfirm_->setOnTap([this] { confirm(); });
            return;
        }
        if (ready())
            confirm_->setOnTap([this] { confirm(); });
        else
            confirm_->setOnTap(nullptr);
    }
    void confirm() {
        if (!ready()) return;
        busy_ = true;
        password_->setError({});
        sync();
        state::spawnFor(this)(run(QPointer<DeleteBody>(this), password_->text()),
                              QStringLiteral("account.delete"));
    }
    // Whether the body's modal is the window's top layer: an answer never closes a dialog opened over it.
    bool onTop() const { return layer_ && ui::envOf(this).layers().top() == layer_.data(); }
    static QCoro::Task<> run(QPointer<DeleteBody> self, QString password) {
        accounts::AuthController* auth = self->auth_;
        std::exception_ptr failure;
        json::Instant at;
        try {
            at = co_await auth->deleteAccount(password);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            // The account's graph goes with the account: the notice waits for the next sign-in screen, in
            // whichever graph that opens.
            signin::stashAccountDeletionNotice(at);
            if (self && self->onTop()) self->layer_->close();
            co_return;
        }
        // The owned servers are listed once the body closes with them; under another dialog it stays and
        // takes the refusal as any other.
        if (auto owned = ownedServersOfRefusal(failure); owned && self && self->onTop()) {
            self->layer_->close(*owned);
            co_return;
        }
        const auto refusal = net::apiRefusal(failure);
        if (!refusal)
            logging::AppLogger::root().warning(QStringLiteral("account.delete.failed: ") +
                                               state::errorText(failure, QStringLiteral("unknown")));
        if (!self) co_return;
        self->busy_ = false;
        QString text = self->tr_.t("account.delete.failed");
        if (refusal) {
            if (const auto guard = accounts::passwordGuardText(self->tr_, failure)) {
                text = *guard;
            } else if (accounts::wrongPasswordRefusal(*refusal)) {
                text = self->tr_.t("account.delete.wrongPassword");
            }
        }
        self->password_->setError(text);
        self->sync();
    }

    QPointer<ui::Layer> layer_;
    i18n::Translator tr_;
    accounts::AuthController* auth_;
    state::AliveToken alive_;
    state::ProviderContainer* graph_;
    ui::TextBox* body_;
    ui::InputGroup* password_;
    ui::ChromeButton* eye_;
    ui::AppIcon* eyeIcon_;
    ui::AppButton* confirm_ = nullptr;
    ui::PhoneSheetButton* phoneConfirm_ = nullptr;
    bool busy_ = false;
    bool revealed_ = false;
};

class OwnedServersDialog : public ui::Screen {
public:
    OwnedServersDialog(ui::Layer& layer, i18n::Translator tr, std::vector<OwnedServer> owned)
        : layer_(&layer), tr_(std::move(tr)), owned_(std::move(owned)) {
        setObjectName(QStringLiteral("account-delete-owns"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(new ui::ModalHeader(tr_.t("account.delete.ownsTitle")));
        column->addWidget(new ui::ModalBody(tr_.t("account.delete.ownsBody")));
        rows_ = new QVBoxLayout;
        rows_->setSpacing(8);
        column->addLayout(rows_);
        QPointer<ui::Layer> guard = layer_;
        auto* ok = ui::makeSecondaryButton(
            tr_.t("account.delete.ownsOk"),
            [guard] {
                if (guard) guard->close();
            },
            true);
        ok->setObjectName(QStringLiteral("account-delete-owns-ok"));
        column->addWidget(new ui::ModalFooter({ok}));
        bindWhenPlaced();
    }

protected:
    void bind() override {
        const auto servers = watch(servers::serversControllerProvider).servers;
        for (const auto& s : servers) knownAtOpen_.insert(s.id);
        refresh();
    }
    void refresh() override {
        if (!bound()) return;
        const auto servers = read(servers::serversControllerProvider).servers;
        while (QLayoutItem* item = rows_->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        int shown = 0;
        for (const OwnedServer& entry : owned_) {
            const contracts::ServerPayload* known = nullptr;
            for (const auto& s : servers)
                if (s.id == entry.id) known = &s;
            if (!known && knownAtOpen_.contains(entry.id)) continue;
            ++shown;
            rows_->addWidget(row(entry, known));
        }
        if (shown == 0 && !closing_) {
            closing_ = true;
            QTimer::singleShot(0, this, [this] {
                if (layer_ && ui::envOf(this).layers().top() == layer_.data())
                    layer_->close();
                else
                    closing_ = false;
            });
        }
    }

private:
    QWidget* row(const OwnedServer& entry, const contracts::ServerPayload* known) {
        auto* box = new RowBox;
        box->setObjectName(QStringLiteral("account-delete-owned:") + entry.id);
        box->setMinimumHeight(56);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(12);
        const QString name = known ? QString(known->name) : entry.name;
        ui::ServerIconSpec spec;
        spec.serverId = entry.id;
        spec.name = name;
        spec.size = 36;
        spec.radius = 10;
        spec.fontSize = 14;
        auto* icon = new ui::ServerIcon(spec);
        icon->setFixedSize(36, 36);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new ui::TextBox(name, ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text)));
        if (known && known->memberCount)
            texts->addWidget(new ui::TextBox(
                tr_.t("invite.preview.members", {{"count", QString::number(*known->memberCount)}}),
                ui::TextStyle::of(12.5).ink(ui::Ink::n500)));
        line->addLayout(texts, 1);
        QPointer<QWidget> from(this);
        const QString id = entry.id;
        auto* remove = new ui::AppButton(
            tr_.t("server.delete"),
            [from, id, name] {
                if (from) servers::dialogs::showDeleteServerDialog(from, id, name);
            },
            smallOutline());
        remove->setObjectName(QStringLiteral("account-delete-owned-delete:") + entry.id);
        line->addWidget(remove);
        return box;
    }
    class RowBox : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(ui::tokensOf(this).step(800), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
    };

    QPointer<ui::Layer> layer_;
    i18n::Translator tr_;
    std::vector<OwnedServer> owned_;
    QSet<QString> knownAtOpen_;
    QVBoxLayout* rows_;
    bool closing_ = false;
};

}  // namespace

QString deletionDayText(const QDateTime& now) {
    return now.toLocalTime().addSecs(1209600).toString(QStringLiteral("dd.MM.yyyy"));
}

std::optional<std::vector<OwnedServer>> ownedServersOfRefusal(const std::exception_ptr& failure) {
    const auto refusal = net::apiRefusal(failure);
    if (!refusal || refusal->code != QStringLiteral("owns_servers")) return std::nullopt;
    const Json* servers = refusal->field("servers");
    if (!servers || !servers->is_array()) return std::nullopt;
    std::vector<OwnedServer> owned;
    for (const Json& item : *servers) {
        if (!item.is_object() || !item.contains("id") || !item.contains("name")) continue;
        if (!item["id"].is_string() || !item["name"].is_string()) continue;
        owned.push_back({QString::fromStdString(item["id"].get<std::string>()),
                         QString::fromStdString(item["name"].get<std::string>())});
    }
    return owned;
}

QCoro::Task<> showChangeEmail(QWidget* context) {
    state::ProviderContainer* graph = graphOf(context);
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    auto rest = graph->read(net::restPortProvider);
    // The modal's task is made before it is awaited: no temporary of the call outlives its statement.
    auto shown = ui::showAppModal<bool>(
        context, [tr, rest](ui::Layer& layer) -> QWidget* { return new ChangeEmailForm(layer, tr, rest); });
    co_await std::move(shown);
}

QCoro::Task<> showOwnedServersDialog(QWidget* context, std::vector<OwnedServer> owned) {
    state::ProviderContainer* graph = graphOf(context);
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    ui::ModalOptions options;
    options.width = 520;
    auto shown = ui::showAppModal<bool>(
        context,
        [tr, owned](ui::Layer& layer) -> QWidget* { return new OwnedServersDialog(layer, tr, owned); },
        options);
    co_await std::move(shown);
}

QCoro::Task<> startAccountDeletion(QWidget* context) {
    QPointer<QWidget> from(context);
    state::ProviderContainer* graph = graphOf(context);
    if (!graph) co_return;
    const i18n::Translator tr = graph->read(i18n::translatorProvider);
    const accounts::AuthState auth = graph->read(accounts::authControllerProvider);
    std::vector<OwnedServer> owned;
    if (auth.user) {
        const auto servers = graph->read(servers::serversControllerProvider).servers;
        for (const auto& s : servers)
            if (s.ownerId == auth.user->id) owned.push_back({s.id, s.name});
    }
    if (!owned.empty()) {
        // The list of servers to hand over first is all this screen does then.
        auto listed = state::owned(from.data(), showOwnedServersDialog(context, std::move(owned)));
        co_await listed;
        co_return;
    }
    accounts::AuthController& controller = graph->read(accounts::authControllerProvider.notifier());
    const bool phone = platform::isMobileShell(context);
    const auto makeBody = [tr, &controller, graph, phone](ui::Layer& layer) -> QWidget* {
        return new DeleteBody(layer, tr, controller, *graph, phone);
    };
    std::optional<std::vector<OwnedServer>> result;
    if (phone) {
        auto sheet = ui::showPhoneSheet<std::vector<OwnedServer>>(context, makeBody,
                                                                  QStringLiteral("account-delete-sheet"));
        result = co_await std::move(sheet);
    } else {
        ui::ModalOptions options;
        options.closeButton = false;
        auto body = ui::showAppModal<std::vector<OwnedServer>>(context, makeBody, options);
        result = co_await std::move(body);
    }
    if (result && from) {
        auto listed = showOwnedServersDialog(from, *result);
        co_await std::move(listed);
    }
}

}  // namespace talemo::settings
