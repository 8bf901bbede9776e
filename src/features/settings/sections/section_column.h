#pragma once

// The column of a settings section (or page) that is made anew when what it shows changes.

#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "shared/widgets/kit/screen.h"

class QVBoxLayout;
class QWidget;

namespace talemo::settings {

// Takes every row out of the column (deleted later) and keeps the settings' scroll where it was once the
// new rows are laid out.
void clearSectionColumn(QWidget* section, QVBoxLayout* column);

// A screen whose rows are one column built by `rebuild`. `refresh` hands over the shape of what the rows
// show; only a new shape clears the column and builds it again, and the focused field (found by its key)
// keeps the focus across the rebuild. Subclasses call bindWhenPlaced() last in their constructor.
class SectionColumn : public ui::Screen {
public:
    SectionColumn(const QString& key, int spacing, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    // Rebuilds when `shape` differs from the last one; true when it did.
    bool rebuildFor(const QStringList& shape);
    // Forgets the shape, so that the next refresh builds again.
    void forgetShape() { shape_.clear(); }
    virtual void rebuild() = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* column_;
    // A new shape that came while a slider of this column was held: built once it is let go, so that the
    // slider under the pointer is not replaced in the middle of its drag.
    std::optional<QStringList> waiting_;
    QPointer<QWidget> heldSlider_;
    QPointer<QWidget> focusing_;  // the field given the focus by the last build, until it shows
    QString shape_;
    QString focusKey_;  // the key of the field given the focus back by the last build
    bool building_ = false;
    bool again_ = false;
};

}  // namespace talemo::settings
