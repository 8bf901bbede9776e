// The access, quick commands and webhooks sections of the control settings.
#include "features/control/dialogs/control_settings_sections.h"

#include "features/control/dialogs/control_settings_parts.h"
#include "features/control/dialogs/control_settings_rows.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/settings/control_settings_rules.h"
#include "features/control/settings/webhooks_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/input_limit.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

void clearRows(std::vector<QWidget*>& rows) {
    for (QWidget* w : rows) w->deleteLater();
    rows.clear();
}

}  // namespace

// ---- quick commands

namespace {

// A small icon tool of a row: faint when disabled, the danger ink or the strong ink under the pointer.
ui::ChromeButton* rowTool(ui::AppIconName icon, const QString& tip, const QString& key,
                          std::function<void()> onTap, bool danger = false) {
    auto* tool = new ui::ChromeButton;
    tool->setObjectName(key);
    tool->setFixedSize(32, 32);
    tool->setRadius(6);
    tool->setTooltip(tip);
    auto* i = new ui::AppIcon(icon, 15);
    i->setFixedSize(15, 15);
    i->setAttribute(Qt::WA_TransparentForMouseEvents);
    const bool enabled = static_cast<bool>(onTap);
    i->setInk(enabled ? ui::Ink::n300 : ui::Ink::n700);
    tool->contentLayout()->addWidget(i, 0, Qt::AlignCenter);
    tool->setOnState([i, danger, enabled](const ui::ChromeState& st) {
        if (!enabled) return;
        i->setInk(st.hovered ? (danger ? ui::Ink::danger : ui::Ink::text) : ui::Ink::n300);
    });
    tool->setOnTap(std::move(onTap));
    return tool;
}

}  // namespace

ControlQuickCommandsPane::ControlQuickCommandsPane(QWidget* context, QString channelId, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent), channelId_(std::move(channelId)) {
    setObjectName(QStringLiteral("control-quick:") + channelId_);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("control-quick-pane"));
    rows_ = new QVBoxLayout(pane);
    rows_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pane);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(12);
    QPointer<ControlQuickCommandsPane> self(this);
    ui::AppButton::Options compact = outlinedButton(ui::AppIconName::plus);
    compact.size = ui::AppButtonSize::compact;
    add_ = new ui::AppButton(
        tr.t("control.quick.add"),
        [self] {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->edit(-1), QStringLiteral("control.quick.add"));
            }
        },
        compact);
    add_->setObjectName(QStringLiteral("control-quick-add"));
    addRow->addWidget(add_, 0, Qt::AlignVCenter);
    error_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
    error_->setObjectName(QStringLiteral("control-quick-count"));
    addRow->addWidget(error_, 1, Qt::AlignVCenter);
    column->addLayout(addRow);
    column->addWidget(new ui::TextBox(
        tr.t("control.quick.note", {{QStringLiteral("max"), QString::number(kQuickCommandsMax)},
                                    {QStringLiteral("label"), QString::number(kQuickLabelMax)},
                                    {QStringLiteral("command"), QString::number(kQuickCommandMax)}}),
        ui::TextStyle::of(12.5, 400, 1.45).ink(ui::Ink::n400)));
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
    std::vector<contracts::ControlQuickCommand> list;
    if (c && c->quickCommands) list.assign(c->quickCommands->begin(), c->quickCommands->end());
    const int n = int(list.size());
    const bool full = n >= kQuickCommandsMax;
    QPointer<ControlQuickCommandsPane> self(this);
    if (list.empty()) {
        auto* empty = new SettingsFrame;
        empty->setObjectName(QStringLiteral("control-quick-empty"));
        auto* line = new QVBoxLayout(empty);
        line->setContentsMargins(16, 16, 16, 16);
        line->addWidget(
            new ui::TextBox(tr.t("control.quick.empty"), ui::TextStyle::of(13.5).ink(ui::Ink::n300)));
        rows_->addWidget(empty);
        shown_.push_back(empty);
    } else {
        auto* box = new SettingsFrame(true);
        box->setObjectName(QStringLiteral("control-quick-list"));
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(0);
        const auto move = [self](int from, int to) {
            if (!self || self->busy_) return;
            auto next = self->now();
            if (from < 0 || from >= int(next.size()) || to < 0 || to >= int(next.size())) return;
            auto item = next[std::size_t(from)];
            next.erase(next.begin() + from);
            next.insert(next.begin() + to, item);
            {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->save(next), QStringLiteral("control.quick.move"));
            }
        };
        for (int i = 0; i < n; ++i) {
            const QString at = QString::number(i);
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("control-quick-row:") + at);
            row->setMinimumHeight(54);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(16, 6, 8, 6);
            line->setSpacing(4);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(new ui::TextBox(list[std::size_t(i)].label,
                                             ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text)));
            auto mono = ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400);
            mono.mono = true;
            texts->addWidget(new ui::TextBox(list[std::size_t(i)].command, mono));
            line->addLayout(texts, 1);
            const bool free = !busy_;
            line->addWidget(rowTool(
                ui::AppIconName::caretUp, tr.t("control.quick.up"), QStringLiteral("control-quick-up:") + at,
                free && i > 0 ? std::function<void()>([move, i] { move(i, i - 1); }) : nullptr));
            line->addWidget(
                rowTool(ui::AppIconName::caretDown, tr.t("control.quick.down"),
                        QStringLiteral("control-quick-down:") + at,
                        free && i < n - 1 ? std::function<void()>([move, i] { move(i, i + 1); }) : nullptr));
            line->addWidget(rowTool(ui::AppIconName::pencilSimple, tr.t("control.quick.edit"),
                                    QStringLiteral("control-quick-edit:") + at,
                                    free ? std::function<void()>([self, i] {
                                        if (self) {
                                            const state::Owner owner(self);
                                            state::spawnFor(owner)(self->edit(i),
                                                                   QStringLiteral("control.quick.edit"));
                                        }
                                    })
                                         : nullptr));
            line->addWidget(rowTool(ui::AppIconName::trash, tr.t("control.quick.delete"),
                                    QStringLiteral("control-quick-delete:") + at,
                                    free ? std::function<void()>([self, i] {
                                        if (!self || self->busy_) return;
                                        auto next = self->now();
                                        if (i >= int(next.size())) return;
                                        next.erase(next.begin() + i);
                                        {
                                            const state::Owner owner(self);
                                            state::spawnFor(owner)(self->save(next),
                                                                   QStringLiteral("control.quick.remove"));
                                        }
                                    })
                                         : nullptr,
                                    true));
            lines->addWidget(row);
        }
        rows_->addWidget(box);
        shown_.push_back(box);
    }
    add_->setOnTap(full || busy_ ? std::function<void()>() : [self] {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->edit(-1), QStringLiteral("control.quick.add"));
        }
    });
    error_->setText(
        full ? tr.t("control.quick.full", {{QStringLiteral("max"), QString::number(kQuickCommandsMax)}})
             : tr.t("control.quick.count", {{QStringLiteral("n"), QString::number(n)},
                                            {QStringLiteral("max"), QString::number(kQuickCommandsMax)}}));
    error_->setStyle(error_->style().ink(full ? ui::Ink::dangerInk : ui::Ink::n400));
}

std::vector<contracts::ControlQuickCommand> ControlQuickCommandsPane::now() const {
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* c = controls.of(channelId_);
    std::vector<contracts::ControlQuickCommand> list;
    if (c && c->quickCommands) list.assign(c->quickCommands->begin(), c->quickCommands->end());
    return list;
}

QCoro::Task<> ControlQuickCommandsPane::edit(int index) {
    QPointer<ControlQuickCommandsPane> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* c = controls.of(channelId_);
    if (!c || busy_) co_return;
    std::vector<contracts::ControlQuickCommand> list = now();
    std::optional<contracts::ControlQuickCommand> initial;
    if (index >= 0 && index < int(list.size())) initial = list[std::size_t(index)];
    auto dialog = showQuickCommandDialog(
        this, index < 0 ? tr.t("control.quick.dialog.add") : tr.t("control.quick.dialog.edit"), initial);
    const std::optional<contracts::ControlQuickCommand> got = co_await std::move(dialog);
    if (!self || !got) co_return;
    // The list as it is now: it may have changed while the dialog was open.
    list = self->now();
    if (index >= 0 && index < int(list.size()))
        list[std::size_t(index)] = *got;
    else
        list.push_back(*got);
    auto saving = self->save(std::move(list));
    co_await std::move(saving);
}

QCoro::Task<> ControlQuickCommandsPane::save(std::vector<contracts::ControlQuickCommand> commands) {
    if (busy_) co_return;
    QPointer<ControlQuickCommandsPane> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    // A failure is told even when the pane has gone meanwhile: through the window, while it lives.
    QPointer<QWidget> host(window());
    busy_ = true;
    refresh();
    try {
        auto set = container()
                       .read(controlControllerProvider.notifier())
                       .setQuickCommands(channelId_, std::move(commands));
        co_await std::move(set);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const QString text = quickCommandsErrorText(tr, std::current_exception());
        if (self)
            ui::showStatusToast(self, text);
        else if (host)
            ui::showStatusToast(host, text);
    }
    if (!self) co_return;
    self->busy_ = false;
    self->refresh();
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
            ui::InputGroup::Options lo;
            ui::InputGroup::Options co;
            auto* label = new ui::InputGroup(tr.t("control.quick.label"), lo);
            auto* command = new ui::InputGroup(tr.t("control.quick.command"), co);
            auto* labelLine = qobject_cast<QLineEdit*>(label->field());
            auto* commandLine = qobject_cast<QLineEdit*>(command->field());
            label->setObjectName(QStringLiteral("control-quick-label"));
            command->setObjectName(QStringLiteral("control-quick-command"));
            labelLine->setObjectName(QStringLiteral("control-quick-label:input"));
            commandLine->setObjectName(QStringLiteral("control-quick-command:input"));
            labelLine->setPlaceholderText(tr.t("control.quick.label.placeholder"));
            commandLine->setPlaceholderText(tr.t("control.quick.command.placeholder"));
            // The fields stop taking text at their limits, counted in UTF-16 units as the server counts.
            ui::installTextLimit(labelLine, kQuickLabelMax, ui::LimitUnit::utf16);
            ui::installTextLimit(commandLine, kQuickCommandMax, ui::LimitUnit::utf16);
            if (initial) {
                labelLine->setText(initial->label);
                commandLine->setText(initial->command);
            }
            // The button and each field's own length error follow every keystroke.
            auto changed = [tr, label, command, labelLine, commandLine, ok, l] {
                const QString lab = foldedQuickLabel(labelLine->text());
                const QString cmd = commandLine->text().trimmed();
                const bool ready = !lab.isEmpty() && lab.size() <= kQuickLabelMax && !cmd.isEmpty() &&
                                   cmd.size() <= kQuickCommandMax;
                const auto tooLong = [&tr](qsizetype n, int max) {
                    return n > max ? tr.t("control.quick.tooLong",
                                          {{QStringLiteral("max"), QString::number(max)}})
                                   : QString();
                };
                label->setError(tooLong(lab.size(), kQuickLabelMax));
                command->setError(tooLong(cmd.size(), kQuickCommandMax));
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
            // Enter in the label moves on to the command; Enter in the command saves, as Save does, while the
            // fields are ready.
            QObject::connect(labelLine, &QLineEdit::returnPressed, commandLine,
                             [commandLine] { commandLine->setFocus(Qt::TabFocusReason); });
            QObject::connect(commandLine, &QLineEdit::returnPressed, ok, [ok] {
                if (ok->enabledForTap()) ok->activate();
            });
            column->addWidget(label);
            column->addWidget(command);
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
    const state::OwnerToken account = c->ownerToken();
    auto dialog = showQuickCommandDialog(from, tr.t("control.quick.dialog.add"), proposal);
    const std::optional<contracts::ControlQuickCommand> got = co_await std::move(dialog);
    if (!got) co_return;
    // The dialog may have stood while the account went or was switched: the command is the screen's own.
    state::ProviderContainer* current = ui::containerStillOf(from, account);
    if (!current) co_return;
    controls = current->read(controlControllerProvider);
    payload = controls.of(channelId);
    std::vector<contracts::ControlQuickCommand> list =
        payload && payload->quickCommands
            ? std::vector<contracts::ControlQuickCommand>(payload->quickCommands->begin(),
                                                          payload->quickCommands->end())
            : before;
    list.push_back(*got);
    // The account's container may go while the store runs (an account switch): the store ends with its
    // controller, and the toast goes only to a host that still shows this account.
    ControlController& controller = current->read(controlControllerProvider.notifier());
    const state::Owner owner(controller.aliveToken());
    const auto toast = [&](const QString& text, ui::ToastOptions options) {
        if (ui::containerStillOf(from, account)) ui::showStatusToast(from, text, options);
    };
    try {
        auto set = state::owned(owner, controller.setQuickCommands(channelId, std::move(list)));
        co_await set;
        toast(tr.t("control.quick.saved"), successToast());
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        toast(quickCommandsErrorText(tr, std::current_exception()), {});
    }
}

}  // namespace talemo::control
