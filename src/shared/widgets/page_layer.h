#pragma once

// A full-window page: a layer filled with the scheme's ground under its content, whose Escape goes one step
// back (closing the page unless the page has steps of its own to undo first).

#include <memory>

#include "shared/widgets/kit/layers.h"

namespace talemo::ui {

class Tween;

class PageLayer : public Layer {
public:
    explicit PageLayer(QString name, bool trapsFocus = true);
    ~PageLayer() override;

    // The page fades in over the short transition from now, and out again when it closes (neither under
    // reduced motion).
    void fadeIn();

    // One step back: closes the page.
    virtual void back();

protected:
    void paintEvent(QPaintEvent*) override;
    // Escape reaching the page goes back.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Tween> fadeIn_;
};

}  // namespace talemo::ui
