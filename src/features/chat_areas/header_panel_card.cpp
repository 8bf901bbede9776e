#include "features/chat_areas/header_panel_card.h"

#include <QPainter>

#include "features/chat_areas/chat_area_metrics.h"
#include "features/view/view_state.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat_areas {

std::optional<QString> openConversationViewKey(const view::ViewState& v) {
    if (v.view == view::AppView::server && v.channelId) return QStringLiteral("chat:") + *v.channelId;
    if (v.view == view::AppView::homeDm && v.dmId) return QStringLiteral("dm:") + *v.dmId;
    return std::nullopt;
}

void HeaderPanelCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), HeaderPanelCardMetrics::radius,
                      HeaderPanelCardMetrics::radius);
}

}  // namespace talemo::chat_areas
