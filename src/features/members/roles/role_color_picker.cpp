#include "features/members/roles/role_color_picker.h"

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

QString schemeHex(const QColor& colour) {
    return QStringLiteral("%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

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

namespace {

// A swatch of the dialog's field.
class Swatch : public ui::ChromeButton {
public:
    Swatch(QColor colour, QWidget* parent) : ChromeButton(parent), colour_(colour) {
        setFixedSize(RoleColorMetrics::swatch, RoleColorMetrics::swatch);
        setRadius(RoleColorMetrics::swatchRadius);
    }
    void setChosen(bool on) {
        chosen_ = on;
        update();
    }
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        using M = RoleColorMetrics;
        p.setPen(chosen_ ? QPen(t.text, M::swatchChosen) : Qt::NoPen);
        p.setBrush(colour_);
        p.drawRoundedRect(
            QRectF(rect()).adjusted(M::swatchInset, M::swatchInset, -M::swatchInset, -M::swatchInset),
            M::swatchInnerRadius, M::swatchInnerRadius);
    }

private:
    QColor colour_;
    bool chosen_ = false;
};

class Preview : public QWidget {
public:
    explicit Preview(QWidget* parent) : QWidget(parent) {
        setFixedSize(RoleColorMetrics::preview, RoleColorMetrics::preview);
    }
    void setColour(std::optional<QColor> c) {
        colour_ = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.step(700), 1));
        p.setBrush(colour_.value_or(Qt::transparent));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    std::optional<QColor> colour_;
};

}  // namespace

QCoro::Task<std::optional<QColor>> showSchemeColorDialog(QWidget* context, QColor initial, QString title) {
    if (!context) co_return std::nullopt;
    const i18n::Translator tr = ui::envOf(context).container()->read(i18n::translatorProvider);
    // The colour being chosen, shared by the field, the text and the save button.
    auto chosen =
        std::make_shared<std::optional<QColor>>(initial.isValid() ? std::optional(initial) : std::nullopt);
    ui::ModalOptions options;
    options.width = RoleColorMetrics::dialogWidth;
    auto shown = ui::showAppModal<QColor>(
        context,
        [tr, title, chosen](ui::Layer& modal) -> QWidget* {
            QPointer<ui::Layer> layer(&modal);
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("color-dialog"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            column->addWidget(new ui::ModalHeader(title));
            column->addSpacing(RoleColorMetrics::dialogGap);
            // Twelve hues in four shades, and a row of greys.
            auto* grid = new QGridLayout;
            grid->setSpacing(RoleColorMetrics::gridSpacing);
            std::vector<Swatch*> swatches;
            const qreal shades[4][2] = {{0.85, 0.55}, {0.7, 0.75}, {0.55, 0.85}, {0.4, 0.7}};
            for (int s = 0; s < 4; ++s) {
                for (int h = 0; h < 12; ++h) {
                    const QColor c = QColor::fromHsvF(h / 12.0, shades[s][1], shades[s][0]).toRgb();
                    swatches.push_back(new Swatch(c, box));
                    grid->addWidget(swatches.back(), s, h);
                }
            }
            for (int g = 0; g < 12; ++g) {
                const int v = 255 - g * 21;
                swatches.push_back(new Swatch(QColor(v, v, v), box));
                grid->addWidget(swatches.back(), 4, g);
            }
            column->addLayout(grid);
            column->addSpacing(RoleColorMetrics::dialogGap);
            auto* line = new QHBoxLayout;
            line->setSpacing(RoleColorMetrics::fieldSpacing);
            auto* preview = new Preview(box);
            preview->setColour(*chosen);
            line->addWidget(preview, 0, Qt::AlignBottom);
            ui::InputGroup::Options fieldOptions;
            fieldOptions.hint = QStringLiteral("#5865F2");
            fieldOptions.maxGraphemes = 7;
            auto* field = new ui::InputGroup(tr.t("role.colorHex"), fieldOptions, box);
            field->setObjectName(QStringLiteral("color-dialog-hex"));
            if (*chosen) field->setText(QLatin1Char('#') + schemeHex(**chosen));
            line->addWidget(field, 1);
            column->addLayout(line);
            ui::AppButton::Options primaryLook;
            primaryLook.kind = ui::AppButtonKind::primary;
            ui::AppButton::Options textLook;
            textLook.kind = ui::AppButtonKind::text;
            auto* save = new ui::AppButton(
                tr.t("common.save"),
                [layer, chosen, field, tr] {
                    if (!*chosen) {
                        field->setError(tr.t("role.colorHexInvalid"));
                        return;
                    }
                    if (layer) layer->close(**chosen);
                },
                primaryLook);
            save->setObjectName(QStringLiteral("color-dialog-save"));
            auto* cancel = new ui::AppButton(
                tr.t("common.cancel"),
                [layer] {
                    if (layer) layer->close();
                },
                textLook);
            cancel->setObjectName(QStringLiteral("color-dialog-cancel"));
            column->addWidget(new ui::ModalFooter({cancel, save}));
            auto mark = [swatches](const std::optional<QColor>& c) {
                for (Swatch* s : swatches) s->setChosen(c && s->colour().rgb() == c->rgb());
            };
            mark(*chosen);
            for (Swatch* s : swatches) {
                const QColor c = s->colour();
                s->setObjectName(QStringLiteral("color-dialog-swatch:") + schemeHex(c));
                s->setOnTap([chosen, preview, field, mark, c] {
                    *chosen = c;
                    preview->setColour(c);
                    field->setText(QLatin1Char('#') + schemeHex(c));
                    field->setError({});
                    mark(*chosen);
                });
            }
            // Typing a colour: a text that reads as one (with or without "#", six digits) is the choice.
            if (auto* edit = qobject_cast<QLineEdit*>(field->field())) {
                QObject::connect(edit, &QLineEdit::textEdited, box,
                                 [chosen, preview, field, mark](const QString& text) {
                                     QString digits = text.trimmed();
                                     if (digits.startsWith(QLatin1Char('#'))) digits.remove(0, 1);
                                     const std::optional<QColor> c =
                                         digits.size() == 6 ? ui::hexColor(digits) : std::nullopt;
                                     *chosen = c;
                                     preview->setColour(c);
                                     field->setError({});
                                     mark(c);
                                 });
            }
            return box;
        },
        options);
    co_return co_await std::move(shown);
}

}  // namespace talemo::members
