#include "features/safes/screens/safe_forms.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/dm_records/dm_list_edits.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/platform/window_state.h"
#include "core/record_helpers/title_line.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/folders/refusals/refusal_explainers.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "features/safes/screens/safe_widgets.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::safes {

using contracts::DmPayload;

namespace {

// Runs `run` when `watched` loses the keyboard focus.
class FocusOutHook : public QObject {
public:
    FocusOutHook(QWidget* watched, std::function<void()> run) : QObject(watched), run_(std::move(run)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut && run_) run_();
        return false;
    }

private:
    std::function<void()> run_;
};

QLineEdit* lineOf(ui::InputGroup* group) {
    return qobject_cast<QLineEdit*>(group->field());
}

// Takes a password out of a field as its form goes: setText drops the text and its undo history. The form
// stops listening first, so the emptied field changes nothing else of it.
void wipePassword(QLineEdit* edit, QObject* form) {
    if (!edit) return;
    QObject::disconnect(edit, nullptr, form, nullptr);
    edit->setText(QString());
}

bool has(const std::vector<SafeFormIssue>& issues, SafeFormIssue issue) {
    return std::find(issues.begin(), issues.end(), issue) != issues.end();
}

ui::AppButton* makeEyeButton(std::function<void()> toggle) {
    ui::AppButton::Options options;
    options.kind = ui::AppButtonKind::text;
    options.size = ui::AppButtonSize::compact;
    options.icon = ui::AppIconName::eye;
    options.iconSize = 19;
    options.sidePadding = 4;
    auto* eye = new ui::AppButton(QString(), std::move(toggle), options);
    eye->setObjectName(QStringLiteral("safe-key-eye"));
    eye->setFixedSize(28, 36);
    return eye;
}

// The eye's look and label follow whether the passwords are shown.
void showEye(ui::AppButton* eye, bool shown, const i18n::Translator& tr) {
    const QString label = tr.t(shown ? i18n::trKey("safe.key.hide") : i18n::trKey("safe.key.show"));
    eye->setToolTip(label);
    eye->setAccessibleName(label);
    eye->setProperty("shown", shown);
}

QWidget* makeKeyNote(const QString& text) {
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("safe-key-note"));
    note->setAttribute(Qt::WA_StyledBackground);
    note->setStyleSheet(
        QStringLiteral("#safe-key-note { background: rgba(127,127,127,0.12); border-radius: 10px; }"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* icon = new ui::AppIcon(ui::AppIconName::deviceMobile, 18);
    icon->setInk(ui::Ink::n300);
    icon->setFixedSize(18, 18);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return note;
}

}  // namespace

// --- the create form ---

NewSafeForm::NewSafeForm(ui::Layer& layer, bool phone, QWidget* parent)
    : Screen(parent), layer_(&layer), phone_(phone) {
    setObjectName(QStringLiteral("new-safe-sheet"));
    const auto& tr = *ui::envOf(this).translator();
    QPointer<NewSafeForm> self(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!phone_) {
        column->addWidget(new ui::ModalHeader(tr.t("safes.new"), tr.t("safes.new.subtitle")));
        column->addSpacing(16);
    }
    auto changed = [self](const QString&) {
        if (self) self->refresh();
    };
    auto nameChanged = [self](const QString&) {
        if (!self) return;
        self->serverError_.reset();
        self->refresh();
    };
    eye_ = makeEyeButton([self] {
        if (self) self->toggleShown();
    });
    auto* match = new ui::AppIcon(ui::AppIconName::checkCircleFill, 18, QColor(0x3b, 0xa5, 0x5d));
    match->setObjectName(QStringLiteral("safe-key-match"));
    match->setFixedSize(18, 18);
    if (phone_) {
        // Sheet fields; the passwords take no autocorrection, suggestions or keyboard learning.
        auto field = [&](const char* label, const char* key, QWidget* trailing, bool secret,
                         std::function<void()> submit) {
            ui::PhoneSheetFieldSetup setup;
            setup.label = tr.t(i18n::trKey(label));
            setup.key = QString::fromLatin1(key);
            setup.errorKey = QString::fromLatin1(key) + QStringLiteral("-error");
            setup.secret = secret;
            setup.privateInput = secret;
            setup.trailing = trailing;
            setup.onSubmit = std::move(submit);
            auto* made = new ui::PhoneSheetField(setup);
            column->addWidget(made);
            column->addSpacing(14);
            return made;
        };
        auto* name = field("safes.new.name", "safe-name", nullptr, false, [self] {
            if (self) self->key_->setFocus(Qt::TabFocusReason);
        });
        name->edit()->setPlaceholderText(tr.t("safes.new.namePlaceholder"));
        auto* key = field("safes.new.key", "safe-key", eye_, true, [self] {
            if (self) self->repeat_->setFocus(Qt::TabFocusReason);
        });
        auto* repeat = field("safes.new.keyRepeat", "safe-key-repeat", match, true, [self] {
            if (self) self->submit();
        });
        name_ = name->edit();
        key_ = key->edit();
        repeat_ = repeat->edit();
        nameError_ = [name](const QString& e) { name->setError(e); };
        keyError_ = [key](const QString& e) { key->setError(e); };
        repeatError_ = [repeat](const QString& e) { repeat->setError(e); };
        QObject::connect(name_, &QLineEdit::textChanged, this, nameChanged);
        QObject::connect(key_, &QLineEdit::textChanged, this, changed);
        QObject::connect(repeat_, &QLineEdit::textChanged, this, changed);
    } else {
        ui::InputGroup::Options nameOptions;
        nameOptions.hint = tr.t("safes.new.namePlaceholder");
        nameOptions.onChanged = nameChanged;
        nameOptions.onSubmitted = [self](const QString&) {
            if (self) self->key_->setFocus(Qt::TabFocusReason);
        };
        auto* name = new ui::InputGroup(tr.t("safes.new.name"), nameOptions);
        name->field()->setObjectName(QStringLiteral("safe-name"));
        column->addWidget(name);
        column->addSpacing(16);
        ui::InputGroup::Options keyOptions;
        keyOptions.obscure = true;
        keyOptions.trailing = eye_;
        keyOptions.onChanged = changed;
        keyOptions.onSubmitted = [self](const QString&) {
            if (self) self->repeat_->setFocus(Qt::TabFocusReason);
        };
        auto* key = new ui::InputGroup(tr.t("safes.new.key"), keyOptions);
        key->field()->setObjectName(QStringLiteral("safe-key"));
        column->addWidget(key);
        column->addSpacing(16);
        ui::InputGroup::Options repeatOptions;
        repeatOptions.obscure = true;
        repeatOptions.trailing = match;
        repeatOptions.onChanged = changed;
        repeatOptions.onSubmitted = [self](const QString&) {
            if (self) self->submit();
        };
        auto* repeat = new ui::InputGroup(tr.t("safes.new.keyRepeat"), repeatOptions);
        repeat->field()->setObjectName(QStringLiteral("safe-key-repeat"));
        column->addWidget(repeat);
        column->addSpacing(16);
        name_ = lineOf(name);
        key_ = lineOf(key);
        repeat_ = lineOf(repeat);
        nameError_ = [name](const QString& e) { name->setError(e); };
        keyError_ = [key](const QString& e) { key->setError(e); };
        repeatError_ = [repeat](const QString& e) { repeat->setError(e); };
    }
    match->setVisible(false);
    column->addWidget(makeKeyNote(tr.t("safes.new.keyNote")));

    auto touch = [self](SafeFormIssue issue) {
        return [self, issue] {
            if (!self) return;
            self->touched_.insert(issue);
            self->refresh();
        };
    };
    new FocusOutHook(name_, touch(SafeFormIssue::name));
    new FocusOutHook(key_, touch(SafeFormIssue::tooShort));
    new FocusOutHook(repeat_, touch(SafeFormIssue::mismatch));

    auto close = [self] {
        if (self && self->layer_ && !self->busy_) self->layer_->close();
    };
    if (phone_) {
        column->addSpacing(16);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* cancel = new ui::PhoneSheetButton(tr.t("common.cancel"), ui::PhoneSheetButtonKind::text, close);
        cancel->setObjectName(QStringLiteral("new-safe-cancel"));
        phoneSubmit_ = new ui::PhoneSheetButton(tr.t("safes.new.create"), ui::PhoneSheetButtonKind::main,
                                                nullptr, ui::AppIconName::lockKey);
        phoneSubmit_->setObjectName(QStringLiteral("new-safe-submit"));
        row->addWidget(cancel, 1);
        row->addWidget(phoneSubmit_, 1);
        column->addLayout(row);
    } else {
        auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), close);
        cancel->setObjectName(QStringLiteral("new-safe-cancel"));
        submit_ = ui::makePrimaryButton(tr.t("safes.new.create"), nullptr, false, ui::AppIconName::lockKey);
        submit_->setObjectName(QStringLiteral("new-safe-submit"));
        column->addWidget(new ui::ModalFooter({cancel, submit_}));
    }

    watch(safesProvider);
    refresh();
    ui::afterNextFrame(this, [self] {
        if (self) self->name_->setFocus(Qt::OtherFocusReason);
    });
}

NewSafeForm::~NewSafeForm() {
    wipePassword(key_, this);
    wipePassword(repeat_, this);
}

QString NewSafeForm::text(QLineEdit* edit) const {
    return edit ? edit->text() : QString();
}

bool NewSafeForm::atLimit() const {
    return std::ssize(read(safesProvider).safes) >= kSafesMax;
}

bool NewSafeForm::canSubmit() const {
    if (busy_ || atLimit() || serverError_) return false;
    return safeFormIssues(text(key_), text(name_), text(repeat_)).empty();
}

void NewSafeForm::toggleShown() {
    shown_ = !shown_;
    refresh();
}

void NewSafeForm::refresh() {
    const auto& tr = *ui::envOf(this).translator();
    const auto issues = safeFormIssues(text(key_), text(name_), text(repeat_));
    auto shows = [&](SafeFormIssue issue) { return touched_.contains(issue) && has(issues, issue); };
    QString nameError;
    if (serverError_) {
        nameError = *serverError_;
    } else if (atLimit()) {
        nameError = tr.t("safe.error.limit", {{"n", QString::number(kSafesMax)}});
    } else if (shows(SafeFormIssue::name)) {
        nameError = tr.t("safe.error.name");
    }
    nameError_(nameError);
    keyError_(shows(SafeFormIssue::tooShort) ? tr.t("safe.error.short") : QString());
    repeatError_(shows(SafeFormIssue::mismatch) ? tr.t("safe.error.mismatch") : QString());
    const auto echo = shown_ ? QLineEdit::Normal : QLineEdit::Password;
    if (key_) key_->setEchoMode(echo);
    if (repeat_) repeat_->setEchoMode(echo);
    showEye(eye_, shown_, tr);
    if (auto* match = findChild<QWidget*>(QStringLiteral("safe-key-match"))) {
        match->setVisible(!text(key_).isEmpty() && !has(issues, SafeFormIssue::tooShort) &&
                          text(repeat_) == text(key_));
    }
    QPointer<NewSafeForm> self(this);
    const auto tap = canSubmit() ? std::function<void()>([self] {
        if (self) self->submit();
    })
                                 : std::function<void()>();
    if (phoneSubmit_) {
        phoneSubmit_->setBusy(busy_);
        phoneSubmit_->setOnTap(tap);
    } else {
        submit_->setLabel(busy_ ? QStringLiteral("...") : tr.t("safes.new.create"));
        submit_->setOnTap(tap);
    }
}

void NewSafeForm::submit() {
    if (!canSubmit()) return;
    const QString title = titles::oneLineTitle(text(name_));
    const QString password = text(key_);
    busy_ = true;
    refresh();
    auto run = [](QPointer<NewSafeForm> self, state::ProviderContainer* container, QString title,
                  QString password) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            // The keys are made for the form while the account lives; the safe, once asked for, is the
            // account's and is made whether or not the form is still open.
            auto prepare = state::owned(
                state::Owner(self.data(), container->read(safeKeyringProvider.notifier()).aliveToken()),
                container->read(safeKeyringProvider.notifier()).prepare(std::move(password)));
            SafeNewVault vault = co_await prepare;
            auto create =
                state::owned(container->ownerToken(),
                             container->read(safesProvider.notifier()).createSafe(title, std::move(vault)));
            const DmPayload made = co_await create;
            if (self && self->layer_) self->layer_->close(made);
            co_return;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        const auto why = folders::nameRefusal(failure, QStringLiteral("safe_limit:"),
                                              QStringLiteral("safe.create.error: "));
        if (!self) co_return;
        const auto& tr = *ui::envOf(self).translator();
        if (why.limit) {
            self->serverError_ = tr.t("safe.error.limit", {{"n", QString::number(*why.limit)}});
        } else if (why.titleLimit) {
            self->serverError_ = tr.t("favorites.error.tooLong", {{"n", QString::number(*why.titleLimit)}});
        } else {
            self->serverError_ = tr.t("safe.error.failed");
        }
        self->busy_ = false;
        self->refresh();
    };
    state::spawnFor(this)(run(QPointer<NewSafeForm>(this), &container(), title, password),
                          QStringLiteral("safe create"));
}

QCoro::Task<std::optional<DmPayload>> showNewSafe(QWidget* context) {
    QWidget* window = context->window();
    if (platform::isMobileShell(context)) {
        const auto& tr = *ui::envOf(context).translator();
        ui::PhoneSheetOptions sheet;
        sheet.head = [title = tr.t("safes.new"),
                      subtitle = tr.t("safes.new.subtitle")](ui::Layer&) -> QWidget* {
            return new ui::PhoneSheetHeader(new SafeDisc(SafeDiscKind::making, 44, 20), title, subtitle);
        };
        auto asked = ui::showPhoneSheet<DmPayload>(
            context, [window](ui::Layer& layer) -> QWidget* { return new NewSafeForm(layer, true, window); },
            QStringLiteral("new-safe-sheet"), sheet);
        co_return co_await std::move(asked);
    }
    ui::ModalOptions options;
    options.width = 460;
    auto result = ui::showAppModal<DmPayload>(
        context, [window](ui::Layer& layer) -> QWidget* { return new NewSafeForm(layer, false, window); },
        options);
    co_return co_await std::move(result);
}

// --- the unlock form ---

SafeUnlockForm::~SafeUnlockForm() {
    if (wanted_) wanted_->store(false);
    wipePassword(field_, this);
}

SafeUnlockForm::SafeUnlockForm(DmPayload safe, bool phone, QWidget* parent)
    : Screen(parent), safe_(std::move(safe)), phone_(phone) {
    setObjectName(QStringLiteral("safe-unlock"));
    if (phone_) {
        setMinimumWidth(300);  // the phone's column, less the page's sides
    } else {
        setFixedWidth(420);
    }
    const auto& tr = *ui::envOf(this).translator();
    QPointer<SafeUnlockForm> self(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    eye_ = makeEyeButton([self] {
        if (!self) return;
        self->shown_ = !self->shown_;
        self->refresh();
    });
    if (phone_) {
        ui::PhoneSheetFieldSetup setup;
        setup.label = tr.t("safes.new.key");
        setup.key = QStringLiteral("safe-unlock-key");
        setup.errorKey = QStringLiteral("safe-unlock-error");
        setup.secret = true;
        setup.privateInput = true;
        setup.trailing = eye_;
        setup.onSubmit = [self] {
            if (self) self->open();
        };
        phoneField_ = new ui::PhoneSheetField(setup);
        field_ = phoneField_->edit();
        column->addWidget(phoneField_);
        column->addSpacing(8);
        phoneOpen_ =
            new ui::PhoneSheetButton(tr.t("safe.locked.open"), ui::PhoneSheetButtonKind::main, nullptr);
        phoneOpen_->setObjectName(QStringLiteral("safe-unlock-open"));
        column->addWidget(phoneOpen_);
    } else {
        // The kit's field: the scheme's colours, the accent frame while focused, the danger frame while
        // wrong; the message goes under the whole row.
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        ui::InputGroup::Options options;
        options.obscure = true;
        options.trailing = eye_;
        options.minHeight = 40;
        options.onSubmitted = [self](const QString&) {
            if (self) self->open();
        };
        group_ = new ui::InputGroup(QString(), options);
        group_->setObjectName(QStringLiteral("safe-unlock-field"));
        field_ = lineOf(group_);
        field_->setObjectName(QStringLiteral("safe-unlock-key"));
        field_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        row->addWidget(group_, 1, Qt::AlignTop);
        open_ = ui::makePrimaryButton(tr.t("safe.locked.open"), nullptr);
        open_->setObjectName(QStringLiteral("safe-unlock-open"));
        open_->setFixedHeight(40);
        spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 16, ui::tokensOf(this).bg,
                                        std::chrono::seconds(1), open_);
        spinner_->setObjectName(QStringLiteral("safe-unlock-spinner"));
        spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
        spinner_->setVisible(false);
        row->addWidget(open_, 0, Qt::AlignTop);
        column->addLayout(row);
        error_ = ui::makeModalErrorText(QString());
        error_->setObjectName(QStringLiteral("safe-unlock-error"));
        error_->setVisible(false);
        column->addWidget(error_);
    }
    field_->setAccessibleName(tr.t("safes.new.key"));
    QObject::connect(field_, &QLineEdit::textChanged, this, [self](const QString& text) {
        if (!self || text == self->lastText_) return;
        self->lastText_ = text;
        self->wrong_ = false;
        self->failed_ = false;
        self->refused_ = false;
        self->refresh();
    });
    refresh();
    ui::afterNextFrame(this, [self] {
        if (self) self->field_->setFocus(Qt::OtherFocusReason);
    });
}

void SafeUnlockForm::refresh() {
    const auto& tr = *ui::envOf(this).translator();
    field_->setEchoMode(shown_ ? QLineEdit::Normal : QLineEdit::Password);
    showEye(eye_, shown_, tr);
    const bool error = wrong_ || failed_ || refused_;
    const QString message = refused_  ? tr.t("safe.error.costs")
                            : failed_ ? tr.t("safe.error.failed")
                                      : tr.t("safe.error.wrong");
    QPointer<SafeUnlockForm> self(this);
    const auto tap = field_->text().isEmpty() ? std::function<void()>() : std::function<void()>([self] {
        if (self) self->open();
    });
    if (phone_) {
        phoneField_->setError(error ? message : QString());
        phoneOpen_->setBusy(busy_);
        phoneOpen_->setOnTap(tap);
        return;
    }
    // The group frames itself in the danger colour; its own message line stays hidden, the form's is
    // under the whole row.
    group_->setError(error ? message : QString());
    if (auto* own = group_->findChild<ui::TextBox*>(QStringLiteral("input-error"))) own->setVisible(false);
    error_->setText(message);
    error_->setVisible(error);
    // While busy a small spinner stands in for the label (the button keeps its width).
    open_->setMinimumWidth(open_->sizeHint().width());
    open_->setLabel(busy_ ? QString() : tr.t("safe.locked.open"));
    spinner_->setGeometry((open_->width() - 16) / 2, (open_->height() - 16) / 2, 16, 16);
    spinner_->setVisible(busy_);
    open_->setOnTap(tap);
}

void SafeUnlockForm::open() {
    if (busy_ || field_->text().isEmpty()) return;
    busy_ = true;
    refresh();
    wanted_ = std::make_shared<std::atomic<bool>>(true);
    auto run = [](QPointer<SafeUnlockForm> self, state::ProviderContainer* container, DmPayload safe,
                  QString password, SafeKdfWanted wanted) -> QCoro::Task<> {
        bool ok = false;
        bool failed = false;
        bool refused = false;
        try {
            auto unlock = container->read(safeKeyringProvider.notifier())
                              .unlock(safe, std::move(password), std::move(wanted));
            ok = co_await std::move(unlock);
        } catch (const SafeKdfCostsRefused&) {
            logging::AppLogger::root().warning(QStringLiteral("safe.unlock.error: ") +
                                               state::errorText(std::current_exception()));
            refused = true;
        } catch (...) {
            // The reason is logged, never the password.
            logging::AppLogger::root().warning(QStringLiteral("safe.unlock.error: ") +
                                               state::errorText(std::current_exception()));
            failed = true;
        }
        if (!self) co_return;
        self->busy_ = false;
        self->wrong_ = !ok && !failed && !refused;
        self->failed_ = failed;
        self->refused_ = refused;
        // The keyring holds the key now: the password leaves the field. A wrong one stays to be corrected.
        if (ok)
            self->field_->setText(QString());
        else
            self->field_->setFocus(Qt::OtherFocusReason);
        self->refresh();
    };
    state::spawnFor(this)(run(QPointer<SafeUnlockForm>(this), &container(), safe_, field_->text(), wanted_),
                          QStringLiteral("safe unlock"));
}

QCoro::Task<bool> confirmDeleteSafe(QWidget* context, DmPayload safe) {
    QPointer<QWidget> where(context);
    auto* container = context ? ui::envOf(context).container() : nullptr;
    if (!container) co_return false;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const QString name = safe.title.value_or(QString());
    const QString title = tr.t("safe.delete.title", {{"name", name}});
    const QString body = tr.t("safe.delete.body", {{"name", name}});
    const state::OwnerToken account = container->ownerToken();
    std::optional<bool> answer;
    if (platform::isMobileShell(context)) {
        auto ask = ui::showPhoneSheet<bool>(
            context,
            [tr, title, body](ui::Layer& layer) -> QWidget* {
                ui::Layer* sheet = &layer;
                auto* cancel =
                    new ui::PhoneSheetButton(tr.t("common.cancel"), ui::PhoneSheetButtonKind::outline,
                                             [sheet] { sheet->close(false); });
                cancel->setObjectName(QStringLiteral("safe-delete-cancel"));
                auto* confirm = new ui::PhoneSheetButton(
                    tr.t("chat.action.delete"), ui::PhoneSheetButtonKind::danger,
                    [sheet] { sheet->close(true); }, ui::AppIconName::trash);
                confirm->setObjectName(QStringLiteral("safe-delete-confirm"));
                return new ui::PhoneConfirmSheetBody(ui::AppIconName::trash, title, body, cancel, confirm);
            },
            QStringLiteral("safe-delete-sheet"));
        answer = co_await std::move(ask);
    } else {
        auto ask = ui::showAppModal<bool>(
            context,
            [tr, title, body](ui::Layer& layer) -> QWidget* {
                auto* box = new QWidget;
                box->setObjectName(QStringLiteral("safe-delete-sheet"));
                auto* column = new QVBoxLayout(box);
                column->setContentsMargins(0, 0, 0, 0);
                column->addWidget(new ui::ModalHeader(title));
                column->addWidget(new ui::ModalBody(body));
                ui::Layer* modal = &layer;
                auto* cancel =
                    ui::makeSecondaryButton(tr.t("common.cancel"), [modal] { modal->close(false); });
                cancel->setObjectName(QStringLiteral("safe-delete-cancel"));
                auto* confirm = ui::makePrimaryButton(
                    tr.t("chat.action.delete"), [modal] { modal->close(true); }, true);
                confirm->setObjectName(QStringLiteral("safe-delete-confirm"));
                column->addWidget(new ui::ModalFooter({cancel, confirm}));
                return box;
            },
            ui::ModalOptions{});
        answer = co_await std::move(ask);
    }
    // The window may have moved to another account while the dialog was open.
    if (answer != true || !where || !account.alive() || ui::envOf(where).container() != container)
        co_return false;
    // The toasts of this window's account.
    auto& toasts = container->read(ui::statusToastsProvider.notifier());
    // Whether the safe is the conversation on view: a refusal brings the user back to it.
    const auto onView = [container, id = safe.conversationId] {
        const view::ViewState& view = container->read(view::viewControllerProvider);
        return view.view == view::AppView::homeDm && view.dmId == id;
    };
    const bool wasOnView = onView();
    // Where the home view goes when the open safe leaves the list: the friends page or another safe.
    const auto movedAway = [](state::ProviderContainer& graph) {
        const view::ViewState& view = graph.read(view::viewControllerProvider);
        if (view.view == view::AppView::homeFriends) return true;
        return view.view == view::AppView::homeDm && view.dmId &&
               dm_records::dmIndexOf(graph.read(safesProvider).safes, *view.dmId).has_value();
    };
    // The deletion the user confirmed is the account's: it ends with the container, whose toasts and view
    // tell of a refusal.
    try {
        auto remove =
            state::owned(account, container->read(safesProvider.notifier()).deleteSafe(safe.conversationId));
        co_await remove;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("safe.delete.error: ") +
                                           state::errorText(std::current_exception()));
        toasts.show(tr.t("safe.delete.failed"));
        // The list has the safe back; the view left it when it went (and the home coin turned with it).
        if (wasOnView && !onView() && movedAway(*container) &&
            dm_records::dmIndexOf(container->read(safesProvider).safes, safe.conversationId))
            container->read(view::viewControllerProvider.notifier()).selectDm(safe.conversationId);
        co_return false;
    }
    co_return true;
}

}  // namespace talemo::safes
