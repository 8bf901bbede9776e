#pragma once

class QWidget;

namespace talemo::app {

// For the start-up benchmark (bench/startup_bench.cpp): with TALEMO_FIRST_FRAME_EXIT=1 in the environment,
// the first paint of the root application prints one line "first-frame rss_kb=<resident memory>" on
// standard output and ends the program with code 0. With TALEMO_FIRST_FRAME_SETTLE_S=<n> as well, it
// prints that line, waits n seconds, prints "settled rss_kb=<resident memory> shared_objects=<shared
// objects mapped>" and ends then. Without the variable it does nothing.
void reportFirstFrameOf(QWidget* talemoApp);

}  // namespace talemo::app
