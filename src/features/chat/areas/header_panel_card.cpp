#include "features/chat/areas/header_panel_card.h"

#include <QHBoxLayout>
#include <QImage>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "features/chat/areas/chat_area_metrics.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/view/view_state.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

std::optional<QString> openConversationViewKey(const view::ViewState& v) {
    if (v.view == view::AppView::server && v.channelId) return QStringLiteral("chat:") + *v.channelId;
    if (v.view == view::AppView::homeDm && v.dmId) return QStringLiteral("dm:") + *v.dmId;
    return std::nullopt;
}

std::optional<PanelConversation> panelConversationOf(const view::ViewState& v,
                                                     const conversations::MessagesState& m) {
    if (v.view == view::AppView::server && v.channelId) {
        if (!m.channelConversationId) return std::nullopt;
        return PanelConversation{*m.channelConversationId, false};
    }
    if (v.view == view::AppView::homeDm && v.dmId)
        return PanelConversation{m.dmConversationId.value_or(*v.dmId), true};
    return std::nullopt;
}

HeaderPanelBody makeHeaderPanelBody(QWidget* card, QVBoxLayout* into, QWidget* emptyText, int emptyPadding,
                                    const QString& listKey, int listStretch) {
    HeaderPanelBody body;
    body.emptyWrap = new QWidget(card);
    auto* wrap = new QVBoxLayout(body.emptyWrap);
    wrap->setContentsMargins(emptyPadding, emptyPadding, emptyPadding, emptyPadding);
    wrap->addWidget(emptyText);
    into->addWidget(body.emptyWrap);
    body.scroll = new QScrollArea(card);
    body.scroll->setObjectName(listKey);
    body.scroll->setFrameShape(QFrame::NoFrame);
    body.scroll->setWidgetResizable(true);
    body.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body.scroll->viewport()->setAutoFillBackground(false);
    ui::styleThinScrollBar(body.scroll->verticalScrollBar(), ui::tokensOf(card).step(700));
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addStretch(1);
    body.scroll->setWidget(list);
    // The rows sit on the card's own colour (the scroll area would fill them with the window's).
    list->setAutoFillBackground(false);
    into->addWidget(body.scroll, listStretch);
    body.rows = std::make_unique<ui::KeyedRows>(rows);
    return body;
}

PanelRowHead addPanelRowHead(QWidget* row, QBoxLayout* line, ui::AvatarSpec author, const QString& time,
                             bool own, const PanelRowHeadLook& look) {
    author.size = look.avatar;
    const QString name = author.name;
    line->addWidget(new ui::Avatar(std::move(author), row), 0, Qt::AlignTop);
    PanelRowHead head;
    head.column = new QVBoxLayout;
    head.column->setSpacing(look.lineGap);
    auto* top = new QHBoxLayout;
    top->setSpacing(look.topGap);
    head.name = new ui::TextBox(
        name, ui::TextStyle::of(look.nameText, 500).lines(1).ink(own ? ui::Ink::accent : look.otherInk), row);
    if (look.nameFills) head.name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(head.name, look.nameFills ? 1 : 0);
    head.time = new ui::TextBox(time, ui::TextStyle::of(look.timeText).lines(1).ink(ui::Ink::n400), row);
    top->addWidget(head.time, 0);
    if (!look.nameFills) top->addStretch(1);
    head.column->addLayout(top);
    line->addLayout(head.column, 1);
    return head;
}

int headerPanelContentHeight(QScrollArea* list, QWidget* empty, int inner) {
    if (list && !list->isHidden()) {
        QWidget* rows = list->widget();
        rows->setFixedWidth(inner);
        QLayout* layout = rows->layout();
        return layout->hasHeightForWidth() ? layout->heightForWidth(inner) : layout->sizeHint().height();
    }
    if (!empty) return 0;
    QLayout* hint = empty->layout();
    return hint && hint->hasHeightForWidth() ? hint->heightForWidth(inner) : empty->sizeHint().height();
}

int placeHeaderPanelCard(QWidget* layer, QWidget* card, const QRectF& anchorGlobal, int wanted,
                         qreal maxHeight) {
    using M = HeaderPanelCardMetrics;
    const QRectF anchor = ui::overlayRect(layer, anchorGlobal);
    const int width = static_cast<int>(ui::headerPanelLayout(anchorGlobal).width);
    card->setFixedWidth(width);
    card->setFixedHeight(static_cast<int>(std::min<qreal>(wanted, maxHeight)));
    qreal left = anchor.right() - width;
    left = std::clamp<qreal>(left, M::windowSide,
                             std::max<qreal>(M::windowSide, layer->width() - width - M::windowSide));
    card->move(static_cast<int>(left), static_cast<int>(anchor.bottom() + M::anchorGap));
    card->raise();
    return width;
}

HeaderPanelCard::HeaderPanelCard(QWidget* parent) : QWidget(parent) {
    if (parent) parent->installEventFilter(this);
}

bool HeaderPanelCard::eventFilter(QObject* watched, QEvent* event) {
    // The shadow lies outside the card: the layer under it paints it first.
    if (watched == parentWidget() && event->type() == QEvent::Paint && isVisible()) {
        // The blurred shadow is drawn once per size and look and laid down from then on (a panel is made
        // anew each time it opens).
        struct ShadowPicture {
            QSize size;
            qreal ratio = 0;
            ui::RingShadow look;
            QImage image;
        };
        static ShadowPicture kept;
        const ui::RingShadow& look = ui::tokensOf(this).panelShadow;
        const int reach = int(std::ceil(ui::ringShadowReach(look))) + 1;
        const qreal ratio = parentWidget()->devicePixelRatioF();
        if (kept.image.isNull() || kept.size != size() || kept.ratio != ratio || !(kept.look == look)) {
            const QSize whole = size() + QSize(2 * reach, 2 * reach);
            QImage image(whole * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            QPainter shadow(&image);
            shadow.setRenderHint(QPainter::Antialiasing);
            ui::paintRingShadow(shadow, QRectF(QPointF(reach, reach), QSizeF(size())),
                                HeaderPanelCardMetrics::radius, look);
            shadow.end();
            kept = ShadowPicture{size(), ratio, look, std::move(image)};
        }
        QPainter p(parentWidget());
        p.drawImage(pos() - QPoint(reach, reach), kept.image);
    }
    return QWidget::eventFilter(watched, event);
}

void HeaderPanelCard::updateShadow(const QRect& around) {
    if (!parentWidget()) return;
    const int reach = int(std::ceil(ui::ringShadowReach(ui::tokensOf(this).panelShadow))) + 1;
    parentWidget()->update(around.adjusted(-reach, -reach, reach, reach));
}

void HeaderPanelCard::moveEvent(QMoveEvent* event) {
    updateShadow(QRect(event->oldPos(), size()));
    updateShadow(geometry());
}

void HeaderPanelCard::resizeEvent(QResizeEvent* event) {
    updateShadow(QRect(pos(), event->oldSize()));
    updateShadow(geometry());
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

}  // namespace talemo::chat
