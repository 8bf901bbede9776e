#include "features/control/control_scenarios/scenarios_tab.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/platform/file_picker.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/control_scenarios/scenario_file.h"
#include "features/control/control_scenarios/scenario_row.h"
#include "features/control/control_scenarios/scenario_run_flow.h"
#include "features/control/control_scenarios/scenarios_toolbar.h"
#include "features/control/control_scenarios/workshop_entry.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/scenario/scenario_words.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/control/workshop/workshop_rules.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

namespace {

using contracts::ControlScenarioSummary;

contracts::ControlPayload controlOrNone(const ControlState& s, const QString& id) {
    const contracts::ControlPayload* c = s.of(id);
    if (c) return *c;
    contracts::ControlPayload none;
    none.level = QStringLiteral("none");
    return none;
}

ui::AppButton::Options buttonOptions(ui::AppButtonKind kind, ui::AppButtonSize size,
                                     std::optional<ui::AppIconName> icon = std::nullopt) {
    ui::AppButton::Options o;
    o.kind = kind;
    o.size = size;
    o.icon = icon;
    return o;
}

void toast(QWidget* context, const QString& text, ui::StatusToastKind kind = ui::StatusToastKind::error) {
    ui::ToastOptions options;
    options.kind = kind;
    if (context) ui::showStatusToast(context, text, options);
}

}  // namespace

ControlScenariosTab::ControlScenariosTab(QString serverId, QString channelId, QString controlName,
                                         QWidget* parent)
    : Screen(parent),
      serverId_(std::move(serverId)),
      channelId_(std::move(channelId)),
      controlName_(std::move(controlName)) {
    setObjectName(QStringLiteral("control-scenarios-tab"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    bindWhenPlaced();
}

ControlScenariosTab::~ControlScenariosTab() {
    *alive_ = false;
}

void ControlScenariosTab::bind() {
    const QString id = channelId_;
    watch(state::select(controlScenariosControllerProvider, [id](const ControlScenariosState& s) {
        const auto it = s.errors.find(id);
        return std::tuple{s.of(id), s.isLoading(id), it == s.errors.end() ? QString() : it->second, s.served};
    }));
    watch(state::select(controlControllerProvider, [id](const ControlState& s) {
        const contracts::ControlPayload* c = s.of(id);
        return c ? std::optional<contracts::ControlPayload>(*c) : std::nullopt;
    }));
    watch(state::select(net::gatewayConnectionProvider,
                        [](const net::GatewayConnectionState& s) { return s.features; }));
    watch(i18n::translatorProvider);
    watch(state::select(workshopControllerProvider, [](const WorkshopState& s) { return s.served; }));
    phone_ = platform::isMobileShell(this);
    // The channel's list, once, right after the current work.
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        {
            const state::Owner owner(this);
            state::spawnFor(owner)(
                container().read(controlScenariosControllerProvider.notifier()).load(channelId_),
                QStringLiteral("control.scenarios.load"));
        }
    });
    refresh();
}

const ControlScenarioSummary* ControlScenariosTab::scenario(const QString& id) const {
    for (const auto& s : list_)
        if (s.id == id) return &s;
    return nullptr;
}

QWidget* ControlScenariosTab::makeCentre(View view) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* box = new QWidget(this);
    auto* l = new QVBoxLayout(box);
    l->setAlignment(Qt::AlignCenter);
    l->setSpacing(12);
    if (view == View::loading) {
        box->setObjectName(QStringLiteral("control-scenarios-loading"));
        auto* ring = new ui::SpinningIcon(ui::AppIconName::circleNotch, 22, ui::tokensOf(this).step(400));
        ring->setFixedSize(22, 22);
        l->addWidget(ring, 0, Qt::AlignCenter);
        return box;
    }
    if (view == View::failed) {
        const ControlScenariosState s = read(controlScenariosControllerProvider);
        const auto it = s.errors.find(channelId_);
        const QString code = it == s.errors.end() ? QString() : it->second;
        auto* text =
            new ui::TextBox(tr.t("control.scenarios.loadFailed",
                                 {{QStringLiteral("reason"), error_texts::controlErrorText(tr, code)}}),
                            ui::TextStyle::of(13).ink(ui::Ink::n300).aligned(Qt::AlignHCenter));
        text->setObjectName(QStringLiteral("control-scenarios-error"));
        l->addWidget(text, 0, Qt::AlignCenter);
        auto* retry = new ui::AppButton(
            tr.t("control.settings.retry"),
            [this] {
                {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(
                        container().read(controlScenariosControllerProvider.notifier()).load(channelId_),
                        QStringLiteral("control.scenarios.load"));
                }
            },
            buttonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::medium));
        retry->setObjectName(QStringLiteral("control-scenarios-retry"));
        l->addWidget(retry, 0, Qt::AlignCenter);
        return box;
    }
    // The empty channel.
    box->setObjectName(QStringLiteral("control-scenarios-empty"));
    box->setMaximumWidth(420);
    const contracts::ControlPayload control = controlOrNone(read(controlControllerProvider), channelId_);
    const bool mayCreate =
        control.canAny({QStringLiteral("control_create"), QStringLiteral("control_edit")}) && !phone_;
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("control-scenarios-empty-tile"));
    tile->setFixedSize(56, 56);
    auto* tileIcon = new ui::AppIcon(ui::AppIconName::flowArrow, 26, {}, tile);
    tileIcon->setInk(ui::Ink::n300);
    tileIcon->setGeometry(15, 15, 26, 26);
    l->addWidget(tile, 0, Qt::AlignCenter);
    l->addWidget(new ui::TextBox(tr.t("control.scenarios.emptyTitle"),
                                 ui::TextStyle::of(16, 600).aligned(Qt::AlignHCenter)),
                 0, Qt::AlignCenter);
    l->addWidget(new ui::TextBox(tr.t(phone_ ? "control.scenarios.phoneHint" : "control.scenarios.emptyBody"),
                                 ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignHCenter)));
    if (mayCreate) {
        auto* buttons = new QWidget;
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        auto* create = new ui::AppButton(
            tr.t("control.scenarios.new"), [this] { newScenario(); },
            buttonOptions(ui::AppButtonKind::primary, ui::AppButtonSize::regular, ui::AppIconName::plus));
        create->setObjectName(QStringLiteral("control-scenarios-new"));
        auto* up = new ui::AppButton(
            tr.t("control.scenarios.uploadFile"), [this] { upload(); },
            buttonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::regular,
                          ui::AppIconName::uploadSimple));
        up->setObjectName(QStringLiteral("control-scenarios-upload"));
        row->addWidget(create);
        row->addWidget(up);
        l->addWidget(buttons, 0, Qt::AlignCenter);
    }
    // While the server serves the workshop: a way into it, and a few popular packages below.
    if (read(workshopControllerProvider).served && static_cast<bool>(workshopOpener)) {
        auto* open = new ui::AppButton(
            tr.t("control.workshop.open"), [this] { workshopOpener(this, channelId_, std::nullopt); },
            buttonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::regular,
                          ui::AppIconName::puzzlePiece));
        open->setObjectName(QStringLiteral("control-workshop-open"));
        l->addWidget(open, 0, Qt::AlignCenter);
        if (QWidget* strip =
                workshopSuggestionsMaker(channelId_, control.can(QStringLiteral("control_manage")), box))
            l->addWidget(strip);
    }
    return box;
}

void ControlScenariosTab::showView(View view) {
    if (view == view_) return;
    view_ = view;
    if (centre_) {
        centre_->hide();
        centre_->deleteLater();
        centre_ = nullptr;
    }
    const bool list = view == View::list;
    if (list && !scroll_) {
        // Built once: the toolbar, the bar of a failed reload, and the list.
        if (!phone_) {
            toolbar_ = new ScenariosToolbar(this);
            column_->addWidget(toolbar_);
        }
        errorBar_ = new QWidget(this);
        errorBar_->setObjectName(QStringLiteral("control-scenarios-reload-error"));
        auto* bar = new QHBoxLayout(errorBar_);
        bar->setContentsMargins(16, 6, 16, 6);
        errorText_ = new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::danger).lines(2));
        bar->addWidget(errorText_, 1);
        auto* retry = new ui::AppButton(
            read(i18n::translatorProvider).t("control.settings.retry"),
            [this] {
                {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(
                        container().read(controlScenariosControllerProvider.notifier()).load(channelId_),
                        QStringLiteral("control.scenarios.load"));
                }
            },
            buttonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::small));
        retry->setObjectName(QStringLiteral("control-scenarios-reload-retry"));
        bar->addWidget(retry);
        errorBar_->hide();
        column_->addWidget(errorBar_);
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName(QStringLiteral("control-scenarios"));
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The kit's thin bar in the scheme's colours, not the platform's light one with arrows.
        ui::styleThinScrollBar(scroll_->verticalScrollBar());
        rows_ = new ui::ReorderableList(reorder::Axis::vertical);
        rows_->setObjectName(QStringLiteral("control-scenarios-rows"));
        // The list is never squeezed below its rows' height: the holder grows with it and the area scrolls,
        // instead of the rows running on, cut, below a list as high as the column.
        rows_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        rows_->canDrag = [this](int) { return draggable_; };
        rows_->onReorder = [this](int from, int to) {
            QStringList ids = shownIds_;
            if (from == to || from < 0 || from >= ids.size()) return;
            const QString moved = ids.takeAt(from);
            ids.insert(std::clamp<qsizetype>(to, 0, ids.size()), moved);
            order(ids);
        };
        auto* holder = new QWidget;
        auto* hl = new QVBoxLayout(holder);
        hl->setContentsMargins(0, 0, 0, 0);
        hl->setSpacing(0);
        // The offered updates of the list's installed scenarios: over the rows on the phone; on the desktop
        // the toolbar offers them, and the bar only listens for the items' changes.
        if (const auto& bar = workshopActions.updatesBar) hl->addWidget(bar(channelId_, !phone_, holder));
        hl->addWidget(rows_);
        if (phone_) {
            // The way into the workshop under the rows, while the server serves it.
            phoneWorkshop_ = new ui::AppButton(
                read(i18n::translatorProvider).t("control.workshop.open"),
                [this] { workshopOpener(this, channelId_, std::nullopt); },
                buttonOptions(ui::AppButtonKind::outline, ui::AppButtonSize::regular,
                              ui::AppIconName::puzzlePiece));
            phoneWorkshop_->setObjectName(QStringLiteral("control-scenarios-workshop"));
            phoneWorkshop_->hide();
            hl->addSpacing(12);
            hl->addWidget(phoneWorkshop_, 0, Qt::AlignHCenter);
            hl->addSpacing(8);
            phoneHint_ =
                new ui::TextBox(read(i18n::translatorProvider).t("control.scenarios.phoneHint"),
                                ui::TextStyle::of(12.5).ink(ui::Ink::n400).aligned(Qt::AlignHCenter));
            phoneHint_->setObjectName(QStringLiteral("control-scenarios-phone-hint"));
            hl->addWidget(phoneHint_);
        }
        hl->addStretch(1);
        scroll_->setWidget(holder);
        column_->addWidget(scroll_, 1);
    }
    if (toolbar_) toolbar_->setVisible(list);
    if (scroll_) scroll_->setVisible(list);
    if (errorBar_ && !list) errorBar_->hide();
    if (!list && view != View::none) {
        centre_ = makeCentre(view);
        column_->addWidget(centre_, 1, Qt::AlignCenter);
        centre_->show();
    }
}

void ControlScenariosTab::refresh() {
    if (!bound()) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ControlScenariosState s = read(controlScenariosControllerProvider);
    list_ = s.of(channelId_);
    const bool loading = s.isLoading(channelId_);
    const auto errorIt = s.errors.find(channelId_);
    const QString error = errorIt == s.errors.end() ? QString() : errorIt->second;
    const contracts::ControlPayload control = controlOrNone(read(controlControllerProvider), channelId_);
    const QSet<QString> features = read(net::gatewayConnectionProvider).features;
    const bool canCreate = control.canAny({QStringLiteral("control_create"), QStringLiteral("control_edit")});
    const bool canEdit = control.can(u"control_edit");

    if (list_.empty()) {
        showView(loading ? View::loading : !error.isEmpty() ? View::failed : View::empty);
        shownIds_.clear();
        if (view_ == View::failed || view_ == View::empty) {
            // The error text or the rights may have changed: the centre view is made again.
            const View now = view_;
            view_ = View::none;
            showView(now);
        }
        return;
    }
    showView(View::list);
    if (phoneWorkshop_)
        phoneWorkshop_->setVisible(read(workshopControllerProvider).served &&
                                   static_cast<bool>(workshopOpener));
    // A failed reload of a list that stays shown says so above it, with a retry.
    errorBar_->setVisible(!error.isEmpty() && !loading);
    if (!error.isEmpty())
        errorText_->setText(tr.t("control.scenarios.reloadFailed",
                                 {{QStringLiteral("reason"), error_texts::controlErrorText(tr, error)}}));

    int enabledCount = 0;
    for (const auto& sc : list_) enabledCount += sc.enabled ? 1 : 0;
    if (toolbar_) {
        ScenariosToolbar::Inputs in;
        in.searchHint = tr.t("control.scenarios.search");
        in.allLabel = tr.t("control.scenarios.all");
        in.enabledLabel = tr.t("control.scenarios.enabled");
        in.allCount = static_cast<int>(list_.size());
        in.enabledCount = enabledCount;
        in.onlyEnabled = onlyEnabled_;
        in.onFilter = [this](bool on) {
            onlyEnabled_ = on;
            markDirty();
        };
        in.moreTip = tr.t("friends.action.more");
        if (canCreate) in.uploadLabel = tr.t("control.scenarios.fromFile");
        in.onUpload = [this] { upload(); };
        if (canCreate) in.createLabel = tr.t("control.scenarios.new");
        in.onCreate = [this] { newScenario(); };
        in.onQuery = [this](const QString& text) {
            query_ = text;
            markDirty();
        };
        if (read(workshopControllerProvider).served && static_cast<bool>(workshopOpener)) {
            in.workshopLabel = tr.t("control.workshop.open");
            in.onWorkshop = [this] { workshopOpener(this, channelId_, std::nullopt); };
            // The updates of the list's installed scenarios, for a user who may manage the control.
            if (workshopActions.updateAll && control.can(u"control_manage")) {
                const auto n = static_cast<std::int64_t>(workshopUpdatesOf(list_).size());
                in.updateCount = static_cast<int>(n);
                in.updatesLabel = tr.plural("control.workshop.updates.count", n,
                                            {{QStringLiteral("n"), QString::number(n)}});
                in.onUpdates = [this] { workshopActions.updateAll(this, channelId_); };
            }
            if (workshopActions.publish &&
                controlOrNone(read(controlControllerProvider), channelId_).can(u"control_manage")) {
                in.publishSetLabel = tr.t("control.workshop.publishSet");
                in.onPublishSet = [this] { workshopActions.publish(this, channelId_, {}, true); };
            }
        }
        toolbar_->setInputs(std::move(in));
    }
    const QString needle = query_.trimmed().toLower();
    std::vector<const ControlScenarioSummary*> visible;
    for (const auto& sc : list_) {
        if (onlyEnabled_ && !sc.enabled) continue;
        if (!needle.isEmpty() && !sc.name.toLower().contains(needle)) continue;
        visible.push_back(&sc);
    }
    draggable_ = !phone_ && canEdit && features.contains(QStringLiteral("controlScenarioOrder")) &&
                 needle.isEmpty() && !onlyEnabled_ && visible.size() >= 2;
    QStringList ids;
    std::vector<QWidget*> rows;
    // Rows of every listed scenario are kept, shown or filtered out, so that a keystroke makes none again.
    std::map<QString, QPointer<ScenarioRow>> kept;
    for (const auto& sc : list_)
        if (auto it = byId_.find(sc.id); it != byId_.end() && it->second) kept[sc.id] = it->second;
    const QDateTime now = QDateTime::currentDateTime();
    const bool workshopServed = read(workshopControllerProvider).served;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const ControlScenarioSummary& sc = *visible[i];
        ids << sc.id;
        ScenarioRow* row = nullptr;
        if (auto it = byId_.find(sc.id); it != byId_.end() && it->second) row = it->second;
        if (!row) {
            ScenarioRowActions actions;
            std::weak_ptr<bool> alive = alive_;
            actions.toggle = [this, alive](const QString& id, bool on, std::function<void()> done) {
                QPointer<ControlScenariosTab> self(this);
                auto run = [](QPointer<ControlScenariosTab> self, state::ProviderContainer* c,
                              QString channelId, QString id, bool on,
                              std::function<void()> done) -> QCoro::Task<> {
                    const i18n::Translator tr = c->read(i18n::translatorProvider);
                    try {
                        auto set = c->read(controlScenariosControllerProvider.notifier())
                                       .setEnabled(channelId, id, on);
                        const contracts::ControlScenarioSaveResult r = co_await std::move(set);
                        if (self && !r.saved) {
                            QString issue;
                            for (const auto& i : r.issues)
                                if (i.severity == u"error") {
                                    issue = i.text;
                                    break;
                                }
                            toast(self, issue.isEmpty() ? tr.t("control.scenarios.enableFailed")
                                                        : tr.t("control.scenarios.enableIssues",
                                                               {{QStringLiteral("issue"), issue}}));
                        }
                    } catch (...) {
                        if (self) toast(self, error_texts::controlErrorText(tr, std::current_exception()));
                    }
                    if (self) {
                        done();
                        self->markDirty();
                    }
                };
                {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(run(self, &container(), channelId_, id, on, std::move(done)),
                                           QStringLiteral("control.scenarios.enable"));
                }
                Q_UNUSED(alive);
            };
            actions.run = [this](const QString& id) { runScenario(id); };
            actions.open = [this](const QString& id) { openScenario(id); };
            actions.menu = [this](const QString& id, QWidget* anchor) { menu(id, anchor); };
            actions.lastRun = [this](const QString& id) {
                // With the control, the output opens the editor at the node a failed run stopped at.
                const contracts::ControlPayload control =
                    controlOrNone(read(controlControllerProvider), channelId_);
                if (const auto* sc = scenario(id)) {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(showRunOutput(this, channelId_, *sc, control, controlName_),
                                           QStringLiteral("control.runOutput"));
                }
            };
            if (workshopActions.update)
                actions.update = [this](const QString& id) {
                    if (const auto* sc = scenario(id)) workshopActions.update(this, channelId_, *sc);
                };
            actions.resized = [this] {
                if (rows_) rows_->relayout();
            };
            row = new ScenarioRow(sc.id, std::move(actions));
        }
        kept[sc.id] = row;
        rows.push_back(row);
        row->setInputs(ScenarioRow::Inputs{
            .tr = tr,
            .scenario = sc,
            .control = control,
            .features = features,
            .phone = phone_,
            .dragIndex = draggable_ ? std::optional<int>(static_cast<int>(i)) : std::nullopt,
            .now = now,
            .workshop = workshopServed});
    }
    if (ids != shownIds_ || rows_->count() != static_cast<int>(rows.size())) rows_->setRows(rows, true);
    // The rows of scenarios that are gone.
    for (auto& [id, row] : byId_)
        if (row && !kept.contains(id)) row->deleteLater();
    byId_ = std::move(kept);
    shownIds_ = ids;
}

// ---- actions

void ControlScenariosTab::newScenario() {
    shell_slots::openShell(shell_slots::ShellOpener::newScenario, container(), this,
                           {.serverId = serverId_, .channelId = channelId_, .name = controlName_});
}

void ControlScenariosTab::openScenario(const QString& id) {
    shell_slots::openShell(shell_slots::ShellOpener::scenarioEditor, container(), this,
                           {.serverId = serverId_, .channelId = channelId_, .id = id, .name = controlName_});
}

void ControlScenariosTab::rights(const QString& id) {
    const auto* sc = scenario(id);
    shell_slots::openShell(
        shell_slots::ShellOpener::scenarioRights, container(), this,
        {.serverId = serverId_, .channelId = channelId_, .id = id, .name = sc ? sc->name : QString()});
}

void ControlScenariosTab::runScenario(const QString& id) {
    const auto* sc = scenario(id);
    if (!sc) return;
    state::spawnFor(this)(
        [](QPointer<QWidget> self, QString channelId, QString controlName,
           ControlScenarioSummary s) -> QCoro::Task<> {
            if (!self) co_return;
            auto flow = runScenarioFlow(self, channelId, controlName, s);
            co_await std::move(flow);
        }(this, channelId_, controlName_, *sc),
        QStringLiteral("control.scenarios.run"));
}

void ControlScenariosTab::order(const QStringList& ids) {
    auto run = [](QPointer<ControlScenariosTab> self, state::ProviderContainer* c, QString channelId,
                  QStringList ids) -> QCoro::Task<> {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        try {
            auto sent = c->read(controlScenariosControllerProvider.notifier()).orderScenarios(channelId, ids);
            co_await std::move(sent);
        } catch (...) {
            if (self) toast(self, error_texts::controlErrorText(tr, std::current_exception()));
        }
    };
    state::spawnFor(this)(run(this, &container(), channelId_, ids),
                          QStringLiteral("control.scenarios.order"));
}

void ControlScenariosTab::duplicate(const QString& id) {
    auto run = [](QPointer<ControlScenariosTab> self, state::ProviderContainer* c, QString channelId,
                  QString id) -> QCoro::Task<> {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        try {
            auto made = c->read(controlScenariosControllerProvider.notifier()).duplicate(channelId, id);
            co_await std::move(made);
        } catch (...) {
            if (self) toast(self, error_texts::controlErrorText(tr, std::current_exception()));
        }
    };
    state::spawnFor(this)(run(this, &container(), channelId_, id),
                          QStringLiteral("control.scenarios.duplicate"));
}

void ControlScenariosTab::download(const QString& id) {
    const auto* sc = scenario(id);
    if (!sc) return;
    auto run = [](QPointer<ControlScenariosTab> self, state::ProviderContainer* c, QString channelId,
                  QString id, QString name) -> QCoro::Task<> {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        try {
            auto got = c->read(controlScenariosControllerProvider.notifier()).get(channelId, id);
            const contracts::ControlScenarioDetail detail = co_await std::move(got);
            if (!self) co_return;
            const Json& graph = detail.graph.json();
            const QString text = QString::fromStdString((graph.is_object() ? graph : Json::object()).dump(2));
            auto saving = saveScenarioFile(name + QStringLiteral(".json"), text);
            co_await std::move(saving);
        } catch (...) {
            if (self) toast(self, error_texts::controlErrorText(tr, std::current_exception()));
        }
    };
    state::spawnFor(this)(run(this, &container(), channelId_, id, sc->name),
                          QStringLiteral("control.scenarios.download"));
}

void ControlScenariosTab::deleteScenario(const QString& id) {
    const auto* sc = scenario(id);
    if (!sc) return;
    auto run = [](QPointer<ControlScenariosTab> self, state::ProviderContainer* c, QString channelId,
                  QString id, QString name) -> QCoro::Task<> {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        const state::OwnerToken account = c->ownerToken();
        auto asked =
            showControlConfirm(self, tr, tr.t("control.scenarios.delete.action"),
                               tr.t("control.scenarios.delete.title", {{QStringLiteral("name"), name}}),
                               tr.t("control.scenarios.delete.body"), true);
        const std::optional<bool> answer = co_await std::move(asked);
        if (answer != true || !self) co_return;
        // The question may have stood while the account went or was switched: the deletion is the tab's own.
        state::ProviderContainer* current = ui::containerStillOf(self, account);
        if (!current) co_return;
        auto& scenarios = current->read(controlScenariosControllerProvider.notifier());
        // The deletion the user confirmed ends only with the account's scenarios; the tab may close
        // meanwhile.
        const state::Owner owner(scenarios.aliveToken());
        try {
            auto deleted = state::owned(owner, scenarios.deleteScenario(channelId, id));
            co_await deleted;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            if (self) toast(self, error_texts::controlErrorText(tr, std::current_exception()));
        }
    };
    state::spawnFor(this)(run(this, &container(), channelId_, id, sc->name),
                          QStringLiteral("control.scenarios.delete"));
}

void ControlScenariosTab::upload() {
    auto run = [](QPointer<ControlScenariosTab> self, state::ProviderContainer* c,
                  QString channelId) -> QCoro::Task<> {
        const i18n::Translator tr = c->read(i18n::translatorProvider);
        auto& scenarios = c->read(controlScenariosControllerProvider.notifier());
        // The tab and the account's scenarios: when either goes, the upload ends at its await.
        const state::Owner owner(self.data(), scenarios.aliveToken());
        try {
            auto picking =
                state::owned(owner, platform::FilePicker::openFile({platform::FileTypeGroup::json()}));
            const std::optional<platform::PickedFile> picked = co_await picking;
            if (!picked) co_return;
            auto reading = state::owned(owner, scenarios.catalog());
            const std::shared_ptr<const contracts::ControlCatalog> catalog = co_await reading;
            const std::int64_t limit = catalog ? catalog->maxBytes : 0;
            // Only the picked file is read, off the UI thread, its size checked first.
            auto loading = state::owned(owner, readScenarioFile(picked->path, limit));
            const ScenarioFileText file = co_await loading;
            if (file.refusal == ScenarioFileText::Refusal::tooBig) {
                const std::int64_t kb =
                    (limit > 0 ? std::min(limit, kScenarioFileMaxBytes) : kScenarioFileMaxBytes) / 1024;
                toast(self, tr.t("control.scenarios.tooBig", {{QStringLiteral("kb"), kb}}));
                co_return;
            }
            if (file.refusal == ScenarioFileText::Refusal::notUtf8) {
                toast(self, tr.t("control.scenarios.notJson"));
                co_return;
            }
            auto sending = state::owned(owner, scenarios.upload(channelId, file.text));
            const contracts::ControlScenarioSaveResult result = co_await sending;
            if (!result.saved) {
                toast(self, result.issues.empty() ? tr.t("control.scenarios.upload.failed")
                                                  : result.issues.front().text);
                co_return;
            }
            toast(
                self,
                tr.t("control.scenarios.upload.done",
                     {{QStringLiteral("name"), result.scenario ? result.scenario->summary.name : QString()}}),
                ui::StatusToastKind::success);
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            if (self) toast(self, error_texts::controlErrorText(tr, std::current_exception()));
        }
    };
    state::spawnFor(this)(run(this, &container(), channelId_), QStringLiteral("control.scenarios.upload"));
}

void ControlScenariosTab::menu(const QString& id, QWidget* anchor) {
    const auto* sc = scenario(id);
    if (!sc) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const contracts::ControlPayload control = controlOrNone(read(controlControllerProvider), channelId_);
    const QSet<QString> features = read(net::gatewayConnectionProvider).features;
    const QSet<QString> rights = control.myRights();
    const bool editable = sc->editableIn(control);
    const bool mayOpen = control.readsScenarios() || editable;
    const bool mayManage = control.can(u"control_manage");
    const bool desktop = !phone_;
    const QPointer<ControlScenariosTab> self(this);
    using Item = ui::MenuItem;
    struct Entry {
        int group;
        Item item;
    };
    std::vector<Entry> entries;
    const auto entry = [&](int group, const char* key, ui::AppIconName icon, const QString& label,
                           std::function<void(ControlScenariosTab*)> act, bool danger = false) {
        entries.push_back({group, Item{.label = label,
                                       .onTap =
                                           [self, act] {
                                               if (self) act(self);
                                           },
                                       .icon = icon,
                                       .danger = danger,
                                       .key = QString::fromLatin1(key)}});
    };
    if (mayOpen && desktop)
        entry(1, "control-scenario-menu:open", ui::AppIconName::pencilSimple,
              tr.t("control.scenarios.menu.open"), [id](ControlScenariosTab* t) { t->openScenario(id); });
    if (canRunScenario(*sc, rights) || canRunAsEvent(*sc, rights, features))
        entry(1, "control-scenario-menu:run", ui::AppIconName::play, tr.t("control.scenarios.menu.run"),
              [id](ControlScenariosTab* t) { t->runScenario(id); });
    if (control.canAny({QStringLiteral("control_create"), QStringLiteral("control_edit")}) && desktop)
        entry(2, "control-scenario-menu:duplicate", ui::AppIconName::copy,
              tr.t("control.scenarios.menu.duplicate"), [id](ControlScenariosTab* t) { t->duplicate(id); });
    if (mayOpen && desktop)
        entry(2, "control-scenario-menu:download", ui::AppIconName::downloadSimple,
              tr.t("control.scenarios.menu.download"), [id](ControlScenariosTab* t) { t->download(id); });
    const bool workshop = read(workshopControllerProvider).served;
    if (workshop && mayManage && desktop && workshopActions.publish)
        entry(2, "control-scenario-menu:publish", ui::AppIconName::shareFat,
              tr.t("control.workshop.publishOne"),
              [id](ControlScenariosTab* t) { workshopActions.publish(t, t->channelId_, {id}, false); });
    if (workshop && mayManage && sc->source && sc->source->updateId && workshopActions.update) {
        const contracts::ControlScenarioSummary summary = *sc;
        entry(2, "control-scenario-menu:update", ui::AppIconName::arrowsClockwise,
              tr.t("control.workshop.update.menu",
                   {{QStringLiteral("version"), sc->source->updateVersion.value_or(QString())}}),
              [summary](ControlScenariosTab* t) { workshopActions.update(t, t->channelId_, summary); });
    }
    if ((editable || mayManage) && features.contains(QStringLiteral("controlScenarioRights")))
        entry(3, "control-scenario-menu:rights", ui::AppIconName::shieldCheck,
              tr.t("control.scenarios.menu.rights"), [id](ControlScenariosTab* t) { t->rights(id); });
    if (sc->deletableIn(control))
        entry(
            3, "control-scenario-menu:delete", ui::AppIconName::trash, tr.t("control.scenarios.menu.delete"),
            [id](ControlScenariosTab* t) { t->deleteScenario(id); }, true);
    if (entries.empty()) return;
    ui::MenuOptions options;
    options.anchorRect = anchor ? ui::globalRectOf(anchor) : QRectF();
    options.width = 240;
    options.sheetTitle = sc->name;
    ui::openAdaptiveMenu(
        this,
        [entries](ui::Layer& menu) {
            std::vector<QWidget*> rows;
            ui::Layer* layer = &menu;
            int last = 0;
            for (const Entry& e : entries) {
                if (last && e.group != last) rows.push_back(ui::contextMenuSeparator());
                last = e.group;
                Item item = e.item;
                item.onTap = [layer, act = e.item.onTap] {
                    layer->close();
                    act();
                };
                rows.push_back(ui::contextMenuItem(std::move(item)));
            }
            return rows;
        },
        options);
}

void registerScenarioOpeners() {
    using shell_slots::ShellOpener;
    if (!shell_slots::shellOpeners.has(ShellOpener::newScenario)) {
        // Blank only: the editor opens on a new scenario.
        shell_slots::shellOpeners.set(
            ShellOpener::newScenario,
            [](state::ProviderContainer& graph, QWidget* from, const shell_slots::ShellSlotArgs& args) {
                shell_slots::openShell(
                    ShellOpener::scenarioEditor, graph, from,
                    {.serverId = args.serverId, .channelId = args.channelId, .name = args.name});
            });
    }
}

}  // namespace talemo::control
