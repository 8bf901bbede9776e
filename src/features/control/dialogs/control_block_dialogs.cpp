// The block menu, the rename, delete and pick dialogs of control blocks, and moving controls between
// blocks.
#include "features/control/dialogs/control_block_dialogs.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_blocks.h"
#include "features/control/control_controller.h"
#include "features/control/dialogs/control_dialog_parts.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/server_channels.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

using servers::dialogs::DialogView;
using servers::dialogs::ErrorLine;
using servers::dialogs::lineOf;

namespace {

state::ProviderContainer& containerOf(QWidget* context) {
    return ui::envOf(context).requireContainer();
}

i18n::Translator trOf(QWidget* context) {
    return containerOf(context).read(i18n::translatorProvider);
}

void toastError(QWidget* context, const QString& text) {
    ui::showStatusToast(context, text);
}

// ---- rename

class RenameBlockDialog : public DialogView {
public:
    RenameBlockDialog(QWidget* context, ui::Layer& modal, QStringList ids, QString block, QString serverId)
        : DialogView(context, modal),
          context_(context),
          ids_(std::move(ids)),
          serverId_(std::move(serverId)) {
        setObjectName(QStringLiteral("control-block-rename"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr().t("control.block.renameTitle")));
        ui::InputGroup::Options options;
        options.onSubmitted = [this](const QString&) { submit(); };
        name_ = new ui::InputGroup(tr().t("control.block.name"), options);
        name_->setText(block);
        lineOf(name_)->setObjectName(QStringLiteral("control-block-rename-name"));
        column->addWidget(name_);
        servers::dialogs::focusOnOpen(this, lineOf(name_));
        auto* cancel = ui::makeSecondaryButton(tr().t("common.cancel"), [this] { closeDialog(); });
        save_ = ui::makePrimaryButton(tr().t("common.save"), [this] { submit(); });
        save_->setObjectName(QStringLiteral("control-block-rename-save"));
        column->addWidget(new ui::ModalFooter({cancel, save_}));
    }

protected:
    void refresh() override {
        save_->setOnTap(busy_ ? std::function<void()>() : [this] { submit(); });
    }

private:
    void submit() { state::spawnFor(this)(run(), QStringLiteral("control.block.rename")); }
    QCoro::Task<> run() {
        const QString name = name_->text().trimmed();
        if (name.isEmpty() || busy_) co_return;
        busy_ = true;
        refresh();
        QPointer<RenameBlockDialog> self(this);
        QPointer<QWidget> where(context_);
        const i18n::Translator tr = this->tr();
        auto& controls = container().read(controlControllerProvider.notifier());
        auto request = failureOf(controls.setBlock(serverId_, ids_, name));
        const std::exception_ptr failure = (co_await std::move(request)).failure;
        if (!self) co_return;
        if (!failure) {
            closeDialog();
            co_return;
        }
        if (where) toastError(where, error_texts::controlErrorText(tr, failure));
        busy_ = false;
        refresh();
    }

    QPointer<QWidget> context_;
    QStringList ids_;
    QString serverId_;
    ui::InputGroup* name_;
    ui::AppButton* save_;
    bool busy_ = false;
};

// ---- pick

class BlockPickDialog : public DialogView {
public:
    BlockPickDialog(QWidget* context, ui::Layer& modal, contracts::ChannelPayload channel)
        : DialogView(context, modal),
          channel_(std::move(channel)),
          pick_(channel_.controlBlock),
          wasInBlock_(channel_.controlBlock.has_value()) {
        setObjectName(QStringLiteral("control-block-pick"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr().t("control.block.pickTitle", {{"name", channel_.name}})));
        choices_ = new QVBoxLayout;
        choices_->setContentsMargins(0, 0, 0, 0);
        choices_->setSpacing(2);
        column->addLayout(choices_);
        ui::InputGroup::Options options;
        options.onSubmitted = [this](const QString&) { submit(); };
        name_ = new ui::InputGroup(tr().t("control.block.name"), options);
        lineOf(name_)->setObjectName(QStringLiteral("control-block-new-name"));
        column->addWidget(name_);
        error_ = new ErrorLine;
        column->addWidget(error_);
        auto* cancel = ui::makeSecondaryButton(tr().t("common.cancel"), [this] { closeDialog(); });
        save_ = ui::makePrimaryButton(tr().t("common.save"), [this] { submit(); });
        save_->setObjectName(QStringLiteral("control-block-save"));
        column->addWidget(new ui::ModalFooter({cancel, save_}));
        watch(servers::activeServerDetailProvider);
        refresh();
    }

protected:
    void refresh() override {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        const QStringList blocks = controlBlocksIn(detail.get(), channel_.categoryId);
        std::vector<ChoiceRow::Option> choiceOptions;
        for (const QString& block : blocks)
            choiceOptions.push_back({QStringLiteral("control-block-choice:") + block, block,
                                     !creating_ && pick_ == block, [this, block] {
                                         creating_ = false;
                                         pick_ = block;
                                         markDirty();
                                     }});
        choiceOptions.push_back(
            {QStringLiteral("control-block-choice-new"), tr().t("control.block.new"), creating_, [this] {
                 creating_ = true;
                 markDirty();
                 servers::dialogs::focusOnOpen(this, lineOf(name_));
             }});
        if (wasInBlock_)
            choiceOptions.push_back({QStringLiteral("control-block-choice-none"),
                                     tr().t("control.block.none"), !creating_ && !pick_, [this] {
                                         creating_ = false;
                                         pick_.reset();
                                         markDirty();
                                     }});
        rows_.show(choices_, choiceOptions);
        name_->setVisible(creating_);
        error_->setText(errorText_);
        save_->setOnTap(busy_ ? std::function<void()>() : [this] { submit(); });
    }

private:
    void submit() { state::spawnFor(this)(run(), QStringLiteral("control.block.pick")); }
    QCoro::Task<> run() {
        const std::optional<QString> target =
            creating_ ? std::optional<QString>(name_->text().trimmed()) : pick_;
        if (creating_ && target->isEmpty()) co_return;
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        if (!detail || busy_) co_return;
        busy_ = true;
        errorText_.clear();
        refresh();
        QPointer<BlockPickDialog> self(this);
        const i18n::Translator tr = this->tr();
        auto& controls = container().read(controlControllerProvider.notifier());
        auto request = failureOf(controls.setBlock(detail->id, {channel_.id}, target));
        const std::exception_ptr failure = (co_await std::move(request)).failure;
        if (!self) co_return;
        if (!failure) {
            closeDialog();
            co_return;
        }
        errorText_ = error_texts::controlErrorText(tr, failure);
        busy_ = false;
        refresh();
    }

    contracts::ChannelPayload channel_;
    std::optional<QString> pick_;
    bool wasInBlock_;
    bool creating_ = false;
    bool busy_ = false;
    QString errorText_;
    QVBoxLayout* choices_;
    ChoiceRows rows_;
    ui::InputGroup* name_;
    ErrorLine* error_;
    ui::AppButton* save_;
};

QCoro::Task<> deleteBlock(QPointer<QWidget> context, std::vector<contracts::ChannelPayload> members,
                          QString block, QString serverId) {
    if (!context) co_return;
    const i18n::Translator tr = trOf(context);
    QStringList names;
    for (const auto& m : members) names.push_back(QStringLiteral("«") + m.name + QStringLiteral("»"));
    auto confirm = ui::showAppModal<bool>(
        context,
        [tr, block, names](ui::Layer& modal) -> QWidget* {
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("control-block-delete"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(tr.t("control.block.deleteTitle", {{"name", block}})));
            column->addWidget(new ui::ModalBody(
                tr.t("control.block.deleteBody", {{"names", names.join(QStringLiteral(", "))}})));
            ui::Layer* layer = &modal;
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] { layer->close(false); });
            auto* ok = ui::makePrimaryButton(
                tr.t("control.block.deleteOk"), [layer] { layer->close(true); }, true);
            ok->setObjectName(QStringLiteral("control-block-delete-ok"));
            column->addWidget(new ui::ModalFooter({cancel, ok}));
            return box;
        },
        {.width = 440});
    const std::optional<bool> answer = co_await std::move(confirm);
    if (!answer || !*answer || !context) co_return;
    auto& channels = containerOf(context).read(servers::serverChannelsProvider.notifier());
    // The deletions the user confirmed belong to the account: the loop ends only when its channels go. The
    // dialog's screen may close meanwhile; only the toast at the end needs it.
    const state::Owner owner(channels.aliveToken());
    int failed = 0;
    QString reason;
    // One after the other; a failed deletion does not stop the others, and the failures are told at the end.
    for (const auto& m : members) {
        try {
            auto task = state::owned(owner, channels.deleteChannel(serverId, m.id));
            co_await task;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            if (failed++ == 0) reason = servers::dialogs::serverErrorText(tr, std::current_exception());
        }
    }
    if (failed > 0 && context)
        toastError(context, tr.t("control.block.deleteFailed", {{"failed", failed},
                                                                {"total", static_cast<int>(members.size())},
                                                                {"reason", reason}}));
}

QCoro::Task<> moveBlock(QPointer<QWidget> context, QString serverId, QStringList ids,
                        std::optional<QString> block, const char* failedKey) {
    if (!context) co_return;
    const i18n::Translator tr = trOf(context);
    auto& controls = containerOf(context).read(controlControllerProvider.notifier());
    try {
        auto task = controls.setBlock(serverId, ids, block);
        co_await std::move(task);
    } catch (...) {
        const QString reason = error_texts::controlErrorText(tr, std::current_exception());
        if (context) toastError(context, tr.t(failedKey, {{"reason", reason}}));
    }
}

}  // namespace

void setControlBlockTold(QWidget* context, QString serverId, QStringList channelIds,
                         std::optional<QString> block, const char* failedKey) {
    state::spawnFor(context)(
        moveBlock(context, std::move(serverId), std::move(channelIds), std::move(block), failedKey),
        QStringLiteral("control.block.set"));
}

void showControlBlockMenu(QWidget* context, QPoint globalPos, std::vector<contracts::ChannelPayload> members,
                          QString block, QString serverId) {
    const i18n::Translator tr = trOf(context);
    QStringList ids;
    for (const auto& m : members) ids.push_back(m.id);
    QPointer<QWidget> where(context);
    ui::MenuOptions options;
    options.globalPosition = QPointF(globalPos);
    options.sheetTitle = block;
    ui::openAdaptiveMenu(
        context,
        [=](ui::Layer& menu) {
            ui::Layer* layer = &menu;
            std::vector<QWidget*> rows;
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.block.rename"),
                                                .onTap =
                                                    [=] {
                                                        layer->close();
                                                        if (where)
                                                            showRenameBlockDialog(where, ids, block,
                                                                                  serverId);
                                                    },
                                                .icon = ui::AppIconName::pencilSimple,
                                                .key = QStringLiteral("control-block-menu-rename")}));
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.block.ungroup"),
                                                .onTap =
                                                    [=] {
                                                        layer->close();
                                                        if (where)
                                                            setControlBlockTold(
                                                                where, serverId, ids, std::nullopt,
                                                                i18n::trKey("control.block.ungroupFailed"));
                                                    },
                                                .icon = ui::AppIconName::arrowsOutLineVertical,
                                                .key = QStringLiteral("control-block-menu-ungroup")}));
            rows.push_back(ui::contextMenuSeparator());
            rows.push_back(ui::contextMenuItem({.label = tr.t("control.block.delete"),
                                                .onTap =
                                                    [=] {
                                                        layer->close();
                                                        if (where)
                                                            showDeleteBlockDialog(where, members, block,
                                                                                  serverId);
                                                    },
                                                .icon = ui::AppIconName::trash,
                                                .danger = true,
                                                .key = QStringLiteral("control-block-menu-delete")}));
            return rows;
        },
        options);
}

void showRenameBlockDialog(QWidget* context, QStringList memberIds, QString block, QString serverId) {
    servers::dialogs::openDialog(context, 520, [=](ui::Layer& modal) -> QWidget* {
        return new RenameBlockDialog(context, modal, memberIds, block, serverId);
    });
}

void showDeleteBlockDialog(QWidget* context, std::vector<contracts::ChannelPayload> members, QString block,
                           QString serverId) {
    state::spawnFor(context)(deleteBlock(context, std::move(members), std::move(block), std::move(serverId)),
                             QStringLiteral("control.block.delete"));
}

void showControlBlockDialog(QWidget* context, contracts::ChannelPayload channel) {
    servers::dialogs::openDialog(context, 520, [=](ui::Layer& modal) -> QWidget* {
        return new BlockPickDialog(context, modal, channel);
    });
}

}  // namespace talemo::control
