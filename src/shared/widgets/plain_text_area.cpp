#include "shared/widgets/plain_text_area.h"

#include <QMimeData>

namespace talemo::ui {

void PlainTextArea::insertFromMimeData(const QMimeData* source) {
    if (!source || source->formats().isEmpty()) return;
    QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace talemo::ui
