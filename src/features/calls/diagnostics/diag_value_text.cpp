#include "features/calls/diagnostics/diag_value_text.h"

#include <QEvent>

#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

DiagValueText::DiagValueText(ui::TextStyle style, QWidget* parent)
    : QLabel(parent), style_(std::move(style)) {
    setTextFormat(Qt::PlainText);
    setFont(ui::fontFor(style_));
    setAlignment(style_.align | Qt::AlignVCenter);
    setWordWrap(style_.maxLines != 1);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setCursor(Qt::IBeamCursor);
    if (style_.maxLines == 1) setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    followInk();
}

bool DiagValueText::event(QEvent* event) {
    // The ink follows the scheme of the window the value is shown in.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange ||
        event->type() == QEvent::StyleChange)
        followInk();
    return QLabel::event(event);
}

void DiagValueText::followInk() {
    const ui::Tokens& t = ui::tokensOf(this);
    const QColor ink = style_.color
                           ? *style_.color
                           : ui::inkOf(t, style_.role == ui::Ink::none ? ui::Ink::text : style_.role);
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == ink && p.color(QPalette::Highlight) == t.accent) return;
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::Highlight, t.accent);
    p.setColor(QPalette::HighlightedText, QColor(Qt::white));
    setPalette(p);
}

}  // namespace talemo::calls
