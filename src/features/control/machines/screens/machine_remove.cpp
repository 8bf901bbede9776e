#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "features/control/machines/machine_format.h"
#include "features/control/machines/screens/machine_dialogs.h"
#include "features/control/machines/screens/machine_kit.h"
#include "features/control/machines/server_machines.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

const QString kUninstall = QStringLiteral("talemo-agent uninstall");

// The dialog's content: the removal words, the uninstall command for an offline machine, the name field
// and the buttons; the confirm button is enabled only while the typed name matches.
QWidget* removeBody(ui::Layer& modal, const contracts::MachinePayload& machine, const i18n::Translator& tr,
                    bool phone) {
    QPointer<ui::Layer> layer(&modal);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("machine-remove-window"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const bool online = machine.online;
    const QString name = machine.name;
    if (phone) {
        column->addWidget(new ui::ModalHeader(
            tr.t(online ? "machines.remove.online" : "machines.remove.offline"),
            tr.t(online ? "machines.remove.onlineWords" : "machines.remove.offlineWords", {{"name", name}})));
    } else {
        column->addWidget(new ui::ModalHeader(
            tr.t(online ? "machines.remove.ask.online" : "machines.remove.ask.offline", {{"name", name}}),
            tr.t(online ? "machines.remove.text.online" : "machines.remove.text.offline")));
        auto* games = new ui::TextBox(tr.t("machines.remove.games"),
                                      ui::TextStyle::of(13, 400, 1.4).ink(ui::Ink::n300));
        games->setObjectName(QStringLiteral("machine-remove-games"));
        column->addWidget(games);
    }
    if (!online && phone) {
        column->addWidget(new MachineCommandLine(kUninstall, tr.t("machines.copy"), tr.t("machines.copied")));
    } else if (!online) {
        const bool windows = machine.facts && machine.facts->os.toLower().contains(QLatin1String("windows"));
        auto* block = new MachineCommandBlock;
        QPointer<QWidget> guard(box);
        const QString copied = tr.t("machines.copied");
        block->set(windows ? QStringLiteral("PS>") : QStringLiteral("$"), kUninstall, {},
                   tr.t("machines.copy"), [guard, copied] {
                       if (guard) ui::copyPlainText(guard, kUninstall, copied);
                   });
        column->addWidget(block);
    }
    auto* confirm = ui::makePrimaryButton(
        tr.t(online ? "machines.remove.onlineButton" : "machines.remove.offlineButton"), nullptr, true);
    confirm->setObjectName(QStringLiteral("machine-remove-confirm"));
    const auto sync = [confirm, name, phone, layer](const QString& text) {
        const QString typed = phone ? text.trimmed() : text;
        if (typed == name) {
            confirm->setOnTap([layer, typed] {
                if (layer) layer->close(typed);
            });
        } else {
            confirm->setOnTap(nullptr);
        }
    };
    ui::InputGroup::Options options;
    options.hint = name;
    options.fontSize = 14;
    options.onChanged = sync;
    auto* field = new ui::InputGroup(
        phone ? tr.t("machines.remove.typeName") : tr.t("machines.remove.type", {{"name", name}}), options);
    field->field()->setObjectName(QStringLiteral("machine-remove-field"));
    sync(QString());
    column->addWidget(field);
    if (phone) {
        column->addWidget(new ui::TextBox(tr.t("machines.remove.games"),
                                          ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400)));
    }
    auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] {
        if (layer) layer->close();
    });
    cancel->setObjectName(QStringLiteral("machine-remove-cancel"));
    column->addWidget(new ui::ModalFooter({cancel, confirm}));
    return box;
}

}  // namespace

QCoro::Task<bool> confirmMachineRemove(QWidget* context, contracts::MachinePayload machine) {
    QPointer<QWidget> guard(context);
    const ui::Env& env = ui::envOf(context);
    if (!env.container()) co_return false;
    const state::OwnerToken account = env.container()->ownerToken();
    const i18n::Translator tr = env.container()->read(i18n::translatorProvider);
    const bool phone = platform::isMobileShell(context);
    ui::ModalOptions options;
    options.width = 520;
    auto asked = ui::showAppModal<QString>(
        context, [machine, tr, phone](ui::Layer& modal) { return removeBody(modal, machine, tr, phone); },
        options);
    const std::optional<QString> typed = co_await std::move(asked);
    if (!typed) co_return false;
    // The question may have stood while the account went or was switched: the machine is removed only in
    // the account it was shown for.
    state::ProviderContainer* current = ui::containerStillOf(guard, account);
    if (!current) co_return false;
    try {
        auto& notifier = current->read(serverMachinesProvider({machine.serverId, std::nullopt}).notifier());
        // The removal the user confirmed ends only with the account's machines; the screen may go meanwhile.
        auto removing = state::owned(notifier.aliveToken(), notifier.remove(machine.id, *typed));
        co_await removing;
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (guard) ui::showStatusToast(guard, tr.t(machineErrorKey(std::current_exception())));
    }
    co_return false;
}

}  // namespace talemo::control
