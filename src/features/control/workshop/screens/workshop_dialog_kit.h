#pragma once

// What the workshop's dialogs share: a bare column, emptying a layout whose widgets go later, and
// the answers of a settings list as the rules read them.

#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "features/control/workshop/screens/workshop_fields.h"
#include "features/control/workshop/workshop_rules.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

// A column without margins on `w`.
inline QVBoxLayout* workshopColumn(QWidget* w, int spacing = 0) {
    auto* c = new QVBoxLayout(w);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(spacing);
    return c;
}

// Takes every item out of the layout (nested layouts too); their widgets are deleted later.
inline void workshopClear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        if (item->layout()) workshopClear(item->layout());
        delete item;
    }
}

// The workshop's dialogs are 520 wide; those that send a request hold themselves open while it runs.
inline ui::ModalOptions workshopModalOptions(bool holdable) {
    ui::ModalOptions options;
    options.width = 520;
    if (holdable) options.heldOpen = std::make_shared<bool>(false);
    return options;
}

// The part of a workshop dialog under its scrolling body: the line that says why the main button waits
// (hidden until there is a reason) and the footer with `buttons`, pinned to the modal of `layer`.
inline ui::TextBox* workshopPinnedWhy(ui::Layer& layer, const QString& key,
                                      const std::vector<QWidget*>& buttons) {
    auto* pinned = new QWidget;
    auto* column = workshopColumn(pinned);
    column->setContentsMargins(0, 10, 0, 0);
    auto* why =
        new ui::TextBox({}, ui::TextStyle::of(12.5).ink(ui::Ink::n400).aligned(Qt::AlignRight), pinned);
    why->setObjectName(key);
    why->hide();
    column->addWidget(why);
    column->addWidget(new ui::ModalFooter(buttons));
    ui::pinAppModalFooter(layer, pinned);
    return why;
}

inline std::vector<WorkshopAnswerValue> workshopAnswerValues(
    const std::vector<std::shared_ptr<WorkshopAnswer>>& answers) {
    std::vector<WorkshopAnswerValue> out;
    for (const auto& a : answers)
        out.push_back({a->setting.scenario, a->setting.name, a->setting.type, a->text, a->channel, a->flag});
    return out;
}

}  // namespace talemo::control
