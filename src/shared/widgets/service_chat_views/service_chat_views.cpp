#include "shared/widgets/service_chat_views/service_chat_views.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/platform/window_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

struct ServiceChatMetrics {
    static constexpr double markShare = 0.6;  // the mark's size on its tile
    static constexpr double lineText = 12.5;
    static constexpr int lineSide = 32;
    static constexpr int lineTop = 14;
    static constexpr int lineBottom = 24;  // 0 on the phone, where the dock inset gives the room
};

}  // namespace

ServiceChatAvatar::ServiceChatAvatar(int size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("service-chat-avatar"));
    setFixedSize(size, size);
}

void ServiceChatAvatar::paint(QPainter& painter, const QRectF& box, const ui::Tokens& tokens) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = 12.0 * box.width() / 48.0;
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.setClipPath(clip);
    painter.fillRect(box, tokens.accent);
    ui::paintAppIcon(painter, box, ui::AppIconName::logo, box.width() * ServiceChatMetrics::markShare,
                     tokens.bg);
    painter.restore();
}

void ServiceChatAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), ui::tokensOf(this));
}

ServiceSeal::ServiceSeal(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("service-chat-seal"));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ServiceSeal::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::sealCheckFill, size, ui::tokensOf(this).accent);
}

ServiceChatReadOnlyLine::ServiceChatReadOnlyLine(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("service-chat-readonly"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(ServiceChatMetrics::lineSide, ServiceChatMetrics::lineTop,
                               ServiceChatMetrics::lineSide, ServiceChatMetrics::lineBottom);
    text_ = new ui::TextBox(
        {}, ui::TextStyle::of(ServiceChatMetrics::lineText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter),
        this);
    text_->setObjectName(QStringLiteral("service-chat-readonly-text"));
    column->addWidget(text_);
}

void ServiceChatReadOnlyLine::setText(const QString& text) {
    text_->setText(text);
}

QString ServiceChatReadOnlyLine::text() const {
    return text_->text();
}

void ServiceChatReadOnlyLine::showEvent(QShowEvent* event) {
    const int bottom = platform::isMobileShell(this) ? 0 : ServiceChatMetrics::lineBottom;
    layout()->setContentsMargins(ServiceChatMetrics::lineSide, ServiceChatMetrics::lineTop,
                                 ServiceChatMetrics::lineSide, bottom);
    QWidget::showEvent(event);
}

}  // namespace talemo::ui
