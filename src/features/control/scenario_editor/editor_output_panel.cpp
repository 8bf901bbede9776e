#include "features/control/scenario_editor/editor_output_panel.h"

#include <QMouseEvent>
#include <QPainter>
#include <functional>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/control_scenarios/scenario_icons.h"
#include "features/control/scenario_editor/model/canvas_rules.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

// The bottom panel's grip: a vertical drag with the pointer's window y, and a double tap.
class BottomPanelGrip : public QWidget {
public:
    BottomPanelGrip(std::function<void(qreal)> onStart, std::function<void(qreal)> onDrag,
                    std::function<void()> onEnd, std::function<void()> onReset, QWidget* parent)
        : QWidget(parent),
          onStart_(std::move(onStart)),
          onDrag_(std::move(onDrag)),
          onEnd_(std::move(onEnd)),
          onReset_(std::move(onReset)) {
        setObjectName(QStringLiteral("control-editor-bottom-grip"));
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).step(600));
        p.drawRoundedRect(QRectF(width() / 2.0 - 16, 1, 32, 3), 1.5, 1.5);
    }
    void mousePressEvent(QMouseEvent* e) override {
        dragging_ = true;
        onStart_(e->scenePosition().y());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (dragging_) onDrag_(e->scenePosition().y());
    }
    void mouseReleaseEvent(QMouseEvent*) override { finish(); }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        dragging_ = false;
        onReset_();
    }
    void hideEvent(QHideEvent*) override { finish(); }

private:
    void finish() {
        if (!dragging_) return;
        dragging_ = false;
        onEnd_();
    }
    std::function<void(qreal)> onStart_, onDrag_;
    std::function<void()> onEnd_, onReset_;
    bool dragging_ = false;
};

}  // namespace

EditorOutputPanel::EditorOutputPanel(ScenarioEditorPage* page, QWidget* body)
    : OutputPanel(body), page_(page) {}

bool EditorOutputPanel::folded() const {
    return drag_ ? bottomDraggedFolded(*drag_) : page_->model().memory.bottomFolded;
}

int EditorOutputPanel::heightIn(int column) const {
    const EditorMemory& mem = page_->model().memory;
    return folded() ? kBottomFolded
                    : bottomHeightIn(drag_.value_or(mem.bottomHeight.value_or(kBottomDefault)), column);
}

void EditorOutputPanel::makeGrip(QWidget* body) {
    const QPointer<EditorOutputPanel> self(this);
    grip_ = new BottomPanelGrip(
        [self](qreal y) {
            if (!self || !self->page_) return;
            const ScenarioEditorModel& m = self->page_->model();
            const double column = self->parentWidget()->height();
            const double h = m.memory.bottomFolded
                                 ? kBottomFolded
                                 : bottomHeightIn(m.memory.bottomHeight.value_or(kBottomDefault), column);
            self->start_ = std::make_pair(h, double(y));
        },
        [self](qreal y) {
            if (!self || !self->page_ || !self->start_) return;
            const auto [h, y0] = *self->start_;
            self->drag_ = h + (y0 - y);
            self->page_->layoutBody();
        },
        [self] {
            if (self && self->page_) self->endDrag();
        },
        [self] {
            if (!self || !self->page_) return;
            EditorMemory& memory = self->page_->model().memory;
            memory.keepBottom(!memory.bottomFolded);
            self->page_->refresh();
        },
        body);
}

void EditorOutputPanel::endDrag() {
    start_.reset();
    if (!drag_) return;
    const bool foldedNow = bottomDraggedFolded(*drag_);
    const std::optional<double> height =
        foldedNow ? std::nullopt : std::optional<double>(bottomHeightIn(*drag_, parentWidget()->height()));
    drag_.reset();
    page_->model().memory.keepBottom(foldedNow, height);
    // The panel's fold button follows: its icon and tooltip say what a tap does now.
    page_->refresh();
}

void EditorOutputPanel::refresh(const i18n::Translator& tr) {
    ScenarioEditorModel& m = page_->model();
    const QPointer<ScenarioEditorPage> self = page_;
    if (!m.runsAsked && m.historyServed() && m.scenarioId) {
        m.runsAsked = true;
        state::spawnFor(this)(m.loadRuns(), QStringLiteral("control.editor.runs"));
    }
    OutputPanelInputs out;
    out.tab = m.tab;
    out.onTab = [self](int i) {
        if (self) self->model().showTab(i);
    };
    out.lines = m.runState.trace;
    out.issues = m.issues;
    out.onIssue = [self](const contracts::ControlValidationIssue& issue) {
        if (self && issue.node && self->model().graph && self->model().graph->node(*issue.node))
            self->model().goTo(*issue.node);
    };
    if (m.runState.summary)
        out.summary =
            OutputRunLine{m.runState.summary->ok, m.runState.summary->text, m.runState.summary->inputs};
    if (!m.readOnly())
        out.onInsertValue = [self](const QString& node, const QString& pin) {
            if (self) self->model().insertValue(node, pin);
        };
    out.onGoTo = [self](const QString& node) {
        if (self) self->model().goTo(node);
    };
    if (m.historyServed() && m.scenarioId) {
        OutputRuns runs;
        runs.pending = m.runsLoading || (!m.runs && !m.runsFailed);
        runs.failed = !m.runsLoading && m.runsFailed;
        if (m.runs) runs.list = *m.runs;
        out.runs = std::move(runs);
    }
    out.folded = folded();
    out.onFold = [self] {
        if (!self) return;
        self->model().memory.keepBottom(!self->model().memory.bottomFolded);
        self->refresh();
    };
    out.graph = m.graph ? &*m.graph : nullptr;
    out.catalog = m.catalog.get();
    if (m.runState.traceNode)
        if (const auto it = m.runState.testRuns.find(*m.runState.traceNode);
            it != m.runState.testRuns.end()) {
            NodeRunShown ran{*m.runState.traceNode, it->ms, std::nullopt};
            if (!it->error && m.runState.gaveValues.contains(*m.runState.traceNode))
                ran.outputs = m.runState.gaveValues.value(*m.runState.traceNode);
            out.ran = std::move(ran);
        }
    out.onCopied = [self] {
        if (!self) return;
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::success;
        ui::showStatusToast(self,
                            self->providers().read(i18n::translatorProvider).t("control.editor.run.copied"),
                            std::move(options));
    };
    out.nodeIcon = [](const QString& key) { return controlNodeIcon(key); };
    set(tr, std::move(out));
}

}  // namespace talemo::control
