#pragma once

#include <QLayout>
#include <vector>

namespace talemo::ui {

// Children left to right at their size hints (as high as their width makes them, for a child whose height
// follows its width), wrapping onto a new line when the width is used up; `gap`
// between children and `lineGap` (the same unless given) between lines. Its height follows its width (a
// column of it grows a line at a time).
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(int gap, QWidget* parent = nullptr);
    WrapLayout(int gap, int lineGap, QWidget* parent = nullptr);
    // Children lower than their line sit in its middle (else at its top).
    void setCentred(bool centred) {
        centred_ = centred;
        invalidate();
    }
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the children in `rect` (only measures without `apply`); the height they take.
    int place(const QRect& rect, bool apply) const;

    int gap_;
    int lineGap_;
    bool centred_ = false;
    std::vector<QLayoutItem*> items_;
};

}  // namespace talemo::ui
