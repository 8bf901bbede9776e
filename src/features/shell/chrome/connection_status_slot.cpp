#include "features/shell/chrome/connection_status_slot.h"

#include <QHBoxLayout>
#include <QStackedLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/shell/chrome/curtain_ring.h"
#include "features/shell/chrome/fading_text.h"

namespace talemo::chrome {

ConnectionStatusSlot::ConnectionStatusSlot(ConnectionLinePlace place, ui::TextStyle style, QWidget* fallback,
                                           QWidget* parent)
    : Screen(parent), place_(place), fallback_(fallback) {
    setObjectName(QStringLiteral("connection-status-slot"));
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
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
    watch(connectionStatusProvider);
    watch(i18n::translatorProvider);
    refresh();
}

QSize ConnectionStatusSlot::sizeHint() const {
    return shown_ ? row_->sizeHint() : fallback_->sizeHint();
}

void ConnectionStatusSlot::refresh() {
    shown_ = read(connectionStatusProvider);
    auto* stack = static_cast<QStackedLayout*>(layout());
    if (!shown_) {
        ring_->setTurning(false);
        stack->setCurrentIndex(0);
        updateGeometry();
        return;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    text_->setText(tr.t(connectionLineKey(*shown_)));
    text_->setObjectName(QStringLiteral("connection-line:") + QLatin1String(connectionLineName(*shown_)));
    ring_->setTurning(true);
    stack->setCurrentIndex(1);
    updateGeometry();
}

}  // namespace talemo::chrome
