#pragma once

// The small views of the scenario editor's chrome: the state pill of the top bar, its buttons in five
// looks, the coloured squares of value types, and the invisible grip that resizes a side panel. Each shows
// what it is given; the editor's head bar chooses (editor_chrome.h) and places them.

#include <QMargins>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "features/control/editor/editor_chrome.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"

class QVBoxLayout;

namespace talemo::ui {
class TextBox;
}

namespace talemo::ui {
struct Tokens;
}

namespace talemo::control {

// The ground of the editor's panels: 40 % of the way from the page ground to the hover surface.
QColor editorPanelGround(const ui::Tokens& tokens);
// The hover surface of the editor: the text colour laid faintly over the page ground (the find field, the
// drag pill).
QColor editorHoverSurface(const ui::Tokens& tokens);

struct SectionHeadOptions {
    QString key;  // the section: "control-editor-fold:<key>", "control-editor-count:<key>"
    QString title;
    bool folded = false;
    std::function<void()> onToggle;
    std::optional<QString> count;
    std::function<void()> onAdd;  // none: no add button
    QString addTip;
    QString addKey;
    int indent = 12;  // before the caret
    int gap = 8;      // after the add button
};

// A foldable section's head, 28 high: one button the width of the row with the caret (right when folded),
// the title and the count; then the add button (24 x 24) when there is an add action, then the gap.
QWidget* editorSectionHead(const SectionHeadOptions& options);

// A one-pixel line in the divider colour, `margin` in from both sides, `above` and `below` around it.
QWidget* editorSectionLine(int margin, int above, int below);

// A column of rows filled again only when what they show changed; rows taken out leave the page at once, so
// a search by key finds only today's. A rebuild that takes a focused row away gives the focus to the new
// row of the same key (the caret where it was); without one, to the fallback, never down the window's focus
// chain.
class KeptRows : public QWidget {
public:
    KeptRows(int spacing, QMargins margins, bool stretch, QWidget* parent = nullptr);
    // `signature` names what the rows show; the same signature keeps them.
    void fill(const QString& signature, const std::function<std::vector<QWidget*>()>& rows);
    void setFocusFallback(QWidget* fallback) { focusFallback_ = fallback; }

private:
    QVBoxLayout* column_;
    int stretch_;
    QPointer<QWidget> focusFallback_;
    QString signature_{QStringLiteral("\x1e")};
};

// A scrolling column of a panel's rows (inside a widget keyed `key` when given), kept as KeptRows keeps
// them; the focus falls back to the scroll area unless a fallback is set.
class PanelRows : public QScrollArea {
public:
    explicit PanelRows(QWidget* parent, const QString& key = {});
    void fill(const QString& signature, const std::function<std::vector<QWidget*>()>& rows);
    void setFocusFallback(QWidget* fallback);

private:
    KeptRows* inner_;
    bool fallbackSet_ = false;
};

// 22 high with round ends; keyed "control-editor-state:<look>", its text "control-editor-saved".
class StatePill : public QWidget {
public:
    StatePill(PillLook look, const QString& text, QWidget* parent = nullptr);
    void set(PillLook look, const QString& text);
    PillLook look() const { return look_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void restyle();

    PillLook look_;
    ui::AppIcon* check_;
    QWidget* dot_;
    ui::TextBox* text_;
};

struct TopButtonOptions {
    QString label;
    std::function<void()> action;  // none: the button is inert
    TopLook look = TopLook::outlined;
    std::optional<ui::AppIconName> icon;
    std::optional<QColor> iconColour;  // the label's colour when absent
    qreal iconSize = 13;
    std::optional<QString> shortcut;
    bool busy = false;  // a busy button is inert
    std::optional<QString> tooltip;
};

// 32 high, radius 8: the icon, the label and the shortcut hint in the look's colours.
class TopButton : public ui::ChromeButton {
public:
    explicit TopButton(TopButtonOptions options, QWidget* parent = nullptr);
    void set(TopButtonOptions options);
    // Reacts to a tap: it has an action and is not busy.
    bool live() const { return options_.action && !options_.busy; }

protected:
    void showEvent(QShowEvent*) override;

private:
    void restyle();

    TopButtonOptions options_;
    ui::AppIcon* icon_;
    ui::TextBox* label_;
    ui::TextBox* hint_;
};

// A rounded square in a value type's colour, centred in its box.
class TypeSquare : public QWidget {
public:
    QColor colour() const;

protected:
    TypeSquare(const QString& type, int box, qreal side, qreal radius, bool tinted, QWidget* parent);
    void paintEvent(QPaintEvent*) override;

private:
    QString type_;
    qreal side_;
    qreal radius_;
    bool tinted_;
};

// An 8 × 8 square (radius 2.5) in the type's colour, brought to the data tint on a light theme ("exec"
// keeps the text colour).
class TypeDot : public TypeSquare {
public:
    explicit TypeDot(const QString& type, QWidget* parent = nullptr);
};

// A 26 × 26 box with a 10 × 10 square (radius 3) in the type's own colour, in front of type menu entries.
class TypeMark : public TypeSquare {
public:
    explicit TypeMark(const QString& type, QWidget* parent = nullptr);
};

// Takes every pointer event over its area and shows the resize cursor: a horizontal drag reports the
// pointer's screen x on start and on every move, then its end (also when the drag is cut off); a double
// tap resets.
class SidePanelGrip : public QWidget {
public:
    SidePanelGrip(std::function<void(qreal)> onStart, std::function<void(qreal)> onDrag,
                  std::function<void()> onEnd, std::function<void()> onReset, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent*) override;

private:
    void finish();

    std::function<void(qreal)> onStart_, onDrag_;
    std::function<void()> onEnd_, onReset_;
    bool dragging_ = false;
};

}  // namespace talemo::control
