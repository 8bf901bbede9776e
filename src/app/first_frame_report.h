#pragma once

class QWidget;

namespace talemo::app {

// For the start-up benchmark (bench/startup_bench.cpp): with TALEMO_FIRST_FRAME_EXIT=1 in the environment,
// the first paint of the root application prints one line "first-frame rss_kb=<resident memory>" on
// standard output and ends the program with code 0. Without the variable it does nothing.
void reportFirstFrameOf(QWidget* talemoApp);

}  // namespace talemo::app
