#pragma once

// The output tab of the scenario editor's bottom panel: the summary line of the shown run (its inputs under
// it) and the run's trace as a painted list, one line per trace line with its time, so a run of 100,000
// lines opens at once. A line that names a node goes to it on a click (or "Go to node" from its menu).
// Given another list of lines than before, the feed starts again at the top.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/i18n/translator.h"
#include "features/control/scenario_editor/model/editor_runs.h"

namespace talemo::ui {
class TextBox;
class VirtualList;
}  // namespace talemo::ui

namespace talemo::control {

class OutputFeed : public QWidget {
public:
    explicit OutputFeed(QWidget* parent = nullptr);
    ~OutputFeed() override;

    void set(const i18n::Translator& tr, TraceLines lines, const std::optional<OutputSummary>& summary,
             std::function<void(const QString& node)> goTo);
    ui::VirtualList* list() const { return list_; }
    const TraceLines& lines() const { return lines_; }

private:
    class Source;
    ui::TextBox* summary_ = nullptr;
    ui::TextBox* inputs_ = nullptr;
    ui::TextBox* none_ = nullptr;
    ui::VirtualList* list_ = nullptr;
    std::unique_ptr<Source> source_;
    TraceLines lines_;
    i18n::Translator tr_;
    std::function<void(const QString&)> goTo_;
};

}  // namespace talemo::control
