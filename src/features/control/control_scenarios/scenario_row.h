#pragma once

// One scenario in the scenarios tab: its enable switch, event icon, name, a description line with its
// facts (errors, card, workshop source, the button of a pending update), its last run, the run button and, on
// the desktop, the open button and the menu button. Its width decides by scenarioRowFit what stands where.
// The row keeps no scenario of its own: the tab hands it the one to show at every refresh, and it reports
// every press through the tab's actions.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/translator.h"
#include "features/control/scenario/scenario_fits.h"

namespace talemo::ui {
class AppIcon;
class ChromeButton;
class ClassicSwitch;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class ScenarioCardChip;

struct ScenarioRowActions {
    // The new value; `done` is to be called when the request ended, whatever happened.
    std::function<void(const QString& id, bool enabled, std::function<void()> done)> toggle;
    std::function<void(const QString& id)> run;
    std::function<void(const QString& id)> open;
    std::function<void(const QString& id, QWidget* anchor)> menu;
    std::function<void(const QString& id)> lastRun;
    // The pending workshop update of the scenario's source (none: the row offers no update button).
    std::function<void(const QString& id)> update;
    // The row's height changed with its width.
    std::function<void()> resized;
};

class ScenarioRow : public QWidget {
public:
    struct Inputs {
        i18n::Translator tr;
        contracts::ControlScenarioSummary scenario;
        contracts::ControlPayload control;
        QSet<QString> features;
        bool phone = false;
        std::optional<int> dragIndex;
        QDateTime now;
        // The workshop is served: a pending update of the source may be offered.
        bool workshop = false;
    };

    ScenarioRow(QString id, ScenarioRowActions actions, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const QString& id() const { return id_; }
    ScenarioRowFit fit() const { return fit_; }
    bool busy() const { return busy_; }
    // Whether the user may open the scenario, and run it (by hand or as its message event).
    bool mayOpen() const;
    bool mayRun() const;
    QSize sizeHint() const override { return {600, height()}; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void relayout();
    void restyle();

    QString id_;
    ScenarioRowActions actions_;
    std::optional<Inputs> in_;
    ScenarioRowFit fit_;
    bool busy_ = false;
    bool hovered_ = false;
    QWidget* handle_;
    ui::AppIcon* handleIcon_;
    QWidget* body_;
    ui::ClassicSwitch* toggle_;
    ui::AppIcon* icon_;
    ui::TextBox* name_;
    ui::TextBox* subtitle_;
    ui::TextBox* errors_;
    ScenarioCardChip* card_ = nullptr;
    ui::TextBox* source_;
    ui::AppIcon* sourceIcon_;
    ui::ChromeButton* update_;
    ui::TextBox* updateText_;
    // The "·" between two facts.
    std::array<ui::TextBox*, 3> factDots_{};
    ui::ChromeButton* last_;
    ui::AppIcon* lastIcon_;
    ui::TextBox* lastWords_;
    ui::ChromeButton* run_;
    ui::AppIcon* runIcon_;
    ui::ChromeButton* open_;
    ui::ChromeButton* menu_;
};

}  // namespace talemo::control
