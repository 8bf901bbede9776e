#pragma once

// Pieces of the machine page's phone column: a metric tile with its value, a small line over the latest
// values and an optional share bar, and the rename dialog.

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

#include "shared/widgets/chrome_button.h"

namespace talemo::ui {
class TextBox;
}
namespace talemo::i18n {
class Translator;
}

namespace talemo::control {

class MachinePhoneTile : public ui::ChromeButton {
public:
    explicit MachinePhoneTile(QWidget* parent = nullptr);
    // `series` oldest first; `share` in percent, none: no bar.
    void set(const QString& label, const QString& value, const QString& detail, std::vector<double> series,
             std::optional<double> share, bool selected);
    // Whether the small line is drawn (two values or more), and the values it draws (the newest 30).
    bool drawsLine() const { return line_.size() >= 2; }
    const std::vector<double>& lineValues() const { return line_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ui::TextBox* label_;
    ui::TextBox* value_;
    ui::TextBox* detail_;
    std::vector<double> line_;
    std::optional<double> share_;
    bool selected_ = false;
};

// The phone page's history chart of one metric: the samples of the range placed evenly by their order as
// a filled line on a light grid, the highest value marked and labelled, and the times of the first, middle
// and last samples under it. Its key is "machine-chart:<tile>".
class MachinePhoneChart : public QWidget {
public:
    explicit MachinePhoneChart(QWidget* parent = nullptr);
    // `values` and `times` (the samples' "at") one per point, oldest first.
    void set(const QString& tile, std::vector<double> values, std::vector<QString> times, bool historyLoaded,
             const QString& range, const i18n::Translator& tr);
    // The chosen peak (−1 for none) and the top of the scale, as drawn.
    int peak() const { return peak_; }
    double top() const { return top_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    class Plot;
    std::vector<double> values_;
    int peak_ = -1;
    double top_ = 100;
    ui::TextBox* title_;
    ui::TextBox* period_;
    ui::TextBox* peakText_;
    ui::TextBox* empty_;
    Plot* plot_;
    QWidget* times_;
    ui::TextBox* timeText_[3];
};

// The peak of a list: the first index of its largest value, −1 when empty.
int machinePeakIndex(const std::vector<double>& values);
// The time text of a sample time for a range: "dd.MM" for week and month, else "HH:mm" (local); empty when
// it does not parse.
QString machinePhoneTime(const QString& at, const QString& range);

// The rename dialog of a machine (520 wide): the name field filled with `name`; gives the field's text as
// typed when saved (Enter or the save button), nothing when cancelled.
QCoro::Task<std::optional<QString>> askMachineName(QWidget* context, QString name);

}  // namespace talemo::control
