#pragma once

namespace talemo::ui {

enum class DragDirection { left, right };

// Accepts a horizontal drag only once the movement in one direction exceeds the slop (1 for a mouse, the
// touch slop for fingers); movement the other way never accepts.
class DirectionalDrag {
public:
    static constexpr double kMouseSlop = 1;
    static constexpr double kTouchSlop = 18;

    explicit DirectionalDrag(DragDirection direction) : direction_(direction) {}
    // A new pointer: the movement starts again from zero.
    void reset() { moved_ = 0; }
    // Adds a pointer move's horizontal delta; true once the drag is accepted.
    bool move(double deltaX, bool mouse) {
        moved_ += deltaX;
        const double wanted = direction_ == DragDirection::right ? moved_ : -moved_;
        return wanted > (mouse ? kMouseSlop : kTouchSlop);
    }
    double moved() const { return moved_; }

private:
    DragDirection direction_;
    double moved_ = 0;
};

}  // namespace talemo::ui
