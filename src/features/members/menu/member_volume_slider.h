#pragma once

// The member menu's volume row: how loud the viewer hears one person (or their stream), 0 to 400 percent,
// 100 being the neutral level. A small painted slider with pointer, keyboard and accessibility input; it
// shows what its owner passes back through setValue.

#include <QWidget>
#include <functional>

namespace talemo::members {

class MemberVolumeSlider : public QWidget {
public:
    static constexpr int kMax = 400;
    static constexpr int kStep = 5;

    MemberVolumeSlider(QString label, int value, bool enabled, std::function<void(int)> onChanged,
                       QWidget* parent = nullptr);

    // The percent for a position on a track of `width` (0 without width).
    static int valueAt(double x, double width);

    void setValue(int value);
    void setChangeHandler(std::function<void(int)> onChanged) { onChanged_ = std::move(onChanged); }
    int value() const { return value_; }
    // Asks the owner for `value` (kept within 0..400), as a drag or a key does.
    void request(int value) { set(value); }
    // The track area within the slider.
    QRectF trackRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void set(int value);
    void pointAt(double x);
    bool phone() const;

    QString label_;
    int value_;
    std::function<void(int)> onChanged_;
};

}  // namespace talemo::members
