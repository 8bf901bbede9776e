#include "features/control/control_scenarios/scenario_card_chip.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::control {

namespace {

constexpr int kChipPadLeft = 7;
constexpr int kChipPadRight = 8;
constexpr int kChipIcon = 12;
constexpr int kChipGap = 5;

// The row's facts are drawn at 13 whatever the size of the description line; the chip is one of them.
constexpr qreal kChipWordsSize = 13;
constexpr int kChipWordsHeight = 18;

ui::TextStyle chipWordsStyle() {
    return ui::TextStyle::of(kChipWordsSize).ink(ui::Ink::n300).lines(1);
}

}  // namespace

ScenarioCardChip::ScenarioCardChip(const QString& scenarioId, const QString& cardName,
                                   const i18n::Translator& tr, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("control-scenario-card:") + scenarioId);
    icon_ = new ui::AppIcon(ui::AppIconName::terminalWindow, kChipIcon, {}, this);
    icon_->setFixedSize(kChipIcon, kChipIcon);
    icon_->setInk(ui::Ink::n400);
    words_ = new ui::TextBox({}, chipWordsStyle(), this);
    setFixedHeight(kHeight);
    setCard(cardName, tr);
}

void ScenarioCardChip::setCard(const QString& cardName, const i18n::Translator& tr) {
    cardName_ = cardName;
    const QString words = tr.t("control.scenarios.card", {{QStringLiteral("name"), cardName}});
    if (words == words_->text()) return;
    words_->setText(words);
    wordsWidth_ = static_cast<int>(std::ceil(ui::measureText(words, words_->style(), 0).width()));
    // Outside text: shown as written.
    setToolTip(ui::plainToolTip(words));
    updateGeometry();
    place();
}

QString ScenarioCardChip::text() const {
    return words_->text();
}

QSize ScenarioCardChip::sizeHint() const {
    return {kChipPadLeft + kChipIcon + kChipGap + wordsWidth_ + kChipPadRight, kHeight};
}

QSize ScenarioCardChip::minimumSizeHint() const {
    return {kChipPadLeft + kChipIcon + kChipPadRight, kHeight};
}

void ScenarioCardChip::resizeEvent(QResizeEvent*) {
    place();
}

void ScenarioCardChip::place() {
    icon_->move(kChipPadLeft, (height() - kChipIcon) / 2);
    const int x = kChipPadLeft + kChipIcon + kChipGap;
    words_->setGeometry(x, (height() - kChipWordsHeight) / 2, std::max(0, width() - x - kChipPadRight),
                        kChipWordsHeight);
}

void ScenarioCardChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = box.height() / 2;
    p.setPen(QPen(t.divider, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, r, r);
}

}  // namespace talemo::control
