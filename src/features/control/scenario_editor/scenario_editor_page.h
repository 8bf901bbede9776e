#pragma once

// The scenario editor page: a full-window layer named "control-editor" over the application, with its
// head bar (back, the way to the scenario, the name, the card chip's slot, the state pill, run, the enabled
// switch and save), the graph canvas, and the least forms of its left, properties and output panels with
// their grips. Its state is ScenarioEditorModel; leaving, quitting, signing out and switching accounts ask
// first while there are unsaved changes.
//
//   openScenarioEditor(from, graph, {.channelId = id, .controlName = name, .control = c, .scenarioId = sc});

#include <QPointer>
#include <memory>

#include "features/control/editor/editor_chrome.h"
#include "features/control/scenario_editor/model/prop_lists.h"
#include "features/control/scenario_editor/model/scenario_editor_model.h"
#include "features/control/scenario_editor/node_search.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/page_layer.h"

class QHBoxLayout;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

class SidePanelGrip;
struct CanvasCallbacks;

void openScenarioEditor(QWidget* from, state::ProviderContainer& graph, EditorInputs inputs);
// Makes opening a scenario (the scenarios tab, the console's run menu, new scenarios) open this page.
void registerScenarioEditor();

// A property's pick list as a menu anchored at a global rectangle (nothing for an empty one), at least
// `minWidth` wide, rows keyed "control-pick:" + id ("control-pick-empty" without items). A list of several
// choices stays open and its check marks follow each pick.
QCoro::Task<> showPropList(QWidget* context, QRectF anchor, PropList list, qreal minWidth = 0);

class ScenarioEditorPage;
// The open page of the window, or none.
ScenarioEditorPage* openEditorPage(QWidget* inWindow);

class ScenarioEditorPage : public ui::PageLayer {
public:
    ScenarioEditorPage(state::ProviderContainer& graph, EditorInputs inputs);
    ~ScenarioEditorPage() override;

    ScenarioEditorModel& model() { return *model_; }
    // The names shown for ids held in properties, and the choices of the properties' pick lists.
    const QHash<QString, QString>& labels() const;
    const PropChoices& choices() const;
    // Leaves, asking first while unsaved; true when the page went.
    QCoro::Task<bool> leave();
    // One step back: leaves (asking first while unsaved).
    void back() override;

    // The editor's keys, as the focus stands now; true when the key was taken. Key presses and shortcut
    // overrides reach it through the page's event filter before any field or shortcut sees them.
    bool onKey(QKeyEvent* event, bool apply);
    // The node palette at a window point; the picked node goes to the graph point.
    // The control settings opened to add a connection of the kind; the server check runs again after.
    QCoro::Task<> addConnection(QString kind);
    QCoro::Task<> palette(QPointF window, QPointF at,
                          std::function<bool(const contracts::CatalogNode&)> only = {});
    // The palette at a window point with the channel's connection kinds and the recent types.
    QCoro::Task<std::optional<QString>> search(QPointF window, NodeSearchOptions options);
    QCoro::Task<> nodeMenu(QString id, QPointF window, std::optional<PinRef> pin);
    // The pick list of a node's property, anchored at a global rectangle (a chip, a panel row).
    QCoro::Task<> propTap(QString id, QString prop, QRectF anchor);
    // The pick list of a node's property, or none for a kind chosen otherwise.
    std::optional<PropList> propList(const QString& id, const QString& prop);
    // Removes a declared value, asking first while nodes or wires use it.
    QCoro::Task<> deleteValue(QString kind, QString name);
    std::optional<GraphValue> valueNamed(const QString& kind, const QString& name) const;
    // A declared value let go on the canvas at a global point: an input, or any value with Ctrl held, gives
    // a getter; with Alt held a setter; else a menu asks. The id of the node added, or none.
    QCoro::Task<std::optional<QString>> dropValue(QString kind, QString name, QPointF global,
                                                  Qt::KeyboardModifiers mods);
    // The type of a declared value, from a pick list anchored at a global rectangle.
    QCoro::Task<> pickValueType(QString kind, QString name, QRectF anchor);
    void copySelected();
    void cutSelected();
    void pasteClipboard();

    // The row menu of a declared value at a global point: edit (opens its form) or delete.
    QCoro::Task<> valueMenu(QString kind, QString name, QPoint global);
    // Begins dragging a value row from its grip (a press at `at` in the grip).
    void dragValue(QWidget* source, QPoint at, QString kind, QString name);
    // A node's test run: the form when it must ask, then the run; its answer shows on the node.
    QCoro::Task<> runNode(QString id);
    // The more menu of the properties panel's head: duplicate or delete the selection.
    QCoro::Task<> nodeMore(QPointer<QWidget> anchor, QString title);
    // Follows the model: the head bar, the panels and the canvas.
    void refresh();
    // Places the panels, the canvas and the grips in the body, as the widths and heights kept or dragged say.
    void layoutBody();
    state::ProviderContainer& providers() const { return graph_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Parts;
    void makeHead(const i18n::Translator& tr);
    void makeHeadWay(QHBoxLayout* row, const i18n::Translator& tr);
    void makeHeadActions(QHBoxLayout* row, const i18n::Translator& tr);
    void makeBody(const i18n::Translator& tr);
    // The grip between a side panel and the canvas: a drag sets the panel's width, a double tap resets it.
    SidePanelGrip* makeSideGrip(bool left);
    // A side panel's width, as a drag under way or the kept memory says.
    int sideWidth(bool left) const;
    void refreshLabels();
    void refreshHead();
    // Run, stop and publish; true when publish shows.
    bool refreshRunButtons(const i18n::Translator& tr);
    // The left part's width budget: what shows of the way, the name and the state pill.
    void fitHead(const i18n::Translator& tr, const QString& shownName,
                 const std::optional<StatePillChoice>& pill, bool publishes);
    void refreshPanels();
    // What the canvas asks of the page: taps, menus, edits (those only while the graph may be edited).
    CanvasCallbacks canvasCallbacks();
    void toast(const QString& text);
    // A menu under a window point; the index of the row picked, or none.
    QCoro::Task<std::optional<int>> pickAt(QPointF window, ui::MenuRows rows);
    QCoro::Task<> addEvent(QPointF window);
    QCoro::Task<> runScenario();
    bool workshopServed() const;
    QCoro::Task<> dropWire(WireDrag drag, QPointF window, std::function<void()> done);

    state::ProviderContainer& graph_;
    std::unique_ptr<ScenarioEditorModel> model_;
    std::unique_ptr<Parts> ui_;
    std::shared_ptr<void> leaveGuard_;
    bool refreshQueued_ = false;
    bool asking_ = false;
};

}  // namespace talemo::control
