// Dragging through a list of 500 rows: the gap layout per pointer move (the geometry alone, and the list
// widget with its drag session and row placement), and one frame of the list mid-drag (the gaps gliding,
// the rows laid out and painted). Run from a Release build: build/rel/bench/reorder_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <cstdlib>

#include "reorderable_list/reorder_core.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/reorderable_list.h"

namespace {

constexpr int kRows = 500;
constexpr int kRow = 36;

class Row : public QWidget {
public:
    explicit Row(int i) : i_(i) {}
    QSize sizeHint() const override { return {280, kRow}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto& t = talemo::ui::tokensOf(this);
        p.fillRect(rect().adjusted(0, 1, 0, -1), t.surface);
        p.setPen(t.text);
        p.drawText(rect().adjusted(10, 0, 0, 0), Qt::AlignVCenter, QString::number(i_));
    }

private:
    int i_;
};

void BM_ReorderCoreMove(benchmark::State& state) {
    talemo::reorder::ReorderCore core;
    std::vector<QRectF> rows;
    for (int i = 0; i < kRows; ++i) rows.emplace_back(0, i * kRow, 280, kRow);
    core.setItems(rows);
    core.setTransform(QTransform().scale(1.25, 1.25));
    const QPointF press(100, 1.25 * (250 * kRow + kRow / 2));
    core.start(250, press);
    double dy = 0, step = 7;
    for (auto _ : state) {
        dy += step;
        if (std::abs(dy) > 200 * kRow) step = -step;
        benchmark::DoNotOptimize(core.move(press + QPointF(0, dy)));
    }
}
BENCHMARK(BM_ReorderCoreMove);

struct ListFixture {
    ListFixture() {
        window.resize(320, kRows * kRow);
        talemo::ui::installEnv(&window);
        list = new talemo::ui::ReorderableList(talemo::reorder::Axis::vertical, &window);
        for (int i = 0; i < kRows; ++i) list->addRow(new Row(i));
        list->setGeometry(0, 0, 300, kRows * kRow);
        window.show();
        QCoreApplication::processEvents();
        QWidget* row = list->row(250);
        QTest::mousePress(row, Qt::LeftButton, {}, row->rect().center());
        at = row->mapTo(&window, row->rect().center());
        move(at + QPoint(0, 10));
    }
    ~ListFixture() { QTest::keyClick(&window, Qt::Key_Escape); }
    void move(QPoint p) {
        QMouseEvent event(QEvent::MouseMove, QPointF(p), QPointF(window.mapToGlobal(p)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
    }
    QWidget window;
    talemo::ui::ReorderableList* list = nullptr;
    QPoint at;
};

void BM_ReorderListPointerMove(benchmark::State& state) {
    talemo::ui::setReducedMotion(true);  // gaps jump: the move's own work, without the glide
    ListFixture f;
    int dy = 10, step = 7;
    for (auto _ : state) {
        dy += step;
        if (std::abs(dy) > 200 * kRow) step = -step;
        f.move(f.at + QPoint(0, dy));
    }
    state.counters["insert"] = f.list->insertIndex();
}
BENCHMARK(BM_ReorderListPointerMove);

void BM_ReorderListFrame(benchmark::State& state) {
    talemo::ui::setReducedMotion(false);
    ListFixture f;
    // The viewport of a sidebar: a window's height of rows around the drag is painted each frame.
    QImage frame(300, 900, QImage::Format_ARGB32_Premultiplied);
    int dy = 10;
    for (auto _ : state) {
        dy = dy == 10 ? 10 + 3 * kRow : 10;  // each frame moves the gap by three rows: 3+ rows glide
        f.move(f.at + QPoint(0, dy));
        QPainter painter(&frame);
        f.list->render(&painter, QPoint(), QRegion(0, f.at.y() - 450, 300, 900));
    }
}
BENCHMARK(BM_ReorderListFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
