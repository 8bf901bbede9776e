#include "features/control/control_scenarios/all_buttons.h"

#include <QHBoxLayout>
#include <QSet>
#include <QVBoxLayout>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/reorderable_list.h"

namespace talemo::control {

QStringList allButtonsMerged(const QStringList& local, const QStringList& fresh) {
    const QSet<QString> now(fresh.begin(), fresh.end());
    QStringList out;
    QSet<QString> kept;
    for (const QString& id : local) {
        if (now.contains(id) && !kept.contains(id)) {
            out << id;
            kept.insert(id);
        }
    }
    for (const QString& id : fresh) {
        if (!kept.contains(id)) {
            out << id;
            kept.insert(id);
        }
    }
    return out;
}

std::optional<QStringList> allButtonsMoved(QStringList ids, int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= ids.size() || to >= ids.size()) return std::nullopt;
    ids.move(from, to);
    return ids;
}

AllButtonsList::AllButtonsList(const std::vector<contracts::ControlScenarioSummary>& buttons, bool reorder,
                               Hooks hooks, QWidget* parent)
    : QWidget(parent), reorder_(reorder), hooks_(std::move(hooks)), list_(buttons) {
    setObjectName(QStringLiteral("control-buttons-all-list"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    if (reorder_) {
        rows_ = new ui::ReorderableList(reorder::Axis::vertical);
        // The row being dragged is drawn as it is, without a lifted shadow.
        rows_->setProxyDecorator([](QWidget*, int, double) {});
        rows_->onReorder = [this](int from, int to) {
            // The list has moved its rows already; the copy follows.
            QStringList ids = this->ids();
            const auto moved = allButtonsMoved(ids, from, to);
            if (!moved) return;
            std::vector<contracts::ControlScenarioSummary> next;
            for (const QString& id : *moved)
                for (const auto& s : list_)
                    if (s.id == id) next.push_back(s);
            list_ = std::move(next);
            if (hooks_.order) hooks_.order(*moved);
        };
        box->addWidget(rows_);
    } else {
        column_ = new QWidget;
        auto* col = new QVBoxLayout(column_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        box->addWidget(column_);
    }
    rebuild();
}

QStringList AllButtonsList::ids() const {
    QStringList out;
    for (const auto& s : list_) out << s.id;
    return out;
}

void AllButtonsList::setButtons(const std::vector<contracts::ControlScenarioSummary>& buttons) {
    QStringList fresh;
    for (const auto& s : buttons) fresh << s.id;
    const QStringList merged = allButtonsMerged(ids(), fresh);
    std::vector<contracts::ControlScenarioSummary> next;
    for (const QString& id : merged)
        for (const auto& s : buttons)
            if (s.id == id) next.push_back(s);
    bool same = next.size() == list_.size();
    for (std::size_t i = 0; same && i < next.size(); ++i)
        same = next[i].id == list_[i].id && next[i].button == list_[i].button;
    list_ = std::move(next);
    if (!same) rebuild();
}

QWidget* AllButtonsList::item(const contracts::ControlScenarioSummary& summary) {
    const contracts::ControlScenarioSummary copy = summary;
    QPointer<AllButtonsList> self(this);
    QWidget* row = ui::contextMenuItem({.label = summary.button ? summary.button->label : summary.name,
                                        .onTap =
                                            [self, copy] {
                                                if (self && self->hooks_.pick) self->hooks_.pick(copy);
                                            },
                                        .icon = ui::AppIconName::handTap,
                                        .key = QStringLiteral("control-buttons-all:") + summary.id});
    if (auto* menuRow = qobject_cast<ui::ChromeButton*>(row)) {
        menuRow->setOnSecondaryTap([self, copy](QPoint at) {
            if (self && self->hooks_.menu) self->hooks_.menu(copy, at);
        });
    }
    return row;
}

void AllButtonsList::rebuild() {
    if (!reorder_) {
        auto* col = static_cast<QVBoxLayout*>(column_->layout());
        while (QLayoutItem* it = col->takeAt(0)) {
            if (QWidget* w = it->widget()) w->deleteLater();
            delete it;
        }
        for (const auto& s : list_) col->addWidget(item(s));
        return;
    }
    std::vector<QWidget*> rows;
    for (const auto& s : list_) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("control-buttons-all-row:") + s.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        QWidget* it = item(s);
        line->addWidget(it, 1);
        auto* grip = new QWidget;
        grip->setObjectName(QStringLiteral("control-buttons-all-drag:") + s.id);
        grip->setFixedSize(48, 48);
        auto* gl = new QHBoxLayout(grip);
        gl->setContentsMargins(15, 15, 15, 15);
        auto* icon = new ui::AppIcon(ui::AppIconName::dotsSixVertical, 18);
        icon->setFixedSize(18, 18);
        icon->setInk(ui::Ink::n400);
        gl->addWidget(icon);
        line->addWidget(grip, 0);
        new ui::ReorderPressRelay(it, row);
        rows.push_back(row);
    }
    rows_->setRows(rows);
}

}  // namespace talemo::control
