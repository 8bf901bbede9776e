#include "features/folders/screens/sheet_parts.h"

#include <QHBoxLayout>

#include "features/folders/screens/folder_metrics.h"
#include "shared/widgets/phone_sheet.h"

namespace talemo::folders {

void retireShown(QPointer<QWidget>& shown) {
    if (!shown) return;
    shown->hide();
    shown->setParent(nullptr);
    shown->deleteLater();
    shown.clear();
}

QWidget* sheetFootRow(ui::PhoneSheetButton* cancel, ui::PhoneSheetButton* main) {
    auto* foot = new QWidget;
    auto* row = new QHBoxLayout(foot);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(SheetFootMetrics::spacing);
    cancel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancel->setFixedWidth(cancel->leastWidth());
    row->addWidget(cancel);
    row->addWidget(main, 1);
    return foot;
}

}  // namespace talemo::folders
