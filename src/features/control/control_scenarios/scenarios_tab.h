#pragma once

// The scenarios tab of a control channel: the toolbar (desktop), the list of the channel's scenarios as
// rows that users with the right reorder by their handles, the loading, error and empty views, and the
// actions on scenarios (new, upload, open, run, duplicate, download, rights, delete). It owns no scenario
// data: the list, its loading mark and its error come from the scenarios controller.

#include <QPointer>
#include <QString>
#include <map>

#include "core/contracts/control/control_scenario.gen.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QVBoxLayout;

namespace talemo::ui {
class ReorderableList;
class TextBox;
class AppButton;
}  // namespace talemo::ui

namespace talemo::control {

class ScenarioRow;
class ScenariosToolbar;

class ControlScenariosTab : public ui::Screen {
public:
    ControlScenariosTab(QString serverId, QString channelId, QString controlName, QWidget* parent);
    ~ControlScenariosTab() override;

    // The scenarios shown now, in order (after the search and the filter).
    QStringList shownIds() const { return shownIds_; }
    bool rowsDraggable() const { return draggable_; }

    // The actions, public for the tab's menus and tests.
    void newScenario();
    void upload();
    void openScenario(const QString& id);
    void runScenario(const QString& id);
    void duplicate(const QString& id);
    void download(const QString& id);
    void deleteScenario(const QString& id);
    void rights(const QString& id);
    void order(const QStringList& ids);

protected:
    void bind() override;
    void refresh() override;

private:
    enum class View { none, loading, failed, empty, list };
    const contracts::ControlScenarioSummary* scenario(const QString& id) const;
    void showView(View view);
    void menu(const QString& id, QWidget* anchor);
    QWidget* makeCentre(View view);

    QString serverId_;
    QString channelId_;
    QString controlName_;
    QString query_;
    bool onlyEnabled_ = false;
    bool draggable_ = false;
    bool phone_ = false;
    View view_ = View::none;
    QStringList shownIds_;
    std::vector<contracts::ControlScenarioSummary> list_;
    QVBoxLayout* column_;
    ScenariosToolbar* toolbar_ = nullptr;
    QWidget* errorBar_ = nullptr;
    ui::TextBox* errorText_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ui::ReorderableList* rows_ = nullptr;
    QWidget* centre_ = nullptr;
    ui::TextBox* phoneHint_ = nullptr;
    ui::AppButton* phoneWorkshop_ = nullptr;
    std::map<QString, QPointer<ScenarioRow>> byId_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The least forms of the scenario openers while their owners are absent (blank-only new scenario), put
// in only where no other is registered.
void registerScenarioOpeners();

}  // namespace talemo::control
