#pragma once

// Multi-line plain-text fields of the properties panel. LinedText lays its text out in lines 20 pixels high
// and grows with it up to a height, then scrolls; ScriptBox is a framed LinedText with a gutter that numbers
// the script's lines, each number at the top of the rows its line takes once wrapped.

#include <QTextEdit>
#include <functional>

namespace talemo::control {

class FieldFrame;

class LinedText : public QTextEdit {
public:
    // `px` is the monospaced face's size; `maxHeight` 0 grows without end. `pad` is the space above and below
    // the text, inside the height.
    LinedText(const QString& key, qreal px, int maxHeight, int pad = 0, QWidget* parent = nullptr);

    // The text from the graph: replaces the buffer, reporting nothing.
    void setShown(const QString& text);
    QString text() const { return toPlainText(); }
    // Each edit of the user's, with the whole text.
    std::function<void(const QString&)> onEdited;
    // The rows line `line` (from 0) takes laid out at the current width; at least 1.
    int rowsOf(int line) const;
    // Where the text starts, from the field's left edge (after a gutter).
    int textLeft() const { return viewportMargins().left(); }
    static constexpr int kLine = 20;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    std::function<void()> onLaidOut;
    friend class ScriptBox;

private:
    void applyLines();
    void fit();

    int maxHeight_;
    int pad_;
    bool quiet_ = false;
};

// The script box: a FieldFrame (inner space 8 left, 10 top, 12 right, 10 bottom) holding the gutter and the
// text, which scroll together inside at most 280 pixels. The text is keyed `key`.
class ScriptBox : public QWidget {
public:
    ScriptBox(const QString& key, const QString& text, bool readOnly,
              std::function<void(const QString&)> onChanged);
    // Follows the stored text while the field does not have the focus.
    void follow(const QString& text, bool readOnly);
    LinedText* field() const { return field_; }
    // The gutter's width: the line count written out, at least 14.
    int gutterWidth() const { return gutter_; }
    static constexpr int kMaxHeight = 280;

private:
    class Gutter;
    void relayout();

    FieldFrame* frame_;
    LinedText* field_;
    Gutter* numbers_;
    int gutter_ = 14;
};

}  // namespace talemo::control
