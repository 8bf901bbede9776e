#pragma once

// Waits until a zoom of the graph canvas has rested and its pictures are sharp again.

#include <QElapsedTimer>
#include <QTest>

#include "core/state/microtask.h"
#include "features/control/scenario_editor/graph_canvas.h"

namespace talemo::control::test_world {

inline bool waitSettled(const GraphCanvas& canvas) {
    QElapsedTimer waited;
    waited.start();
    while (!canvas.settled() && waited.elapsed() < 10000) {
        QTest::qWait(20);
        state::drainMicrotasks();
    }
    return canvas.settled();
}

}  // namespace talemo::control::test_world
