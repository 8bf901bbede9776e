#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

namespace talemo::ui {

class LiftedSelection;
class SelectableText;

// A message body that the phone shell lifts above its context menu: while lifted, the body's text
// (its SelectableText: the body itself or the first one inside it) is selectable by dragging, its selection
// reaches `selection` (the text and whether it covers everything) and the menu's select-all runs on it.
// Lowered, the body only shows. The body is the same widget either way, so it keeps its state.
class LiftedTextSelection : public QWidget {
    Q_OBJECT
public:
    LiftedTextSelection(QWidget* body, LiftedSelection* selection, QWidget* parent = nullptr);
    ~LiftedTextSelection() override;

    QWidget* body() const { return body_; }
    bool lifted() const { return lifted_; }
    void setLifted(bool lifted);
    // Another shared selection: the old one lets go, the new one follows when lifted.
    void setSelection(LiftedSelection* selection);

    // Whether `widget` lies in the body of a lifted message (code blocks read it).
    static bool isLiftedText(const QWidget* widget);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    SelectableText* text() const;
    void lift();
    void lower();

    QPointer<QWidget> body_;
    QPointer<LiftedSelection> selection_;
    QMetaObject::Connection selectionGone_;
    bool lifted_ = false;
};

// A barrier (the phone message menu's) with a hole in it: a press inside the rectangle the provider gives
// (global coordinates) goes through to what lies below (the lifted message), everywhere else the barrier
// takes it. `child` fills the widget. The provider gives none while there is no hole (the lifted body is
// not laid out yet).
class PointerHole : public QWidget {
    Q_OBJECT
public:
    using HoleProvider = std::function<std::optional<QRect>()>;
    PointerHole(QWidget* child, HoleProvider hole, QWidget* parent = nullptr);
    void setHoleProvider(HoleProvider hole) { hole_ = std::move(hole); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Hands a mouse event inside the hole to the widget below; true when it was handed on.
    bool passThrough(QEvent* event);

    QWidget* child_;
    HoleProvider hole_;
    QPointer<QWidget> below_;  // takes the rest of a press that went through, until the release
};

}  // namespace talemo::ui
