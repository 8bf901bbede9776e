#pragma once

// The editor's left column ("control-editor-left"): the find field (Ctrl F) above the declared inputs,
// outputs and variables and the scenario's events (left_panel.h makes those rows). It follows the page's
// model on every refresh and hands the rows' actions back to the page.

#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

class PanelRows;
class ScenarioEditorPage;

class EditorLeftPanel : public QWidget {
public:
    EditorLeftPanel(ScenarioEditorPage* page, const i18n::Translator& tr, QWidget* parent);

    QLineEdit* find() const { return find_; }
    // The rows as the model stands now; rows whose words did not change stay.
    void refresh(const i18n::Translator& tr);

private:
    QWidget* makeFind(const i18n::Translator& tr);

    QPointer<ScenarioEditorPage> page_;
    QLineEdit* find_ = nullptr;
    PanelRows* rows_ = nullptr;
};

}  // namespace talemo::control
