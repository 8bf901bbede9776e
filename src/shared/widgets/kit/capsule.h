#pragma once

#include <QPointer>
#include <QWidget>

namespace talemo::ui {

// The rounded box of the composer around a text field and its buttons, and of the fields that look like it
// (the reply field of an incoming call): the surface colour, rounded up to `radius` (at most half its
// height), a hairline in the divider colour, in the accent colour while its field has the focus. The box
// may stand `topInset` below the widget's top (the space above stays the widget's, for its layout).
class Capsule : public QWidget {
public:
    static constexpr qreal defaultRadius = 22;

    explicit Capsule(QWidget* parent = nullptr, qreal radius = defaultRadius);
    // The field whose focus the outline follows (watched for its focus changes).
    void setField(QWidget* field);
    QWidget* field() const { return field_; }
    void setTopInset(int inset);
    // Whether the outline is drawn in its focused look.
    bool focusedLook() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> field_;
    qreal radius_;
    int topInset_ = 0;
};

}  // namespace talemo::ui
