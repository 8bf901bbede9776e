#include "features/control/cards/card_editor_opener.h"

namespace talemo::control {

namespace {
CardEditorOpener& opener() {
    static CardEditorOpener registered;
    return registered;
}
}  // namespace

void setCardEditorOpener(CardEditorOpener next) {
    opener() = std::move(next);
}

bool openCardEditor(QWidget* from, const QString& controlId, const CardEditTarget& target) {
    if (!opener()) return false;
    opener()(from, controlId, target);
    return true;
}

}  // namespace talemo::control
