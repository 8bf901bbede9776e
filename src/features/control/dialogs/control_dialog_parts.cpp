// The radio choices and check rows of the control dialogs.
#include "features/control/dialogs/control_dialog_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

class ChoiceRow::Mark : public QWidget {
public:
    Mark() { setFixedSize(16, 16); }
    bool on = false;

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(on ? t.accent : t.step(500), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        }
    }
};

ChoiceRow::ChoiceRow(QWidget* parent) : ui::ChromeButton(parent) {
    setRadius(6);
    setMinimumHeight(34);
    contentLayout()->setContentsMargins(8, 6, 8, 6);
    contentLayout()->setSpacing(10);
    mark_ = new Mark;
    contentLayout()->addWidget(mark_, 0, Qt::AlignVCenter);
    label_ = new ui::TextBox({}, ui::TextStyle::of(14).lines(1).ink(ui::Ink::n200));
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    contentLayout()->addWidget(label_, 1, Qt::AlignVCenter);
    for (QWidget* w : {static_cast<QWidget*>(mark_), static_cast<QWidget*>(label_)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChoiceRow::set(const Option& option) {
    setObjectName(option.key);
    label_->setText(option.label);
    selected_ = option.selected;
    mark_->on = option.selected;
    mark_->update();
    setOnTap(option.onChoose);
}

void ChoiceRows::show(QVBoxLayout* into, const std::vector<ChoiceRow::Option>& choiceOptions) {
    while (rows_.size() < choiceOptions.size()) {
        auto* row = new ChoiceRow;
        into->addWidget(row);
        rows_.push_back(row);
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i < choiceOptions.size()) rows_[i]->set(choiceOptions[i]);
        rows_[i]->setVisible(i < choiceOptions.size());
    }
}

}  // namespace talemo::control
