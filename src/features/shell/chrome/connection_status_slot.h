#pragma once

// Shows the connection line (a turning ring and the line's text) in place of a fallback while there is one.

#include <array>
#include <memory>
#include <optional>

#include "features/shell/chrome/connection_status.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"

namespace talemo::ui {
class Tween;
}

namespace talemo::shell {

class CurtainRing;
class FadingText;

// Where a line is shown, with its ring size, ring stroke, gap between ring and text, and a leading gap.
struct ConnectionLinePlace {
    qreal ringSize;
    qreal ringStroke;
    qreal gap;
    qreal leadingGap;
    static ConnectionLinePlace windowHeader() { return {10, 1.6, 6, 6}; }
};

class ConnectionStatusSlot : public ui::Screen {
public:
    // `fallback` becomes a child of the slot.
    ConnectionStatusSlot(ConnectionLinePlace place, ui::TextStyle style, QWidget* fallback,
                         QWidget* parent = nullptr);
    ~ConnectionStatusSlot() override;
    std::optional<ConnectionLine> shown() const { return shown_; }
    QSize sizeHint() const override;

protected:
    void refresh() override;

private:
    void showPages(double progress);

    ConnectionLinePlace place_;
    QWidget* fallback_;
    QWidget* row_;
    CurtainRing* ring_;
    FadingText* text_;
    std::optional<ConnectionLine> shown_;
    std::array<QWidget*, 2> pages_{};  // the fallback, the line row
    std::unique_ptr<ui::Tween> fade_;
    bool started_ = false;
};

}  // namespace talemo::shell
