#pragma once

// The hover bar of a message: up to three quick-reaction cells, a line, and the buttons react, reply,
// forward, edit and more (with Shift held and delete allowed, more becomes an immediate delete). The bar
// keeps its buttons and only shows, hides and moves them, so moving it from one message to the next costs
// a few geometry changes.

#include <QRect>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace talemo::ui {
class ChromeButton;
class AppIcon;
class Tween;
}  // namespace talemo::ui

class QGraphicsOpacityEffect;

namespace talemo::chat {

class QuickCell;

struct HoverBarTexts {
    QString react, reply, forward, edit, more, remove, shiftDelete;
};

// What one message's bar carries.
struct HoverBarSpec {
    QStringList quick;  // at most three shown
    QSet<QString> mine;
    bool react = true;
    bool forward = true;
    bool edit = false;
    bool remove = false;
    bool reactActive = false;
    bool moreActive = false;
    bool operator==(const HoverBarSpec&) const = default;
};

struct HoverBarCallbacks {
    std::function<void(const QString& emoji)> onQuick;
    std::function<void()> onReact, onReply, onForward, onEdit, onDelete;
    std::function<void(QRect globalRect)> onMore;
    std::function<void(bool hovered)> onHover;
    std::function<void(QPoint globalPos)> onPress;  // where a press on the bar began
    std::function<void(QWheelEvent*)> onWheel;      // wheel turns over the bar scroll the feed
};

class MessageHoverBar final : public QWidget {
public:
    MessageHoverBar(HoverBarCallbacks callbacks, QWidget* parent = nullptr);
    ~MessageHoverBar() override;

    void setTexts(HoverBarTexts texts);
    // The buttons for a message; the width follows (HoverBarMetrics::width).
    void setSpec(const HoverBarSpec& spec);
    const HoverBarSpec& spec() const { return spec_; }
    static double widthFor(const HoverBarSpec& spec);
    // Shows the bar, fading in over 80 ms when `animate`.
    void reveal(bool animate);
    void conceal();
    bool shiftDown() const { return shiftDown_; }
    bool pointerInside() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::ChromeButton* makeButton(const QString& key);
    void relayout();
    void restyle();
    void setShift(bool down);
    QRect globalRectOf(QWidget* w) const;

    HoverBarCallbacks callbacks_;
    HoverBarTexts texts_;
    HoverBarSpec spec_;
    bool shiftDown_ = false;
    bool hovered_ = false;
    std::vector<QuickCell*> cells_;
    QWidget* line_ = nullptr;
    ui::ChromeButton* react_ = nullptr;
    ui::ChromeButton* reply_ = nullptr;
    ui::ChromeButton* forward_ = nullptr;
    ui::ChromeButton* edit_ = nullptr;
    ui::ChromeButton* more_ = nullptr;
    ui::AppIcon* moreIcon_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    std::unique_ptr<ui::Tween> fadeTween_;
};

}  // namespace talemo::chat
