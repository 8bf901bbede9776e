#pragma once

class QWidget;

namespace talemo::app {

// For the start-up benchmark (bench/startup_bench.cpp): with TALEMO_FIRST_FRAME_EXIT=1 in the environment,
// the first paint of the root application (the sign-in screen's first real frame on a fresh profile) prints
// one line "screen-frame rss_kb=<resident memory> windows=<visible top-level windows>" on standard output
// and ends the program with code 0 (the host program has printed "first-frame" at its own first paint,
// the backdrop, before). With TALEMO_FIRST_FRAME_SETTLE_S=<n> as well, it
// prints that line, waits n seconds, prints "settled rss_kb=<resident memory> shared_objects=<shared
// objects mapped>" and ends then. Without the variable it does nothing.
void reportFirstFrameOf(QWidget* talemoApp);

}  // namespace talemo::app
