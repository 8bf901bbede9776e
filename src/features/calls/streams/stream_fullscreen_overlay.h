#pragma once

// One watched screen share over the whole window, with the window in full-screen mode. Driven by the voice
// state's full-screen user: set, the overlay covers everything and the window goes full screen; cleared,
// the overlay lets every press through and the window returns to the state it had before. The controls
// (name plate, sound and volume, stop, exit) hide 2 s after the pointer last moved; Escape or a click
// leaves full screen.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "core/state/provider_container.h"

class QSlider;
class QTimer;
class QAbstractButton;
class QGraphicsOpacityEffect;

namespace talemo::ui {
class PhaseTicker;
class Tween;
}  // namespace talemo::ui

namespace talemo::calls {

class StreamVideo;

class StreamFullscreenOverlay : public QWidget {
public:
    static constexpr int controlsHideMs = 2000;

    StreamFullscreenOverlay(state::ProviderContainer& graph, QWidget* parent);
    // The window leaves full-screen mode if this overlay put it there (an account switch or sign-out
    // takes the overlay away while a stream is shown).
    ~StreamFullscreenOverlay() override;

    bool controlsShown() const { return controlsShown_; }
    // How visible the controls are now (they fade over 150 ms), and the waiting arc's turn (0 to 1).
    double controlsOpacity() const;
    double spinnerTurn() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void follow(const std::optional<QString>& previous, const std::optional<QString>& next);
    void applyChrome(const std::optional<QString>& previous, const std::optional<QString>& next);
    void rebuild();
    void showControls();
    void setControlsShown(bool shown);
    void applyFade(double opacity);
    void syncSpinner();
    void exitFullscreen();
    void layoutChildren();

    state::ProviderContainer& graph_;
    std::optional<QString> userId_;
    state::ProviderSubscription voice_;
    state::ProviderSubscription settings_;
    state::ProviderSubscription translator_;
    state::ProviderSubscription names_;
    StreamVideo* video_ = nullptr;
    QWidget* controls_ = nullptr;
    QWidget* name_ = nullptr;
    QWidget* bar_ = nullptr;
    QAbstractButton* mute_ = nullptr;
    QSlider* volume_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    QAbstractButton* exit_ = nullptr;
    QTimer* hideTimer_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    std::unique_ptr<ui::Tween> fadeTween_;
    std::unique_ptr<ui::PhaseTicker> spinner_;  // turns the waiting arc while no picture has come
    bool controlsShown_ = true;
    bool syncing_ = false;
    // The window's state before this overlay made it full screen; none while it did not.
    std::optional<Qt::WindowStates> restoreTo_;
    QPointer<QWidget> window_;
};

QWidget* makeStreamFullscreenOverlay(state::ProviderContainer& graph, QWidget* parent);

}  // namespace talemo::calls
