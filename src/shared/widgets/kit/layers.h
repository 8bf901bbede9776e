#pragma once

#include <QPointer>
#include <QWidget>
#include <any>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace talemo::ui {

class LayerHost;

namespace detail {
// The outcome of one layer: its result once closed, and the coroutine waiting for it.
struct LayerOutcome {
    bool done = false;
    std::any value;
    std::coroutine_handle<> waiter;
};
}  // namespace detail

// One entry of a window's layer stack (a menu, a modal, a full-screen page): a widget that covers the
// window. Closing it removes it at once and resumes whoever awaits its result from the event loop.
class Layer : public QWidget {
    Q_OBJECT
public:
    // `name` is the route name ("adaptive-menu", "app-modal", ...); `trapsFocus`: keyboard focus stays
    // inside.
    Layer(QString name, bool trapsFocus = true);
    ~Layer() override;

    const QString& name() const { return name_; }
    bool trapsFocus() const { return trapsFocus_; }
    bool isClosed() const { return outcome_->done; }

    // Closes the layer with a result (none: dismissed). Only the first close counts.
    void close(std::any result = {});

    // A full-window route that leaves the window's title bar free: it covers the host's route area (what
    // the chrome shows below its title bar) instead of the whole window. Set before the push.
    void setBelowTitleBar(bool below) { belowTitleBar_ = below; }
    bool belowTitleBar() const { return belowTitleBar_; }
    // An opaque layer paints every pixel of its place (a page filled with its ground): while it shows, what
    // lies under it is not painted at all, so a repaint of the page is not also one of the window under it.
    // Not while the layer is drawn translucent (a graphics effect on it): then it counts as see-through.
    void setOpaque(bool opaque);
    bool isOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent) && !graphicsEffect(); }
    // Closing leaves a picture of the layer that fades out over this time (none under reduced motion). The
    // layer itself goes at once; the picture takes no input.
    void setClosingFade(std::chrono::milliseconds fade) { closingFade_ = fade; }
    // Opening: the picture the window last showed where the layer is fades out over it over `fade`, the
    // layer drawn as it is under it from the first frame (the picture, the layer's top child while it
    // fades, takes no input). The picture is read
    // from the window's backing store, so no frame of the fade paints the layer into a picture of its own.
    // False when the window has no such picture (never painted, or a surface that is not an image).
    bool fadeOverShownPicture(std::chrono::milliseconds fade);

    // Awaits the layer's result: `std::optional<T> r = co_await layer->result<T>();` (none when dismissed
    // or when the result is not a T).
    template <class T>
    auto result() {
        struct Awaiter {
            std::shared_ptr<detail::LayerOutcome> outcome;
            bool await_ready() const noexcept { return outcome->done; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
            std::optional<T> await_resume() {
                if (const T* value = std::any_cast<T>(&outcome->value)) return *value;
                return std::nullopt;
            }
        };
        return Awaiter{outcome_};
    }

Q_SIGNALS:
    void closed();

protected:
    // Escape reaching the layer (no child took it): closes it.
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent*) override {}

private:
    friend class LayerHost;
    // Moves the focus to the next (or previous) control of the layer, given for `reason`: Tab and Backtab
    // when a key asked, so that the control shows its focus mark; another reason when the layer takes the
    // focus back on its own, which marks nothing.
    bool moveFocus(bool next, Qt::FocusReason reason);
    QString name_;
    bool trapsFocus_;
    bool belowTitleBar_ = false;
    std::chrono::milliseconds closingFade_{0};
    std::shared_ptr<detail::LayerOutcome> outcome_ = std::make_shared<detail::LayerOutcome>();
    QPointer<QWidget> focusBefore_;
};

// When the focused control inside `scope` is hidden (a strip closed, a row rebuilt), Qt passes the focus on
// as if Tab had been pressed, and the next control would show its keyboard focus mark even when the mouse
// pressed the hidden one. This passes it to the next (or previous) control of `scope` that takes Tab, with
// the mark only when the hidden control showed it (it was reached from the keyboard); with none, the focus
// is cleared. False, doing nothing, when the focused control still shows (a real Tab).
bool passHiddenFocus(QWidget* scope, bool next);

// The one layer stack of a window (Env::layers()): layers cover the window in push order, the newest on
// top; the top one gets the keyboard focus and keeps it (focus trapping); toasts sit above every layer.
class LayerHost : public QWidget {
    Q_OBJECT
public:
    explicit LayerHost(QWidget* window);
    ~LayerHost() override;

    // Takes ownership, covers the window and focuses the layer when it traps focus.
    void push(Layer* layer);
    Layer* top() const;
    std::vector<Layer*> layers() const;
    // The newest open layer with this route name, or none.
    Layer* find(const QString& name) const;
    // Whether the widget is inside the top layer, or no layer is open and it is not in one.
    bool isInTopLayer(const QWidget* widget) const;
    // Widgets that stay above every layer (the toast host).
    void addAbove(QWidget* widget);
    // The part of the window below its title bar, which layers placed below the title bar cover (none: the
    // whole window). The title bar stays visible and takes the mouse while only such layers are open.
    void setRouteArea(QWidget* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Layer;
    void removed(Layer* layer);
    void onFocusChanged(QWidget* old, QWidget* now);
    void restack();
    QRect placeOf(const Layer* layer) const;
    // Places the layers, and lets the window under them paint only where no opaque layer covers it.
    void placeLayers();
    std::vector<QPointer<Layer>> stack_;
    QPointer<QWidget> routeArea_;
    std::vector<QPointer<QWidget>> above_;
};

}  // namespace talemo::ui
