#pragma once

// The state dot of a control's connection ("connected", "connecting", "down" or anything else, which reads
// as off): the one painter of the sidebar's control rows and of the control screens.

#include <QColor>
#include <QRectF>
#include <QStringView>

class QPainter;

namespace talemo::ui {

struct Tokens;

// Voice green when connected, the idle-dot colour while connecting or down, a muted ink otherwise.
QColor controlStateColor(const Tokens& tokens, QStringView state);
// A filled circle in the state's colour inside `box`.
void paintControlStateDot(QPainter& painter, const QRectF& box, const Tokens& tokens, QStringView state);

}  // namespace talemo::ui
