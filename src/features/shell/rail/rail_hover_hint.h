#pragma once

// The hover card of a closed rail folder: after the pointer rests 400 ms on the tile, a card beside it
// names the folder and its servers. It is a child of the window (not a tooltip window), ignores the
// pointer, and goes on leave, on a press and when the hint is turned off (a menu or a carry).

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::shell {

class RailHintCard;

class RailHoverHint : public QObject {
public:
    // `hovered` hears every enter (true) and leave (false) of the anchor.
    RailHoverHint(QWidget* anchor, std::function<void(bool)> hovered = {}, qreal gap = 20);
    ~RailHoverHint() override;

    // The card's texts (no title: the text alone) and whether it may show; turning it off hides it.
    void set(std::optional<QString> title, QString text, bool enabled);
    // The card while it shows, else none.
    QWidget* card() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void hide();

    QPointer<QWidget> anchor_;
    std::function<void(bool)> hovered_;
    qreal gap_;
    std::optional<QString> title_;
    QString text_;
    bool enabled_ = true;
    std::unique_ptr<state::ClockTimer> timer_;
    QPointer<RailHintCard> card_;
};

}  // namespace talemo::shell
