#pragma once

#include <QCoroTask>
#include <QMargins>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "shared/widgets/kit/layers.h"
#include "shared/widgets/role_metrics.h"

class QBoxLayout;

namespace talemo::ui {

class AppButton;
class TextBox;

struct ModalOptions {
    bool closeButton = true;
    QMargins contentPadding{24, 22, 24, 20};
    bool dismissible = true;  // a press on the barrier closes it (Escape and the close button always do)
    int width = ModalMetrics::width;
    // The card grows no higher than this (none: up to the window's height less its margins).
    std::optional<int> maxHeight = std::nullopt;
    // The phone shell shows the modal as this dialog too instead of a bottom sheet.
    bool dialogOnPhone = false;
    // The hold-open switch: while it holds true (a request of the dialog runs), Escape, the barrier and the
    // close button leave the modal open. None: never held.
    std::shared_ptr<bool> heldOpen = nullptr;
};

// Opens a modal dialog on the window's layer stack: the builder makes the content for the modal's layer
// (buttons close it with `layer.close(value)`). Returns the layer (route name "app-modal").
Layer* openAppModal(QWidget* context, const std::function<QWidget*(Layer&)>& builder,
                    ModalOptions options = {});

// Called from a modal's builder: `footer` stays under the scrolling part of the card (a reason line and the
// buttons of a long form stay in view). The phone sheet puts it under the content.
void pinAppModalFooter(Layer& layer, QWidget* footer);

// Called from a modal's builder: `header` stays above the scrolling part of the card, with the close button
// beside it (a long form's title stays in view and nothing scrolls under the close button). The phone sheet
// puts it above the content.
void pinAppModalHeader(Layer& layer, QWidget* header);

// A desktop modal's card takes a new width (content that changes its arrangement with the window); a phone
// sheet keeps its own.
void setAppModalWidth(Layer* layer, int width);

// The same, awaited: the value the modal was closed with, none when dismissed.
//   std::optional<bool> ok = co_await showAppModal<bool>(this, [](Layer& modal) { ... });
template <class T>
QCoro::Task<std::optional<T>> showAppModal(QWidget* context, std::function<QWidget*(Layer&)> builder,
                                           ModalOptions options = {}) {
    Layer* layer = openAppModal(context, builder, options);
    auto outcome = layer->result<T>();
    co_return co_await outcome;
}

// The title (19, w500) and optional subtitle of a modal.
class ModalHeader : public QWidget {
public:
    ModalHeader(const QString& title, const QString& subtitle = {}, std::optional<int> gap = {},
                QWidget* parent = nullptr);
};

// The body text style of a modal (n300, 14, line height 1.55) around a child, or a text.
class ModalBody : public QWidget {
public:
    explicit ModalBody(QWidget* child, QWidget* parent = nullptr);
    explicit ModalBody(const QString& text, QWidget* parent = nullptr);
};

// The buttons of a modal, aligned to the end with 10 between them, 20 above. A secondary button made
// without an explicit `outlined` is a text button beside a main button and outlined otherwise. In the
// phone shell: 8 between, 16 above, each button an equal share of the row; when a button's least width
// does not fit its share, the buttons stand full width in a column, the main ones first.
class ModalFooter : public QWidget {
public:
    explicit ModalFooter(const std::vector<QWidget*>& children, QWidget* parent = nullptr);
    bool hasMain() const { return hasMain_; }
    bool stacked() const { return stacked_; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();

    std::vector<QWidget*> children_;
    QBoxLayout* box_ = nullptr;
    bool hasMain_ = false;
    bool stacked_ = false;
    int arrangedFor_ = -1;  // 0 desktop, 1 phone row, 2 phone column
};

// A field label (12, n400, 6 below) and an error line (12.5, dangerInk).
TextBox* makeModalFieldLabel(const QString& text);
TextBox* makeModalErrorText(const QString& text);

}  // namespace talemo::ui
