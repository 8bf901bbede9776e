#pragma once

// The state of one open scenario editor page, without its widgets: loading the catalog, the references and
// the scenario; validation 300 ms after the last change (only the newest answer applies); the change hook
// with its undo history; saving with the version it was loaded at; the enabled switch; the read-only rule;
// the scenario gone on the server; the selection, fitting and going to a node; the cached node layouts.
// Every operation that waits checks afterwards that the page still lives.

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/state/alive_token.h"
#include "core/state/clock.h"
#include "core/state/provider_subscription.h"
#include "features/control/scenario_editor/model/canvas_rules.h"
#include "features/control/scenario_editor/model/editor_runs.h"
#include "features/control/scenario_editor/model/graph_history.h"
#include "features/control/scenario_editor/model/node_layout.h"
#include "features/control/scenario_editor/model/prop_choices.h"
#include "features/control/scenario_graph.h"

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

struct EditorInputs {
    QString channelId{};
    QString controlName{};
    contracts::ControlPayload control{};
    std::optional<QString> scenarioId{};
    bool withButton = false;
    std::optional<QString> focusNode{};
};

struct MissingConnection {
    QString kind;
    QString text;
    bool operator==(const MissingConnection&) const = default;
};

enum class Modifiers { none, shift, ctrl };

// Where a dragged wire lands on a would-be node: the pin and its place from the node's top-left corner.
struct Landing {
    contracts::CatalogPin pin;
    QPointF at;
};

class ScenarioEditorModel {
public:
    struct Hooks {
        std::function<void()> redraw;
        std::function<void(const QString&)> toast;
    };
    ScenarioEditorModel(state::ProviderContainer& graph, EditorInputs inputs, Hooks hooks);
    ~ScenarioEditorModel();

    state::AliveToken alive() const { return lifetime_.token(); }
    const EditorInputs& inputs() const { return inputs_; }

    // ---- the page's life
    QCoro::Task<> load();
    void scheduleCheck();
    void changed(std::optional<QString> coalesce = std::nullopt);
    QCoro::Task<> save();
    QCoro::Task<> toggleEnabled(bool value);
    void scenarioGone();
    bool readOnly() const;
    // Leaving asks first while there are unsaved changes the user could have saved.
    bool leaveAsks() const { return dirty && !readOnly(); }
    bool mayAddConnections() const;
    void showTab(int next);
    void rename(const QString& text);
    // Undo (back) or redo; nothing at the ends of the history.
    bool travel(bool back);

    // ---- runs
    // The test runs of nodes and the shown scenario run: the latest run read at opening, then each run
    // update of the scenario from the control's state.
    EditorRuns runState;
    // The scenario's run while it goes on.
    std::optional<contracts::ControlRunPayload> running() const { return runState.running; }
    // Asks the server to stop the running run; a failure is toasted.
    QCoro::Task<> stop();
    bool stopping = false;
    // What a node's test run needs: its inputs and where they come from, whether the form must ask (the
    // node acts outside or an input is asked), and the warning for a node that acts. None without a graph,
    // a catalog or the node.
    struct TestAsk {
        contracts::CatalogNode catalogNode{};
        QString title{};
        std::vector<RunInput> inputs{};
        KnownValues known{};
        bool form = false;
        std::optional<QString> warning{};
    };
    std::optional<TestAsk> testAsk(const QString& id) const;
    // Sends the test run with the known values and shows its answer (a failed request is toasted); an
    // answer to an older run of the node, or for a node deleted meanwhile, is dropped.
    QCoro::Task<> sendTest(QString id, KnownValues known);
    // The server's preview of the node's inputs, or none.
    QCoro::Task<std::optional<contracts::ControlNodeInputs>> previewInputs(QString id, KnownValues known);
    // The scenario's summary: from the channel's loaded list, else read from the server (as when the
    // editor was opened from the console); a failure is toasted and gives none.
    QCoro::Task<std::optional<contracts::ControlScenarioSummary>> summary();
    // Whether the node offers a test run (see runnable).
    std::optional<bool> nodeRunnable(const GraphNode& node) const;

    // ---- the view
    void setView(const ViewTransform& next);
    // The view alone, with nothing else of the page to draw again (a pan or zoom step the canvas shows
    // itself): the view as kept, its zoom within the limits.
    const ViewTransform& moveView(const ViewTransform& next);
    // The canvas's size; a node to go to that came before the first size is centred now.
    void setViewSize(QSizeF size);
    void goTo(const QString& id);
    void fit();
    void tapNode(const QString& id, Modifiers mods);
    void tapEmpty(Modifiers mods);
    void frame(const QStringList& ids, Modifiers mods);
    void moveNode(const QString& id, QPointF delta);

    // ---- wires and added nodes
    // A wire onto a fitting pin: a data input keeps one wire, a flow output one wire.
    void connect(const GraphWire& wire, std::optional<QString> coalesce = std::nullopt);
    // A literal of an input pin; none clears it. Nothing on a locked node.
    void setValue(const QString& node, const QString& pin, std::optional<Json> value);
    // Removes the wires at a pin.
    void disconnect(const QString& node, const QString& pin, bool output);
    // A node of a catalog type with its top-left at `at` (start props under `props`), selected; its id.
    std::optional<QString> addNode(const QString& type, QPointF at,
                                   std::optional<QString> coalesce = std::nullopt,
                                   const Json& props = Json::object());
    // A wire let go on the empty field, kept in a new variable: a set (from an output) or get (into an
    // input) node under the drop point, wired to where the drag began. False when nothing was added.
    bool promote(const WireDrag& drag);
    // Where the first event node goes: the graph point at the canvas's centre, less (110, 40).
    QPointF eventPlace() const;
    // A json value wired into an array input goes through a new "as_array" node; true when it did.
    bool castToArray(const GraphWire& wire, const QString& fromType, const QString& toType,
                     const std::optional<QString>& coalesce);
    // The pin of a would-be node of `cn` on which the dragged wire lands, or none.
    std::optional<Landing> landing(const contracts::CatalogNode& cn, const WireDrag& drag,
                                   bool fromRef = false, const Json& props = Json::object());
    // The drag began at an input that takes a reference to an array variable.
    bool fromRef(const WireDrag& drag);
    // The node reads an array variable (never an input).
    bool listVariable(const QString& id) const;
    // The title of the pin the drag began at, else its name.
    QString dragLabel(const WireDrag& drag);
    // The node type picked for a wire let go on the empty field: the node under the drop point, wired.
    void dropPicked(const WireDrag& drag, const QString& type);
    // Drops the wires whose ends no longer fit the nodes' pins ("run_scenario" keeps its wires).
    void pruneWires();
    // The start props of a new node: every prop with a default but channels and scenarios.
    static Json startProps(const contracts::CatalogNode& cn);

    // ---- keys, selection, the clipboard and node edits
    void selectAll();
    void nudge(QPointF step);
    // Removes the selection (knots spliced into the wires through them); locked nodes stay.
    void deleteSelected();
    void duplicateSelected();
    // The clipboard text of the selection; empty with nothing selected.
    QString copyText() const;
    // A clipboard text pasted at the pointer; nothing for a text that holds no copied nodes.
    void paste(const QString& text);
    // A knot on the wire, centred on `at`.
    void knot(const GraphWire& wire, QPointF at);
    void removePin(const QString& id, const QString& pin, bool output);
    // A property of a node (none removes it); the wires that no longer fit go.
    void setProp(const QString& id, const QString& prop, std::optional<Json> value);
    // Binds the node's "channel" prop to a channel variable (made when none holds that channel).
    void bindChannel(const QString& id, const QString& channelId,
                     const QHash<QString, QString>& channelNames);
    // One more row of a node with dynamic pins: a format argument, a JSON field or a switch case.
    void addRow(const QString& id);
    // ---- declared values ("input", "output", "variable")
    // A new value of that kind ("input", "input2", … for inputs, "output…" for outputs, "value…" for
    // variables; numbered past both inputs and variables, which share names), of type string; its name. Its
    // row becomes the selected and the fresh one, so its form opens with the name ready to be typed over.
    std::optional<QString> addValue(const QString& kind);
    // Replaces the value named `name` by `changed`; a new name renames what refers to it (event outputs
    // and getters for an input, the return node's inputs for an output, getters, setters and bindings for
    // a variable). False for a name the lists refuse, and for a commit made on an older graph (`epoch`,
    // when given, is the graphEpoch the form was opened on: a late commit never lands on a value an undo
    // brought back under the same name).
    bool updateValue(const QString& kind, const QString& name, const GraphValue& changed,
                     std::optional<int> epoch = std::nullopt);
    // Removes the value and what uses it.
    void removeValue(const QString& kind, const QString& name);
    // Selects the first node whose title holds the text (trimmed, any case) and brings its top-left corner
    // to (200, 160) of the canvas; nothing when none does. True when one was found.
    bool findNode(const QString& text);
    // The row whose form is open ("input:name"), and the row just added; none when none is.
    std::optional<QString> selectedValue;
    std::optional<QString> freshValue;
    void selectValue(std::optional<QString> key);
    // The pin's literal text becomes a "format_text" node fed by the values it names, moved clear of others.
    void insertValue(const QString& id, const QString& pin);
    // Bumped whenever the graph object is replaced (undo, redo, a reload): a pending palette pick for an
    // older graph is dropped.
    int graphEpoch() const { return graphEpoch_; }
    // The last hover over the canvas: its graph point ((60, 60) before the mouse came) and window point.
    QPointF pointer{60, 60};
    std::optional<QPointF> pointerWindow;

    // ---- derived, on every redraw
    const LayoutMap& layouts();
    NodeMeasure& measure();
    void useMeasure(QFont base, double scale);
    QSet<QString> errorNodes() const;
    QSet<QString> warningNodes() const;
    QHash<QString, MissingConnection> missing() const;
    const contracts::ControlPayload& control() const;
    QString snapshot() const;
    std::optional<QString> single() const;

    // ---- the screen state (read by the page)
    std::shared_ptr<const contracts::ControlCatalog> catalog;
    std::optional<ScenarioGraph> graph;
    std::optional<QString> scenarioId;
    std::optional<std::int64_t> version;
    bool enabled = true;
    std::optional<QString> savedAt;
    std::optional<contracts::ControlScenarioCard> card;
    std::optional<contracts::ControlScenarioMine> mine;
    QSet<QString> locked;
    std::optional<QString> error;
    bool dirty = false;
    bool saving = false;
    bool switching = false;
    std::vector<contracts::ControlScenarioRef> refs;
    // The control's cards (id, name), for the names of card properties; empty when they could not be read.
    NamedIds cards;
    std::vector<contracts::ControlValidationIssue> issues;
    QStringList selected;
    std::optional<GraphHistory> history;
    std::optional<QSizeF> viewSize;
    ViewTransform view;
    int tab = 0;
    QString name;
    bool editingName = false;
    EditorMemory memory = EditorMemory::blank();
    int moves = 0;
    std::optional<contracts::ControlRunPayload> lastRun;

    // The runs tab: the scenario's run history, when the server keeps it.
    bool historyServed() const;
    QCoro::Task<> loadRuns();
    std::optional<std::vector<contracts::ControlRunSummary>> runs;
    bool runsLoading = false;
    // The last runs request failed; the first one was made (at the first refresh that allowed it).
    bool runsFailed = false;
    bool runsAsked = false;

    // Test seams: the validations sent and applied.
    int checksSent() const { return checkSeq_; }

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> loadCards();
    // The run-update listener: a new latest run of the scenario is shown.
    void onRunUpdate();
    bool gone(const std::exception_ptr& failure) const;
    void redraw() const;
    void applyDetail(const contracts::ControlScenarioDetail& detail, bool takeGraph);

    state::ProviderContainer& container_;
    EditorInputs inputs_;
    Hooks hooks_;
    state::Clock* clock_;
    std::unique_ptr<state::ClockTimer> checkTimer_;
    // Validations are numbered; an answer applies only when it is the newest one sent and nothing replaced
    // the graph's issues (a save) or the graph (undo) after it was sent.
    int checkSeq_ = 0;
    int checkEpoch_ = 0;
    int graphEpoch_ = 0;
    std::unique_ptr<NodeMeasure> measure_;
    struct LayoutKey {
        const void* catalog = nullptr;
        const void* measure = nullptr;
        QString refs;
        QString identity;
        QString shape;
        bool operator==(const LayoutKey&) const = default;
    };
    std::optional<LayoutKey> layoutKey_;
    QHash<QString, std::pair<QString, std::shared_ptr<const NodeLayout>>> layoutCache_;
    LayoutMap layouts_;
    state::ProviderSubscription runsWatch_;
    std::optional<contracts::ControlRunPayload> seenRun_;
    std::optional<QString> pendingGoTo_;
    state::Lifetime lifetime_;
};

}  // namespace talemo::control
