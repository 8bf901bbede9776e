#pragma once

// The turning ring of the reconnect curtain and the connection line: a full circle in a faint step of the
// ground with a quarter arc in the accent, one turn a second while turning.

#include <QWidget>
#include <chrono>
#include <memory>

namespace talemo::state {
class ClockTimer;
}

namespace talemo::shell {

class CurtainRing : public QWidget {
public:
    CurtainRing(qreal size, qreal stroke, QWidget* parent = nullptr);
    ~CurtainRing() override;

    // Turning stops (and the ring returns to no rotation) under reduced motion.
    void setTurning(bool turning);
    bool turning() const { return turning_; }
    // The rotation in degrees now shown.
    qreal angle() const { return angle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void tick();

    qreal size_;
    qreal stroke_;
    bool turning_ = false;
    qreal angle_ = 0;
    std::chrono::milliseconds started_{0};
    std::unique_ptr<state::ClockTimer> timer_;
};

}  // namespace talemo::shell
