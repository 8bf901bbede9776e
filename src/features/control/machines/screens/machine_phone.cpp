#include "features/control/machines/screens/machine_phone.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/state/provider_container.h"
#include "features/control/machines/machine_chart.h"
#include "features/control/machines/screens/machine_charts.h"
#include "features/control/machines/screens/machine_kit.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"

namespace talemo::control {

namespace {
constexpr int kLine = 30;  // values the small line shows
constexpr qreal kLineW = 56;
constexpr qreal kLineH = 26;
}  // namespace

MachinePhoneTile::MachinePhoneTile(QWidget* parent) : ChromeButton(parent) {
    setRadius(12);
    setFeedback(ui::ChromeFeedback::underlay);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    label_ = new ui::TextBox({}, ui::TextStyle::of(13).lines(1).ink(ui::Ink::n400), this);
    column->addWidget(label_);
    auto* valueRow = new QHBoxLayout;
    valueRow->setSpacing(8);
    value_ = new ui::TextBox({}, ui::TextStyle::of(20, 600).lines(1), this);
    valueRow->addWidget(value_, 1);
    valueRow->addSpacing(static_cast<int>(kLineW));
    column->addLayout(valueRow);
    detail_ = new ui::TextBox({}, ui::TextStyle::of(12.5, 400, 1.3).lines(2).ink(ui::Ink::n400), this);
    column->addWidget(detail_);
    column->addStretch(1);
    contentLayout()->setContentsMargins(14, 12, 14, 14);
    contentLayout()->addLayout(column, 1);
}

void MachinePhoneTile::set(const QString& label, const QString& value, const QString& detail,
                           std::vector<double> series, std::optional<double> share, bool selected) {
    label_->setText(label);
    value_->setText(value);
    detail_->setText(detail);
    if (series.size() > kLine) series.erase(series.begin(), series.end() - kLine);
    line_ = std::move(series);
    share_ = share;
    selected_ = selected;
    update();
}

int MachinePhoneTile::heightForWidth(int width) const {
    return static_cast<int>(width / 1.25);
}

QSize MachinePhoneTile::sizeHint() const {
    return {160, heightForWidth(160)};
}

void MachinePhoneTile::resizeEvent(QResizeEvent* e) {
    ChromeButton::resizeEvent(e);
    const int h = heightForWidth(width());
    if (minimumHeight() != h) setFixedHeight(h);
}

void MachinePhoneTile::paintEvent(QPaintEvent* e) {
    const ui::Tokens& t = ui::tokensOf(this);
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal border = selected_ ? 1.5 : 1;
        const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setPen(QPen(selected_ ? t.accent : t.divider, border));
        p.setBrush(machineCard(t));
        p.drawRoundedRect(box, 12, 12);
    }
    ChromeButton::paintEvent(e);
    QPainter p(this);
    if (drawsLine()) {
        std::vector<MachineDot> dots;
        dots.reserve(line_.size());
        double max = 0;
        for (std::size_t i = 0; i < line_.size(); ++i) {
            const double v = std::max(0.0, line_[i]);
            max = std::max(max, v);
            dots.push_back({static_cast<double>(i) / static_cast<double>(line_.size() - 1), v});
        }
        const QRectF area(width() - 14 - kLineW, value_->geometry().center().y() - kLineH / 2, kLineW,
                          kLineH);
        paintMachineLine(p, area, dots, max > 0 ? max : 1, t.step(300), 1.5, 0, 2);
    }
    if (share_) {
        const QRectF track(14, detail_->geometry().bottom() + 8, width() - 28, 4);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tint(t.text, 0.09));
        p.drawRoundedRect(track, 2, 2);
        const double part = std::clamp(*share_ / 100, 0.0, 1.0);
        if (part > 0) {
            p.setBrush(*share_ > 80 ? t.afk : t.step(300));
            p.drawRoundedRect(QRectF(track.x(), track.y(), track.width() * part, track.height()), 2, 2);
        }
    }
}

QCoro::Task<std::optional<QString>> askMachineName(QWidget* context, QString name) {
    ui::Env& env = ui::envOf(context);
    state::ProviderContainer* container = env.container();
    if (!container) co_return std::nullopt;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    ui::ModalOptions options;
    options.width = 520;
    auto asked = ui::showAppModal<QString>(
        context,
        [tr, name](ui::Layer& modal) -> QWidget* {
            QPointer<ui::Layer> layer(&modal);
            auto* box = new QWidget;
            box->setObjectName(QStringLiteral("machine-rename-window"));
            auto* column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(14);
            column->addWidget(new ui::ModalHeader(tr.t("machines.rename"), QString()));
            ui::InputGroup::Options field;
            field.fontSize = 14;
            // Enter gives the field's text as typed.
            field.onSubmitted = [layer](const QString& text) {
                if (layer) layer->close(text);
            };
            auto* group = new ui::InputGroup(tr.t("machines.nameLabel"), field);
            group->field()->setObjectName(QStringLiteral("machine-rename-field"));
            group->setText(name);
            QPointer<ui::InputGroup> input(group);
            column->addWidget(group);
            auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), [layer] {
                if (layer) layer->close();
            });
            cancel->setObjectName(QStringLiteral("machine-rename-cancel"));
            auto* save = ui::makePrimaryButton(tr.t("common.save"), [layer, input] {
                if (layer && input) layer->close(input->text());
            });
            save->setObjectName(QStringLiteral("machine-rename-save"));
            column->addWidget(new ui::ModalFooter({cancel, save}));
            return box;
        },
        options);
    co_return co_await std::move(asked);
}

}  // namespace talemo::control
