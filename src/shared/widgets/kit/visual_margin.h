#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace talemo::ui {

// Painting outside a widget's box (focus rings, dots, badges, shadows): a decoration that sits on the
// target's parent, follows the target's geometry grown by `margins`, stays above it and ignores the pointer.
// `paint` gets the target's rectangle in the decoration's coordinates.
class VisualMargin : public QWidget {
public:
    using Paint = std::function<void(QPainter&, const QRectF& target)>;
    VisualMargin(QWidget* target, QMargins margins, Paint paint);

    QWidget* target() const { return target_; }
    void follow();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> target_;
    QMargins margins_;
    Paint paint_;
};

}  // namespace talemo::ui
