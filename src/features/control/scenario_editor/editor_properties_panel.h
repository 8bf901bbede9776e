#pragma once

// The editor's properties panel ("control-editor-properties"): without one selected node, what to do and
// the editor's keys; with one, its head (icon, title, number, run and more), its last run, its script, its
// input pins (typed literals or where a wire brings the value from), its properties (each edited by its
// kind) and its hints, in foldable sections. Rows are made again only when what they show changes; fields
// being typed in stay, and the kept ones follow the graph (an undo, a chip on the canvas).

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "features/control/scenario_editor/model/editor_runs.h"
#include "features/control/scenario_editor/model/prop_choices.h"
#include "features/control/scenario_graph.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

class PanelRows;
class ScenarioEditorPage;

class EditorPropertiesPanel : public QWidget {
public:
    EditorPropertiesPanel(ScenarioEditorPage* page, QWidget* parent);

    // The control's webhooks, read once when a webhook node is first shown: the names of their ids.
    const NamedIds& webhooks() const { return webhooks_; }
    // The rows as the model stands now; `labelsRevision` counts the changes of the names shown for ids.
    void refresh(const i18n::Translator& tr, std::uint64_t labelsRevision);

private:
    struct Sections;
    using SectionBody = std::function<void(std::vector<QWidget*>&)>;

    QString signature(const GraphNode* node, const contracts::CatalogNode* entry,
                      std::uint64_t labelsRevision) const;
    std::vector<QWidget*> nodeRows(const GraphNode& node, const contracts::CatalogNode& entry,
                                   const i18n::Translator& tr);
    // A foldable section: its head, then (unfolded) its entries 14 apart, inset 16 at the sides.
    void section(Sections& into, const QString& sid, const QString& title, std::optional<QString> count,
                 const SectionBody& body);
    // The editor of one property, chosen by its kind.
    void propRows(const GraphNode& node, const contracts::CatalogProp& prop, bool frozen,
                  const i18n::Translator& tr, std::vector<QWidget*>& rows);
    // Choices of a few short options as a segment, of more as chips; names of values as chips.
    void choiceRows(const GraphNode& node, const contracts::CatalogProp& prop, bool frozen,
                    const i18n::Translator& tr, std::vector<QWidget*>& rows);
    QWidget* switchRow(const GraphNode& node, const contracts::CatalogProp& prop, bool frozen);
    // An input pin: its field, or where a wire (or a reference) brings its value from.
    void pinRows(const GraphNode& node, const contracts::CatalogPin& pin, bool wired, bool frozen,
                 const i18n::Translator& tr, std::vector<QWidget*>& rows);
    QWidget* pinField(const GraphNode& node, const contracts::CatalogPin& pin, bool frozen,
                      const i18n::Translator& tr);
    void wiredPinRows(const GraphNode& node, const contracts::CatalogPin& pin, const i18n::Translator& tr,
                      std::vector<QWidget*>& rows);
    std::vector<QWidget*> hintRows(const contracts::CatalogNode& entry);
    // The head: the node's icon, title and number, its run and more buttons.
    QWidget* nodeHead(const GraphNode& node, const i18n::Translator& tr);
    // Without one node: what to do, and the editor's keys.
    std::vector<QWidget*> noNodeGuide(const i18n::Translator& tr, int selected, bool readOnly);
    // The box of a node's script property; it follows the stored text while it is not focused.
    QWidget* scriptBox(const GraphNode& node, const contracts::CatalogProp& prop, bool readOnly);
    // The last run's section: its status, error and outputs or trace lines.
    std::vector<QWidget*> lastRunRows(const GraphNode& node, const NodeLastRun& ran,
                                      const i18n::Translator& tr);
    // The form of a node's "schedule" property; it is handed the stored value as the graph changes.
    QWidget* scheduleForm(const QString& id, const contracts::CatalogProp& prop);
    // The field of a sticker property; it is handed the stored sticker as the graph changes.
    QWidget* stickerProp(const QString& id, const QString& prop);
    // The webhook tools of an "on_webhook" node; they are handed the webhook and the address base.
    QWidget* webhookTools(const QString& id);
    QCoro::Task<> loadWebhooks();

    // The kept widgets follow the graph: the panel's keyed widgets are found in one walk.
    void follow(const GraphNode& node, const contracts::CatalogNode* entry, const i18n::Translator& tr);
    void followStickers(const QHash<QString, QWidget*>& keyed, const GraphNode& node,
                        const contracts::CatalogNode& entry, const i18n::Translator& tr);
    void followPins(const QHash<QString, QWidget*>& keyed, const GraphNode& node);
    void followLastRun(const QHash<QString, QWidget*>& keyed, const GraphNode& node,
                       const i18n::Translator& tr);
    void followProps(const QHash<QString, QWidget*>& keyed, const GraphNode& node,
                     const contracts::CatalogNode& entry, const i18n::Translator& tr);

    QPointer<ScenarioEditorPage> page_;
    PanelRows* rows_ = nullptr;
    bool webhooksAsked_ = false;
    bool stickersAsked_ = false;
    NamedIds webhooks_;
    QString webhookBase_;
};

}  // namespace talemo::control
