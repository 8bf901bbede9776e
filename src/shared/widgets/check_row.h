#pragma once

// The kit's check row: one pressable row with slightly rounded corners and the hover tint, a 16 × 16 tick
// box and the label (and an optional muted hint under it). Ticked, the box is filled and edged with the
// accent and holds the bold check mark in the colour drawn on the accent; unticked, it is empty with a
// neutral outline. A press calls the change action with the opposite value; without one the row does not
// respond. The row shows the value it is given: the caller sets the new one.

#include <QString>
#include <functional>

#include "shared/widgets/chrome_button.h"

namespace talemo::ui {

class TextBox;

class CheckRow : public ChromeButton {
public:
    CheckRow(const QString& label, bool value, std::function<void(bool)> onChanged,
             QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const { return value_; }
    // Replaces the change action (none: the row does not respond).
    void setOnChanged(std::function<void(bool)> onChanged);
    // Both at once, as a rebuilt form sets them.
    void set(bool value, std::function<void(bool)> onChanged);
    // The muted line under the label; empty: none.
    void setHint(const QString& hint);
    // The label, and how many lines it may take (0: as many as it needs; past them it ends in an ellipsis).
    void setLabel(const QString& label);
    void setLabelLines(int lines);
    // The tick box's place in the row.
    QRect boxRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* box_;
    TextBox* label_;
    TextBox* hint_;
    bool value_;
    std::function<void(bool)> onChanged_;
};

}  // namespace talemo::ui
