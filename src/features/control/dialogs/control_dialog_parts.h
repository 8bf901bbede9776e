#pragma once

// Small pieces the control dialogs share: a list of radio choices, a check row with a hint, and a column of
// labelled pieces.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <vector>

#include "shared/widgets/chrome_button.h"

class QVBoxLayout;

namespace talemo::ui {
class TextBox;
}

namespace talemo::control {

// The failure of an awaited request, null when it succeeded.
struct RequestOutcome {
    std::exception_ptr failure;
};
template <class T>
QCoro::Task<RequestOutcome> failureOf(QCoro::Task<T> task) {
    RequestOutcome outcome;
    try {
        co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// A whole-row choice with a radio mark, filled when selected.
class ChoiceRow : public ui::ChromeButton {
public:
    struct Option {
        QString key;
        QString label;
        bool selected = false;
        std::function<void()> onChoose;
    };
    explicit ChoiceRow(QWidget* parent = nullptr);
    void set(const Option& option);
    bool selected() const { return selected_; }

private:
    class Mark;
    Mark* mark_;
    ui::TextBox* label_;
    bool selected_ = false;
};

// The choice rows of a layout, reused by position.
class ChoiceRows {
public:
    void show(QVBoxLayout* into, const std::vector<ChoiceRow::Option>& choiceOptions);

private:
    std::vector<ChoiceRow*> rows_;
};

}  // namespace talemo::control
