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

// The rename dialog of a machine (520 wide): the name field filled with `name`; gives the field's text as
// typed when saved (Enter or the save button), nothing when cancelled.
QCoro::Task<std::optional<QString>> askMachineName(QWidget* context, QString name);

}  // namespace talemo::control
