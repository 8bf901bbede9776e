#include "features/control/workshop/screens/workshop_updates.h"
#include "features/control/workshop/screens/workshop_dialog_kit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/state/clock.h"
#include "core/state/microtask.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/workshop_entry.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/workshop/screens/workshop_fields.h"
#include "features/control/workshop/screens/workshop_publish_dialog.h"
#include "features/control/workshop/screens/workshop_widgets.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_rules.h"
#include "features/control/workshop/workshop_texts.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

ui::TextBox* text(const QString& s, ui::TextStyle style, const QString& key = {}, QWidget* parent = nullptr) {
    auto* box = new ui::TextBox(s, style, parent);
    if (!key.isEmpty()) box->setObjectName(key);
    return box;
}

QString firstIssue(const contracts::ControlScenarioSaveResult& r, const i18n::Translator& tr) {
    if (!r.issues.empty()) return r.issues.front().text;
    return tr.t("control.workshop.updates.refused");
}

// ---- the update dialog of one scenario

class UpdateForm final : public ui::Screen {
public:
    UpdateForm(ui::Layer& layer, QWidget* context, QString channelId,
               contracts::ControlScenarioSummary scenario, std::shared_ptr<bool> held)
        : ui::Screen(OpenedFrom{context}),
          layer_(&layer),
          channelId_(std::move(channelId)),
          scenario_(std::move(scenario)),
          held_(std::move(held)) {
        setObjectName(QStringLiteral("control-workshop-update-dialog"));
        const i18n::Translator tr = container().read(i18n::translatorProvider);
        auto* column = workshopColumn(this, 0);
        auto* head = new QWidget(this);
        auto* hc = workshopColumn(head, 4);
        hc->setContentsMargins(0, 0, 36, 18);
        hc->addWidget(text(
            tr.t("control.workshop.update.title", {{QStringLiteral("name"), workshopPlain(scenario_.name)}}),
            ui::TextStyle::of(19, 500, 1.55).ink(ui::Ink::text), QStringLiteral("modal-title"), head));
        subtitle_ = text({}, ui::TextStyle::of(13, 400, 1.5).ink(ui::Ink::n400),
                         QStringLiteral("control-workshop-update-subtitle"), head);
        subtitle_->hide();
        hc->addWidget(subtitle_);
        column->addWidget(head);
        spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 20, ui::tokensOf(context).step(400),
                                        std::chrono::seconds(1), this);
        column->addWidget(spinner_, 0, Qt::AlignHCenter);
        body_ = new QWidget(this);
        workshopColumn(body_, 8);
        column->addWidget(body_);
        error_ = ui::makeModalErrorText({});
        error_->setObjectName(QStringLiteral("control-workshop-update-error"));
        error_->hide();
        column->addSpacing(8);
        column->addWidget(error_);
        QPointer<UpdateForm> self(this);
        keep_ = ui::makeSecondaryButton(tr.t("control.workshop.update.keep"), [self] {
            if (self) self->act(false);
        });
        keep_->setObjectName(QStringLiteral("control-workshop-keep"));
        go_ = ui::makePrimaryButton(tr.t("control.workshop.update.go"), [self] {
            if (self) self->act(true);
        });
        go_->setObjectName(QStringLiteral("control-workshop-update-go"));
        column->addWidget(new ui::ModalFooter({keep_, go_}));
        bindWhenPlaced();
    }

protected:
    void bind() override {
        watch(i18n::translatorProvider);
        QPointer<UpdateForm> self(this);
        state::scheduleMicrotask([self] {
            if (self && !self->shut()) {
                const state::Owner owner(self);
                state::spawnFor(owner)(load(self), QStringLiteral("workshop.diff"));
            }
        });
        markDirty();
    }

    void refresh() override {
        const bool loaded = diff_.has_value();
        spinner_->setVisible(!loaded && errorText_.isEmpty());
        error_->setVisible(!errorText_.isEmpty());
        error_->setText(errorText_);
        const bool channelOpen = std::any_of(answers_.begin(), answers_.end(), [](const auto& a) {
            return a->setting.type == u"channel" && !a->channel;
        });
        keep_->setEnabled(loaded && !busy_);
        go_->setEnabled(loaded && !busy_ && !channelOpen);
    }

private:
    bool shut() const { return !layer_ || layer_->isClosed(); }

    static QCoro::Task<> load(QPointer<UpdateForm> self) {
        auto& workshop = self->container().read(workshopControllerProvider.notifier());
        const state::AliveToken live = workshop.aliveToken();
        const i18n::Translator tr = self->read(i18n::translatorProvider);
        std::optional<QString> version;
        if (self->scenario_.source) version = self->scenario_.source->updateId;
        try {
            auto call = workshop.diff(self->channelId_, self->scenario_.id, version);
            contracts::WorkshopDiff diff = co_await std::move(call);
            if (!live || !self || self->shut()) co_return;
            self->showDiff(std::move(diff));
        } catch (...) {
            if (!live || !self) co_return;
            self->errorText_ = workshopErrorText(tr, std::current_exception());
            self->markDirty();
        }
    }

    void showDiff(contracts::WorkshopDiff diff) {
        const i18n::Translator tr = read(i18n::translatorProvider);
        diff_ = std::move(diff);
        subtitle_->setText(tr.t("control.workshop.update.subtitle",
                                {{QStringLiteral("from"),
                                  diff_->from ? workshopPlain(diff_->from->version) : QStringLiteral("—")},
                                 {QStringLiteral("to"), workshopPlain(diff_->to.version)}}));
        subtitle_->show();
        auto* column = static_cast<QVBoxLayout*>(body_->layout());
        if (!diff_->to.changelog.isEmpty())
            column->addWidget(text(workshopPlain(diff_->to.changelog, true),
                                   ui::TextStyle::of(13.5, 400, 1.45).ink(ui::Ink::n200),
                                   QStringLiteral("control-workshop-update-changelog"), body_));
        const ui::Tokens& t = ui::tokensOf(this);
        const auto side = [&](const contracts::WorkshopDiffSide& s, const char* caption, bool added) {
            if (s.isEmpty()) return;
            const ui::Ink ink = added ? ui::Ink::text : ui::Ink::n400;
            column->addWidget(text(tr.t(caption), ui::TextStyle::of(12, 600).ink(ui::Ink::n400), {}, body_));
            for (const auto& c : s.commands)
                column->addWidget(new WorkshopCommandLine(
                    c, added ? std::nullopt : std::optional<QColor>(t.step(400)), body_));
            for (const auto& m : s.messages)
                column->addWidget(
                    text(QStringLiteral("✉ ") + workshopPlain(m), ui::TextStyle::of(13).ink(ink), {}, body_));
            for (const auto& e : s.events)
                column->addWidget(
                    text(QStringLiteral("⚡ ") + workshopPlain(e), ui::TextStyle::of(13).ink(ink), {}, body_));
            for (const auto& x : s.settings)
                column->addWidget(text(QStringLiteral("⚙ ") + workshopPlain(x.name),
                                       ui::TextStyle::of(13).ink(ink), {}, body_));
        };
        side(diff_->added, "control.workshop.update.added", true);
        side(diff_->removed, "control.workshop.update.removed", false);
        if (diff_->added.isEmpty() && diff_->removed.isEmpty())
            column->addWidget(text(tr.t("control.workshop.update.same"),
                                   ui::TextStyle::of(13).ink(ui::Ink::n300),
                                   QStringLiteral("control-workshop-update-same"), body_));
        if (!diff_->newScenarios.empty()) {
            QStringList names;
            for (const auto& n : diff_->newScenarios) names << workshopPlain(n);
            column->addWidget(text(tr.t("control.workshop.update.newScenarios",
                                        {{QStringLiteral("names"), names.join(QStringLiteral(", "))}}),
                                   ui::TextStyle::of(13).ink(ui::Ink::n200), {}, body_));
        }
        for (const auto& s : diff_->settings) answers_.push_back(std::make_shared<WorkshopAnswer>(s));
        if (!answers_.empty()) {
            column->addWidget(ui::makeModalFieldLabel(tr.t("control.workshop.install.settings")));
            QPointer<UpdateForm> self(this);
            column->addWidget(new WorkshopSettingsFields(
                answers_,
                [self] {
                    if (self) self->markDirty();
                },
                body_));
        }
        column->addWidget(text(tr.t("control.workshop.update.note"),
                               ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400), {}, body_));
        markDirty();
    }

    void act(bool update) {
        if (!diff_ || busy_) return;
        busy_ = true;
        *held_ = true;
        errorText_.clear();
        refresh();
        state::spawnFor(this)(run(QPointer<UpdateForm>(this), &container(), update, diff_->to.id,
                                  diff_->to.version, workshopUpdateSettings(workshopAnswerValues(answers_))),
                              QStringLiteral("workshop.update"));
    }

    static QCoro::Task<> run(QPointer<UpdateForm> self, state::ProviderContainer* c, bool update,
                             QString versionId, QString version, Json settings) {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        auto& workshop = c->read(workshopControllerProvider.notifier());
        // The change outlives the form (the scenarios are reloaded after it closed); it ends with the
        // account.
        const state::Owner owner(c->ownerToken());
        const QString channelId = self->channelId_;
        const QString scenarioId = self->scenario_.id;
        QString refusal;
        try {
            if (update) {
                auto call = state::owned(owner, workshop.update(channelId, scenarioId, versionId, settings));
                const contracts::ControlScenarioSaveResult r = co_await call;
                if (!r.saved) refusal = firstIssue(r, tr);
            } else {
                auto call = state::owned(owner, workshop.keep(channelId, scenarioId, versionId));
                co_await call;
            }
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            if (!self || self->shut()) co_return;
            self->busy_ = false;
            *self->held_ = false;
            self->errorText_ = workshopErrorText(tr, std::current_exception());
            self->markDirty();
            co_return;
        }
        if (!refusal.isEmpty()) {
            if (!self || self->shut()) co_return;
            self->busy_ = false;
            *self->held_ = false;
            self->errorText_ = refusal;
            self->markDirty();
            co_return;
        }
        state::spawnFor(owner)(c->read(controlScenariosControllerProvider.notifier()).load(channelId),
                               QStringLiteral("workshop.update.reload"));
        if (!self || self->shut()) co_return;
        *self->held_ = false;
        QPointer<QWidget> host(self->window());
        self->layer_->close(true);
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        if (host)
            ui::showStatusToast(host,
                                update ? tr.t("control.workshop.update.done",
                                              {{QStringLiteral("version"), workshopPlain(version)}})
                                       : tr.t("control.workshop.update.kept"),
                                options);
    }

    QPointer<ui::Layer> layer_;
    QString channelId_;
    contracts::ControlScenarioSummary scenario_;
    std::shared_ptr<bool> held_;
    std::optional<contracts::WorkshopDiff> diff_;
    std::vector<std::shared_ptr<WorkshopAnswer>> answers_;
    bool busy_ = false;
    QString errorText_;
    ui::TextBox* subtitle_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* body_ = nullptr;
    ui::TextBox* error_ = nullptr;
    ui::AppButton* keep_ = nullptr;
    ui::AppButton* go_ = nullptr;
};

// ---- the update-all dialog

class UpdatesForm final : public ui::Screen {
public:
    UpdatesForm(ui::Layer& layer, QWidget* context, QString channelId, std::optional<QString> itemId)
        : ui::Screen(OpenedFrom{context}),
          layer_(&layer),
          channelId_(std::move(channelId)),
          itemId_(std::move(itemId)) {
        setObjectName(QStringLiteral("control-workshop-updates-dialog"));
        auto* column = workshopColumn(this);
        content_ = new QWidget(this);
        workshopColumn(content_, 10);
        column->addWidget(content_);
        bindWhenPlaced();
    }

protected:
    void bind() override {
        watch(i18n::translatorProvider);
        watch(controlScenariosControllerProvider);
        markDirty();
    }

    // The boxes, rows and buttons are made again only when the listed scenarios change; a run's start, each
    // of its steps and its end only set what they change (the buttons' state, the progress line, the error
    // lines), so a step of a long run costs a line of text, not the whole dialog.
    void refresh() override {
        if (!bound()) return;
        const i18n::Translator tr = read(i18n::translatorProvider);
        const ControlScenariosState& scenarios =
            container().read(controlScenariosControllerProvider.notifier()).state();
        const auto& list = scenarios.of(channelId_);
        const auto groups = workshopUpdateGroups(list, itemId_);
        QString sig = tr.language() + u'|';
        for (const auto& g : groups) {
            sig += g.itemId + u':';
            for (const auto& s : g.scenarios)
                sig += s.id + u',' + s.name + u',' + s.source->updateId.value_or(QString()) + u',' +
                       s.source->updateVersion.value_or(QString()) + u',' + s.source->updateChangelog + u',' +
                       s.source->version.value_or(QString()) + u',' + s.source->itemName + u';';
        }
        if (sig != shown_) {
            shown_ = sig;
            build(tr, groups);
        }
        applyRun(tr, groups.empty());
    }

private:
    void build(const i18n::Translator& tr, const std::vector<WorkshopUpdateGroup>& groups) {
        auto* column = static_cast<QVBoxLayout*>(content_->layout());
        workshopClear(column);
        stopped_.clear();
        errorsShown_.reset();
        runApplied_ = false;
        std::size_t listed = 0;
        for (const auto& g : groups) listed += g.scenarios.size();
        const auto n = static_cast<std::int64_t>(listed);
        column->addWidget(new ui::ModalHeader(
            tr.plural("control.workshop.updates.count", n, {{QStringLiteral("n"), QString::number(n)}}),
            tr.t("control.workshop.updates.subtitle"), 8));
        none_ = text(tr.t("control.workshop.updates.none"), ui::TextStyle::of(13.5).ink(ui::Ink::n300),
                     QStringLiteral("control-workshop-updates-none"));
        column->addWidget(none_);
        QPointer<UpdatesForm> self(this);
        for (const auto& g : groups) {
            auto* box = new QWidget(content_);
            box->setObjectName(QStringLiteral("control-workshop-updates-item:") + g.itemId);
            auto* bc = workshopColumn(box, 6);
            bc->setContentsMargins(0, 0, 0, 8);
            const auto& src = *g.scenarios.front().source;
            bc->addWidget(
                text(tr.t("control.workshop.updates.item",
                          {{QStringLiteral("name"), workshopPlain(src.itemName)},
                           {QStringLiteral("from"),
                            src.version ? workshopPlain(*src.version) : QStringLiteral("—")},
                           {QStringLiteral("to"), workshopPlain(src.updateVersion.value_or(QString()))}}),
                     ui::TextStyle::of(14, 600).ink(ui::Ink::text), {}, box));
            if (!src.updateChangelog.isEmpty())
                bc->addWidget(text(workshopPlain(src.updateChangelog, true),
                                   ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n300), {}, box));
            for (const auto& s : g.scenarios) {
                auto* row = new QWidget(box);
                row->setObjectName(QStringLiteral("control-workshop-updates-row:") + s.id);
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->addWidget(
                    text(workshopPlain(s.name), ui::TextStyle::of(13.5).lines(1).ink(ui::Ink::n200), {}, row),
                    1);
                ui::AppButton::Options look;
                look.kind = ui::AppButtonKind::text;
                look.size = ui::AppButtonSize::small;
                const QString channelId = channelId_;
                auto* diff = new ui::AppButton(tr.t("control.workshop.updates.diff"), {}, look, row);
                diff->setObjectName(QStringLiteral("control-workshop-updates-diff:") + s.id);
                stopped_.push_back({diff, [self, channelId, s] {
                                        if (self) {
                                            const state::Owner owner(self);
                                            state::spawnFor(owner)(
                                                showWorkshopUpdateDialog(self, channelId, s),
                                                QStringLiteral("workshop.update"));
                                        }
                                    }});
                h->addWidget(diff);
                bc->addWidget(row);
            }
            ui::AppButton::Options look;
            look.kind = ui::AppButtonKind::primary;
            look.size = ui::AppButtonSize::small;
            look.icon = ui::AppIconName::arrowsClockwise;
            const WorkshopUpdateGroup group = g;
            auto* all = new ui::AppButton(
                tr.t(g.scenarios.size() == 1 ? "control.workshop.update.go" : "control.workshop.updates.all"),
                {}, look, box);
            all->setObjectName(QStringLiteral("control-workshop-updates-all:") + g.itemId);
            stopped_.push_back({all, [self, group] {
                                    if (self && !self->running_) self->runItem(group);
                                }});
            bc->addWidget(all, 0, Qt::AlignLeft);
            column->addWidget(box);
        }
        tick_ = new WorkshopCheckRow(tr.t("control.workshop.updates.enable"), enable_, {});
        tick_->setObjectName(QStringLiteral("control-workshop-updates-enable"));
        column->addWidget(tick_);
        column->addWidget(text(tr.t("control.workshop.updates.note"),
                               ui::TextStyle::of(12.5, 400, 1.4).ink(ui::Ink::n400)));
        progress_ = text({}, ui::TextStyle::of(13).ink(ui::Ink::n300),
                         QStringLiteral("control-workshop-updates-progress"));
        column->addWidget(progress_);
        errors_box_ = new QWidget(content_);
        workshopColumn(errors_box_, 10);
        column->addWidget(errors_box_);
        QPointer<ui::Layer> modal(layer_);
        auto* close = ui::makeSecondaryButton(tr.t("common.close"), {}, true);
        close->setObjectName(QStringLiteral("control-workshop-updates-close"));
        stopped_.push_back({close, [modal] {
                                if (modal) modal->close();
                            }});
        column->addWidget(new ui::ModalFooter({close}));
    }

    // While an item runs, every button and the tick box are off (without their actions, so they look it).
    void applyRun(const i18n::Translator& tr, bool empty) {
        const bool running = running_.has_value();
        none_->setVisible(empty && !running);
        if (running != runShown_ || !runApplied_) {
            runApplied_ = true;
            runShown_ = running;
            for (auto& [button, act] : stopped_) {
                if (!button) continue;
                button->setOnTap(running ? std::function<void()>() : act);
                button->setEnabled(!running);
            }
        }
        QPointer<UpdatesForm> self(this);
        tick_->set(
            enable_, running ? std::function<void(bool)>() : [self](bool on) {
                if (!self) return;
                self->enable_ = on;
                self->markDirty();
            });
        tick_->setEnabled(!running);
        progress_->setVisible(running);
        if (running)
            progress_->setText(tr.t("control.workshop.updates.progress",
                                    {{QStringLiteral("done"), QString::number(done_)},
                                     {QStringLiteral("total"), QString::number(total_)}}));
        if (errorsShown_ != errors_) {
            errorsShown_ = errors_;
            workshopClear(errors_box_->layout());
            errors_box_->setVisible(!errors_.empty());
            for (std::size_t i = 0; i < errors_.size(); ++i) {
                auto* e = ui::makeModalErrorText(errors_[i]);
                e->setObjectName(QStringLiteral("control-workshop-updates-error:") + QString::number(i));
                errors_box_->layout()->addWidget(e);
            }
        }
    }

    bool shut() const { return !layer_ || layer_->isClosed(); }

    void runItem(WorkshopUpdateGroup group) {
        running_ = group.itemId;
        done_ = 0;
        total_ = static_cast<int>(group.scenarios.size());
        errors_.clear();
        state::spawnFor(this)(run(QPointer<UpdatesForm>(this), &container(), QPointer<QWidget>(window()),
                                  channelId_, std::move(group), enable_),
                              QStringLiteral("workshop.updateAll"));
        markDirty();
    }

    // The updates of one item, one after the other; closing the dialog does not stop it. The run ends with
    // the account, and stops after a wait once the toast host is gone.
    static QCoro::Task<> run(QPointer<UpdatesForm> self, state::ProviderContainer* c, QPointer<QWidget> host,
                             QString channelId, WorkshopUpdateGroup group, bool enable) {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        auto* workshop = &c->read(workshopControllerProvider.notifier());
        auto* scenarios = &c->read(controlScenariosControllerProvider.notifier());
        const state::Owner owner(c->ownerToken());
        const auto dropped = [] {
            logging::AppLogger::root().info(QStringLiteral("workshop.updateAll.dropped"));
        };
        std::vector<WorkshopScenarioRef> updated;
        QStringList failures;
        std::optional<WorkshopEnableFailure> firstFailure;
        for (const auto& s : group.scenarios) {
            QString why;
            try {
                auto call = state::owned(
                    owner, workshop->update(channelId, s.id, s.source->updateId.value_or(QString()),
                                            Json::object()));
                const contracts::ControlScenarioSaveResult r = co_await call;
                if (!host) co_return dropped();
                if (r.saved)
                    updated.push_back({s.id, s.name});
                else
                    why = firstIssue(r, tr);
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                if (!host) co_return dropped();
                why = workshopErrorText(tr, std::current_exception());
            }
            if (!why.isEmpty()) {
                failures << tr.t("control.workshop.updates.failed",
                                 {{QStringLiteral("name"), workshopPlain(s.name)},
                                  {QStringLiteral("why"), workshopPlain(why)}});
                if (!firstFailure) firstFailure = WorkshopEnableFailure{s.name, why};
            }
            if (self && !self->shut()) {
                self->done_ += 1;
                self->markDirty();
            }
        }
        std::vector<WorkshopEnableFailure> off;
        if (enable && !updated.empty()) {
            auto call = state::owned(owner, enableEach(*scenarios, tr, channelId, updated));
            off = co_await call;
            if (!host) co_return dropped();
        }
        state::spawnFor(owner)(scenarios->load(channelId), QStringLiteral("workshop.updateAll.reload"));
        const auto n = static_cast<std::int64_t>(updated.size());
        QStringList summary{
            tr.plural("control.workshop.updates.done", n, {{QStringLiteral("n"), QString::number(n)}})};
        if (n > 0)
            summary << (enable ? enabledWords(tr, static_cast<int>(n), off)
                               : tr.t("control.workshop.updates.disabled"));
        const QString words = summary.join(QStringLiteral(" · "));
        const bool open = self && !self->shut();
        if (failures.isEmpty()) {
            if (open) self->layer_->close(true);
            ui::ToastOptions options;
            options.kind = off.empty() ? ui::StatusToastKind::success : ui::StatusToastKind::error;
            ui::showStatusToast(host, words, options);
            co_return;
        }
        if (open) {
            self->running_.reset();
            self->errors_.clear();
            if (n > 0) self->errors_.push_back(words);
            for (const auto& f : failures) self->errors_.push_back(f);
            self->markDirty();
            co_return;
        }
        // The dialog went before the end: what was updated (and switched on) and the failures still reach
        // the user.
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::error;
        const auto failed = static_cast<std::int64_t>(failures.size());
        QStringList told;
        if (n > 0) told << words;
        told << tr.plural("control.workshop.updates.failedSome", failed,
                          {{QStringLiteral("n"), QString::number(failed)},
                           {QStringLiteral("name"), workshopPlain(firstFailure->name)},
                           {QStringLiteral("why"), workshopPlain(firstFailure->why)}});
        ui::showStatusToast(host, told.join(QStringLiteral(" · ")), options);
    }

    QPointer<ui::Layer> layer_;
    QString channelId_;
    std::optional<QString> itemId_;
    bool enable_ = false;
    std::optional<QString> running_;
    int done_ = 0;
    int total_ = 0;
    std::vector<QString> errors_;
    QString shown_;
    QWidget* content_ = nullptr;
    // What the last build made, and what it shows of the run.
    std::vector<std::pair<QPointer<ui::AppButton>, std::function<void()>>> stopped_;
    ui::TextBox* none_ = nullptr;
    WorkshopCheckRow* tick_ = nullptr;
    ui::TextBox* progress_ = nullptr;
    QWidget* errors_box_ = nullptr;
    std::optional<std::vector<QString>> errorsShown_;
    bool runShown_ = false;
    bool runApplied_ = false;
};

}  // namespace

QCoro::Task<> showWorkshopUpdateDialog(QWidget* context, QString channelId,
                                       contracts::ControlScenarioSummary scenario) {
    if (!context || !ui::envOf(context).container()) co_return;
    const ui::ModalOptions options = workshopModalOptions(true);
    QPointer<QWidget> from(context);
    auto shown = ui::showAppModal<bool>(
        context,
        [from, channelId, scenario, held = options.heldOpen](ui::Layer& modal) -> QWidget* {
            return new UpdateForm(modal, from, channelId, scenario, held);
        },
        options);
    co_await std::move(shown);
}

QCoro::Task<> showWorkshopUpdatesDialog(QWidget* context, QString channelId, std::optional<QString> itemId) {
    if (!context || !ui::envOf(context).container()) co_return;
    const ui::ModalOptions options = workshopModalOptions(false);
    QPointer<QWidget> from(context);
    auto shown = ui::showAppModal<bool>(
        context,
        [from, channelId, itemId](ui::Layer& modal) -> QWidget* {
            return new UpdatesForm(modal, from, channelId, itemId);
        },
        options);
    co_await std::move(shown);
}

// ---- the updates bar

WorkshopUpdatesBar::WorkshopUpdatesBar(QString channelId, bool hidden, QWidget* parent)
    : Screen(parent), channelId_(std::move(channelId)), hidden_(hidden) {
    setObjectName(QStringLiteral("control-workshop-updates-bar"));
    // Empty until it has bound: a screen hidden from the start would never be placed.
    auto* column = workshopColumn(this);
    // A hidden bar only listens: it has no strip (the scenarios toolbar's chip carries the strip's keys).
    if (hidden_) {
        bindWhenPlaced();
        return;
    }
    strip_ = new ui::ChromeButton(this);
    strip_->setObjectName(QStringLiteral("control-workshop-updates"));
    strip_->setRadius(8);
    strip_->setBorderColorOf(
        [](const ui::Tokens& t) { return std::optional<QColor>(ui::tint(t.accent, 0.5)); });
    strip_->setGroundOf([this](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(this);
        return std::optional<QColor>(ui::tint(t.accent, s.hovered ? 0.22 : 0.12));
    });
    strip_->setFixedHeight(36);
    auto* row = strip_->contentLayout();
    row->setContentsMargins(12, 0, 10, 0);
    row->setSpacing(8);
    auto* icon = new ui::AppIcon(ui::AppIconName::arrowsClockwise, 15);
    icon->setInk(ui::Ink::accent);
    icon->setFixedSize(15, 15);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    count_ = new ui::TextBox({}, ui::TextStyle::of(13, 600).lines(1).ink(ui::Ink::text));
    count_->setObjectName(QStringLiteral("control-workshop-updates-count"));
    row->addWidget(count_, 0, Qt::AlignVCenter);
    items_ = new ui::TextBox({}, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400));
    row->addWidget(items_, 1, Qt::AlignVCenter);
    auto* caret = new ui::AppIcon(ui::AppIconName::caretRight, 13);
    caret->setInk(ui::Ink::n400);
    caret->setFixedSize(13, 13);
    row->addWidget(caret, 0, Qt::AlignVCenter);
    QPointer<WorkshopUpdatesBar> self(this);
    strip_->setOnTap([self] {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(showWorkshopUpdatesDialog(self, self->channelId_),
                                   QStringLiteral("workshop.updates"));
        }
    });
    column->addWidget(strip_);
    strip_->hide();
    bindWhenPlaced();
}

WorkshopUpdatesBar::~WorkshopUpdatesBar() {
    *alive_ = false;
    if (reloadTimer_) reloadTimer_->stop();
    if (unsubscribe_) unsubscribe_();
}

void WorkshopUpdatesBar::bind() {
    watch(i18n::translatorProvider);
    watch(controlScenariosControllerProvider);
    watch(controlControllerProvider);
    watch(state::select(workshopControllerProvider, [](const WorkshopState& s) { return s.served; }));
    if (const auto port = read(net::gatewayPortProvider)) {
        std::weak_ptr<bool> alive = alive_;
        QPointer<WorkshopUpdatesBar> self(this);
        unsubscribe_ = port->on(
            QStringLiteral("workshop:item:updated"),
            [self, alive](const Json& payload) {
                if (alive.expired() || !self || !payload.is_object()) return;
                const auto it = payload.find("itemId");
                if (it == payload.end() || !it->is_string()) return;
                self->heard(QString::fromStdString(it->get<std::string>()));
            },
            this);
    }
    markDirty();
}

void WorkshopUpdatesBar::heard(const QString& itemId) {
    const ControlScenariosState scenarios = read(controlScenariosControllerProvider);
    const auto& list = scenarios.of(channelId_);
    const bool ours = std::any_of(list.begin(), list.end(),
                                  [&](const auto& s) { return s.source && s.source->itemId == itemId; });
    if (!ours) return;
    // Bursts of changes make one reload, 400 ms after the last.
    if (!reloadTimer_) {
        QPointer<WorkshopUpdatesBar> self(this);
        reloadTimer_ = ui::kitClock().createTimer([self] {
            if (self) {
                const state::Owner owner(self);
                state::spawnFor(owner)(self->container()
                                           .read(controlScenariosControllerProvider.notifier())
                                           .load(self->channelId_),
                                       QStringLiteral("workshop.updates.reload"));
            }
        });
    }
    reloadTimer_->stop();
    reloadTimer_->start(std::chrono::milliseconds(400));
}

void WorkshopUpdatesBar::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto updates = workshopUpdatesOf(read(controlScenariosControllerProvider).of(channelId_));
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* control = controls.of(channelId_);
    const bool shown = !hidden_ && read(workshopControllerProvider).served && !updates.empty() && control &&
                       control->can(u"control_manage");
    setVisible(shown);
    if (!shown) return;
    layout()->setContentsMargins(16, 8, 16, 4);
    strip_->show();
    const auto n = static_cast<std::int64_t>(updates.size());
    count_->setText(
        tr.plural("control.workshop.updates.count", n, {{QStringLiteral("n"), QString::number(n)}}));
    items_->setText(workshopPlain(workshopUpdatesItems(updates)));
}

void WorkshopUpdatesBar::paintEvent(QPaintEvent*) {}

// ---- what the scenario list reaches

void registerWorkshopActions() {
    workshopActions.publish.set([](QWidget* from, QString channelId, QStringList scenarioIds, bool set) {
        {
            const state::Owner owner(from);
            state::spawnFor(owner)(
                showWorkshopPublishDialog(from, std::move(channelId), std::move(scenarioIds), set),
                QStringLiteral("workshop.publish"));
        }
    });
    workshopActions.update.set(
        [](QWidget* from, QString channelId, const contracts::ControlScenarioSummary& scenario) {
            {
                const state::Owner owner(from);
                state::spawnFor(owner)(showWorkshopUpdateDialog(from, std::move(channelId), scenario),
                                       QStringLiteral("workshop.update"));
            }
        });
    workshopActions.updateAll.set([](QWidget* from, QString channelId) {
        {
            const state::Owner owner(from);
            state::spawnFor(owner)(showWorkshopUpdatesDialog(from, std::move(channelId)),
                                   QStringLiteral("workshop.updates"));
        }
    });
    workshopActions.updatesBar.set([](QString channelId, bool hidden, QWidget* parent) -> QWidget* {
        return new WorkshopUpdatesBar(std::move(channelId), hidden, parent);
    });
}

}  // namespace talemo::control
