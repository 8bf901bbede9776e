#pragma once

// A statistics value the user can select with the mouse or keyboard and copy, with the toolkit's usual
// copy menu on a right click; drawn in a kit text style (size, weight, font, ink, alignment).

#include <QLabel>

#include "shared/widgets/kit/text.h"

namespace talemo::calls {

class DiagValueText : public QLabel {
public:
    explicit DiagValueText(ui::TextStyle style, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void followInk();
    ui::TextStyle style_;
};

}  // namespace talemo::calls
