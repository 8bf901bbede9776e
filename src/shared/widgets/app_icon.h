#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

#include "shared/widgets/kit/text.h"

class QPainter;

namespace talemo::ui {

// Every icon of the client: one-colour SVG glyphs (the Phosphor family, plus two brand marks of our own).
enum class AppIconName {
#define X(name) name,
#include "shared/widgets/app_icon_names.inc"
#undef X
};

// The SVG text of a name.
const char* appIconSvg(AppIconName name);
// The name's text ("caretDown"), and the name of a text (none when unknown).
const char* appIconNameText(AppIconName name);
int appIconCount();

// Paints the glyph `size` high, centred in `box`, every covered pixel in `colour` (cached per size, colour
// and device pixel ratio).
void paintAppIcon(QPainter& painter, const QRectF& box, AppIconName icon, qreal size, const QColor& colour);

// An icon widget: `size` × `size`, in `colour` (white when none is given).
class AppIcon : public QWidget {
public:
    AppIcon(AppIconName icon, qreal size, std::optional<QColor> colour = {}, QWidget* parent = nullptr);
    void setIcon(AppIconName icon);
    // The drawn size (the widget keeps its own geometry; callers fix it to match).
    void setSize(qreal size);
    void setColor(std::optional<QColor> colour);
    // A scheme colour by role, resolved when painting (wins over setColor).
    void setInk(Ink role);
    AppIconName icon() const { return icon_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppIconName icon_;
    qreal size_;
    std::optional<QColor> colour_;
    Ink role_ = Ink::none;
};

}  // namespace talemo::ui
