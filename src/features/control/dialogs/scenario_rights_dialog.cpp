// The rights of one scenario: read with the scenario, edited in the servers' rights block, saved whole.
#include "features/control/dialogs/scenario_rights_dialog.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/net/ops/control_card_ops.h"
#include "core/permissions/channel_rights.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_scenarios_controller.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/dialogs/rights_block.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

using servers::dialogs::DialogView;
using servers::dialogs::ErrorLine;

namespace {

using Rows = std::vector<contracts::ControlRightsRow>;

const QStringList& scenarioRightKeys() {
    static const QStringList kKeys{QStringLiteral("scenario_run"), QStringLiteral("scenario_edit"),
                                   QStringLiteral("scenario_delete")};
    return kKeys;
}

QString rightLabel(const i18n::Translator& tr, const QString& key) {
    if (key == u"scenario_run") return tr.t("control.right.scenario_run");
    if (key == u"scenario_edit") return tr.t("control.right.scenario_edit");
    return tr.t("control.right.scenario_delete");
}

QString rightHint(const i18n::Translator& tr, const QString& key) {
    if (key == u"scenario_run") return tr.t("control.right.scenario_run.hint");
    if (key == u"scenario_edit") return tr.t("control.right.scenario_edit.hint");
    return tr.t("control.right.scenario_delete.hint");
}

json::List<contracts::ChannelPermissionOverwritePayload> asOverwrites(const QString& channelId,
                                                                      const Rows& rows) {
    std::vector<contracts::ChannelPermissionOverwritePayload> out;
    for (const auto& r : rows)
        out.push_back(contracts::ChannelPermissionOverwritePayload::fromJson(
            Json{{"channelId", channelId.toStdString()},
                 {"targetType", r.targetType.toStdString()},
                 {"targetId", r.targetId.toStdString()},
                 {"permissionKey", r.permissionKey.toStdString()},
                 {"effect", r.effect.toStdString()}}));
    return json::List<contracts::ChannelPermissionOverwritePayload>(std::move(out));
}

Rows rowsOf(const contracts::ControlScenarioDetail& detail) {
    if (!detail.rightsRows) return {};
    return Rows(detail.rightsRows->begin(), detail.rightsRows->end());
}

// The dialog's body: as tall as what it holds at its width (wrapped notices included), at most 60 % of the
// window's height, scrolling beyond.
class CappedScroll : public QScrollArea {
public:
    static constexpr qreal kShare = 0.6;
    static constexpr int kLeast = 260;

    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize(0, 0);
        return {inner.width(), std::min(inner.height(), cap())};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QWidget* inner = widget();
        if (!inner) return 0;
        const int room = std::max(0, width - 2 * frameWidth());
        const int wanted =
            inner->hasHeightForWidth() ? inner->heightForWidth(room) : inner->sizeHint().height();
        return std::max(std::min(kLeast, cap()), std::min(wanted, cap()));
    }
    QSize minimumSizeHint() const override { return {0, std::min(kLeast, cap())}; }

protected:
    void showEvent(QShowEvent* event) override {
        if (QWidget* top = window(); top && top != watched_) {
            if (watched_) watched_->removeEventFilter(this);
            watched_ = top;
            top->installEventFilter(this);
        }
        if (widget()) widget()->installEventFilter(this);
        fit();
        QScrollArea::showEvent(event);
    }
    bool eventFilter(QObject* object, QEvent* event) override {
        if ((object == watched_ && event->type() == QEvent::Resize) ||
            (object == widget() && event->type() == QEvent::LayoutRequest))
            fit();
        return QScrollArea::eventFilter(object, event);
    }

private:
    int cap() const {
        const QWidget* top = window();
        return top && top != this ? static_cast<int>(top->height() * kShare) : QWIDGETSIZE_MAX;
    }
    void fit() {
        setMaximumHeight(cap());
        updateGeometry();
    }
    QPointer<QWidget> watched_;
};

class ScenarioRightsDialog : public DialogView {
public:
    ScenarioRightsDialog(QWidget* context, ui::Layer& modal, QString channelId, QString scenarioId,
                         QString name)
        : DialogView(context, modal), channelId_(std::move(channelId)), scenarioId_(std::move(scenarioId)) {
        setObjectName(QStringLiteral("control-scenario-rights"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new ui::ModalHeader(tr().t("control.scenarioRights.title", {{"name", name}}),
                                              tr().t("control.scenarioRights.subtitle")));
        auto* scroll = new CappedScroll;
        scroll->setObjectName(QStringLiteral("control-scenario-rights-body"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(scroll->verticalScrollBar(), ui::tokensOf(this).step(700));
        auto* inner = new QWidget;
        auto* body = new QVBoxLayout(inner);
        body->setContentsMargins(0, 0, 0, 0);
        block_ = new servers::dialogs::RightsBlock(container(), tr());
        block_->setObjectName(QStringLiteral("control-scenario-rights-block"));
        block_->hide();
        body->addWidget(block_);
        spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 18, ui::tokensOf(this).step(400));
        spinner_->setFixedSize(18, 18);
        body->addWidget(spinner_, 0, Qt::AlignHCenter);
        error_ = new ErrorLine;
        error_->setObjectName(QStringLiteral("control-scenario-rights-error"));
        body->addWidget(error_);
        body->addStretch(1);
        scroll->setWidget(inner);
        // The scroll area fills its content by default; the modal's ground shows through instead.
        inner->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll, 1);
        close_ = ui::makeSecondaryButton(tr().t("control.scenarioRights.close"), [this] { closeDialog(); });
        close_->setObjectName(QStringLiteral("control-scenario-rights-close"));
        save_ = ui::makePrimaryButton(tr().t("control.rights.save"), nullptr);
        save_->setObjectName(QStringLiteral("control-scenario-rights-save"));
        column->addWidget(new ui::ModalFooter({close_, save_}));
        watch(servers::activeServerDetailProvider);
        refresh();
        state::spawnFor(this)(load(), QStringLiteral("control.scenarioRights.load"));
    }

protected:
    void refresh() override {
        const bool edited = !draft_.empty();
        close_->setLabel(edited ? tr().t("control.scenarioRights.cancel")
                                : tr().t("control.scenarioRights.close"));
        save_->setLabel(busy_ ? tr().t("control.rights.saving") : tr().t("control.rights.save"));
        save_->setOnTap(!busy_ && edited && live_ ? std::function<void()>([this] { save(); }) : nullptr);
        spinner_->setVisible(!live_ && error_text_.isEmpty());
        error_->setText(error_text_);
        if (!live_) {
            block_->hide();
            return;
        }
        servers::dialogs::RightsBlockInputs in;
        in.detail = read(servers::activeServerDetailProvider);
        in.stored = permissions::overwritesBySlot(asOverwrites(channelId_, *live_));
        in.groups = {{std::nullopt, scenarioRightKeys()}};
        const i18n::Translator tr = this->tr();
        in.labelOf = [tr](const QString& key) { return rightLabel(tr, key); };
        in.hintOf = [tr](const QString& key) -> std::optional<QString> { return rightHint(tr, key); };
        in.held = held();
        in.title = tr.t("control.scenarioRights.caption");
        in.hint = tr.t("control.scenarioRights.hint");
        in.draft = &draft_;
        in.enabled = !busy_;
        in.onChanged = [this] { markDirty(); };
        block_->update(std::move(in));
        block_->show();
    }

private:
    // The keys the user holds on this scenario, which they may give.
    QSet<QString> held() const {
        QSet<QString> out;
        if (!mine_) return out;
        if (mine_->run) out.insert(QStringLiteral("scenario_run"));
        if (mine_->edit) out.insert(QStringLiteral("scenario_edit"));
        if (mine_->delete_) out.insert(QStringLiteral("scenario_delete"));
        return out;
    }

    QCoro::Task<> load() {
        QPointer<ScenarioRightsDialog> self(this);
        const i18n::Translator tr = this->tr();
        auto& scenarios = container().read(controlScenariosControllerProvider.notifier());
        try {
            auto task = scenarios.get(channelId_, scenarioId_);
            const contracts::ControlScenarioDetail detail = co_await std::move(task);
            if (!self) co_return;
            mine_ = detail.summary.mine ? std::optional<contracts::ControlScenarioMine>(*detail.summary.mine)
                                        : std::nullopt;
            if (detail.rightsRows)
                live_ = rowsOf(detail);
            else
                error_text_ = tr.t("control.scenarioRights.notYours");
        } catch (...) {
            const QString text = error_texts::controlErrorText(tr, std::current_exception());
            if (!self) co_return;
            error_text_ = text;
        }
        refresh();
    }

    void save() { state::spawnFor(this)(saveTask(), QStringLiteral("control.scenarioRights.save")); }
    QCoro::Task<> saveTask() {
        if (busy_ || !live_) co_return;
        busy_ = true;
        error_text_.clear();
        refresh();
        QPointer<ScenarioRightsDialog> self(this);
        const i18n::Translator tr = this->tr();
        auto& scenarios = container().read(controlScenariosControllerProvider.notifier());
        net::ControlCardOps ops = read(net::controlCardOpsProvider);
        const QString channelId = channelId_;
        const QString scenarioId = scenarioId_;
        std::exception_ptr failure;
        std::optional<Rows> fresh;
        std::optional<Rows> saved;
        bool withheld = false;
        bool mineChanged = false;
        try {
            // The rows again, first: another manager may have changed them since they were read, or the
            // user may have lost the right to see them.
            auto reread = scenarios.get(channelId, scenarioId);
            const contracts::ControlScenarioDetail detail = co_await std::move(reread);
            if (!self) co_return;
            const QSet<QString> heldBefore = held();
            mine_ = detail.summary.mine ? std::optional<contracts::ControlScenarioMine>(*detail.summary.mine)
                                        : std::nullopt;
            mineChanged = held() != heldBefore;
            if (!detail.rightsRows)
                withheld = true;
            else
                fresh = rowsOf(detail);
            if (fresh && *fresh == *live_ && !mineChanged) {
                const auto merged =
                    permissions::mergeOverwrites(channelId, asOverwrites(channelId, *live_), draft_.edits());
                std::vector<contracts::ControlRightsRow> rows;
                for (const auto& m : merged)
                    rows.push_back(contracts::ControlRightsRow::fromJson(
                        Json{{"targetType", m.targetType.toStdString()},
                             {"targetId", m.targetId.toStdString()},
                             {"permissionKey", m.permissionKey.toStdString()},
                             {"effect", m.effect.toStdString()}}));
                auto send = ops.setScenarioRights(channelId, scenarioId,
                                                  json::List<contracts::ControlRightsRow>(rows));
                saved = co_await std::move(send);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            error_text_ = servers::dialogs::serverErrorText(tr, failure);
        } else if (withheld) {
            // Nothing left to edit: only the notice and the close button.
            live_.reset();
            draft_.reset();
            error_text_ = tr.t("control.scenarioRights.notYours");
        } else if (saved) {
            live_ = *saved;
            draft_.reset();
        } else if (fresh) {
            // Changed meanwhile (the rows, or what the user may give): the new rows with the edits on them,
            // to be looked at and saved again.
            live_ = *fresh;
            const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
            QSet<QString> roleIds;
            if (detail)
                for (const auto& r : detail->roles) roleIds.insert(r.id);
            draft_.follow(permissions::overwritesBySlot(asOverwrites(channelId_, *live_)), roleIds);
            error_text_ = tr.t("control.scenarioRights.changed");
        }
        busy_ = false;
        refresh();
    }

    QString channelId_;
    QString scenarioId_;
    std::optional<Rows> live_;
    std::optional<contracts::ControlScenarioMine> mine_;
    permissions::ChannelRightsDraft draft_;
    bool busy_ = false;
    QString error_text_;
    servers::dialogs::RightsBlock* block_;
    ui::SpinningIcon* spinner_;
    ErrorLine* error_;
    ui::AppButton* close_;
    ui::AppButton* save_;
};

}  // namespace

void showScenarioRightsDialog(QWidget* context, QString channelId, QString scenarioId, QString name) {
    servers::dialogs::openDialog(context, 520, [=](ui::Layer& modal) -> QWidget* {
        return new ScenarioRightsDialog(context, modal, channelId, scenarioId, name);
    });
}

}  // namespace talemo::control
