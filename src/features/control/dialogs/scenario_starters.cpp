// A new scenario of a control: the chooser (blank or a starter) and the settings form of a starter, which
// saves the built graph as a new scenario, switched off, and opens it in the editor.
#include "features/control/dialogs/scenario_starters.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>
#include <nlohmann/json.hpp>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/console/run_texts.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/workshop_entry.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/screens/control_widgets.h"
#include "features/control/starters/control_starter.h"
#include "features/control/workshop/workshop_controller.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/surfaces.h"

namespace talemo::control {

using servers::dialogs::DialogView;
using servers::dialogs::ErrorLine;
using servers::dialogs::lineOf;

namespace {

// One full-width tile of the chooser: an icon box, the title, the body and a note.
ui::ChromeButton* makeTile(const QString& key, ui::AppIconName icon, const QString& title,
                           const QString& body, const QString& note, std::function<void()> onTap) {
    auto* tile = new ui::ChromeButton;
    tile->setObjectName(key);
    tile->setRadius(8);
    tile->contentLayout()->setContentsMargins(10, 8, 10, 8);
    tile->contentLayout()->setSpacing(12);
    auto* box = new QWidget;
    box->setFixedSize(34, 34);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new ui::AppIcon(icon, 18);
    glyph->setFixedSize(18, 18);
    glyph->setInk(ui::Ink::accent);
    boxLayout->addWidget(glyph, 0, Qt::AlignCenter);
    tile->contentLayout()->addWidget(box, 0, Qt::AlignTop);
    auto* texts = new QWidget;
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new ui::TextBox(title, ui::TextStyle::of(14, 500).ink(ui::Ink::n100)));
    if (!body.isEmpty()) column->addWidget(new ui::TextBox(body, ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
    if (!note.isEmpty()) {
        auto* n = new ui::TextBox(note, ui::TextStyle::of(12).ink(ui::Ink::dangerInk));
        n->setObjectName(key + QStringLiteral(":needs"));
        column->addWidget(n);
    }
    tile->contentLayout()->addWidget(texts, 1);
    for (QWidget* w : {box, texts}) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (onTap) {
        tile->setOnTap(std::move(onTap));
    } else {
        auto* dim = new QGraphicsOpacityEffect(tile);
        dim->setOpacity(0.55);
        tile->setGraphicsEffect(dim);
    }
    return tile;
}

// What the chooser closes with: "blank", the workshop, or the starter's index.
struct Chosen {
    bool blank = false;
    bool workshop = false;
    int starter = -1;
};

QWidget* makeChooser(ui::Layer& modal, const i18n::Translator& tr,
                     const std::shared_ptr<const std::vector<ControlStarter>>& starters,
                     const QSet<QString>& kinds, bool workshop) {
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("control-starters"));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new ui::ModalHeader(tr.t("control.starters.title"), tr.t("control.starters.subtitle")));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::styleThinScrollBar(scroll->verticalScrollBar(), ui::tokensOf(root).step(700));
    auto* inner = new QWidget;
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    ui::Layer* layer = &modal;
    list->addWidget(makeTile(QStringLiteral("control-starter-blank"), ui::AppIconName::plus,
                             tr.t("control.starters.blank"), tr.t("control.starters.blankBody"), {},
                             [layer] { layer->close(Chosen{.blank = true}); }));
    // While the server serves the workshop: a ready package instead.
    if (workshop)
        list->addWidget(makeTile(QStringLiteral("control-starter-workshop"), ui::AppIconName::puzzlePiece,
                                 tr.t("control.workshop.open"), tr.t("control.starters.workshopBody"), {},
                                 [layer] { layer->close(Chosen{.workshop = true}); }));
    list->addSpacing(8);
    list->addWidget(new ui::TextBox(tr.t("control.starters.templates"),
                                    ui::TextStyle::of(11, 600).caps().spacing(1.1).ink(ui::Ink::n400)));
    if (!starters) {
        auto* failed = new ui::TextBox(tr.t("control.starters.loadFailed"),
                                       ui::TextStyle::of(13).ink(ui::Ink::dangerInk));
        failed->setObjectName(QStringLiteral("control-starters-failed"));
        list->addWidget(failed);
    } else {
        for (int i = 0; i < static_cast<int>(starters->size()); ++i) {
            const ControlStarter& s = (*starters)[static_cast<std::size_t>(i)];
            const QStringList missing = s.missing(kinds);
            QStringList labels;
            for (const QString& kind : missing) labels.push_back(connectionKindLabel(kind));
            const QString note = missing.isEmpty() ? QString()
                                                   : tr.t("control.starters.needs",
                                                          {{"kinds", labels.join(QStringLiteral(", "))}});
            std::function<void()> onTap;
            if (missing.isEmpty()) onTap = [layer, i] { layer->close(Chosen{.starter = i}); };
            list->addWidget(makeTile(QStringLiteral("control-starter:") + s.id, controlEventIcon(s.event()),
                                     s.titleIn(tr), s.descriptionIn(tr), note, std::move(onTap)));
        }
    }
    list->addStretch(1);
    scroll->setWidget(inner);
    // The scroll area fills its content by default; the modal's ground shows through instead.
    inner->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setMinimumHeight(420);
    column->addWidget(scroll, 1);
    return root;
}

class StarterForm : public DialogView {
public:
    StarterForm(QWidget* context, ui::Layer& modal, ControlStarter starter, QString channelId,
                std::optional<QString> game, std::optional<QString> gameTitle)
        : DialogView(context, modal),
          starter_(std::move(starter)),
          channelId_(std::move(channelId)),
          game_(std::move(game)) {
        setObjectName(QStringLiteral("control-starter-form"));
        settings_ = starter_.settingsFor(game_);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(
            new ui::ModalHeader(tr().t("control.starters.settings.title", {{"name", starter_.titleIn(tr())}}),
                                starter_.descriptionIn(tr())));
        if (gameTitle && !starter_.defaults.empty()) {
            auto* line = new ui::TextBox(tr().t("control.starters.game", {{"game", *gameTitle}}),
                                         ui::TextStyle::of(12.5).ink(ui::Ink::n400));
            line->setObjectName(QStringLiteral("control-starter-game"));
            column->addWidget(line);
        }
        for (const StarterSetting& s : settings_) {
            StarterAnswer& a = answers_[s.name];
            auto* row = new QWidget;
            auto* rowColumn = new QVBoxLayout(row);
            rowColumn->setContentsMargins(0, 0, 0, 0);
            rowColumn->setSpacing(4);
            const QString key = QStringLiteral("control-starter-setting:") + s.name;
            if (s.type == u"channel") {
                auto* select = new ui::AppSelectField(QVariant(), {}, nullptr, s.name);
                select->setObjectName(key);
                rowColumn->addWidget(select);
                selects_[s.name] = select;
            } else if (s.type == u"boolean") {
                a.flag = s.value.is_boolean() && s.value.get<bool>();
                auto* line = new QHBoxLayout;
                line->addWidget(new ui::TextBox(s.name, ui::TextStyle::of(14).ink(ui::Ink::n200)), 1);
                const QString name = s.name;
                auto* toggle = new ui::ClassicSwitch(a.flag, [this, name](bool v) {
                    answers_[name].flag = v;
                    markDirty();
                });
                toggle->setObjectName(key);
                line->addWidget(toggle);
                rowColumn->addLayout(line);
                switches_[s.name] = toggle;
            } else {
                a.text = starterFieldText(s.value);
                ui::InputGroup::Options options;
                const QString name = s.name;
                options.onChanged = [this, name](const QString& text) {
                    answers_[name].text = text;
                    markDirty();
                };
                auto* field = new ui::InputGroup(s.name, options);
                field->setText(a.text);
                lineOf(field)->setObjectName(key);
                rowColumn->addWidget(field);
                fields_[s.name] = field;
            }
            if (auto hint = starter_.hintIn(tr(), s.name); hint && !hint->isEmpty())
                rowColumn->addWidget(new ui::TextBox(*hint, ui::TextStyle::of(12).ink(ui::Ink::n400)));
            column->addWidget(row);
        }
        column->addWidget(
            new ui::TextBox(tr().t("control.starters.disabled"), ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
        error_ = new ErrorLine;
        error_->setObjectName(QStringLiteral("control-starter-error"));
        column->addWidget(error_);
        cancel_ = ui::makeSecondaryButton(tr().t("common.cancel"), [this] { closeDialog(); });
        create_ =
            ui::makePrimaryButton(tr().t("control.starters.create"), nullptr, false, ui::AppIconName::plus);
        create_->setObjectName(QStringLiteral("control-starter-create"));
        column->addWidget(new ui::ModalFooter({cancel_, create_}));
        watch(servers::activeServerDetailProvider);
        refresh();
    }

protected:
    void refresh() override {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        std::vector<ui::AppSelectOption> options{{QVariant(), tr().t("control.starters.pickChannel")}};
        QStringList textChannels;
        if (detail)
            for (const auto& c : detail->channels) {
                if (c.type != u"text") continue;
                options.push_back({c.id, QStringLiteral("# ") + c.name});
                textChannels.push_back(c.id);
            }
        const bool rebuild = textChannels != shownChannels_ || busy_ != shownBusy_;
        shownChannels_ = textChannels;
        shownBusy_ = busy_;
        for (auto& [name, select] : selects_) {
            StarterAnswer& a = answers_[name];
            // A server with one text channel starts on it; a pick, once made, stays.
            if (!picked_.contains(name) && textChannels.size() == 1) {
                a.channel = textChannels.front();
                picked_.insert(name);
            }
            const QVariant value = a.channel ? QVariant(*a.channel) : QVariant();
            if (!rebuild) {
                select->setValue(value);
                continue;
            }
            // The options follow the server's channels: the field is made again for them.
            const QString n = name;
            auto* replaced = new ui::AppSelectField(value, options,
                                                    busy_ ? std::function<void(QVariant)>() : [this, n](QVariant v) {
                                                        answers_[n].channel = v.isValid() ? std::optional<QString>(v.toString())
                                                                                          : std::nullopt;
                                                        picked_.insert(n);
                                                        markDirty();
                                                    },
                                                    n);
            replaced->setObjectName(select->objectName());
            if (select->parentWidget() && select->parentWidget()->layout())
                delete select->parentWidget()->layout()->replaceWidget(select, replaced);
            select->hide();
            select->deleteLater();
            select = replaced;
        }
        for (auto& [name, field] : fields_) {
            const StarterSetting* s = settingOf(name);
            field->setError(s && starterNumberBad(*s, answers_[name]) ? tr().t("control.starters.notNumber")
                                                                      : QString());
            field->setEnabled(!busy_);
        }
        for (auto& [name, toggle] : switches_) toggle->setEnabled(!busy_);
        error_->setText(errorText_);
        cancel_->setOnTap(busy_ ? std::function<void()>() : [this] { closeDialog(); });
        create_->setOnTap(!busy_ && starterReady(settings_, answers_)
                              ? std::function<void()>([this] { create(); })
                              : nullptr);
    }

private:
    const StarterSetting* settingOf(const QString& name) const {
        for (const auto& s : settings_)
            if (s.name == name) return &s;
        return nullptr;
    }
    void create() { state::spawnFor(this)(createTask(), QStringLiteral("control.starters.create")); }
    QCoro::Task<> createTask() {
        if (busy_) co_return;
        busy_ = true;
        errorText_.clear();
        refresh();
        QPointer<StarterForm> self(this);
        const i18n::Translator tr = this->tr();
        auto& scenarios = container().read(controlScenariosControllerProvider.notifier());
        QStringList names;
        for (const auto& s : scenarios.state().of(channelId_)) names.push_back(s.name);
        const QString name = uniqueScenarioName(starter_.titleIn(tr), names);
        std::vector<std::pair<QString, Json>> answers;
        for (const StarterSetting& s : settings_)
            answers.emplace_back(s.name, starterValue(s, answers_[s.name]));
        const ScenarioGraph graph = starter_.build(game_, name, answers);
        try {
            auto task = scenarios.save(channelId_, false, graph, std::nullopt, std::nullopt);
            const contracts::ControlScenarioSaveResult result = co_await std::move(task);
            if (!self) co_return;
            if (result.saved) {
                modal()->close(result.scenario ? result.scenario->summary.id : QString());
                co_return;
            }
            QString issue;
            for (const auto& i : result.issues)
                if (i.severity == u"error") {
                    issue = i.text;
                    break;
                }
            if (issue.isEmpty() && !result.issues.empty()) issue = result.issues.front().text;
            errorText_ = tr.t("control.starters.failed", {{"issue", issue}});
        } catch (...) {
            const QString text = error_texts::controlErrorText(tr, std::current_exception());
            if (!self) co_return;
            errorText_ = text;
        }
        busy_ = false;
        refresh();
    }

    ControlStarter starter_;
    QString channelId_;
    std::optional<QString> game_;
    std::vector<StarterSetting> settings_;
    std::map<QString, StarterAnswer> answers_;
    std::map<QString, ui::AppSelectField*> selects_;
    std::map<QString, ui::InputGroup*> fields_;
    std::map<QString, ui::ClassicSwitch*> switches_;
    QSet<QString> picked_;
    QStringList shownChannels_{QStringLiteral("-")};
    bool shownBusy_ = false;
    bool busy_ = false;
    QString errorText_;
    ErrorLine* error_;
    ui::AppButton* cancel_;
    ui::AppButton* create_;
};

QCoro::Task<> newScenarioFlow(QPointer<QWidget> from, QString serverId, QString channelId,
                              QString channelName) {
    if (!from) co_return;
    state::ProviderContainer& graph = ui::envOf(from).requireContainer();
    const i18n::Translator tr = graph.read(i18n::translatorProvider);
    const ControlState controls = graph.read(controlControllerProvider);
    contracts::ControlPayload record;
    if (const auto* c = controls.of(channelId)) record = *c;
    QSet<QString> kinds;
    for (const auto& connection : record.connections) kinds.insert(connection.kind);
    std::shared_ptr<const std::vector<ControlStarter>> starters;
    try {
        starters = std::make_shared<const std::vector<ControlStarter>>(loadControlStarters());
    } catch (const std::exception&) {
        starters = nullptr;
    }
    const bool workshop = graph.read(workshopControllerProvider).served && static_cast<bool>(workshopOpener);
    const state::OwnerToken account = graph.ownerToken();
    auto chooser = ui::showAppModal<Chosen>(from,
                                            [tr, starters, kinds, workshop](ui::Layer& modal) {
                                                return makeChooser(modal, tr, starters, kinds, workshop);
                                            },
                                            {.width = 520});
    const std::optional<Chosen> chosen = co_await std::move(chooser);
    if (!from || !chosen) co_return;
    if (chosen->workshop) {
        workshopOpener(from, channelId, std::nullopt);
        co_return;
    }
    // The chooser may have stood while the account went or was switched: the scenario is the screen's own.
    state::ProviderContainer* current = ui::containerStillOf(from, account);
    if (!current) co_return;
    if (chosen->blank) {
        shell_slots::openShell(shell_slots::ShellOpener::scenarioEditor, *current, from,
                               {.serverId = serverId, .channelId = channelId, .name = channelName});
        co_return;
    }
    const ControlStarter starter = (*starters)[static_cast<std::size_t>(chosen->starter)];
    auto& scenarios = current->read(controlScenariosControllerProvider.notifier());
    // The screen and the account's scenarios: when either goes, the flow ends at the catalog.
    const state::Owner owner(from.data(), scenarios.aliveToken());
    auto catalogTask = state::owned(owner, scenarios.catalog());
    const std::shared_ptr<const contracts::ControlCatalog> catalog = co_await catalogTask;
    const std::optional<QString> game = starterGame(catalog.get(), record);
    const std::optional<QString> gameTitle =
        game ? std::optional<QString>(starterGameTitle(catalog.get(), *game)) : std::nullopt;
    QWidget* context = from;
    auto form = ui::showAppModal<QString>(
        from,
        [context, starter, channelId, game, gameTitle](ui::Layer& modal) -> QWidget* {
            return new StarterForm(context, modal, starter, channelId, game, gameTitle);
        },
        {.width = 520});
    const std::optional<QString> made = co_await std::move(form);
    if (!made || made->isEmpty()) co_return;
    state::ProviderContainer* editorIn = ui::containerStillOf(from, account);
    if (!editorIn) co_return;
    shell_slots::openShell(shell_slots::ShellOpener::scenarioEditor, *editorIn, from,
                           {.serverId = serverId, .channelId = channelId, .id = *made, .name = channelName});
}

}  // namespace

void showNewScenario(QWidget* from, QString serverId, QString channelId, QString channelName) {
    state::spawnFor(from)(
        newScenarioFlow(from, std::move(serverId), std::move(channelId), std::move(channelName)),
        QStringLiteral("control.starters"));
}

}  // namespace talemo::control
