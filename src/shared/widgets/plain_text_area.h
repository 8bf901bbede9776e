#pragma once

#include <QPlainTextEdit>

class QMimeData;

namespace talemo::ui {

// A multi-line plain text field. Pasting from a clipboard that offers nothing (no owner on the display, an
// empty selection) inserts nothing; the toolkit's own paste reads past the end of the empty format list.
class PlainTextArea : public QPlainTextEdit {
public:
    explicit PlainTextArea(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}
    explicit PlainTextArea(const QString& text, QWidget* parent = nullptr) : QPlainTextEdit(text, parent) {}

protected:
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace talemo::ui
