// The media viewer opened on an album of six pictures whose files are in the media cache: from the open
// to the first frame of the first page painted (the cached bytes decoded off the UI thread).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/media/fetch/cached_media_image.h"
#include "core/media/media_cache.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "features/media/media_pictures.h"
#include "features/media/media_viewer.h"
#include "features/media/viewer_pages.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace {

using namespace talemo;

// The cache as a map of the files it holds.
class HeldFiles : public media::MediaCache {
public:
    QHash<QString, QByteArray> files;
    QCoro::Task<std::optional<QByteArray>> get(QString key) override {
        const auto it = files.constFind(key);
        if (it == files.constEnd()) co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<> put(QString key, QByteArray bytes) override {
        files.insert(key, bytes);
        co_return;
    }
    QCoro::Task<> clear() override {
        files.clear();
        co_return;
    }
    QCoro::Task<media::MediaCacheStats> stats() override { co_return media::MediaCacheStats{}; }
};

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

void BM_ViewerAlbumFirstFrameFromCache(benchmark::State& state) {
    ui::setReducedMotion(true);
    auto cache = std::make_shared<HeldFiles>();
    std::vector<media_ui::MediaViewerItem> items;
    const QSize sizes[] = {{1600, 900}, {600, 900}, {1200, 1200}, {2000, 500}, {800, 600}, {240, 240}};
    for (int i = 0; i < 6; ++i) {
        const QString url = QStringLiteral("https://media.test/album/%1.png").arg(i);
        cache->files.insert(media::CachedMediaImage::keyForUrl(url),
                            png(sizes[i].width(), sizes[i].height(), i));
        items.push_back({contracts::AttachmentPayload::fromJson(Json{{"id", "a" + std::to_string(i)},
                                                                     {"url", url.toStdString()},
                                                                     {"filename", "a.png"},
                                                                     {"type", "image/png"},
                                                                     {"size", 1},
                                                                     {"width", sizes[i].width()},
                                                                     {"height", sizes[i].height()}}),
                         std::nullopt, QStringLiteral("m"), QStringLiteral("c"), std::nullopt, QString()});
    }
    QWidget window;
    window.resize(1400, 900);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& item : items) media::CachedMediaImage::evictFromMemory(item.attachment.url);
        auto pictures =
            std::make_shared<media_ui::MediaPictures>(cache, &noNetwork, [](const QString& u) { return u; });
        state::ProviderContainer container({media_ui::mediaPicturesProvider.overrideWithValue(pictures)});
        ui::installEnv(&window).setContainer(&container);
        window.show();
        state.ResumeTiming();

        media_ui::MediaViewer* viewer = media_ui::showMediaViewer(&window, 0, items);
        auto* page = viewer->findChild<media_ui::PhotoPage*>(QStringLiteral("media-viewer-page-0"));
        QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
        while (!page->pictureRect()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            state::drainMicrotasks();
            window.render(&frame);  // a paint asks for the picture and notes its size
        }
        window.render(&frame);
        benchmark::DoNotOptimize(frame.bits());

        state.PauseTiming();
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::envOf(&window).setContainer(nullptr);
        container.dispose();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewerAlbumFirstFrameFromCache)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    talemo::state::Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
