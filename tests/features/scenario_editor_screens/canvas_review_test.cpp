// Review pictures of the graph canvas (PNG files in the build tree, rendered under Xvfb): every node form
// and state (full, compact, pill, knot, text boxes, a toggle, an add row; selected, error, warning, locked,
// a missing connection, a marquee) and a 150-node graph at zoom 0.25, 1 and 1.6, light and dark.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <QApplication>
#include <QTest>

#include <QFile>
#include <QLineEdit>
#include "../../shared/widgets/kit_fixture.h"
#include "canvas_wait.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/spawn.h"
#include "features/control/scenario_editor/graph_canvas.h"
#include "features/control/scenario_editor/node_search.h"
#include "review_support.h"
#include "scenario_editor_world.h"

using namespace talemo;
using namespace talemo::control;
using namespace talemo::control::test_world;

namespace {

class CanvasReview : public test::KitTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        KitTest::SetUp();
        window->resize(1400, 900);
        canvas = new GraphCanvas(window.get());
        canvas->setGeometry(0, 0, 1400, 900);
        canvas->show();
    }
    void lay() {
        layouts.clear();
        const KnotTypes knots(graph, catalog(), QString(), {}, std::nullopt);
        for (const auto& n : graph.nodes) {
            QSet<QString> wired;
            for (const auto& w : graph.wires)
                if (w.toNode == n.id) wired.insert(w.toPin);
            layouts.insert(n.id, std::make_shared<const NodeLayout>(
                                     NodeLayout::of(n, graph, catalog(), measure, wired, {.knots = &knots})));
        }
    }
    void show(const ViewTransform& view, CanvasInputs extra = {}, bool editable = false) {
        extra.graph = &graph;
        extra.catalog = &catalog();
        extra.layouts = &layouts;
        extra.measure = &measure;
        extra.view = view;
        CanvasCallbacks cb;
        cb.canRun = [](const GraphNode& n) -> std::optional<bool> {
            if (n.type == u"log") return true;
            if (n.type == u"rcon_command") return false;
            return std::nullopt;
        };
        if (editable) cb.onSetValue = [](const QString&, const QString&, std::optional<Json>) {};
        canvas->set(std::move(extra), std::move(cb));
        settle();
    }
    void shoot(const QString& name) {
        canvas->repaint();
        settle();
        // A zoom is shown sharp once it rests.
        ASSERT_TRUE(waitSettled(*canvas));
        canvas->repaint();
        ASSERT_TRUE(test::writeReviewPicture(canvas->grab(), dir, name));
    }
    void forBoth(const std::function<void(const QString&)>& body) {
        for (const auto& [scheme, tokens] : {std::pair{QStringLiteral("dark"), ui::Tokens::dark()},
                                             std::pair{QStringLiteral("light"), ui::Tokens::light_()}}) {
            ui::envOf(window.get()).setTokens(tokens);
            body(scheme);
        }
    }

    QString dir;
    GraphCanvas* canvas = nullptr;
    ScenarioGraph graph;
    LayoutMap layouts;
    NodeMeasure measure{ui::fontFor(ui::TextStyle::of(14))};
};

TEST_F(CanvasReview, EveryNodeFormAndState) {
    graph.nodes = {
        node("n1", "on_button", 40, 40, "{}", R"({"label": "Tour"})"),
        node("n2", "rcon_command", 340, 40, R"({"command": "status"})"),
        node("n3", "log", 700, 40,
             R"({"text": "first line\nsecond line\nthird\nfourth\nfifth\nsixth\nseventh\neighth"})"),
        node("n4", "get_variable", 40, 320, "{}", R"({"variable": "count"})"),
        node("n5", "math", 260, 300, R"({"b": 1, "c": 2})"),
        node("n6", "reroute", 420, 330),
        node("n7", "toggle", 520, 300, R"({"on": true})"),
        node("n8", "format_text", 40, 460, R"({"format": "Hello {0}"})", R"({"args": 1})"),
        node("n9", "note", 420, 460, R"({"body": "A note\nin a text box\nof three lines"})"),
        node("n10", "sink", 820, 300),
        node("n11", "log", 820, 480, R"({"text": "locked"})"),
        node("n12", "nowhere", 820, 640),
    };
    graph.wires = {GraphWire{"n1", "exec", "n2", "exec"},   GraphWire{"n2", "exec", "n3", "exec"},
                   GraphWire{"n2", "answer", "n3", "text"}, GraphWire{"n4", "value", "n5", "a"},
                   GraphWire{"n5", "result", "n6", "in"},   GraphWire{"n6", "out", "n10", "n"},
                   GraphWire{"n1", "player", "n8", "0"}};
    lay();
    CanvasInputs in;
    in.selected = {"n3", "n6"};
    in.errorNodes = {"n2"};
    in.warningNodes = {"n10"};
    in.locked = {"n11"};
    in.missing.insert("n2", MissingConnection{"rcon", "The control has no RCON connection"});
    forBoth([&](const QString& scheme) {
        show({{20, 20}, 1}, in, true);
        // The format chip holds the focus: its accent border and glow.
        for (const auto& part : canvas->paintedParts())
            if (part.key == u"control-node-value:n8:format")
                QTest::mouseClick(canvas, Qt::LeftButton, {}, part.rect.center());
        settle();
        shoot(QStringLiteral("canvas-forms-") + scheme);
    });
}

TEST_F(CanvasReview, AHundredAndFiftyNodesAtThreeZooms) {
    const char* types[] = {"log", "math", "rcon_command", "get_variable", "format_text", "number"};
    for (int i = 0; i < 150; ++i)
        graph.nodes.push_back(node(("n" + std::to_string(i + 1)).c_str(), types[i % 6], (i % 15) * 300.0,
                                   (i / 15) * 210.0, i % 6 == 0 ? R"({"text": "hello"})" : "{}"));
    for (int i = 0; i + 1 < 150; ++i)
        graph.wires.push_back(GraphWire{QStringLiteral("n%1").arg(i + 1), QStringLiteral("exec"),
                                        QStringLiteral("n%1").arg(i + 2), QStringLiteral("exec")});
    lay();
    forBoth([&](const QString& scheme) {
        for (const auto& [zoom, name] :
             {std::pair{0.25, "025"}, std::pair{1.0, "100"}, std::pair{1.6, "160"}}) {
            show({{30, 30}, zoom});
            shoot(QStringLiteral("canvas-150-%1-%2").arg(QLatin1String(name), scheme));
        }
    });
}

// The node palette over the canvas with the development backend's catalog: browsing the recent nodes, a
// search with its highlights, and the choice for a string wire let go on the field.
TEST_F(CanvasReview, TheNodePalette) {
    QFile file(qEnvironmentVariable("TALEMO_SOURCE_DIR") +
               QStringLiteral("/devserver/fixtures/catalog.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto cat = std::make_shared<const contracts::ControlCatalog>(
        contracts::ControlCatalog::fromAnswer(Json::parse(file.readAll().toStdString())));
    const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    const i18n::Translator tr(data, QStringLiteral("en"));
    graph.nodes = {node("n1", "log", 60, 60, R"({"text": "hello"})")};
    lay();
    const auto open = [&](NodeSearchOptions options) {
        state::spawn(
            [](QWidget* at, std::shared_ptr<const contracts::ControlCatalog> c, i18n::Translator t,
               NodeSearchOptions o) -> QCoro::Task<> {
                auto shown = showNodeSearch(at, c, {"rcon"}, at->mapToGlobal(QPoint(380, 120)),
                                            {"rcon_command", "log"}, t, std::move(o));
                co_await std::move(shown);
            }(canvas, cat, tr, std::move(options)),
            "review.palette");
        settle();
        QTest::qWait(50);
        settle();
    };
    const auto close = [&] {
        if (auto* f = window->findChild<QLineEdit*>("control-palette-search"))
            QTest::keyClick(f, Qt::Key_Escape);
        settle();
    };
    forBoth([&](const QString& scheme) {
        show({{20, 20}, 1});
        open({});
        ASSERT_TRUE(window->findChild<QLineEdit*>("control-palette-search"));
        ASSERT_TRUE(
            test::writeReviewPicture(window->grab(), dir, QStringLiteral("palette-recent-") + scheme));
        QTest::keyClicks(window->findChild<QLineEdit*>("control-palette-search"), "json");
        QTest::keyClick(window->findChild<QLineEdit*>("control-palette-search"), Qt::Key_Down);
        settle();
        ASSERT_TRUE(
            test::writeReviewPicture(window->grab(), dir, QStringLiteral("palette-search-") + scheme));
        close();
        NodeSearchOptions wired;
        NodeSearchWire w;
        w.promote = true;
        w.type = QStringLiteral("string");
        w.label = QStringLiteral("Text");
        w.takes = true;
        w.fit = [cat](const contracts::CatalogNode& n) -> std::optional<contracts::CatalogPin> {
            for (const auto& p : n.inputs)
                if (p.type != u"exec" && cat->fits(QStringLiteral("string"), p.type)) return p;
            return std::nullopt;
        };
        wired.wire = w;
        open(std::move(wired));
        ASSERT_TRUE(test::writeReviewPicture(window->grab(), dir, QStringLiteral("palette-wire-") + scheme));
        close();
    });
}

}  // namespace
