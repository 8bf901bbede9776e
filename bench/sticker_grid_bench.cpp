// A grid of 120 animated stickers open and left alone: how much of one core the UI thread spends at steady
// state (goal: under 10 %) and how much memory the decoded animations take (goal: under 150 MB). The
// stickers are 120 different 512 × 512 animated GIFs of 24 frames, served from the media cache, drawn in
// 72 px cells of the painted grid, every cell on screen; the sticker budget lets 12 of them move.

#include <benchmark/benchmark.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "core/media/fetch/cached_media_image.h"
#include "core/platform/preferences.h"
#include "core/state/provider_container.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/media/expression_media.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/preferences/settings_controller.h"
#include "memory_media_cache.h"

namespace {

using namespace talemo;

constexpr int kStickers = 120;
constexpr int kSide = 512;
constexpr int kFrames = 24;

// A GIF encoder for flat pictures: a 4-colour global table and LZW at 2-bit minimum code size.
class GifWriter {
public:
    GifWriter(int w, int h, const std::vector<QRgb>& palette) : w_(w), h_(h) {
        out_ += "GIF89a";
        word(w);
        word(h);
        out_ += char(0x80 | 0x01);  // global table of 4 entries
        out_ += char(0);
        out_ += char(0);
        for (int i = 0; i < 4; ++i) {
            const QRgb c = i < int(palette.size()) ? palette[i] : 0;
            out_ += char(qRed(c));
            out_ += char(qGreen(c));
            out_ += char(qBlue(c));
        }
        out_ += QByteArray(
            "\x21\xFF\x0B"
            "NETSCAPE2.0\x03\x01\x00\x00\x00",
            19);
    }
    void frame(const std::vector<uint8_t>& indices, int delayCs) {
        out_ += QByteArray("\x21\xF9\x04\x00", 4);
        word(delayCs);
        out_ += QByteArray("\x00\x00", 2);
        out_ += char(0x2C);
        word(0);
        word(0);
        word(w_);
        word(h_);
        out_ += char(0);
        out_ += char(2);  // minimum code size
        lzw(indices);
    }
    QByteArray finish() {
        out_ += char(0x3B);
        return out_;
    }

private:
    void word(int v) {
        out_ += char(v & 0xFF);
        out_ += char((v >> 8) & 0xFF);
    }
    void lzw(const std::vector<uint8_t>& data) {
        const int clear = 4, eoi = 5;
        std::vector<int> table(4096 * 4, -1);  // (prefix code, next index) -> code
        int next = 6, width = 3;
        QByteArray bytes;
        uint32_t acc = 0;
        int bits = 0;
        const auto emit = [&](int code) {
            acc |= uint32_t(code) << bits;
            bits += width;
            while (bits >= 8) {
                bytes += char(acc & 0xFF);
                acc >>= 8;
                bits -= 8;
            }
        };
        emit(clear);
        int prefix = data.empty() ? -1 : data[0];
        for (std::size_t i = 1; i < data.size(); ++i) {
            const int k = data[i];
            const int slot = prefix * 4 + k;
            if (table[slot] >= 0) {
                prefix = table[slot];
                continue;
            }
            emit(prefix);
            if (next < 4096) {
                table[slot] = next++;
                if (next > (1 << width) && width < 12) ++width;
            } else {
                emit(clear);
                std::fill(table.begin(), table.end(), -1);
                next = 6;
                width = 3;
            }
            prefix = k;
        }
        if (prefix >= 0) emit(prefix);
        emit(eoi);
        if (bits > 0) bytes += char(acc & 0xFF);
        for (int at = 0; at < bytes.size(); at += 255) {
            const QByteArray block = bytes.mid(at, 255);
            out_ += char(block.size());
            out_ += block;
        }
        out_ += char(0);
    }
    int w_, h_;
    QByteArray out_;
};

// Sticker n: a disc of its own colour going round its canvas.
QByteArray stickerGif(int n) {
    const QRgb colour = QColor::fromHsv((n * 37) % 360, 200, 230).rgb();
    GifWriter gif(kSide, kSide, {qRgb(255, 255, 255), colour, qRgb(20, 20, 20), qRgb(200, 200, 200)});
    std::vector<uint8_t> pixels(std::size_t(kSide) * kSide);
    for (int f = 0; f < kFrames; ++f) {
        const double angle = 2 * M_PI * f / kFrames;
        const int cx = int(kSide / 2 + 120 * std::cos(angle)), cy = int(kSide / 2 + 120 * std::sin(angle));
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const int dx = x - cx, dy = y - cy;
                const int d = dx * dx + dy * dy;
                pixels[std::size_t(y) * kSide + x] = d < 110 * 110 ? 1 : d < 118 * 118 ? 2 : 0;
            }
        gif.frame(pixels, 4);  // 40 ms a frame
    }
    return gif.finish();
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_OneHundredTwentyAnimatedStickersOpen(benchmark::State& state) {
    auto cache = std::make_shared<test::MemoryMediaCache>();
    const auto urlOf = [](const QString& id) {
        return QStringLiteral("http://127.0.0.1:9/api/media/objects/") + id;
    };
    std::vector<contracts::StickerPayload> stickers;
    for (int n = 0; n < kStickers; ++n) {
        const QString id = QString::number(980000 + n);
        cache->files.insert(media::CachedMediaImage::keyForUrl(urlOf(id)), stickerGif(n));
        stickers.push_back(contracts::StickerPayload::fromJson(Json{{"id", "s-" + std::to_string(n)},
                                                                    {"packId", "p"},
                                                                    {"mediaId", id.toStdString()},
                                                                    {"format", "webp"}}));
    }
    auto media = std::make_shared<expressions::ExpressionMedia>(
        cache, media::MediaFetch([](QString) -> QCoro::Task<QByteArray> { co_return QByteArray(); }),
        [urlOf](const QString& id) -> std::optional<QString> { return urlOf(id); },
        [](const QString& url) { return url; });
    // The user's settings as they come: stickers loop, and move while the window has the focus (it has).
    QTemporaryDir folder;
    platform::Preferences prefs(
        std::make_shared<platform::PrefsFileStore>(folder.filePath(QStringLiteral("prefs.json"))));
    state::ProviderContainer container({expressions::expressionMediaProvider.overrideWithValue(media),
                                        preferences::settingsPreferencesProvider.overrideWithValue(&prefs)});

    state::Lifetime life;
    const expressions::ExpressionEnv env{&container, life.token()};

    QWidget window;
    window.resize(8 * 74 + 20, 15 * 74 + 40);
    auto* grid = new expressions::PaintedGrid(&window);
    grid->resize(window.size());
    expressions::GridMetrics metrics;
    metrics.columns = 8;
    metrics.cellSize = 72;
    metrics.gap = 2;
    grid->setMetrics(metrics);
    expressions::GridSection section;
    section.key = QStringLiteral("pack:p");
    QHash<QString, int> index;
    for (int n = 0; n < kStickers; ++n) {
        section.cells.push_back(stickers[n].id);
        index.insert(stickers[n].id, n);
    }
    grid->setSections({section});
    int paints = 0;
    grid->paintCell = [&](QPainter& p, const QRectF& box, const QString& key, bool) {
        const int n = index.value(key);
        ++paints;
        expressions::paintSticker(p, box, stickers[n], env, std::nullopt, &stickers[n]);
    };
    window.show();

    // Every sticker decoded before the measurement: the held frames stop growing once each cell has painted
    // its loaded picture.
    QElapsedTimer waited;
    waited.start();
    qint64 decodedBytes = -1;
    QElapsedTimer still;
    still.start();
    while (waited.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        grid->viewport()->update();
        if (media->decodedBytes() != decodedBytes) {
            decodedBytes = media->decodedBytes();
            still.restart();
        } else if (decodedBytes > 0 && still.elapsed() > 1500) {
            break;
        }
    }
    const double loadSeconds = double(waited.elapsed() - still.elapsed()) / 1000.0;
    double cpuMs = 0, wallMs = 0;
    int steadyPaints = 0;
    for (auto _ : state) {
        // Settle for a second, then measure three seconds of the event loop with the grid open.
        const auto run = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
        run(1000);
        const int paintsBefore = paints;
        const double cpuBefore = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        run(3000);
        cpuMs += threadCpuMs() - cpuBefore;
        wallMs += double(wall.elapsed());
        steadyPaints += paints - paintsBefore;
    }
    state.counters["ui_cpu_pct"] = 100.0 * cpuMs / std::max(1.0, wallMs);
    state.counters["cache_MB"] = double(decodedBytes) / (1024.0 * 1024.0);
    state.counters["cells_painted_per_s"] = steadyPaints / std::max(0.001, wallMs / 1000);
    state.counters["animating"] =
        expressions::AnimationBudget::instance().animating(expressions::AnimationBudget::Kind::sticker);
    state.counters["load_s"] = loadSeconds;
    state.counters["cache_MB_after"] = double(media->decodedBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OneHundredTwentyAnimatedStickersOpen)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
