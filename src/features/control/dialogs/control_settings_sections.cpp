// The access, quick commands and webhooks sections of the control settings.
#include "features/control/dialogs/control_settings_sections.h"

#include "features/control/dialogs/control_settings_parts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/errors/control_error_text.h"
#include "features/control/settings/control_settings_rules.h"
#include "features/control/settings/webhooks_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

QWidget* twoTexts(const QString& key, const QString& first, const QString& second, bool monoSecond = false) {
    auto* row = new QWidget;
    row->setObjectName(key);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    line->addWidget(new ui::TextBox(first, ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text)), 0);
    auto style = ui::TextStyle::of(13).lines(1).ink(ui::Ink::n300);
    style.mono = monoSecond;
    line->addWidget(new ui::TextBox(second, style), 1);
    return row;
}

void clearRows(std::vector<QWidget*>& rows) {
    for (QWidget* w : rows) w->deleteLater();
    rows.clear();
}

}  // namespace

// ---- quick commands

ControlQuickCommandsPane::ControlQuickCommandsPane(QWidget* context, QString channelId, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("control-quick:") + channelId_);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(2);
    column->addLayout(rows_);
    QPointer<ControlQuickCommandsPane> self(this);
    add_ = new ui::AppButton(
        tr.t("control.quick.add"),
        [self] {
            if (self) state::spawn(self->edit(-1), QStringLiteral("control.quick.add"));
        },
        outlinedButton(ui::AppIconName::plus));
    add_->setObjectName(QStringLiteral("control-quick-add"));
    column->addWidget(add_, 0, Qt::AlignLeft);
    error_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
    error_->setObjectName(QStringLiteral("control-quick-error"));
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);
    watch(state::select(controlControllerProvider, [id = channelId_](const ControlState& s) {
        const contracts::ControlPayload* c = s.of(id);
        return c && c->quickCommands ? std::optional(std::vector<contracts::ControlQuickCommand>(
                                           c->quickCommands->begin(), c->quickCommands->end()))
                                     : std::nullopt;
    }));
    refresh();
}

void ControlQuickCommandsPane::refresh() {
    clearRows(shown_);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* c = controls.of(channelId_);
    if (!c || !c->quickCommands) return;
    const std::vector<contracts::ControlQuickCommand> list(c->quickCommands->begin(),
                                                           c->quickCommands->end());
    QPointer<ControlQuickCommandsPane> self(this);
    for (int i = 0; i < int(list.size()); ++i) {
        QWidget* row = twoTexts(QStringLiteral("control-quick-row:") + QString::number(i),
                                list[std::size_t(i)].label, list[std::size_t(i)].command, true);
        auto* line = static_cast<QHBoxLayout*>(row->layout());
        if (i > 0)
            line->addWidget(
                settingsTextLink(QStringLiteral("↑"),
                                 QStringLiteral("control-quick-up:") + QString::number(i), [self, list, i] {
                                     if (!self || self->busy_) return;
                                     auto next = list;
                                     std::swap(next[std::size_t(i)], next[std::size_t(i - 1)]);
                                     state::spawn(self->save(next), QStringLiteral("control.quick.move"));
                                 }));
        line->addWidget(
            settingsTextLink(tr.t("control.quick.edit"),
                             QStringLiteral("control-quick-edit:") + QString::number(i), [self, i] {
                                 if (self) state::spawn(self->edit(i), QStringLiteral("control.quick.edit"));
                             }));
        line->addWidget(settingsTextLink(
            tr.t("control.quick.remove"), QStringLiteral("control-quick-remove:") + QString::number(i),
            [self, list, i] {
                if (!self || self->busy_) return;
                auto next = list;
                next.erase(next.begin() + i);
                state::spawn(self->save(next), QStringLiteral("control.quick.remove"));
            },
            true));
        rows_->addWidget(row);
        shown_.push_back(row);
    }
    add_->setVisible(int(list.size()) < kQuickCommandsMax);
}

QCoro::Task<> ControlQuickCommandsPane::edit(int index) {
    QPointer<ControlQuickCommandsPane> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* c = controls.of(channelId_);
    if (!c || !c->quickCommands || busy_) co_return;
    std::vector<contracts::ControlQuickCommand> list(c->quickCommands->begin(), c->quickCommands->end());
    std::optional<contracts::ControlQuickCommand> initial;
    if (index >= 0 && index < int(list.size())) initial = list[std::size_t(index)];
    auto dialog = showQuickCommandDialog(
        this, index < 0 ? tr.t("control.quick.dialog.add") : tr.t("control.quick.dialog.edit"), initial);
    const std::optional<contracts::ControlQuickCommand> got = co_await std::move(dialog);
    if (!self || !got) co_return;
    if (index >= 0 && index < int(list.size()))
        list[std::size_t(index)] = *got;
    else
        list.push_back(*got);
    auto saving = self->save(std::move(list));
    co_await std::move(saving);
}

QCoro::Task<> ControlQuickCommandsPane::save(std::vector<contracts::ControlQuickCommand> commands) {
    QPointer<ControlQuickCommandsPane> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    busy_ = true;
    error_->hide();
    try {
        auto set = container()
                       .read(controlControllerProvider.notifier())
                       .setQuickCommands(channelId_, std::move(commands));
        co_await std::move(set);
    } catch (...) {
        if (!self) co_return;
        self->error_->setText(quickCommandsErrorText(tr, std::current_exception()));
        self->error_->show();
    }
    if (self) self->busy_ = false;
}

QCoro::Task<std::optional<contracts::ControlQuickCommand>> showQuickCommandDialog(
    QWidget* context, QString title, std::optional<contracts::ControlQuickCommand> initial) {
    const i18n::Translator tr = ui::envOf(context).requireContainer().read(i18n::translatorProvider);
    auto modal = ui::showAppModal<contracts::ControlQuickCommand>(
        context,
        [tr, title, initial](ui::Layer& layer) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-quick-dialog"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(12);
            column->addWidget(new ui::ModalHeader(title));
            ui::Layer* l = &layer;
            auto* ok = ui::makePrimaryButton(tr.t("common.save"), {});
            ok->setObjectName(QStringLiteral("control-quick-ok"));
            auto* note = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::dangerInk));
            note->setObjectName(QStringLiteral("control-quick-too-long"));
            ui::InputGroup::Options lo;
            ui::InputGroup::Options co;
            auto* label = new ui::InputGroup(tr.t("control.quick.label"), lo);
            auto* command = new ui::InputGroup(tr.t("control.quick.command"), co);
            auto* labelLine = qobject_cast<QLineEdit*>(label->field());
            auto* commandLine = qobject_cast<QLineEdit*>(command->field());
            labelLine->setObjectName(QStringLiteral("control-quick-label:input"));
            commandLine->setObjectName(QStringLiteral("control-quick-command:input"));
            labelLine->setPlaceholderText(tr.t("control.quick.label.placeholder"));
            commandLine->setPlaceholderText(tr.t("control.quick.command.placeholder"));
            if (initial) {
                labelLine->setText(initial->label);
                commandLine->setText(initial->command);
            }
            // The button and the length note follow every keystroke.
            auto changed = [tr, labelLine, commandLine, ok, note, l] {
                const QString lab = foldedQuickLabel(labelLine->text());
                const QString cmd = commandLine->text().trimmed();
                const bool ready = !lab.isEmpty() && lab.size() <= kQuickLabelMax && !cmd.isEmpty() &&
                                   cmd.size() <= kQuickCommandMax;
                const bool tooLong = lab.size() > kQuickLabelMax || cmd.size() > kQuickCommandMax;
                note->setVisible(tooLong);
                note->setText(tr.t(
                    "control.quick.tooLong",
                    {{QStringLiteral("max"),
                      QString::number(lab.size() > kQuickLabelMax ? kQuickLabelMax : kQuickCommandMax)}}));
                ok->setOnTap(ready ? std::function<void()>([lab, cmd, l] {
                    contracts::ControlQuickCommand q;
                    q.label = lab;
                    q.command = cmd;
                    l->close(q);
                })
                                   : std::function<void()>());
            };
            QObject::connect(labelLine, &QLineEdit::textChanged, box, changed);
            QObject::connect(commandLine, &QLineEdit::textChanged, box, changed);
            column->addWidget(label);
            column->addWidget(command);
            column->addWidget(note);
            column->addWidget(
                new ui::TextBox(tr.t("control.quick.fields",
                                     {{QStringLiteral("label"), QString::number(kQuickLabelMax)},
                                      {QStringLiteral("command"), QString::number(kQuickCommandMax)}}),
                                ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [l] { l->close(); });
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            changed();
            QTimer::singleShot(0, labelLine, [labelLine] { labelLine->setFocus(Qt::OtherFocusReason); });
            return box;
        },
        {.width = 520});
    co_return co_await std::move(modal);
}

QCoro::Task<> saveAsQuickCommand(QWidget* context, QString channelId, QString line) {
    QPointer<QWidget> from(context);
    if (!from) co_return;
    state::ProviderContainer* c = ui::envOf(from).container();
    if (!c) co_return;
    const i18n::Translator tr = c->read(i18n::translatorProvider);
    ControlState controls = c->read(controlControllerProvider);
    const contracts::ControlPayload* payload = controls.of(channelId);
    if (!payload || !payload->quickCommands) co_return;
    std::vector<contracts::ControlQuickCommand> before(payload->quickCommands->begin(),
                                                       payload->quickCommands->end());
    if (int(before.size()) >= kQuickCommandsMax) {
        ui::showStatusToast(
            from, tr.t("control.quick.full", {{QStringLiteral("max"), QString::number(kQuickCommandsMax)}}));
        co_return;
    }
    contracts::ControlQuickCommand proposal;
    proposal.label = quickLabelOf(line);
    proposal.command = line.trimmed();
    auto dialog = showQuickCommandDialog(from, tr.t("control.quick.dialog.add"), proposal);
    const std::optional<contracts::ControlQuickCommand> got = co_await std::move(dialog);
    if (!got || !from || ui::envOf(from).container() != c) co_return;
    controls = c->read(controlControllerProvider);
    payload = controls.of(channelId);
    std::vector<contracts::ControlQuickCommand> list =
        payload && payload->quickCommands
            ? std::vector<contracts::ControlQuickCommand>(payload->quickCommands->begin(),
                                                          payload->quickCommands->end())
            : before;
    list.push_back(*got);
    try {
        auto set = c->read(controlControllerProvider.notifier()).setQuickCommands(channelId, std::move(list));
        co_await std::move(set);
        if (from) ui::showStatusToast(from, tr.t("control.quick.saved"), successToast());
    } catch (...) {
        if (from) ui::showStatusToast(from, quickCommandsErrorText(tr, std::current_exception()));
    }
}

}  // namespace talemo::control
