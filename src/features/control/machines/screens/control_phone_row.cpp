#include "features/control/machines/screens/control_phone_row.h"

#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

ControlSettingsPhoneRow::ControlSettingsPhoneRow(ui::AppIconName icon, const QString& title,
                                                 const std::optional<QString>& subtitle,
                                                 std::function<void()> onTap, bool danger, QWidget* parent)
    : ChromeButton(parent), danger_(danger) {
    setRadius(0);
    setFeedback(ui::ChromeFeedback::underlay);
    setDimWhenDisabled(true);
    setMinimumHeight(kMinHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = contentLayout();
    row->setContentsMargins(16, 8, 12, 8);
    row->setSpacing(16);
    icon_ = new ui::AppIcon(icon, 22, std::nullopt, this);
    icon_->setInk(danger ? ui::Ink::dangerInk : ui::Ink::n300);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    title_ = new ui::TextBox(title, ui::TextStyle::of(15.5).ink(danger ? ui::Ink::dangerInk : ui::Ink::n100),
                             this);
    column->addWidget(title_);
    if (subtitle && !subtitle->isEmpty()) {
        subtitle_ = new ui::TextBox(*subtitle, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n500), this);
        column->addWidget(subtitle_);
    }
    row->addLayout(column, 1);
    if (!danger) {
        caret_ = new ui::AppIcon(ui::AppIconName::caretRight, 16, std::nullopt, this);
        caret_->setInk(ui::Ink::n500);
        row->addWidget(caret_, 0, Qt::AlignVCenter);
    }
    setOnTap(std::move(onTap));
}

void ControlSettingsPhoneRow::paintEvent(QPaintEvent* e) {
    const ui::Tokens& t = ui::tokensOf(this);
    {
        QPainter p(this);
        // The raised surface while pressed, at once, over the button's own pressed underlay.
        if (state().pressed) p.fillRect(rect(), t.surface);
    }
    ChromeButton::paintEvent(e);
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.divider);
}

}  // namespace talemo::control
