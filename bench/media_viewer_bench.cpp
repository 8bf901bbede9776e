// The media viewer opened on an album of six pictures whose files are in the media cache: from the open
// to the first frame of the first page painted (the cached bytes decoded off the UI thread).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/media/fetch/cached_media_image.h"
#include "core/media/media_cache.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/viewer_pages.h"
#include "memory_media_cache.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace {

using namespace talemo;

using HeldFiles = test::MemoryMediaCache;

QCoro::Task<QByteArray> noNetwork(QString) {
    throw std::runtime_error("the bench reads the cache only");
    co_return QByteArray();
}

QByteArray png(int w, int h, int n) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(n * 50 % 360, 160, 200));
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), Qt::white);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An album of `count` pictures of the given sizes (in turn), their files put in the cache.
std::vector<chat::MediaViewerItem> album(HeldFiles& cache, int count, const std::vector<QSize>& sizes) {
    std::vector<chat::MediaViewerItem> items;
    for (int i = 0; i < count; ++i) {
        const QSize size = sizes[std::size_t(i) % sizes.size()];
        const QString url = QStringLiteral("https://media.test/album/%1.png").arg(i);
        cache.files.insert(media::CachedMediaImage::keyForUrl(url), png(size.width(), size.height(), i));
        items.push_back(
            {contracts::AttachmentPayload::fromJson(Json{{"id", QStringLiteral("a%1").arg(i).toStdString()},
                                                         {"url", url.toStdString()},
                                                         {"filename", "a.png"},
                                                         {"type", "image/png"},
                                                         {"size", 1},
                                                         {"width", size.width()},
                                                         {"height", size.height()}}),
             std::nullopt, QStringLiteral("m"), QStringLiteral("c"), std::nullopt, QString()});
    }
    return items;
}

// Runs the event loop until page `index` of the viewer has its picture decoded and painted.
void waitForPicture(QWidget& window, chat::MediaViewer* viewer, int index) {
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    const QString key = QStringLiteral("media-viewer-page-%1").arg(index);
    for (;;) {
        auto* page = viewer->findChild<chat::PhotoPage*>(key);
        if (page && page->pictureRect()) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state::drainMicrotasks();
        window.render(&frame);  // a paint asks for the picture and notes its size
    }
    window.render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

// The resident memory of this process in MB (Linux).
double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

void BM_ViewerAlbumFirstFrameFromCache(benchmark::State& state) {
    ui::setReducedMotion(true);
    auto cache = std::make_shared<HeldFiles>();
    const std::vector<chat::MediaViewerItem> items =
        album(*cache, 6, {{1600, 900}, {600, 900}, {1200, 1200}, {2000, 500}, {800, 600}, {240, 240}});
    QWidget window;
    window.resize(1400, 900);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& item : items) media::CachedMediaImage::evictFromMemory(item.attachment.url);
        auto pictures =
            std::make_shared<chat::MediaPictures>(cache, &noNetwork, [](const QString& u) { return u; });
        state::ProviderContainer container({chat::mediaPicturesProvider.overrideWithValue(pictures)});
        ui::installEnv(&window).setContainer(&container);
        window.show();
        state.ResumeTiming();

        chat::MediaViewer* viewer = chat::showMediaViewer(&window, 0, items);
        waitForPicture(window, viewer, 0);

        state.PauseTiming();
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::envOf(&window).setContainer(nullptr);
        container.dispose();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewerAlbumFirstFrameFromCache)->Unit(benchmark::kMillisecond)->Iterations(20);

// The viewer open on an album of 50 pictures (1600 × 1200 files in the cache), paged through to the last
// one: the process's resident memory then ("rss_MB"; "rss_before_MB" with the files in the cache, before the
// viewer opened), and the time the paging took.
void BM_ViewerAlbumOf50Memory(benchmark::State& state) {
    ui::setReducedMotion(true);
    auto cache = std::make_shared<HeldFiles>();
    const std::vector<chat::MediaViewerItem> items = album(*cache, 50, {{1600, 1200}});
    QWidget window;
    window.resize(1400, 900);
    double rss = 0;
    const double before = residentMb();
    for (auto _ : state) {
        auto pictures =
            std::make_shared<chat::MediaPictures>(cache, &noNetwork, [](const QString& u) { return u; });
        state::ProviderContainer container({chat::mediaPicturesProvider.overrideWithValue(pictures)});
        ui::installEnv(&window).setContainer(&container);
        window.show();
        chat::MediaViewer* viewer = chat::showMediaViewer(&window, 0, items);
        for (int i = 0; i < int(items.size()); ++i) {
            if (i > 0) {
                QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                QCoreApplication::sendEvent(viewer, &right);
            }
            waitForPicture(window, viewer, i);
        }
        rss = residentMb();
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::envOf(&window).setContainer(nullptr);
        container.dispose();
    }
    state.counters["rss_MB"] = rss;
    state.counters["rss_before_MB"] = before;
}
BENCHMARK(BM_ViewerAlbumOf50Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
