#pragma once

// The field panel of the card editor: a modal over one field draft that sets up everything the field row
// does not (the kind's own settings, the reduce of a list answer, table columns, group colours, conditions,
// the header line), with the field's live preview and phrase beside the settings from a 1,000 px window,
// below them otherwise. Every change lands in the draft at once; closing keeps it.

#include <QCoroTask>

class QWidget;

namespace talemo::state {
class ProviderContainer;
}

namespace talemo::control {

class CardEditorModel;
class FieldDraft;

// Completes when the panel closes. The draft belongs to the model and must outlive the panel.
QCoro::Task<> showCardFieldPanel(QWidget* context, state::ProviderContainer* container,
                                 CardEditorModel* model, FieldDraft* draft);

}  // namespace talemo::control
