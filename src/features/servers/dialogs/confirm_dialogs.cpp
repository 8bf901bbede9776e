#include "features/servers/dialogs/confirm_dialogs.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QCoroTask>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "core/logging/app_logger.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/name_rules.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::servers::dialogs {

using M = ServerDialogMetrics;

namespace {

const QString kServerNameMax = QStringLiteral("100");
constexpr int kCategoryNameLimit = 32;  // UTF-16 code units

struct InputSetup {
    QString label{};
    QString initial{};
    QString placeholder{};
    QString key{};
    bool selectAllOnFocus = false;
    bool focusOnOpen = false;
    bool clearErrorOnType = false;
    QString hint{};  // a muted line 6 below the input
    QString hintKey{};
};

struct ConfirmSetup {
    QString key;
    QString title;
    QString subtitle;
    std::function<void(QVBoxLayout*)> body;
    std::optional<InputSetup> input;
    QString primary;
    bool danger = false;
    QString primaryKey;
    // Whether the action may run for the input's text (busy aside).
    std::function<bool(const QString&)> enabled;
    // The input's error text while the text breaks a rule (e.g. too long), or empty.
    std::function<QString(const QString&)> ruleError;
    std::function<QCoro::Task<>(QString)> operation;
    std::function<QString(const std::exception_ptr&)> errorText;
};

// Selects the whole text whenever the editor gains focus.
class SelectAllOnFocus : public QObject {
public:
    explicit SelectAllOnFocus(QLineEdit* line) : QObject(line), line_(line) {
        line->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            QPointer<QLineEdit> line(line_);
            QTimer::singleShot(0, line_, [line] {
                if (line) line->selectAll();
            });
        }
        return false;
    }

private:
    QLineEdit* line_;
};

class ConfirmDialog : public DialogView {
public:
    ConfirmDialog(QWidget* context, ui::Layer& modal, std::function<ConfirmSetup(DialogView&)> make)
        : DialogView(context, modal), setup_(make(*this)) {
        setObjectName(setup_.key);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(setup_.title, setup_.subtitle));
        if (setup_.body) setup_.body(column);
        if (setup_.input) {
            ui::InputGroup::Options options;
            options.hint = setup_.input->placeholder;
            options.onChanged = [this](const QString&) {
                if (setup_.input->clearErrorOnType && !error_.isEmpty()) error_.clear();
                refresh();
            };
            options.onSubmitted = [this](const QString&) { start(); };
            input_ = new ui::InputGroup(setup_.input->label, options);
            input_->setText(setup_.input->initial);
            if (!setup_.input->key.isEmpty()) lineOf(input_)->setObjectName(setup_.input->key);
            if (setup_.input->selectAllOnFocus) new SelectAllOnFocus(lineOf(input_));
            column->addWidget(input_);
            if (!setup_.input->hint.isEmpty()) {
                column->addSpacing(M::inputHintGap);
                auto* hint =
                    new ui::TextBox(setup_.input->hint, ui::TextStyle::of(M::inputHint).ink(ui::Ink::n400));
                hint->setObjectName(setup_.input->hintKey);
                column->addWidget(hint);
            }
            if (setup_.input->focusOnOpen) focusOnOpen(this, lineOf(input_));
        }
        errorLine_ = new ErrorLine;
        column->addWidget(errorLine_);
        auto* cancel =
            ui::makeSecondaryButton(tr().t(i18n::trKey("common.cancel")), [this] { closeDialog(); });
        primary_ = ui::makePrimaryButton(setup_.primary, nullptr, setup_.danger);
        if (!setup_.primaryKey.isEmpty()) primary_->setObjectName(setup_.primaryKey);
        column->addWidget(new ui::ModalFooter({cancel, primary_}));
        refresh();
    }

protected:
    void refresh() override {
        const QString text = input_ ? input_->text() : QString();
        const QString rule = setup_.ruleError ? setup_.ruleError(text) : QString();
        // Dialogs with a name input show the error as the input's own; the others under the body.
        if (setup_.input && setup_.input->clearErrorOnType) {
            input_->setError(rule.isEmpty() ? error_ : rule);
            errorLine_->setText({});
        } else {
            if (input_) input_->setError(rule);
            errorLine_->setText(error_);
        }
        primary_->setLabel(busy_ ? QStringLiteral("...") : setup_.primary);
        primary_->setOnTap(canRun() ? std::function<void()>([this] { start(); }) : nullptr);
    }

private:
    bool canRun() const {
        return !busy_ && (!setup_.enabled || setup_.enabled(input_ ? input_->text() : QString()));
    }
    void start() { state::spawnFor(this)(run(), QStringLiteral("server dialog")); }

    QCoro::Task<> run() {
        if (!canRun()) co_return;
        busy_ = true;
        error_.clear();
        refresh();
        QPointer<ConfirmDialog> self(this);
        const auto operation = setup_.operation;
        const auto errorText = setup_.errorText;
        std::exception_ptr failure;
        try {
            auto task = operation(input_ ? input_->text() : QString());
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        // The warning is logged even when the dialog has closed meanwhile.
        const QString text = failure ? errorText(failure) : QString();
        if (!self) co_return;
        if (!failure) {
            closeDialog();
            co_return;
        }
        error_ = text;
        busy_ = false;
        refresh();
    }

    ConfirmSetup setup_;
    ui::InputGroup* input_ = nullptr;
    ErrorLine* errorLine_;
    ui::AppButton* primary_;
    bool busy_ = false;
    QString error_;
};

ui::Layer* openConfirm(QWidget* context, int width, std::function<ConfirmSetup(DialogView&)> make) {
    return openDialog(context, width, [context, make](ui::Layer& modal) -> QWidget* {
        return new ConfirmDialog(context, modal, make);
    });
}

ServersController& serversOf(DialogView& d) {
    return d.container().read(serversControllerProvider.notifier());
}

ServerChannelsController& channelsOf(DialogView& d) {
    return d.container().read(serverChannelsProvider.notifier());
}

ui::TextBox* subjectText(const QString& text) {
    auto* subject = new ui::TextBox(
        text, ui::TextStyle::of(M::subjectText, 500, M::subjectLineHeight).lines(2).ink(ui::Ink::text));
    subject->setObjectName(QStringLiteral("confirm-subject"));
    return subject;
}

// A channel's name as the subject: at most two lines, its emoji as pictures.
ui::TextBox* channelSubjectText(const QString& text) {
    auto* subject = new ui::ChannelNameText(
        text, ui::TextStyle::of(M::subjectText, 500, M::subjectLineHeight).lines(2).ink(ui::Ink::text));
    subject->setObjectName(QStringLiteral("confirm-subject"));
    return subject;
}

}  // namespace

ui::Layer* showRenameServerDialog(QWidget* context, QString serverId, QString currentName) {
    return openConfirm(context, 520, [serverId, currentName](DialogView& d) {
        const i18n::Translator tr = d.tr();
        ConfirmSetup setup;
        setup.key = QStringLiteral("rename-server-dialog");
        setup.title = tr.t(i18n::trKey("server.rename"));
        setup.input = InputSetup{.label = tr.t(i18n::trKey("serverName")),
                                 .initial = currentName,
                                 .key = QStringLiteral("rename-server-name"),
                                 .selectAllOnFocus = true,
                                 .focusOnOpen = true,
                                 .clearErrorOnType = true};
        setup.primary = tr.t(i18n::trKey("common.save"));
        setup.primaryKey = QStringLiteral("rename-server-save");
        setup.enabled = [currentName](const QString& text) {
            const QString next = normalizeServerName(text);
            return !next.isEmpty() && !serverNameTooLong(next) && next != currentName;
        };
        setup.ruleError = [tr](const QString& text) {
            return serverNameTooLong(normalizeServerName(text))
                       ? tr.t(i18n::trKey("server.name.tooLong"), {{"max", kServerNameMax}})
                       : QString();
        };
        setup.operation = [&d, serverId](QString text) {
            return serversOf(d).renameServer(serverId, normalizeServerName(text));
        };
        setup.errorText = [tr](const std::exception_ptr& failure) {
            logging::AppLogger::root().warning(QStringLiteral("server.rename.failed: ") +
                                               state::errorText(failure, QStringLiteral("unknown")));
            return isServerNameTooLongError(failure)
                       ? tr.t(i18n::trKey("server.name.tooLong"), {{"max", kServerNameMax}})
                       : tr.t(i18n::trKey("server.rename.failed"));
        };
        return setup;
    });
}

ui::Layer* showDeleteServerDialog(QWidget* context, QString serverId, QString serverName) {
    return openConfirm(context, 520, [serverId, serverName](DialogView& d) {
        const i18n::Translator tr = d.tr();
        ConfirmSetup setup;
        setup.key = QStringLiteral("delete-server-dialog");
        setup.title = tr.t(i18n::trKey("server.delete"));
        setup.subtitle = tr.t(i18n::trKey("server.deleteWarning"));
        setup.input = InputSetup{.label = tr.t(i18n::trKey("server.deleteConfirmLabel")),
                                 .placeholder = serverName,
                                 .key = QStringLiteral("delete-server-confirm-input")};
        setup.primary = tr.t(i18n::trKey("server.delete"));
        setup.danger = true;
        setup.primaryKey = QStringLiteral("delete-server-confirm");
        setup.enabled = [serverName](const QString& text) {
            return text.trimmed().toLower() == serverName.trimmed().toLower();
        };
        setup.operation = [&d, serverId](QString) { return serversOf(d).deleteServer(serverId); };
        setup.errorText = [tr](const std::exception_ptr& failure) { return serverErrorText(tr, failure); };
        return setup;
    });
}

ui::Layer* showLeaveServerDialog(QWidget* context, QString serverId, QString serverName) {
    return openConfirm(context, 440, [serverId, serverName](DialogView& d) {
        const i18n::Translator tr = d.tr();
        ConfirmSetup setup;
        setup.key = QStringLiteral("leave-server-dialog");
        setup.title = tr.t(i18n::trKey("server.leave"));
        setup.body = [serverName](QVBoxLayout* column) { column->addWidget(subjectText(serverName)); };
        setup.primary = tr.t(i18n::trKey("server.leave"));
        setup.danger = true;
        setup.primaryKey = QStringLiteral("leave-server-confirm");
        setup.operation = [&d, serverId](QString) { return serversOf(d).leaveServer(serverId); };
        setup.errorText = [tr](const std::exception_ptr& failure) { return serverErrorText(tr, failure); };
        return setup;
    });
}

ui::Layer* showCategoryNameDialog(QWidget* context, QString serverId, std::optional<QString> categoryId,
                                  QString initialName, bool builtIn) {
    return openConfirm(context, 520, [serverId, categoryId, initialName, builtIn](DialogView& d) {
        const i18n::Translator tr = d.tr();
        const bool rename = categoryId.has_value();
        ConfirmSetup setup;
        setup.key = QStringLiteral("category-name-dialog");
        setup.title = tr.t(rename ? i18n::trKey("category.rename") : i18n::trKey("category.create"));
        setup.input =
            InputSetup{.label = tr.t(i18n::trKey("category.name")),
                       .initial = initialName,
                       .placeholder = tr.t(i18n::trKey("category.placeholder")),
                       .key = QStringLiteral("category-name"),
                       .selectAllOnFocus = rename,
                       .focusOnOpen = true,
                       .clearErrorOnType = true,
                       .hint = rename && builtIn ? tr.t(i18n::trKey("category.builtInHint")) : QString(),
                       .hintKey = QStringLiteral("category-builtin-hint")};
        setup.primary = tr.t(rename ? i18n::trKey("common.save") : i18n::trKey("create"));
        setup.primaryKey = QStringLiteral("category-save");
        setup.enabled = [initialName, builtIn](const QString& text) {
            const QString next = text.trimmed();
            return !next.isEmpty() && next.size() <= kCategoryNameLimit && (next != initialName || builtIn);
        };
        setup.ruleError = [tr](const QString& text) {
            return text.trimmed().size() > kCategoryNameLimit
                       ? tr.t(i18n::trKey("category.tooLong"), {{"max", QString::number(kCategoryNameLimit)}})
                       : QString();
        };
        setup.operation = [&d, serverId, categoryId](QString text) -> QCoro::Task<> {
            if (categoryId) {
                auto task = channelsOf(d).renameCategory(serverId, *categoryId, text.trimmed());
                co_await std::move(task);
            } else {
                auto task = channelsOf(d).createCategory(serverId, text.trimmed());
                co_await std::move(task);
            }
        };
        setup.errorText = [tr](const std::exception_ptr& failure) {
            logging::AppLogger::root().warning(QStringLiteral("category.save.failed: ") +
                                               state::errorText(failure, QStringLiteral("unknown")));
            return tr.t(i18n::trKey("category.failed"));
        };
        return setup;
    });
}

ui::Layer* showDeleteCategoryDialog(QWidget* context, QString serverId, QString categoryId, QString name) {
    return openConfirm(context, 440, [serverId, categoryId, name](DialogView& d) {
        const i18n::Translator tr = d.tr();
        ConfirmSetup setup;
        setup.key = QStringLiteral("delete-category-dialog");
        setup.title = tr.t(i18n::trKey("category.deleteTitle"), {{"name", name}});
        setup.body = [tr](QVBoxLayout* column) {
            auto* hint =
                new ui::TextBox(tr.t(i18n::trKey("category.deleteHint")),
                                ui::TextStyle::of(M::bodyText, 300, M::bodyLineHeight).ink(ui::Ink::n300));
            hint->setObjectName(QStringLiteral("category-delete-hint"));
            column->addWidget(hint);
        };
        setup.primary = tr.t(i18n::trKey("category.delete"));
        setup.danger = true;
        setup.primaryKey = QStringLiteral("category-delete-confirm");
        setup.operation = [&d, serverId, categoryId](QString) {
            return channelsOf(d).deleteCategory(serverId, categoryId);
        };
        setup.errorText = [tr](const std::exception_ptr& failure) {
            logging::AppLogger::root().warning(QStringLiteral("category.delete.failed: ") +
                                               state::errorText(failure, QStringLiteral("unknown")));
            return tr.t(i18n::trKey("category.failed"));
        };
        return setup;
    });
}

ui::Layer* showDeleteChannelDialog(QWidget* context, QString serverId, contracts::ChannelPayload channel) {
    return openConfirm(context, 440, [serverId, channel](DialogView& d) {
        const i18n::Translator tr = d.tr();
        const bool control = channel.type == QLatin1String("control");
        ConfirmSetup setup;
        setup.key = QStringLiteral("delete-channel-dialog");
        setup.title = tr.t(control ? i18n::trKey("control.menu.delete") : i18n::trKey("channel.delete"));
        setup.body = [tr, control, name = channel.name](QVBoxLayout* column) {
            column->addWidget(channelSubjectText(control ? name : QStringLiteral("#") + name));
            column->addSpacing(M::bodyGap);
            auto* body = new ui::TextBox(
                tr.t(control ? i18n::trKey("control.delete.confirm") : i18n::trKey("channel.delete.confirm")),
                ui::TextStyle::of(M::bodyText, 300, M::bodyLineHeight).ink(ui::Ink::n300));
            body->setObjectName(control ? QStringLiteral("control-delete-body")
                                        : QStringLiteral("channel-delete-body"));
            column->addWidget(body);
        };
        setup.primary = setup.title;
        setup.danger = true;
        setup.primaryKey = QStringLiteral("channel-delete-confirm");
        setup.operation = [&d, serverId, id = channel.id](QString) {
            return channelsOf(d).deleteChannel(serverId, id);
        };
        setup.errorText = [tr](const std::exception_ptr& failure) { return serverErrorText(tr, failure); };
        return setup;
    });
}

}  // namespace talemo::servers::dialogs
