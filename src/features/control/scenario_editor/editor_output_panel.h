#pragma once

// The editor's bottom panel: the output lines, the check's issues and the scenario's last runs
// (OutputPanel), filled from the page's model, with its grip above it: a drag sets its height (folded when
// dragged low enough) and a double tap folds or unfolds it; the height is kept in the editor's memory.

#include <QPointer>
#include <optional>
#include <utility>

#include "features/control/editor/output_panel.h"

namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

class ScenarioEditorPage;

class EditorOutputPanel : public OutputPanel {
public:
    // `body` holds the panel (and its grip, made by makeGrip).
    EditorOutputPanel(ScenarioEditorPage* page, QWidget* body);

    // The grip above the panel, a child of `body` beside it.
    void makeGrip(QWidget* body);
    QWidget* grip() const { return grip_; }
    // Folded, as a drag under way or the kept memory says.
    bool folded() const;
    // The height in a body `column` high, as a drag under way or the kept memory says.
    int heightIn(int column) const;
    // The tabs as the model stands now; the last runs are asked for once the history is served.
    void refresh(const i18n::Translator& tr);

private:
    void endDrag();

    QPointer<ScenarioEditorPage> page_;
    QWidget* grip_ = nullptr;
    // The height a drag began at with the pointer's window y then, and the height it asks for now.
    std::optional<std::pair<double, double>> start_;
    std::optional<double> drag_;
};

}  // namespace talemo::control
