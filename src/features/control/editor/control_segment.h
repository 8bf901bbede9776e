#pragma once

// The segmented selector of the control editors and pages: a track holding its items in a row, the chosen
// one raised. Three sizes; with `expand` the items share the full width.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace talemo::ui {
class ChromeButton;
}

namespace talemo::control {

enum class ControlSegmentSize { compact, regular, large };
QString controlSegmentSizeText(ControlSegmentSize size);  // "ControlSegmentSize.compact" ...

struct ControlSegmentItem {
    QString value;
    QString label;
    std::optional<QString> key;  // the item's objectName
    bool operator==(const ControlSegmentItem&) const = default;
};

struct ControlSegmentMetrics {
    qreal itemHeight;
    qreal fontSize;
    qreal itemPadding;
    qreal itemRadius;
    qreal trackRadius;
    static ControlSegmentMetrics of(ControlSegmentSize size);
};

class ControlSegment : public QWidget {
public:
    using Changed = std::function<void(const QString&)>;
    ControlSegment(ControlSegmentSize size, bool expand, QWidget* parent = nullptr);

    // Items are kept (and their views reused) while the list stays the same. Without `onChange` no item
    // reacts to taps; the chosen item never does.
    void set(std::vector<ControlSegmentItem> items, const QString& selected, Changed onChange);
    const QString& selected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void restyle();

    ControlSegmentSize size_;
    bool expand_;
    std::vector<ControlSegmentItem> items_;
    std::vector<ui::ChromeButton*> views_;
    QString selected_;
    Changed onChange_;
};

}  // namespace talemo::control
