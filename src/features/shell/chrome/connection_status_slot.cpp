#include "features/shell/chrome/connection_status_slot.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QStackedLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/shell/chrome/curtain_ring.h"
#include "features/shell/chrome/fading_text.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::shell {

ConnectionStatusSlot::ConnectionStatusSlot(ConnectionLinePlace place, ui::TextStyle style, QWidget* fallback,
                                           QWidget* parent)
    : Screen(parent), place_(place), fallback_(fallback) {
    setObjectName(QStringLiteral("connection-status-slot"));
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setStackingMode(QStackedLayout::StackAll);
    auto* fallbackBox = new QWidget;
    fallbackBox->setObjectName(QStringLiteral("connection-slot"));
    auto* fallbackRow = new QHBoxLayout(fallbackBox);
    fallbackRow->setContentsMargins(0, 0, 0, 0);
    fallbackRow->addWidget(fallback_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    fallbackRow->addStretch(1);
    stack->addWidget(fallbackBox);

    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("connection-line"));
    auto* row = new QHBoxLayout(row_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (place.leadingGap > 0) row->addSpacing(qRound(place.leadingGap));
    ring_ = new CurtainRing(place.ringSize, place.ringStroke);
    ring_->setObjectName(QStringLiteral("connection-ring"));
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    row->addSpacing(qRound(place.gap));
    text_ = new FadingText(style.lines(1).ink(ui::Ink::n400));
    row->addWidget(text_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    stack->addWidget(row_);
    for (QWidget* page : {fallbackBox, row_}) page->setGraphicsEffect(new QGraphicsOpacityEffect(page));
    pages_ = {fallbackBox, row_};
    fade_ = std::make_unique<ui::Tween>([this](double v) { showPages(v); });
    watch(connectionStatusProvider);
    watch(i18n::translatorProvider);
    refresh();
}

ConnectionStatusSlot::~ConnectionStatusSlot() = default;

QSize ConnectionStatusSlot::sizeHint() const {
    return shown_ ? row_->sizeHint() : fallback_->sizeHint();
}

// Cross-fades from the page shown to the other one: `progress` 0 shows the old page, 1 the new one.
void ConnectionStatusSlot::showPages(double progress) {
    const int now = shown_ ? 1 : 0;
    QWidget* in = pages_[now];
    QWidget* out = pages_[1 - now];
    static_cast<QGraphicsOpacityEffect*>(in->graphicsEffect())->setOpacity(progress);
    static_cast<QGraphicsOpacityEffect*>(out->graphicsEffect())->setOpacity(1 - progress);
    in->setVisible(true);
    out->setVisible(progress < 1);
}

void ConnectionStatusSlot::refresh() {
    const bool hadLine = shown_.has_value();
    shown_ = read(connectionStatusProvider);
    if (shown_) {
        const i18n::Translator tr = read(i18n::translatorProvider);
        text_->setText(tr.t(connectionLineKey(*shown_)));
        text_->setObjectName(QStringLiteral("connection-line:") + QLatin1String(connectionLineName(*shown_)));
    }
    ring_->setTurning(shown_.has_value());
    if (hadLine != shown_.has_value() || !started_) {
        started_ = true;
        if (ui::reducedMotion() || !isVisible()) {
            fade_->stop();
            showPages(1);
        } else {
            fade_->start(0, 1, std::chrono::milliseconds(240), ui::curves::linear);
        }
    }
    updateGeometry();
}

}  // namespace talemo::shell
