#include "features/calls/common/stream_ended_card.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "features/calls/common/call_common_metrics.h"
#include "features/calls/common/live_clock.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {
ui::AppButton::Options outlineRowButton() {
    ui::AppButton::Options o;
    o.kind = ui::AppButtonKind::outline;
    o.size = ui::AppButtonSize::row;
    return o;
}
}  // namespace

QString streamEndedLine(const i18n::Translator& tr, std::optional<std::chrono::milliseconds> length) {
    if (!length) return tr.t("voice.stream.ended");
    return tr.t("voice.stream.endedFor", {{"length", formatStreamLength(*length)}});
}

StreamEndedCard::StreamEndedCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stream-ended-card"));
    auto* column = new QVBoxLayout(this);
    using M = StreamEndedCardMetrics;
    column->setContentsMargins(M::sidePadding, M::topPadding, M::sidePadding, M::topPadding);
    column->setSpacing(M::gap);
    column->addStretch(1);
    avatar_ = new ui::Avatar({}, this);
    auto* faded = new QGraphicsOpacityEffect(avatar_);
    faded->setOpacity(0.55);
    avatar_->setGraphicsEffect(faded);
    column->addWidget(avatar_, 0, Qt::AlignHCenter);
    name_ = new ui::TextBox({}, {}, this);
    name_->setObjectName(QStringLiteral("stream-ended-name"));
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(name_);
    line_ = new ui::TextBox({}, {}, this);
    column->addWidget(line_);
    close_ = new ui::AppButton(
        {},
        [this] {
            if (onClose_) onClose_();
        },
        outlineRowButton(), this);
    close_->setObjectName(QStringLiteral("stream-ended-close"));
    column->addWidget(close_, 0, Qt::AlignHCenter);
    hint_ = new ui::TextBox({}, {}, this);
    hint_->setObjectName(QStringLiteral("stream-ended-hint"));
    column->addWidget(hint_);
    column->addStretch(1);
}

void StreamEndedCard::set(const StreamEndedFacts& facts, std::function<void()> onClose) {
    facts_ = facts;
    onClose_ = std::move(onClose);
    restyle();
}

void StreamEndedCard::restyle() {
    const bool phone = platform::isMobileShell(this);
    const StreamEndedCardMetrics m = StreamEndedCardMetrics::of(phone);
    const i18n::Translator* found = ui::envOf(this).translator();
    const i18n::Translator tr = found ? *found : i18n::Translator();
    ui::AvatarSpec look;
    look.imageUrl = facts_.avatarUrl;
    look.name = facts_.name;
    look.userId = facts_.userId;
    look.size = m.avatar;
    avatar_->setSpec(look);
    avatar_->setFixedSize(int(look.size), int(look.size));
    name_->setStyle(ui::TextStyle::of(m.nameSize, 500).lines(1).aligned(Qt::AlignHCenter).ink(ui::Ink::text));
    name_->setText(facts_.name);
    line_->setObjectName(QStringLiteral("stream-ended:") + facts_.userId);
    line_->setStyle(ui::TextStyle::of(m.lineSize).figures().aligned(Qt::AlignHCenter).ink(ui::Ink::n400));
    line_->setText(streamEndedLine(tr, facts_.length));
    close_->setLabel(tr.t("common.close"));
    close_->setFixedWidth(close_->leastWidth());
    hint_->setStyle(
        ui::TextStyle::of(StreamEndedCardMetrics::hintSize).aligned(Qt::AlignHCenter).ink(ui::Ink::n400));
    hint_->setText(tr.t("voice.stream.endedHint"));
}

void StreamEndedCard::showEvent(QShowEvent*) {
    restyle();
}

void StreamEndedCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ui::tokensOf(this).bg);
}

}  // namespace talemo::calls
