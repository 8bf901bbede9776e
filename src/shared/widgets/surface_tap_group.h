#pragma once

#include <QByteArray>
#include <QPoint>

class QWidget;

namespace talemo::ui {

// A named tap group: pop-ups drawn elsewhere (in the layer stack) that belong to a surface count as inside
// it for its outside-tap handling. The surface opens a group; a pop-up made from a widget inside it joins
// with `wrap`; `containsTap` answers for the surface's outside-tap check.
namespace surface_tap_group {

// Opens group `id` on a surface (the right panel uses "rightPanel").
void open(QWidget* surface, const QByteArray& id);
// The group of the nearest ancestor of `context` (itself included) that opened or joined one; empty outside.
QByteArray groupOf(const QWidget* context);
// Lets `popup` join the group of `context`; outside any group nothing changes. Returns the group joined.
QByteArray wrap(QWidget* popup, const QWidget* context);
// Whether a tap at the global point lands on the surface or on a shown widget of its group.
bool containsTap(const QWidget* surface, QPoint globalPos);

}  // namespace surface_tap_group
}  // namespace talemo::ui
