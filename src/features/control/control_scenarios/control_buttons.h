#pragma once

// The console's scenario buttons: one pill per enabled scenario with a button that the user may run, in the
// stored order. A press starts the run flow; a running pill shows its elapsed time and a stop control; an
// ended run marks the pill. Editors add buttons and, where the server offers it, drag them into a new order.
// A pill's menu opens the last run's output and pins or unpins the button on the server rail. When the row
// overflows, its ends fade and the mouse wheel scrolls it sideways.

#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/screen.h"

class QScrollArea;
class QHBoxLayout;

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::ui {
class AppIcon;
class ContextPress;
class ReorderableList;
class TextBox;
}  // namespace talemo::ui

namespace talemo::control {

class AllButtonsList;
class PillMarker;

// One pill: the marker (running dot, outcome, hand), the label, the elapsed time while running and the stop
// control; or the dashed add square.
class ButtonPill : public ui::ChromeButton {
public:
    struct Look {
        QString label;
        bool add = false;
        std::optional<QString> runningSince;
        bool busy = false;
        std::optional<std::pair<QString, std::optional<QString>>> outcome;  // status, error
        bool stop = false;
        QString stopTip;
        QString stopKey;
        std::optional<QString> tip;
        bool phone = false;  // the phone's capsule, 36 high
        bool operator==(const Look&) const = default;
    };
    explicit ButtonPill(QWidget* parent = nullptr);
    void setLook(const Look& look);
    const Look& look() const { return look_; }
    void setOnStop(std::function<void()> onStop);
    void setOnHover(std::function<void()> onHover) { onHover_ = std::move(onHover); }
    // The phone's long press: the menu at the pointer; the release that ends it is no tap.
    void setOnLongPress(std::function<void(QPoint globalPos)> onLongPress);
    // Whether the press now ending opened the menu (and so is no tap); cleared by asking.
    bool takeHeld();
    // Redraws the elapsed time for `nowMs`.
    void tick(std::int64_t nowMs);

protected:
    void enterEvent(QEnterEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    Look look_;
    PillMarker* marker_ = nullptr;
    ui::TextBox* label_ = nullptr;
    ui::TextBox* elapsed_ = nullptr;
    QWidget* divider_ = nullptr;
    ui::ChromeButton* stop_ = nullptr;
    std::function<void()> onStop_;
    std::function<void()> onHover_;
    std::function<void(QPoint)> onLongPress_;
    ui::ContextPress* longPress_ = nullptr;
    bool held_ = false;
};

class ControlButtonsRow : public ui::Screen {
public:
    ControlButtonsRow(QString channelId, QString controlName, QWidget* parent = nullptr);
    ~ControlButtonsRow() override;

    QScrollArea* scroll() const { return scroll_; }

protected:
    void refresh() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void press(const contracts::ControlScenarioSummary& scenario, std::optional<QRect> anchor);
    void askStop(const contracts::ControlScenarioSummary& scenario);
    void pillMenu(const contracts::ControlScenarioSummary& scenario, QPoint at);
    void allMenu();
    void pin(const contracts::ControlScenarioSummary& scenario, bool on);
    void add();
    void reorder(int from, int to);
    void readCommand(const contracts::ControlScenarioSummary& scenario);
    void watchEnds(const std::vector<contracts::ControlScenarioSummary>& buttons);
    void syncEdges();
    void tickRunning();
    // The phone's or the desktop's sizes: pill height, gaps, the all-buttons control.
    void applyShell(bool phone);
    // Hands a pill pulled out of the row to the rail's pins; false when no rail takes it.
    bool toRail(const QString& scenarioId, QPoint global);
    void watchPull(const QString& scenarioId, QPoint pressGlobal, bool mouse);
    friend class RowPull;

    QString channelId_;
    QString controlName_;
    QScrollArea* scroll_ = nullptr;
    QWidget* strip_ = nullptr;
    ui::ReorderableList* list_ = nullptr;
    ButtonPill* addPill_ = nullptr;
    ui::ChromeButton* all_ = nullptr;
    ui::AppIcon* allIcon_ = nullptr;
    QHBoxLayout* inner_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    bool phone_ = false;
    bool shellApplied_ = false;
    std::map<QString, QPointer<ButtonPill>> pills_;
    std::map<QString, QPointer<QWidget>> slots_;
    std::vector<contracts::ControlScenarioSummary> buttons_;
    std::optional<QString> busyId_;
    std::map<QString, QString> myRuns_;
    std::map<QString, QString> seen_;
    std::map<QString, std::unique_ptr<state::ClockTimer>> endTimers_;
    std::map<QString, std::optional<QString>> commands_;
    std::unique_ptr<state::ClockTimer> tick_;
    std::optional<QString> carrying_;
    bool pinsOn_ = false;
    bool reorderGate_ = false;
    QPointer<AllButtonsList> allList_;
    bool canLeft_ = false;
    bool canRight_ = false;
    int fadeWidth_ = -1;  // the view's width the edge fade was made for
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talemo::control
