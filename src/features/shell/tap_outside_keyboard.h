#pragma once

// The phone layout's tap outside a text field: a touch that begins and ends outside the focused field takes
// the focus away from it (and the on-screen keyboard closes) only when it is a short tap, not on the
// touch-down that starts a scroll or a drag. Installed once around the whole application; mouse input and
// the desktop layout keep the toolkit's own focus rules.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "shared/shell_slots/short_tap.h"

namespace talemo::shell {

class TapOutsideKeyboard : public QWidget {
public:
    explicit TapOutsideKeyboard(QWidget* child);
    ~TapOutsideKeyboard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The focused text field in the phone layout, or none.
    static QWidget* focusedField();

    QPointer<QWidget> child_;
    std::optional<shell_slots::TapPoint> down_;
};

}  // namespace talemo::shell
