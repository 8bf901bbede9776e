#include "features/chat/areas/channel_welcome.h"

#include <QPainter>
#include <QVBoxLayout>

#include "core/contracts/user.gen.h"
#include "features/chat/areas/chat_area_metrics.h"
#include "features/chat/list/message_list_view.h"
#include "features/home/dm_welcome.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::chat {

namespace {

// The 64 px disc holding the channel sign at 32.
class WelcomeDisc final : public QWidget {
public:
    explicit WelcomeDisc(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("channel-welcome-icon"));
        setFixedSize(ChannelWelcomeMetrics::disc, ChannelWelcomeMetrics::disc);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.step(800));
        p.drawEllipse(QRectF(rect()));
        ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::hash, ChannelWelcomeMetrics::discIcon, t.text);
    }
};

chat::MessageListView* listIn(QWidget* host) {
    if (!host) return nullptr;
    if (auto* view = dynamic_cast<chat::MessageListView*>(host)) return view;
    return host->findChild<chat::MessageListView*>(QStringLiteral("message-list"));
}

}  // namespace

ChannelWelcomeHeader::ChannelWelcomeHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("channel-welcome"));
    auto* column = new QVBoxLayout(this);
    using M = ChannelWelcomeMetrics;
    column->setContentsMargins(M::left, M::top, M::right, M::bottom);
    column->setSpacing(0);
    column->addWidget(new WelcomeDisc(this), 0, Qt::AlignLeft);
    column->addSpacing(M::headingGap);
    // The channel's name in both lines shows its emoji as pictures.
    auto* heading = new ui::ChannelNameText(
        title, ui::TextStyle::of(M::headingText, 800).ink(ui::Ink::text).lines(3), this);
    heading->setObjectName(QStringLiteral("channel-welcome-title"));
    column->addWidget(heading);
    column->addSpacing(M::lineGap);
    auto* line =
        new ui::ChannelNameText(subtitle, ui::TextStyle::of(M::lineText).ink(ui::Ink::n400).lines(3), this);
    line->setObjectName(QStringLiteral("channel-welcome-subtitle"));
    column->addWidget(line);
}

void setChannelWelcome(QWidget* listHost, const QString& title, const QString& subtitle) {
    chat::MessageListView* view = listIn(listHost);
    if (!view) return;
    view->setHeader(QStringLiteral("channel:") + title + QLatin1Char('\n') + subtitle,
                    [title, subtitle](QWidget* parent) -> QWidget* {
                        return new ChannelWelcomeHeader(title, subtitle, parent);
                    });
}

void setDmWelcome(QWidget* listHost, const contracts::UserPayload& peer, const QString& conversationId) {
    chat::MessageListView* view = listIn(listHost);
    if (!view) return;
    view->setHeader(QStringLiteral("dm:") + conversationId + QLatin1Char(':') + peer.id + QLatin1Char(':') +
                        peer.username + (peer.deleted ? QStringLiteral(":deleted") : QString()),
                    [peer, conversationId](QWidget* parent) -> QWidget* {
                        return new home::DmWelcomeHeader(peer, conversationId, parent);
                    });
}

void clearWelcome(QWidget* listHost) {
    if (chat::MessageListView* view = listIn(listHost)) view->setHeader(QString(), {});
}

}  // namespace talemo::chat
