#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "shared/widgets/input_limit.h"

class QLineEdit;

namespace talemo::ui {

class TextBox;

// A one-line field in its box (sunken, radius 8, border divider, accent while focused) that gives the field
// focus on a press anywhere in it. With a `max` above 0 the field is capped at `max` units and "n/max" at
// the end counts the untrimmed text. `fieldKey` names the field, `fieldKey` + "-count" the counter.
class CountedField : public QWidget {
public:
    CountedField(const QString& fieldKey, int max, LimitUnit unit, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    void setHint(const QString& hint);
    // A search field: the icon before the field, and Escape clears a text (reaching the window only when
    // there is none).
    void makeSearch();
    std::function<void(const QString&)> onChanged;
    std::function<void()> onSubmitted;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recount();
    QLineEdit* edit_;
    TextBox* count_;
    int max_;
    LimitUnit unit_;
    bool escapeClears_ = false;
};

}  // namespace talemo::ui
