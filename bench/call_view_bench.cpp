// The voice channel view's grid of 25 tiles, 4 of them cameras at 30 frames a second: one frame is the four
// new pictures delivered to their tiles and the region they cover painted (what the window's repaint does;
// the other 21 tiles are not touched).
// Run from a Release build: build/rel/bench/call_view_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/state/application.h"
#include "core/state/microtask.h"
#include "features/calls/channel/voice_call_view.h"
#include "features/voice/transport/video_frame_source.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using namespace talemo::calls;

struct Grid {
    QWidget window;
    CallTilesArea* area = nullptr;
    std::vector<std::shared_ptr<voice::VideoFrameSource>> sources;
    std::vector<QImage> pictures;  // two per camera, pushed in turn (the media client pushes new pictures)
    QImage frame;

    Grid() {
        ui::installEnv(&window);
        window.resize(1600, 1000);
        area = new CallTilesArea(&window);
        area->setGeometry(0, 0, 1600, 1000);
        CallTilesArea::Plan plan;
        for (int i = 0; i < 25; ++i) {
            contracts::VoiceParticipant p;
            p.userId = QStringLiteral("u%1").arg(i);
            p.displayName = QStringLiteral("Person %1").arg(i);
            p.username = p.userId;
            p.videoOn = i < 4;
            plan.tiles.push_back({p, i < 4 ? voice::VoiceTileKind::video : voice::VoiceTileKind::avatar});
        }
        plan.columns = 4;
        for (int i = 0; i < 4; ++i) {
            sources.push_back(std::make_shared<voice::VideoFrameSource>());
            for (int k = 0; k < 2; ++k) {
                QImage picture(1280, 720, QImage::Format_RGB32);
                picture.fill(QColor(40 + 50 * i, 90 + 40 * k, 160));
                pictures.push_back(picture);
            }
        }
        area->apply(
            plan,
            [this](const voice::VoiceTileModel& m) -> std::shared_ptr<voice::VideoFrameSource> {
                const int i = m.userId().mid(1).toInt();
                return i < 4 ? sources[static_cast<std::size_t>(i)] : nullptr;
            },
            [](const voice::VoiceTileModel& m) {
                return std::pair<QString, QString>(m.participant.displayName, {});
            },
            {}, {}, {});
        window.show();
        settle();
        for (int i = 0; i < 4; ++i)
            if (QWidget* t = area->tile(QStringLiteral("voice-tile:u%1:video").arg(i)))
                dirty += t->geometry();
        frame = QImage(area->size() * area->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(area->devicePixelRatio());
    }
    static void settle() {
        QCoreApplication::processEvents();
        state::drainMicrotasks();
    }
    void oneFrame(int n) {
        for (std::size_t i = 0; i < sources.size(); ++i)
            sources[i]->push(pictures[i * 2 + std::size_t(n % 2)]);
        settle();
        // A repaint covers what changed: the four camera tiles.
        area->render(&frame, QPoint(), dirty);
    }
    QRegion dirty;
};

void BM_Grid25With4CamerasFrame(benchmark::State& state) {
    Grid grid;
    int n = 0;
    for (auto _ : state) grid.oneFrame(++n);
    state.counters["tiles"] = grid.area->tileCount();
}
BENCHMARK(BM_Grid25With4CamerasFrame)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
