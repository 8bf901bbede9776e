#pragma once

// The phone's hold-to-talk button: while it is held the microphone sends (push-to-talk pressed), released
// or cancelled it stops. It takes no space unless the microphone works by push-to-talk, and is disabled
// while the user is muted or deafened.

#include <QMargins>

#include "shared/widgets/kit/screen.h"

namespace talemo::calls {

class MobilePttHold : public ui::Screen {
public:
    explicit MobilePttHold(QMargins margins = {}, QWidget* parent = nullptr);
    ~MobilePttHold() override;

    bool held() const { return held_; }
    QSize sizeHint() const override;

protected:
    void refresh() override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setHeld(bool held);

    QMargins margins_;
    bool held_ = false;
    QString label_;
};

}  // namespace talemo::calls
