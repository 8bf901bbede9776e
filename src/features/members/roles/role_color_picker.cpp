#include "features/members/roles/role_color_picker.h"

#include "features/settings/kit/scheme_color_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "features/members/members_metrics.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::members {

namespace {

enum class CircleKind { none, palette, custom };

// One circle of the picker: the slashed ring of no colour, a palette colour, or the custom circle (the
// colour when custom, else a dashed ring around a plus).
class PickerCircle : public ui::ChromeButton {
public:
    PickerCircle(CircleKind kind, std::optional<QColor> fill, bool chosen, QColor ground, int size,
                 QWidget* parent)
        : ChromeButton(parent), kind_(kind), fill_(fill), chosen_(chosen), ground_(ground) {
        setFixedSize(size, size);
        setCircle(true);
        setAccessibleName(chosen ? QStringLiteral("selected") : QString());
        if (kind_ == CircleKind::custom && !fill_) {
            plus_ = new ui::AppIcon(ui::AppIconName::plus, RoleColorMetrics::plusIcon, std::nullopt, this);
            plus_->setInk(ui::Ink::n400);
            contentLayout()->addWidget(plus_, 0, Qt::AlignCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        using M = RoleColorMetrics;
        const qreal inset = chosen_ ? M::chosenInset : 0;
        const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        if (chosen_) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(QRectF(rect()));
            p.setBrush(ground_);
            p.drawEllipse(
                QRectF(rect()).adjusted(M::chosenRing, M::chosenRing, -M::chosenRing, -M::chosenRing));
        }
        const qreal side = std::min(box.width(), box.height());
        if (kind_ == CircleKind::none) {
            p.setPen(QPen(t.step(500), M::outline));
            p.setBrush(Qt::NoBrush);
            const qreal r = side / 2 - M::outline / 2;
            p.drawEllipse(box.center(), r, r);
            const qreal half = M::slash * side;
            const qreal d = half / std::sqrt(2.0);
            p.drawLine(box.center() + QPointF(-d, d), box.center() + QPointF(d, -d));
            return;
        }
        if (fill_) {
            p.setPen(Qt::NoPen);
            p.setBrush(*fill_);
            p.drawEllipse(box);
            return;
        }
        QPen dashed(t.step(500), M::outline);
        // The pattern is in pen widths.
        dashed.setDashPattern({M::dash / M::outline, M::dashGap / M::outline});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        const qreal half = M::outline / 2;
        p.drawEllipse(box.adjusted(half, half, -half, -half));
    }

private:
    CircleKind kind_;
    std::optional<QColor> fill_;
    bool chosen_;
    QColor ground_;
    ui::AppIcon* plus_ = nullptr;
};

}  // namespace

RoleColorPicker::RoleColorPicker(Options o, QWidget* parent) : QWidget(parent) {
    setObjectName(o.keyPrefix);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new ui::TextBox(o.label, ui::TextStyle::of(RoleColorMetrics::captionText).ink(ui::Ink::n400), this));
    column->addSpacing(RoleColorMetrics::captionGap);
    auto* row = new QHBoxLayout;
    row->setSpacing(o.gap);
    const std::optional<int> slot = ui::rolePaletteSlot(o.current.value_or(QString()));
    const bool enabled = static_cast<bool>(o.pick);
    for (int i = 0; i <= 6; ++i) {
        const bool chosen = slot && *slot == i;
        const std::optional<QColor> fill = i == 0 ? std::nullopt : ui::hexColor(ui::rolePresetColor(i));
        auto* circle = new PickerCircle(i == 0 ? CircleKind::none : CircleKind::palette, fill, chosen,
                                        o.ground, o.circle, this);
        circle->setObjectName(chosen ? o.keyPrefix + QStringLiteral("-chosen")
                                     : o.keyPrefix + QLatin1Char(':') + QString::number(i));
        // The slot's own key stays reachable on the chosen circle through its accessible description.
        circle->setAccessibleDescription(o.keyPrefix + QLatin1Char(':') + QString::number(i));
        if (enabled) {
            const std::optional<QString> value =
                i == 0 ? std::nullopt : std::optional(ui::rolePresetColor(i));
            circle->setOnTap([pick = o.pick, value] { pick(value); });
        }
        row->addWidget(circle);
    }
    const bool customChosen = !slot;
    auto* custom = new PickerCircle(CircleKind::custom,
                                    customChosen ? ui::hexColor(o.current.value_or(QString())) : std::nullopt,
                                    customChosen, o.ground, o.circle, this);
    custom->setObjectName(customChosen ? o.keyPrefix + QStringLiteral("-chosen")
                                       : o.keyPrefix + QStringLiteral("-custom"));
    custom->setAccessibleDescription(o.keyPrefix + QStringLiteral("-custom"));
    if (enabled && o.custom) custom->setOnTap(o.custom);
    row->addWidget(custom);
    row->addStretch(1);
    column->addLayout(row);
    if (!enabled) {
        // Dimmed as a whole.
        setEnabled(false);
    }
}

void RoleColorPicker::paintEvent(QPaintEvent*) {}

QCoro::Task<std::optional<QColor>> showSchemeColorDialog(QWidget* context, QColor initial, QString title) {
    if (!context) co_return std::nullopt;
    const i18n::Translator tr = ui::envOf(context).container()->read(i18n::translatorProvider);
    // A role or folder colour is kept only when chosen: nothing follows the candidates.
    auto shown = settings::showSchemeColorDialog(
        context, initial.isValid() ? initial : QColor(Qt::white), [](QColor) {}, tr, std::move(title));
    co_return co_await std::move(shown);
}

}  // namespace talemo::members
