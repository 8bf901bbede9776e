#pragma once

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {

// A pressable that keeps a pressed look marks itself on its press: a drag that takes the press over holds the
// mouse from then on, so the release goes to the drag's window and never to the pressable, which is sent
// QEvent::UngrabMouse instead when the drag starts.
void markPressHolder(QWidget* widget);

// A drag inside one window (sidebars, the rail, folders, reorderable lists). It follows one mouse press on
// `source`: once the pointer has moved more than the threshold (or, with a hold delay, once it has been held
// that long without moving beyond the threshold) the drag starts and a flight widget, a picture of the
// grabbed widget, follows the pointer with the grabbed point under it. Escape or a lost press cancels;
// releasing drops. It reads raw mouse events, so it works on every platform, offscreen included, and tests
// drive it with QTest. Drags that leave the window use QDrag.
//
// Points handed to the callbacks are in the window's coordinates (the space the list geometry and the
// flight share).
class DragSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        int threshold = 4;                        // logical pixels of movement before the drag starts
        std::chrono::milliseconds hold{0};        // > 0: the press must be held this long first (phone lists)
        std::function<QPoint(QPoint)> constrain;  // maps the pointer to where the flight goes (axis lock)
        // The part of the source the flight pictures (source coordinates; the grabbed point is kept inside
        // it): for a painted list, the pressed item's rectangle. None: the whole source.
        std::optional<QRect> picture;
        // The flight as a raised card: the picture on the scheme's surface with rounded corners of this
        // radius and the theme's drop shadow. None: the square lifted copy.
        std::optional<qreal> cardRadius;
        // The flight's key, its scale around the grabbed picture and its opacity (a lifted rail face).
        QString flightKey = QStringLiteral("drag-flight");
        qreal flightScale = 1;
        qreal flightOpacity = 1;
        // The flight as a widget of its own, made when the drag starts (a pill naming what is dragged), its
        // top-left at the pointer plus `flightAt`. None: the picture of the source.
        std::function<QWidget*()> flightView;
        QPoint flightAt;
    };
    struct Handlers {
        std::function<void(QPoint)> started;  // the drag started at this window point
        std::function<void(QPoint)> moved;    // the pointer moved (window point, after `constrain`)
        std::function<void(QPoint)> dropped;  // released at this window point
        std::function<void()> cancelled;      // Escape, or the press was lost before the drop
        // Escape during the drag, when given (in place of `cancelled`): the drag ends there (its flight goes,
        // nothing more is moved or dropped) and the press is followed to its release, which reports
        // `cancelled`; a phone lift that opens a menu when the finger comes up.
        std::function<void()> escaped;
    };

    // Begins following a press at `pressPos` (source coordinates). The session deletes itself when it ends.
    static DragSession* begin(QWidget* source, QPoint pressPos, Options options, Handlers handlers);
    ~DragSession() override;

    bool dragging() const { return dragging_; }
    // The flight widget while dragging (a child of the window, above its siblings).
    QWidget* flight() const { return flight_; }
    // The grabbed point inside the source.
    QPoint grabOffset() const { return grabOffset_; }
    // Moves the flight so that its top-left is at the window point (the drop glide).
    void placeFlight(QPoint topLeft);
    // Ends the session without callbacks.
    void abort();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DragSession(QWidget* source, QPoint pressPos, Options options, Handlers handlers);
    void startDrag(QPoint windowPos);
    void follow(QPoint windowPos);
    void finish();
    // Deletes the flight and repaints what it covered.
    void dropFlight();

    QPointer<QWidget> source_;
    QPointer<QWidget> window_;
    Options options_;
    Handlers handlers_;
    QPoint pressWindow_;
    QPoint grabOffset_;
    QPoint lastWindow_;
    bool dragging_ = false;
    bool held_ = false;
    bool finished_ = false;
    bool escaped_ = false;  // Escape ended the drag; the press is followed until its release
    QPointer<QWidget> flight_;
    std::unique_ptr<state::ClockTimer> holdTimer_;
};

}  // namespace talemo::ui
