#include "features/control/cards/card_editor_opener.h"

namespace talemo::control {

state::Plug<void(QWidget* from, const QString& controlId, const CardEditTarget& target)> cardEditorOpener;

}  // namespace talemo::control
