#include "features/composer/message_color_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "features/composer/composer_metrics.h"
#include "shared/markdown/message_color_palette.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::composer {

namespace {

// One swatch: a 30 by 30 circle of the colour's paint (the gradient for gold and platinum), or the "no
// colour" mark; ringed when chosen.
class Swatch : public QWidget {
public:
    Swatch(std::optional<QString> name, bool chosen, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), chosen_(chosen) {
        setObjectName(QStringLiteral("composer-color-") + name_.value_or(QStringLiteral("none")));
        using M = MessageColorPanelMetrics;
        setFixedSize(M::cell, M::cell);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!name_) {
            auto* mark = new ui::AppIcon(ui::AppIconName::prohibit, M::noneIcon, std::nullopt, this);
            mark->setInk(ui::Ink::n500);
            mark->setGeometry(M::noneIconAt, M::noneIconAt, M::noneIconBox, M::noneIconBox);
        }
        if (chosen_) {
            auto* ring = new QWidget(this);
            ring->setObjectName(QStringLiteral("color-chosen"));
            ring->setAttribute(Qt::WA_TransparentForMouseEvents);
            ring->hide();  // the ring is painted by the swatch; the child marks which one is chosen
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        using M = MessageColorPanelMetrics;
        const QRectF dot(M::swatchInset, M::swatchInset, M::swatch, M::swatch);
        p.setPen(QPen(t.step(700), 1));
        if (name_) {
            const auto paint = markdown::messageBubblePaint(name_);
            if (paint && paint->gradient) {
                p.setBrush(paint->gradient->forRect(dot));
            } else {
                p.setBrush(paint ? paint->fill : markdown::messageColorBase(*name_).value_or(t.accent));
            }
        } else {
            p.setBrush(Qt::NoBrush);
        }
        p.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        if (chosen_) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(t.accent, 2));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    std::optional<QString> name_;
    bool chosen_;
};

}  // namespace

MessageColorPanel::MessageColorPanel(std::optional<QString> selected,
                                     std::function<void(std::optional<QString>)> onPick,
                                     std::function<void()> onReset, const Texts& texts, int width,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("color-panel"));
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    using M = MessageColorPanelMetrics;
    column->setContentsMargins(M::padding, M::padding, M::padding, M::padding);
    column->setSpacing(M::spacing);
    auto* header = new QHBoxLayout;
    header->setSpacing(M::headerSpacing);
    header->addWidget(
        new ui::TextBox(texts.title, ui::TextStyle::of(M::titleText, 500).lines(1).ink(ui::Ink::text)), 1);
    auto* reset = new ui::ChromeButton(this);
    reset->setObjectName(QStringLiteral("color-reset"));
    reset->setRadius(M::resetRadius);
    reset->setMaximumWidth(M::resetMaxWidth);
    auto* resetText =
        new ui::TextBox(texts.resetLabel, ui::TextStyle::of(M::resetText).lines(1).ink(ui::Ink::n500));
    reset->contentLayout()->setContentsMargins(M::resetPaddingH, M::resetPaddingV, M::resetPaddingH,
                                               M::resetPaddingV);
    reset->contentLayout()->addWidget(resetText);
    reset->setOnState([resetText](const ui::ChromeState& s) {
        resetText->setStyle(ui::TextStyle::of(M::resetText)
                                .lines(1)
                                .ink(s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n500));
    });
    reset->setOnTap(std::move(onReset));
    header->addWidget(reset, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setSpacing(M::gridSpacing);
    std::vector<std::optional<QString>> entries{std::nullopt};
    for (const QString& name : markdown::messageColorNames()) entries.emplace_back(name);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::optional<QString> name = entries[i];
        auto* cell = new ui::ChromeButton(this);
        cell->setObjectName(QStringLiteral("color-dot:") + name.value_or(QStringLiteral("none")));
        cell->setFeedback(ui::ChromeFeedback::overlay);
        cell->setRadius(M::cellRadius);
        cell->setFixedSize(M::cell, M::cell);
        cell->contentLayout()->setContentsMargins(0, 0, 0, 0);
        cell->contentLayout()->addWidget(new Swatch(name, name == selected, cell), 0, Qt::AlignCenter);
        cell->setOnTap([onPick, name] {
            if (onPick) onPick(name);
        });
        grid->addWidget(cell, int(i / M::columns), int(i % M::columns), Qt::AlignCenter);
    }
    column->addLayout(grid);
    if (!texts.hint.isEmpty())
        column->addWidget(new ui::TextBox(texts.hint, ui::TextStyle::of(M::hintText).ink(ui::Ink::n400)));
    adjustSize();
}

void MessageColorPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setBrush(t.surface);
    p.setPen(QPen(t.step(800), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), MessageColorPanelMetrics::radius,
                      MessageColorPanelMetrics::radius);
}

}  // namespace talemo::composer
