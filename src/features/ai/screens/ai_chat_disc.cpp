#include "features/ai/screens/ai_chat_disc.h"

#include <QPainter>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ai {

AiChatDisc::AiChatDisc(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ai-disc"));
    setFixedSize(44, 44);
    auto* icon = new ui::AppIcon(ui::AppIconName::sparkleFill, 20, std::nullopt, this);
    icon->setInk(ui::Ink::accent);
    icon->setFixedSize(20, 20);
    icon->move(12, 12);
}

void AiChatDisc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::paintRoundedBox(p, QRectF(rect()), 22, ui::tokensOf(this).accent900, std::nullopt);
}

}  // namespace talemo::ai
