#pragma once

// The scenario editor's bottom panel: a 40-px head with the Output, Check and Runs tabs (the Check tab's
// error and warning pills), the last run's summary, copy and fold; under it the run's output feed (flow
// lines and machine blocks, painted, bottom-anchored), the check issues or the past runs. It keeps no state
// of its own but the feed's scroll place and its blocks shown whole: the editor hands it everything on each
// refresh and hears back through the callbacks.
//
//   panel->set(tr, {.tab = m.tab, .onTab = ..., .lines = runs.trace, .graph = &graph, .catalog = &catalog});

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_run.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/translator.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/output_items.h"
#include "features/control/scenario_graph.h"
#include "shared/widgets/app_icon.h"

namespace talemo::ui {
class ChromeButton;
class TextBox;
class VirtualList;
}  // namespace talemo::ui

namespace talemo::control {

using OutputLines = std::shared_ptr<const std::vector<contracts::ControlTraceLine>>;

struct OutputRunLine {
    bool ok = false;
    QString text{};
    std::optional<QString> detail{};
};

// The runs request as the Runs tab shows it.
struct OutputRuns {
    bool pending = true;
    bool failed = false;
    std::vector<contracts::ControlRunSummary> list{};
};

struct OutputPanelInputs {
    int tab = 0;
    std::function<void(int)> onTab{};
    // A new list object whenever the lines are replaced (not grown): the feed starts again at its end.
    OutputLines lines{};
    std::vector<contracts::ControlValidationIssue> issues{};
    std::function<void(const contracts::ControlValidationIssue&)> onIssue{};
    std::optional<OutputRunLine> summary{};
    // Absent in a read-only editor.
    std::function<void(const QString& node, const QString& pin)> onInsertValue{};
    std::function<void(const QString& node)> onGoTo{};
    // Absent when the server keeps no run history.
    std::optional<OutputRuns> runs{};
    bool folded = false;
    std::function<void()> onFold{};
    const ScenarioGraph* graph = nullptr;
    const contracts::ControlCatalog* catalog = nullptr;
    std::optional<NodeRunShown> ran{};
    std::function<void()> onCopied{};
    // The picture of a catalog icon key; a terminal window without it.
    std::function<ui::AppIconName(const QString&)> nodeIcon{};
};

class OutputFeedView;

class OutputPanel : public QWidget {
public:
    explicit OutputPanel(QWidget* parent = nullptr);
    ~OutputPanel() override;

    void set(const i18n::Translator& tr, OutputPanelInputs inputs);
    OutputFeedView* feed() const { return feed_; }
    static constexpr int kHeadHeight = 40;
    static constexpr int kFoldedHeight = 41;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void fillCheck(const i18n::Translator& tr);
    void fillRuns(const i18n::Translator& tr);

    OutputPanelInputs in_;
    QWidget* head_ = nullptr;
    std::array<ui::ChromeButton*, 3> tabs_{};
    std::array<ui::TextBox*, 3> tabLabels_{};
    QWidget* errorsPill_ = nullptr;
    QWidget* warningsPill_ = nullptr;
    QWidget* ran_ = nullptr;
    ui::AppIcon* ranIcon_ = nullptr;
    ui::TextBox* ranText_ = nullptr;
    ui::ChromeButton* copy_ = nullptr;
    ui::ChromeButton* fold_ = nullptr;
    ui::AppIcon* foldIcon_ = nullptr;
    OutputFeedView* feed_ = nullptr;
    PanelRows* check_ = nullptr;
    PanelRows* runs_ = nullptr;
};

// The Output tab's body: the pieces of the trace in a painted list that opens at its end and follows new
// lines while it is there; the text of the whole feed selects across rows.
class OutputFeedView : public QWidget {
public:
    explicit OutputFeedView(QWidget* parent = nullptr);
    ~OutputFeedView() override;

    void set(const i18n::Translator& tr, OutputLines lines, const ScenarioGraph* graph,
             const contracts::ControlCatalog* catalog, std::optional<NodeRunShown> ran,
             std::function<void(const QString&)> onGoTo, std::function<void()> onCopied,
             std::function<ui::AppIconName(const QString&)> nodeIcon = {});
    ui::VirtualList* list() const { return list_; }
    const std::vector<OutputPiece>& pieces() const { return pieces_; }
    // Shows a block whole or back to its tail; the rows above it stay where they are.
    void toggleWhole(int index);
    bool whole(int index) const { return whole_.contains(index); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Source;
    void rebuildPieces();
    void tapAt(QPoint viewportPos);

    i18n::Translator tr_;
    OutputLines lines_;
    std::size_t linesSize_ = 0;
    const ScenarioGraph* graph_ = nullptr;
    const contracts::ControlCatalog* catalog_ = nullptr;
    std::optional<NodeRunShown> ran_;
    std::function<void(const QString&)> onGoTo_;
    std::function<void()> onCopied_;
    std::function<ui::AppIconName(const QString&)> nodeIcon_;
    std::vector<OutputPiece> pieces_;
    std::set<int> whole_;
    std::unique_ptr<Source> source_;
    ui::VirtualList* list_ = nullptr;
    QWidget* notice_ = nullptr;
    ui::TextBox* noticeTitle_ = nullptr;
    ui::TextBox* noticeText_ = nullptr;
    std::optional<QPoint> pressAt_;
};

}  // namespace talemo::control
