#include "features/control/workshop/screens/workshop_preview.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/codec.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/control_scenarios_controller.h"
#include "features/control/scenario/scenario_words.h"
#include "features/control/scenario_editor/graph_canvas.h"
#include "features/control/scenario_editor/model/node_layout.h"
#include "features/control/scenario_graph.h"
#include "features/control/workshop/screens/workshop_widgets.h"
#include "features/control/workshop/workshop_fit.h"
#include "features/control/workshop/workshop_lookups.h"
#include "features/control/workshop/workshop_texts.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr int kLabelMax = 256;

const char* actionKey(const QString& type) {
    static const std::pair<const char*, const char*> keys[] = {
        {"call", i18n::trKey("control.workshop.action.call")},
        {"variable", i18n::trKey("control.workshop.action.variable")},
        {"shell", i18n::trKey("control.workshop.action.shell")},
        {"sticker", i18n::trKey("control.workshop.action.sticker")},
    };
    for (const auto& [v, k] : keys)
        if (type == QLatin1String(v)) return k;
    return nullptr;
}

ui::TextBox* line(const QString& text, ui::TextStyle style) {
    auto* t = new ui::TextBox(text, style);
    return t;
}

ui::TextBox* heading(const QString& text) {
    return line(text, ui::TextStyle::of(12, 600).lines(1).ink(ui::Ink::n400));
}

}  // namespace

QString workshopKindWords(const i18n::Translator& tr, const contracts::WorkshopPayload& payload,
                          const QString& kind) {
    if (kind == u"rcon") {
        std::vector<std::optional<QString>> seen;
        for (const auto& slot : payload.slots) {
            if (std::find(slot.connections.begin(), slot.connections.end(), QStringLiteral("rcon")) ==
                slot.connections.end())
                continue;
            if (std::find(seen.begin(), seen.end(), slot.rcon) == seen.end()) seen.push_back(slot.rcon);
        }
        if (seen.empty()) return QStringLiteral("RCON");
        QStringList words;
        for (const auto& p : seen)
            words << (p ? workshopProtocolWords(tr, p) : tr.t("control.workshop.does.rconNone"));
        return words.join(QStringLiteral(", "));
    }
    return workshopPlain(workshopKindLabel(kind));
}

QString workshopEventWords(const i18n::Translator& tr, const contracts::WorkshopPayload& payload,
                           const contracts::WorkshopEvent& event) {
    QString title = controlEventTitle(event.type);
    if (event.detail) {
        QString detail = *event.detail;
        if (event.type == u"on_schedule") {
            try {
                const Json schedule = json::parseJson(detail.toStdString());
                if (schedule.is_object()) detail = scheduleWords(tr, schedule);
            } catch (...) {
            }
        }
        if (!detail.isEmpty()) title += QStringLiteral(" · ") + workshopPlain(workshopCut(detail, kLabelMax));
    }
    if (payload.scenarios.size() <= 1) return title;
    const auto* sc = payload.scenario(event.scenario);
    return workshopPlain(sc ? sc->name : event.scenario) + QStringLiteral(" — ") + title;
}

QWidget* makeWorkshopWhatItDoes(const i18n::Translator& tr, const contracts::WorkshopItemPage& page,
                                QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto& does = page.whatItDoes;
    const auto body = ui::TextStyle::of(13.5).ink(ui::Ink::n200);
    QStringList kinds;
    for (const QString& k : does.connections) kinds << workshopKindWords(tr, page.payload, k);
    auto* needs =
        line(does.connections.empty() ? tr.t("control.workshop.does.noConnection")
                                      : tr.t("control.workshop.does.needs",
                                             {{QStringLiteral("kinds"), kinds.join(QStringLiteral(", "))}}),
             body);
    needs->setObjectName(QStringLiteral("control-workshop-needs"));
    column->addWidget(needs);
    const int destructive = int(std::count_if(does.commands.begin(), does.commands.end(),
                                              [](const auto& c) { return c.destructive; }));
    if (destructive > 0) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("control-workshop-destructive"));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(6);
        auto* w = new ui::AppIcon(ui::AppIconName::warning, 14, workshopWarning(ui::tokensOf(box)));
        w->setFixedSize(14, 14);
        r->addWidget(w, 0, Qt::AlignTop);
        r->addWidget(line(tr.plural("control.workshop.does.destructive", destructive,
                                    {{QStringLiteral("n"), QString::number(destructive)}}),
                          ui::TextStyle::of(13.5, 500).ink(workshopWarning(ui::tokensOf(box)))),
                     1);
        column->addWidget(row);
    }
    if (!does.events.empty()) {
        column->addSpacing(4);
        column->addWidget(heading(tr.t("control.workshop.does.events")));
        for (const auto& e : does.events) {
            auto* row = new QWidget;
            auto* r = new QHBoxLayout(row);
            r->setContentsMargins(0, 0, 0, 0);
            r->setSpacing(8);
            auto* icon = new ui::AppIcon(controlEventIcon(e.type), 14);
            icon->setInk(ui::Ink::n300);
            icon->setFixedSize(14, 14);
            r->addWidget(icon, 0, Qt::AlignTop);
            r->addWidget(line(workshopEventWords(tr, page.payload, e), body), 1);
            column->addWidget(row);
        }
    }
    if (!does.commands.empty()) {
        column->addSpacing(4);
        column->addWidget(heading(tr.t("control.workshop.does.commands")));
        for (const auto& c : does.commands) column->addWidget(new WorkshopCommandLine(c));
    }
    if (!does.messages.empty()) {
        column->addSpacing(4);
        column->addWidget(heading(tr.t("control.workshop.does.messages")));
        for (const auto& m : does.messages) {
            const QString head = m.channel
                                     ? QStringLiteral("# ") + workshopPlain(*m.channel) + QStringLiteral(": ")
                                     : QString();
            column->addWidget(line(
                head + (m.text.isEmpty() ? QStringLiteral("—") : workshopPlain(workshopCut(m.text, 2000))),
                body));
        }
    }
    if (!does.actions.empty()) {
        column->addSpacing(4);
        column->addWidget(heading(tr.t("control.workshop.does.actions")));
        QStringList words;
        for (const auto& a : does.actions) {
            const char* key = actionKey(a.type);
            const QString w = key ? tr.t(key) : workshopPlain(a.type);
            if (!words.contains(w)) words << w;
        }
        column->addWidget(line(words.join(QStringLiteral(", ")), body));
    }
    if (does.webhooks > 0) {
        column->addSpacing(4);
        column->addWidget(line(tr.plural("control.workshop.does.webhooks", does.webhooks,
                                         {{QStringLiteral("n"), QString::number(does.webhooks)}}),
                               body));
    }
    return box;
}

// ---- the graph preview

WorkshopGraphPreview::WorkshopGraphPreview(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("control-workshop-preview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    none_ = new ui::TextBox({}, ui::TextStyle::of(13).ink(ui::Ink::n400).aligned(Qt::AlignCenter));
    none_->setObjectName(QStringLiteral("control-workshop-preview-none"));
    column->addWidget(none_, 1);
    spinner_ = new ui::SpinningIcon(ui::AppIconName::circleNotch, 18, ui::tokensOf(this).step(400));
    spinner_->setFixedSize(18, 18);
    column->addWidget(spinner_, 0, Qt::AlignCenter);
    canvas_ = new GraphCanvas(this);
    column->addWidget(canvas_, 1);
    canvas_->hide();
    none_->hide();
    bindWhenPlaced();
}

WorkshopGraphPreview::~WorkshopGraphPreview() {
    *alive_ = false;
}

void WorkshopGraphPreview::bind() {
    watch(i18n::translatorProvider);
    std::weak_ptr<bool> alive = alive_;
    QPointer<WorkshopGraphPreview> self(this);
    auto& scenarios = container().read(controlScenariosControllerProvider.notifier());
    const state::AliveToken controller = scenarios.aliveToken();
    state::spawnFor(this)(
        [](QPointer<WorkshopGraphPreview> self, ControlScenariosController* scenarios,
           state::AliveToken controller) -> QCoro::Task<> {
            std::shared_ptr<const contracts::ControlCatalog> catalog;
            try {
                catalog = co_await scenarios->catalog();
            } catch (...) {
                catalog = nullptr;
            }
            if (!self || !controller) co_return;
            self->catalog_ = std::move(catalog);
            self->loaded_ = true;
            self->rebuild();
        }(self, &scenarios, controller),
        QStringLiteral("workshop preview catalog"));
    refresh();
}

void WorkshopGraphPreview::set(std::shared_ptr<const contracts::WorkshopItemPage> page, QString key) {
    const bool same = page_ && page && &page_->payload == &page->payload && key_ == key;
    // A page reload brings a new payload object: the view is fitted anew.
    if (!same) fitted_ = false;
    page_ = std::move(page);
    key_ = std::move(key);
    if (!same) rebuild();
}

void WorkshopGraphPreview::refresh() {
    rebuild();
}

void WorkshopGraphPreview::rebuild() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const contracts::WorkshopPackageScenario* sc = page_ ? page_->payload.scenario(key_) : nullptr;
    graph_.reset();
    layouts_.reset();
    bool drawable = catalog_ && sc;
    if (drawable) {
        const Json graphJson = sc->graph.json();
        const auto nodes = graphJson.find("nodes");
        const auto wires = graphJson.find("wires");
        // A foreign graph too large to draw is not drawn at all.
        if ((nodes != graphJson.end() && nodes->is_array() &&
             nodes->size() > std::size_t(kWorkshopPreviewNodes)) ||
            (wires != graphJson.end() && wires->is_array() &&
             wires->size() > std::size_t(kWorkshopPreviewWires)))
            drawable = false;
    }
    if (!drawable) {
        canvas_->hide();
        const bool ended = catalog_ || loaded_;
        none_->setText(tr.t("control.workshop.preview.none"));
        none_->setVisible(ended);
        spinner_->setVisible(!ended);
        return;
    }
    none_->hide();
    spinner_->hide();
    graph_ = std::make_unique<ScenarioGraph>(ScenarioGraph::fromJson(sc->graph.json()));
    for (GraphNode& n : graph_->nodes) {
        n.x = std::clamp(std::isfinite(n.x) ? n.x : 0.0, -kWorkshopPreviewReach, kWorkshopPreviewReach);
        n.y = std::clamp(std::isfinite(n.y) ? n.y : 0.0, -kWorkshopPreviewReach, kWorkshopPreviewReach);
    }
    // The package's scenarios and slots stand in for real ones.
    ScenarioRefs refs;
    labels_.clear();
    for (const auto& s : page_->payload.scenarios) {
        contracts::ControlScenarioRef r;
        r.id = QStringLiteral("$s:") + s.key;
        r.controlId = QStringLiteral("$c:") + s.slot;
        r.name = workshopCut(workshopPlain(s.name), kLabelMax);
        try {
            r.inputs = s.inputs();
            r.outputs = s.outputs();
        } catch (...) {
        }
        r.hasCall = s.hasCall();
        refs.push_back(r);
        labels_.insert(r.id, r.name);
    }
    for (const auto& slot : page_->payload.slots)
        labels_.insert(QStringLiteral("$c:") + slot.key, workshopCut(workshopPlain(slot.name), kLabelMax));
    const QFont base = ui::fontFor(ui::TextStyle::of(14));
    if (!measure_ || !measure_->fits(base, 1.0)) measure_ = std::make_unique<NodeMeasure>(base, 1.0);
    QHash<QString, QSet<QString>> wired;
    for (const GraphWire& w : graph_->wires) wired[w.toNode].insert(w.toPin);
    layouts_ = std::make_unique<QHash<QString, std::shared_ptr<const NodeLayout>>>();
    NodeLayoutOptions options;
    options.controlId = QStringLiteral("$c:") + sc->slot;
    options.refs = &refs;
    options.selfId = QStringLiteral("$s:") + sc->key;
    options.scenarioName = sc->name;
    for (const GraphNode& node : graph_->nodes)
        layouts_->insert(node.id, std::make_shared<const NodeLayout>(NodeLayout::of(
                                      node, *graph_, *catalog_, *measure_, wired.value(node.id), options)));
    if (!fitted_) fitNow();
    showCanvas();
}

void WorkshopGraphPreview::fitNow() {
    if (!graph_ || !layouts_ || width() <= 0 || height() <= 0) return;
    std::vector<QRectF> boxes;
    boxes.reserve(graph_->nodes.size());
    for (const GraphNode& n : graph_->nodes) {
        const auto layout = layouts_->value(n.id);
        boxes.emplace_back(n.x, n.y, layout ? layout->size.width() : 1, layout ? layout->size.height() : 1);
    }
    const auto fit = workshopFit(boxes, QSizeF(size()));
    if (!fit) return;
    offset_ = fit->offset;
    scale_ = fit->scale;
    fitted_ = true;
}

void WorkshopGraphPreview::showCanvas() {
    if (!graph_ || !layouts_) return;
    const contracts::WorkshopPackageScenario* sc = page_->payload.scenario(key_);
    canvas_->setObjectName(QStringLiteral("control-workshop-canvas:") + key_);
    CanvasInputs in;
    in.graph = graph_.get();
    in.catalog = catalog_.get();
    in.layouts = layouts_.get();
    in.measure = measure_.get();
    in.view = ViewTransform{offset_, scale_};
    in.readOnly = true;
    in.compact = true;
    in.labels = &labels_;
    in.labelsRevision = reinterpret_cast<quintptr>(page_.get());
    in.scenarioName = sc ? workshopPlain(sc->name) : QString();
    CanvasCallbacks cb;
    QPointer<WorkshopGraphPreview> self(this);
    cb.onView = [self](const ViewTransform& v) {
        if (!self) return;
        self->offset_ = v.origin;
        self->scale_ = v.zoom;
        self->showCanvas();
    };
    cb.onFit = [self] {
        if (!self) return;
        self->fitted_ = false;
        self->fitNow();
        self->showCanvas();
    };
    canvas_->set(std::move(in), std::move(cb));
    canvas_->show();
}

void WorkshopGraphPreview::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    // The fit runs once the box has a size; a later resize keeps the user's view.
    if (!fitted_ && graph_) {
        fitNow();
        showCanvas();
    }
}

}  // namespace talemo::control
