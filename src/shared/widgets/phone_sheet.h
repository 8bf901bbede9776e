#pragma once

// The phone layout's bottom sheets: forms, pickers and confirmations rise from the bottom edge over a
// dimmed barrier; a tap on the barrier, Escape or dragging the sheet down dismisses it. The result is
// awaited like the kit's modals:
//
//   std::optional<bool> ok = co_await showPhoneSheet<bool>(this, [](ui::Layer& sheet) { ... },
//   "safe-delete-sheet");
//
// Also here: the parts sheets are made of (header, buttons, fields, the confirmation body).

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/layers.h"

class QLineEdit;
class QVBoxLayout;

class QPainter;

namespace talemo::ui {
class TextBox;
struct Tokens;
}  // namespace talemo::ui

namespace talemo::ui {

using PhoneSheetPart = std::function<QWidget*(ui::Layer& sheet)>;

struct PhoneSheetOptions {
    qreal maxFraction = 0.85;  // the largest share of the height left above the keyboard
    PhoneSheetPart head = nullptr;
    PhoneSheetPart foot = nullptr;
    bool dismissible = true;  // the barrier and a drag down close the sheet
    int sidePadding = 18;     // the room left and right of the handle, the head, the body and the foot
    qreal cornerRadius = 16;  // the top corners
};

// Opens the sheet on the window's layer stack; the layer's name is the route name.
ui::Layer* openPhoneSheet(QWidget* context, const PhoneSheetPart& body, const QString& routeName,
                          PhoneSheetOptions options = {});

template <class T>
QCoro::Task<std::optional<T>> showPhoneSheet(QWidget* context, PhoneSheetPart body, QString routeName,
                                             PhoneSheetOptions options = {}) {
    ui::Layer* layer = openPhoneSheet(context, body, routeName, options);
    auto outcome = layer->result<T>();
    co_return co_await outcome;
}

// Makes the kit's adaptive menus open as bottom sheets (route "adaptive-menu", titled with the menu's
// sheet title, the rows one under the other) inside the phone shell. The phone shell calls it when built.
void presentAdaptiveMenusAsSheets();

// The sheet's frame (objectName "phone-sheet"): the grab handle, the head, the scrolling body and the
// pinned foot, with the room under the last part that the insets give.
class PhoneSheet : public QWidget {
public:
    PhoneSheet(QWidget* body, QWidget* head, QWidget* foot, qreal maxFraction, QWidget* parent = nullptr);

    // The room under the body (0 with a foot) and under the foot.
    void setBottomRoom(qreal room);
    qreal maxFraction() const { return maxFraction_; }
    // The room at the sides and the radius of the top corners.
    void setFrame(int sidePadding, qreal cornerRadius);
    // The height the sheet wants at its width.
    int wantedHeight(int width) const;
    QWidget* body() const { return body_; }
    QWidget* foot() const { return foot_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* body_;
    QWidget* head_;
    QWidget* foot_;
    QWidget* footBox_ = nullptr;
    QVBoxLayout* column_;
    QVBoxLayout* footColumn_ = nullptr;
    qreal maxFraction_;
    int side_ = 18;
    qreal radius_ = 16;
};

// The ground of a bottom sheet: the surface with its top corners rounded by `radius` and a line along the
// top and the sides.
void paintPhoneSheetGround(QPainter& painter, const QRectF& box, const ui::Tokens& tokens, qreal radius = 16);

// The page under a bottom sheet: the scrim at 62 % and the sheet's ring shadow; the sheet sits at the
// bottom edge on the keyboard, `heightFor` the room above the keyboard tall. A press beside the sheet
// closes the page; dragging the sheet's own ground down follows the pointer and past a third of its height
// closes the page.
class BottomSheetPage : public ui::Layer {
public:
    explicit BottomSheetPage(const QString& name);
    std::function<int(qreal above)> heightFor;
    // False: neither a press beside the sheet nor a drag closes the page (its own controls and Escape do).
    bool dismissible = true;
    // While it holds true (a request of the sheet runs), a drag down does not close the page either.
    std::shared_ptr<bool> heldOpen;
    qreal cornerRadius = 16;  // the sheet's top corners, which its shadow follows
    void setSheet(QWidget* sheet);
    QWidget* sheet() const { return sheet_; }
    void place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QPointer<QWidget> sheet_;
    qreal drag_ = 0;
    std::optional<qreal> pressY_;
};

enum class PhoneSheetButtonKind { text, main, outline, danger };
const char* phoneSheetButtonKindName(PhoneSheetButtonKind kind);  // "PhoneSheetButtonKind.main"

// A sheet button: at least 44 high, radius 8, the kind's fill, border and ink; the icon and label centred,
// or a spinner while busy (taps ignored, full opacity); without an action it is drawn at 45 % and inert.
class PhoneSheetButton : public QWidget {
public:
    PhoneSheetButton(QString label, PhoneSheetButtonKind kind, std::function<void()> onTap,
                     std::optional<ui::AppIconName> icon = std::nullopt, qreal iconSize = 17,
                     QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return busy_; }
    void setOnTap(std::function<void()> onTap);
    void setLabel(const QString& label);
    const QString& label() const { return label_; }
    bool enabledForTap() const { return onTap_ && !busy_; }
    // The smallest width at which the label fits on one line: label + icon (+ 8) + 36, rounded up.
    int leastWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    PhoneSheetButtonKind kind() const { return kind_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString label_;
    PhoneSheetButtonKind kind_;
    std::function<void()> onTap_;
    std::optional<ui::AppIconName> icon_;
    qreal iconSize_;
    bool busy_ = false;
    bool pressed_ = false;
    QWidget* spinner_ = nullptr;
};

// Two buttons side by side (10 apart) when both fit at `width`, else stacked (8 apart, confirming first).
QWidget* makePhoneSheetButtonPair(PhoneSheetButton* cancel, PhoneSheetButton* confirm, int width);

// A 44 × 44 leading element, 12, the title (18, medium) and the optional subtitle (12.5, muted).
class PhoneSheetHeader : public QWidget {
public:
    PhoneSheetHeader(QWidget* leading, const QString& title, const QString& subtitle = {},
                     QWidget* parent = nullptr);
};

struct PhoneSheetFieldSetup {
    QString label = {};
    QString key = {};       // the text field's objectName
    QString errorKey = {};  // the error line's objectName
    QString hint = {};
    bool secret = false;
    bool privateInput = false;
    QWidget* trailing = nullptr;
    qreal errorGap = 6;
    std::function<void()> onSubmit = nullptr;
};

// A labelled field: the label (12, subtle), 6, a 44-high box on the ground colour outlined in the danger
// colour with an error, the accent while focused, the line colour otherwise; the error line below.
class PhoneSheetField : public QWidget {
public:
    explicit PhoneSheetField(PhoneSheetFieldSetup setup, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    void setError(const QString& error);  // empty: valid
    const QString& error() const { return error_; }
    // The outline now shown: danger, accent or line.
    QColor outline() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PhoneSheetFieldSetup setup_;
    QLineEdit* edit_;
    QWidget* box_;
    ui::TextBox* errorLine_;
    QWidget* errorGap_;
    QString error_;
};

// The confirmation body: a 56 circle of the danger colour at 16 % with the icon at 26, the title, the
// message and the two buttons side by side.
class PhoneConfirmSheetBody : public QWidget {
public:
    PhoneConfirmSheetBody(ui::AppIconName icon, const QString& title, const QString& message,
                          PhoneSheetButton* left, PhoneSheetButton* right, QWidget* parent = nullptr);
};

}  // namespace talemo::ui
