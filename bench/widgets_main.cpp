// The entry of benchmarks that show widgets: the client's own application object (its notify runs the
// microtasks after each event, as in the running client), the offscreen platform unless another is set, the
// application's fonts, and a timer that wakes the loop every 20 ms (a bench that waits for more events is
// never held past a frame).
#include <benchmark/benchmark.h>

#include <QTimer>

#include "core/state/application.h"
#include "shared/widgets/kit/text.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    talemo::state::Application app(argc, argv);
    talemo::ui::loadAppFonts();
    QTimer wake;
    QObject::connect(&wake, &QTimer::timeout, [] {});
    wake.start(20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
