// The rename and duplicate dialogs of a control.
#include "features/control/dialogs/control_name_dialogs.h"

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/control_ops.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_blocks.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/dialogs/control_dialog_parts.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/name_rules.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/check_row.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

using servers::dialogs::DialogView;
using servers::dialogs::ErrorLine;
using servers::dialogs::lineOf;

namespace {

const bool kTitled = servers::titledChannelName(QStringLiteral("control"));

// The one name rule of a control's name, for the rename and the copy: white space made single, at most
// 15 characters while typing; trimmed as well when sent.
void shapeControlName(QLineEdit* line) {
    servers::dialogs::shapeWhileTyping(
        line, [](const QString& text) { return servers::editChannelName(text, kTitled); });
}

class RenameControlDialog : public DialogView {
public:
    RenameControlDialog(QWidget* context, ui::Layer& modal, contracts::ChannelPayload channel)
        : DialogView(context, modal), channel_(std::move(channel)) {
        setObjectName(QStringLiteral("control-rename"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr().t("control.rename.title", {{"name", channel_.name}})));
        ui::InputGroup::Options options;
        options.hint = QStringLiteral("Zazed #1");
        options.onSubmitted = [this](const QString&) { submit(); };
        name_ = new ui::InputGroup(tr().t("control.rename.name"), options);
        name_->setText(channel_.name);
        lineOf(name_)->setObjectName(QStringLiteral("control-rename-name"));
        shapeControlName(lineOf(name_));
        column->addWidget(name_);
        servers::dialogs::focusOnOpen(this, lineOf(name_));
        auto* cancel = ui::makeSecondaryButton(tr().t("common.cancel"), [this] { closeDialog(); });
        save_ = ui::makePrimaryButton(tr().t("common.save"), [this] { submit(); });
        save_->setObjectName(QStringLiteral("control-rename-save"));
        column->addWidget(new ui::ModalFooter({cancel, save_}));
        refresh();
    }

protected:
    void refresh() override {
        name_->setError(error_);
        save_->setOnTap(busy_ ? std::function<void()>() : [this] { submit(); });
    }

private:
    void submit() { state::spawnFor(this)(run(), QStringLiteral("control.rename")); }
    QCoro::Task<> run() {
        const QString name = servers::normalizeChannelName(name_->text(), kTitled);
        if (busy_) co_return;
        if (name.isEmpty()) {
            error_ = tr().t("control.error.control_name_required");
            refresh();
            co_return;
        }
        if (name == channel_.name) {
            closeDialog();
            co_return;
        }
        busy_ = true;
        error_.clear();
        refresh();
        QPointer<RenameControlDialog> self(this);
        const i18n::Translator tr = this->tr();
        auto& controls = container().read(controlControllerProvider.notifier());
        auto request = failureOf(controls.rename(channel_.id, name));
        const std::exception_ptr failure = (co_await std::move(request)).failure;
        if (!self) co_return;
        if (!failure) {
            closeDialog();
            co_return;
        }
        error_ = error_texts::controlErrorText(tr, failure);
        busy_ = false;
        refresh();
    }

    contracts::ChannelPayload channel_;
    ui::InputGroup* name_;
    ui::AppButton* save_;
    bool busy_ = false;
    QString error_;
};

class DuplicateControlDialog : public DialogView {
public:
    DuplicateControlDialog(QWidget* context, ui::Layer& modal, contracts::ChannelPayload channel)
        : DialogView(context, modal), channel_(std::move(channel)), block_(channel_.controlBlock) {
        setObjectName(QStringLiteral("control-duplicate"));
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        const net::GatewayConnectionState gateway = read(net::gatewayConnectionProvider);
        blocksOffered_ = gateway.features.contains(QStringLiteral("controlBlocks"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(
            tr().t("control.duplicate.title", {{"name", channel_.name}}),
            channel_.controlBlock ? tr().t("control.duplicate.fromBlock", {{"block", *channel_.controlBlock}})
                                  : QString()));
        // The suggested name, from the channel names known now.
        QSet<QString> taken;
        if (detail)
            for (const auto& c : detail->channels) taken.insert(c.name);
        auto* nameRow = new QHBoxLayout;
        nameRow->setSpacing(12);
        ui::InputGroup::Options options;
        options.onSubmitted = [this](const QString&) { submit(); };
        name_ = new ui::InputGroup(tr().t("control.duplicate.name"), options);
        name_->setText(servers::editChannelName(
            nextControlName(channel_.name, taken, servers::kChannelNameLimit), kTitled));
        lineOf(name_)->setObjectName(QStringLiteral("control-duplicate-name"));
        shapeControlName(lineOf(name_));
        nameRow->addWidget(name_, 1);
        const QStringList blocks =
            blocksOffered_ ? controlBlocksIn(detail.get(), channel_.categoryId) : QStringList();
        if (!blocks.isEmpty()) {
            std::vector<ui::AppSelectOption> choices;
            for (const QString& b : blocks) choices.push_back({b, b});
            choices.push_back({QVariant(), tr().t("control.block.none")});
            auto* select = new ui::AppSelectField(
                block_ ? QVariant(*block_) : QVariant(), choices,
                [this](QVariant value) {
                    block_ = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
                },
                tr().t("control.duplicate.block"));
            select->setObjectName(QStringLiteral("control-duplicate-block"));
            nameRow->addWidget(select, 1);
        }
        column->addLayout(nameRow);
        column->addSpacing(14);
        column->addWidget(ui::makeModalFieldLabel(tr().t("control.duplicate.what")));
        const auto checkRow = [](const QString& key, const QString& label) {
            auto* row = new ui::CheckRow(label, false, {});
            row->setObjectName(key);
            return row;
        };
        connections_ = checkRow(QStringLiteral("control-duplicate-connections"),
                                tr().t("control.duplicate.connections"));
        connections_->setHint(tr().t("control.duplicate.connections.hint"));
        scenarios_ =
            checkRow(QStringLiteral("control-duplicate-scenarios"), tr().t("control.duplicate.scenarios"));
        access_ = checkRow(QStringLiteral("control-duplicate-access"), tr().t("control.duplicate.access"));
        column->addWidget(connections_);
        column->addWidget(scenarios_);
        column->addWidget(access_);
        schedules_ = new QWidget;
        schedules_->setObjectName(QStringLiteral("control-duplicate-schedules"));
        auto* note = new QHBoxLayout(schedules_);
        note->setContentsMargins(8, 6, 8, 0);
        note->setSpacing(8);
        auto* clock = new ui::AppIcon(ui::AppIconName::clock, 14);
        clock->setFixedSize(14, 14);
        clock->setInk(ui::Ink::n400);
        note->addWidget(clock, 0, Qt::AlignTop);
        note->addWidget(new ui::TextBox(tr().t("control.duplicate.schedules"),
                                        ui::TextStyle::of(12.5).ink(ui::Ink::n400)),
                        1);
        column->addWidget(schedules_);
        error_ = new ErrorLine;
        column->addWidget(error_);
        auto* cancel = ui::makeSecondaryButton(tr().t("common.cancel"), [this] { closeDialog(); });
        ok_ = ui::makePrimaryButton(tr().t("control.duplicate.ok"), nullptr);
        ok_->setObjectName(QStringLiteral("control-duplicate-ok"));
        column->addWidget(new ui::ModalFooter({cancel, ok_}));
        watch(controlScenariosControllerProvider);
        refresh();
        if (detail && gateway.features.contains(QStringLiteral("controlCreateCheck")))
            state::spawnFor(this)(check(detail->id), QStringLiteral("control.create.check"));
        // The scenario count comes with the control's list.
        const ControlScenariosState& scenarios = read(controlScenariosControllerProvider);
        if (scenarios.served && !scenarios.hasList(channel_.id))
            state::spawnFor(this)(
                container().read(controlScenariosControllerProvider.notifier()).load(channel_.id),
                QStringLiteral("control.scenarios.load"));
    }

protected:
    void refresh() override {
        const ControlScenariosState& scenarios = read(controlScenariosControllerProvider);
        served_ = scenarios.served;
        // A list that failed to load is held empty: its length is no count of the control's scenarios.
        listFailed_ = scenarios.errors.contains(channel_.id);
        count_ = served_ && scenarios.hasList(channel_.id) && !listFailed_
                     ? std::optional<int>(static_cast<int>(scenarios.of(channel_.id).size()))
                     : std::nullopt;
        connections_->set(withConnections_, [this](bool v) {
            withConnections_ = v;
            markDirty();
        });
        scenarios_->setVisible(count_.has_value());
        if (count_)
            scenarios_->setHint(tr().plural("control.duplicate.scenarios.count", *count_, {{"n", *count_}}));
        scenarios_->set(withScenarios_, [this](bool v) {
            withScenarios_ = v;
            markDirty();
        });
        access_->set(withAccess_, [this](bool v) {
            withAccess_ = v;
            markDirty();
        });
        schedules_->setVisible(count_.has_value() && withScenarios_);
        error_->setText(refusal_ ? error_texts::controlErrorText(tr(), *refusal_) : error_text_);
        ok_->setOnTap(canSubmit() ? std::function<void()>([this] { submit(); }) : nullptr);
    }

private:
    // While the scenario count is not known its row is not shown, so nothing may be sent yet: what is sent
    // is what the dialog showed. When the list could not be read the row stays hidden and no scenarios
    // are copied.
    bool canSubmit() const { return !busy_ && !refusal_ && (!served_ || count_.has_value() || listFailed_); }

    QCoro::Task<> check(QString serverId) {
        QPointer<DuplicateControlDialog> self(this);
        net::ControlOps ops = read(net::controlOpsProvider);
        std::optional<QString> refusal;
        try {
            auto task = ops.checkCreateControl(serverId);
            refusal = co_await std::move(task);
        } catch (...) {
            co_return;  // a failed check shows nothing
        }
        if (!self || !refusal) co_return;
        refusal_ = refusal;
        refresh();
    }

    void submit() { state::spawnFor(this)(run(), QStringLiteral("control.duplicate")); }
    QCoro::Task<> run() {
        const QString name = servers::normalizeChannelName(name_->text(), kTitled);
        if (name.isEmpty() || !canSubmit()) co_return;
        busy_ = true;
        error_text_.clear();
        refresh();
        QPointer<DuplicateControlDialog> self(this);
        const i18n::Translator tr = this->tr();
        auto& controls = container().read(controlControllerProvider.notifier());
        const bool withScenarios = count_.has_value() && withScenarios_;
        auto request = failureOf(controls.duplicate(channel_.id, block_, channel_.categoryId, !blocksOffered_,
                                                    name, withAccess_, withConnections_, withScenarios));
        const std::exception_ptr failure = (co_await std::move(request)).failure;
        if (!self) co_return;
        if (!failure) {
            closeDialog();
            co_return;
        }
        error_text_ = error_texts::controlErrorText(tr, failure);
        busy_ = false;
        refresh();
    }

    contracts::ChannelPayload channel_;
    std::optional<QString> block_;
    bool blocksOffered_ = false;
    bool withConnections_ = true;
    bool withScenarios_ = true;
    bool withAccess_ = true;
    bool busy_ = false;
    bool served_ = false;
    std::optional<int> count_;
    bool listFailed_ = false;
    std::optional<QString> refusal_;
    QString error_text_;
    ui::InputGroup* name_;
    ui::CheckRow* connections_;
    ui::CheckRow* scenarios_;
    ui::CheckRow* access_;
    QWidget* schedules_;
    ErrorLine* error_;
    ui::AppButton* ok_;
};

}  // namespace

void showRenameControlDialog(QWidget* context, contracts::ChannelPayload channel) {
    servers::dialogs::openDialog(context, 520, [=](ui::Layer& modal) -> QWidget* {
        return new RenameControlDialog(context, modal, channel);
    });
}

void showDuplicateControlDialog(QWidget* context, contracts::ChannelPayload channel) {
    servers::dialogs::openDialog(context, 500, [=](ui::Layer& modal) -> QWidget* {
        return new DuplicateControlDialog(context, modal, channel);
    });
}

}  // namespace talemo::control
