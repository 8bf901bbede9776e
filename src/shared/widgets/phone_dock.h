#pragma once

// The input docks at the bottom of phone screens: a text field with a send (or confirm) button, the dock's
// ground with the right space under it, and the send zone that widens the send button's tap target to the
// dock's edge.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;

namespace talemo::ui {
class TextBox;
}

namespace talemo::ui {

class PhoneDockSendZone;

// The 44 × 44 send button (a circle with the send icon in the accent) or confirm button (radius 8, the
// accent at 14 % with a 1-unit accent border and the check icon). Without an action the icon is at 45 %.
class PhoneDockAction : public QWidget {
public:
    PhoneDockAction(bool confirm, QString label, std::function<void()> action, QWidget* parent = nullptr);
    ~PhoneDockAction() override;
    void setAction(std::function<void()> action);
    bool enabledForTap() const { return static_cast<bool>(action_); }
    void activate();
    PhoneDockSendZone* zone() const { return zone_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool event(QEvent*) override;

private:
    friend class PhoneDockSendZone;
    void attachToZone();
    void detachFromZone();
    bool confirm_;
    std::function<void()> action_;
    QPointer<PhoneDockSendZone> zone_;
    bool pressed_ = false;
};

// Widens the tap target of the one send button inside it: a press that no child takes, from 6 left of
// the button to 56 right of it (within the zone) and from 8 above it down to the zone's bottom edge,
// presses the button.
class PhoneDockSendZone : public QWidget {
public:
    explicit PhoneDockSendZone(QWidget* parent = nullptr);
    ~PhoneDockSendZone() override;
    PhoneDockAction* target() const { return target_; }
    // The area that catches presses for the target, in the zone's coordinates (empty without a target).
    QRectF catchArea() const;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    friend class PhoneDockAction;
    QPointer<PhoneDockAction> target_;
    bool caught_ = false;
};

struct PhoneDockRowSetup {
    QString hint = {};
    QString actionLabel = {};
    std::function<void()> onSend = nullptr;
    QString fieldKey = {};
    QString actionKey = {};
    bool enabled = true;
    std::optional<int> maxLength = std::nullopt;
    int maxLines = 5;
    std::function<void()> onSubmit = nullptr;  // Enter submits when given; else it adds a line
};

// The field box (at least 44 high, radius 8, raised surface, 16-unit text) growing to the maximum number
// of lines, the length counter near the maximum, 6 and the send button.
class PhoneDockRow : public QWidget {
public:
    explicit PhoneDockRow(PhoneDockRowSetup setup, QWidget* parent = nullptr);
    QPlainTextEdit* edit() const { return edit_; }
    PhoneDockAction* action() const { return action_; }
    // The counter's text ("3801 / 4000"), empty while it is hidden.
    QString counterText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textChanged();
    PhoneDockRowSetup setup_;
    QWidget* box_;
    QPlainTextEdit* edit_;
    ui::TextBox* counter_;
    PhoneDockAction* action_;
};

// The dock's ground: the child on the bar's ground colour with phoneDockBottom of space under it,
// following the window's insets.
class PhoneDockInset : public QWidget {
public:
    explicit PhoneDockInset(QWidget* child, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void follow();
};

}  // namespace talemo::ui
