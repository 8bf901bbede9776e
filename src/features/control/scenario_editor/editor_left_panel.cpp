#include "features/control/scenario_editor/editor_left_panel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/control/editor/editor_chrome.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/scenario_editor/left_panel.h"
#include "features/control/scenario_editor/scenario_editor_page.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

// The ground of the find field: rounded (radius 8) on the hover surface.
class FindBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(editorHoverSurface(ui::tokensOf(this)));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

EditorLeftPanel::EditorLeftPanel(ScenarioEditorPage* page, const i18n::Translator& tr, QWidget* parent)
    : QWidget(parent), page_(page) {
    setObjectName(QStringLiteral("control-editor-left"));
    auto* leftColumn = new QVBoxLayout(this);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    leftColumn->addWidget(makeFind(tr));
    rows_ = new PanelRows(this);
    // A rebuild that takes the focused field away without a successor leaves the focus with the editor.
    rows_->setFocusFallback(page);
    leftColumn->addWidget(rows_, 1);
}

QWidget* EditorLeftPanel::makeFind(const i18n::Translator& tr) {
    // The find field: a box 32 high on the hover surface with its search icon, the line and its key.
    auto* findBox = new FindBox;
    findBox->setObjectName(QStringLiteral("control-editor-find-box"));
    findBox->setFixedHeight(32);
    auto* findRow = new QHBoxLayout(findBox);
    findRow->setContentsMargins(10, 0, 6, 0);
    findRow->setSpacing(0);
    auto* lens = new ui::AppIcon(ui::AppIconName::search, 14);
    lens->setFixedSize(14, 14);
    lens->setInk(ui::Ink::n400);
    findRow->addWidget(lens, 0, Qt::AlignVCenter);
    findRow->addSpacing(8);
    find_ = new QLineEdit;
    find_->setObjectName(QStringLiteral("control-editor-find"));
    find_->setPlaceholderText(tr.t("control.editor.find"));
    find_->setFrame(false);
    {
        find_->setFont(ui::fontFor(ui::TextStyle::of(13)));
        ui::useFieldInk(find_, 500);
    }
    const QPointer<ScenarioEditorPage> self = page_;
    connect(find_, &QLineEdit::returnPressed, page_.data(), [self, field = find_] {
        if (!self) return;
        if (self->model().findNode(field->text())) self->refresh();
    });
    findRow->addWidget(find_, 1, Qt::AlignVCenter);
    findRow->addSpacing(6);
    findRow->addWidget(new ControlKeyCap(QStringLiteral("Ctrl F")), 0, Qt::AlignVCenter);
    auto* findWrap = new QWidget;
    auto* findSpace = new QVBoxLayout(findWrap);
    findSpace->setContentsMargins(12, 12, 12, 6);
    findSpace->addWidget(findBox);
    return findWrap;
}

void EditorLeftPanel::refresh(const i18n::Translator& tr) {
    if (!page_) return;
    ScenarioEditorModel& m = page_->model();
    const QPointer<ScenarioEditorPage> self = page_;
    LeftPanelInputs in;
    in.tr = tr;
    in.graph = &*m.graph;
    in.catalog = m.catalog.get();
    in.scenarioName = m.name;
    in.readOnly = m.readOnly();
    for (const auto& [id, name] : page_->choices().textChannels) in.channelNames.insert(id, name);
    in.selectedValue = m.selectedValue;
    in.freshValue = m.freshValue;
    in.folded = m.memory.folded;
    in.epoch = m.graphEpoch();
    in.add = [self](const QString& kind) {
        if (self) self->model().addValue(kind);
    };
    in.update = [self](const QString& kind, const QString& name, const GraphValue& v, int epoch) {
        return self && self->model().updateValue(kind, name, v, epoch);
    };
    in.remove = [self](const QString& kind, const QString& name) {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->deleteValue(kind, name),
                                   QStringLiteral("control.editor.deleteValue"));
        }
    };
    in.selectNode = [self](const QString& id) {
        if (self) self->model().goTo(id);
    };
    in.selectValue = [self](std::optional<QString> key) {
        if (self) self->model().selectValue(std::move(key));
    };
    in.toggleFold = [self](const QString& section) {
        if (!self) return;
        self->model().memory.toggleFolded(section);
        self->refresh();
    };
    in.menu = [self](const QString& kind, const QString& name, QPoint global) {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->valueMenu(kind, name, global),
                                   QStringLiteral("control.editor.valueMenu"));
        }
    };
    in.drag = [self](QWidget* row, QPoint at, const QString& kind, const QString& name) {
        if (self) self->dragValue(row, at, kind, name);
    };
    in.pickType = [self](const QString& kind, const QString& name, QRectF anchor) {
        if (self) {
            const state::Owner owner(self);
            state::spawnFor(owner)(self->pickValueType(kind, name, anchor),
                                   QStringLiteral("control.editor.valueType"));
        }
    };
    in.pickFrom = [self](QRectF anchor, std::vector<std::pair<QString, QString>> items,
                         std::function<void(const QString&)> pick) {
        if (!self) return;
        PropList list;
        list.empty = self->providers().read(i18n::translatorProvider).t("control.editor.noChannels");
        for (auto& [id, label] : items) list.items.push_back({id, label});
        list.onPick = std::move(pick);
        {
            const state::Owner owner(self);
            state::spawnFor(owner)(showPropList(self, anchor, std::move(list)),
                                   QStringLiteral("control.editor.pickFrom"));
        }
    };
    rows_->fill(leftPanelSignature(in), [&] { return leftPanelRows(in); });
    followLeftPanel(rows_, in);
}

}  // namespace talemo::control
