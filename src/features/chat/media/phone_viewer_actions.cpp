#include "features/chat/media/phone_viewer_actions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/media_metrics.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"

namespace talemo::chat {

namespace {

const QColor kInk(0xF2, 0xF3, 0xF5);

QString labelOf(const QWidget* w, const char* key) {
    try {
        if (auto* c = ui::envOf(w).container()) return c->read(i18n::translatorProvider).t(key);
    } catch (const std::exception&) {
        // No translations in this container: the key stands for itself.
    }
    return QString::fromUtf8(key);
}

// A progress ring, turning while it is shown.
class BusyRing : public QWidget {
public:
    BusyRing(int side, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("phone-media-share-busy"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(side, side);
        spin_.setInterval(16);
        connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 8) % 360;
            update();
        });
        spin_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        using M = ViewerActionsMetrics;
        p.setPen(QPen(kInk, M::ringStroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(rect()).adjusted(M::ringInset, M::ringInset, -M::ringInset, -M::ringInset),
                  -angle_ * 16, 270 * 16);
    }

private:
    QTimer spin_;
    int angle_ = 0;
};

}  // namespace

ViewerDeeds viewerDeedsOf(const MediaViewerItem& item, const std::optional<QString>& selfId) {
    const bool inMessage = item.messageId && item.conversationId;
    const bool sealed = item.attachment.sealed;
    const bool own = selfId && item.author && item.author->id == *selfId;
    ViewerDeeds d;
    d.reply = inMessage && !sealed;
    d.forward = inMessage && !sealed;
    d.share = !sealed;
    d.sealed = sealed;
    d.react = inMessage && !sealed;
    d.inChat = inMessage;
    d.copy = !sealed && item.attachment.type.startsWith(QStringLiteral("image/"));
    d.remove = inMessage && own;
    return d;
}

ViewerShareGlyph::ViewerShareGlyph(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setSingleShot(true);
    timer_.setInterval(150);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!SystemShareBusy::instance().busy() || ring_) return;
        ring_ = new BusyRing(size_ - ViewerActionsMetrics::ringRoom, this);
        ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
        ring_->show();
        update();
    });
    connect(&SystemShareBusy::instance(), &SystemShareBusy::changed, this,
            [this](bool busy) { follow(busy); });
    follow(SystemShareBusy::instance().busy());
}

void ViewerShareGlyph::follow(bool busy) {
    timer_.stop();
    if (busy) {
        if (!ring_) timer_.start();
        return;
    }
    if (ring_) {
        delete ring_;
        ring_ = nullptr;
        update();
    }
}

void ViewerShareGlyph::paintEvent(QPaintEvent*) {
    if (ring_) {
        ring_->move((width() - ring_->width()) / 2, (height() - ring_->height()) / 2);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintAppIcon(p, QRectF(rect()), ui::AppIconName::export_, size_, kInk);
}

// A 44 × 44 icon button of the row; a glyph view takes the icon's place where given.
class RowButton : public QWidget {
public:
    RowButton(QString key, ui::AppIconName icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setObjectName(std::move(key));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        resize(ViewerActionsMetrics::button, ViewerActionsMetrics::button);
    }
    std::function<void()> onTap;
    bool raised = false;  // stands on a light rounded square
    QWidget* glyph = nullptr;
    int iconSize = ViewerActionsMetrics::icon;
    QSize sizeHint() const override {
        return QSize(ViewerActionsMetrics::button, ViewerActionsMetrics::button);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (raised) {
            QPainterPath square;
            square.addRoundedRect(QRectF(rect()), ViewerActionsMetrics::raisedRadius,
                                  ViewerActionsMetrics::raisedRadius);
            QColor ground = kInk;
            ground.setAlphaF(0.12f);
            p.fillPath(square, ground);
        }
        if (!glyph) ui::paintAppIcon(p, QRectF(rect()), icon_, iconSize, kInk);
    }
    void resizeEvent(QResizeEvent*) override {
        if (glyph) glyph->setGeometry(rect());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap) onTap();
    }

private:
    ui::AppIconName icon_;
};

namespace {

// The reply, forward and save-or-share buttons, with their icons at `iconSize` (the share glyph too).
struct MessageButtons {
    RowButton* reply;
    RowButton* forward;
    RowButton* share;
};

MessageButtons makeMessageButtons(QWidget* parent, int iconSize, std::function<void()> onReply,
                                  std::function<void()> onForward, std::function<void(QRect)> onShare) {
    MessageButtons b{};
    b.reply = new RowButton(QStringLiteral("phone-media-reply"), ui::AppIconName::arrowBendUpLeft, parent);
    b.forward = new RowButton(QStringLiteral("phone-media-forward"), ui::AppIconName::shareFat, parent);
    b.share = new RowButton(QStringLiteral("phone-media-share"), ui::AppIconName::export_, parent);
    for (RowButton* button : {b.reply, b.forward, b.share}) button->iconSize = iconSize;
    b.reply->onTap = std::move(onReply);
    b.forward->onTap = std::move(onForward);
    b.share->glyph = new ViewerShareGlyph(iconSize, b.share);
    b.share->glyph->setGeometry(b.share->rect());
    RowButton* share = b.share;
    b.share->onTap = [share, onShare = std::move(onShare)] {
        if (onShare) onShare(QRect(share->mapToGlobal(QPoint(0, 0)), share->size()));
    };
    return b;
}

void labelMessageButtons(const QWidget* context, const MessageButtons& b, const ViewerDeeds& deeds) {
    b.reply->setAccessibleName(labelOf(context, i18n::trKey("message.reply")));
    b.forward->setAccessibleName(labelOf(context, i18n::trKey("message.forward")));
    b.share->setAccessibleName(labelOf(
        context, deeds.sealed ? i18n::trKey("safe.file.openWith") : i18n::trKey("attachment.saveShare")));
}

}  // namespace

std::vector<QWidget*> makeViewerBarActions(const QWidget* context, const ViewerDeeds& deeds,
                                           std::function<void()> onReply, std::function<void()> onForward,
                                           std::function<void(QRect)> onShare) {
    const MessageButtons b =
        makeMessageButtons(nullptr, 22, std::move(onReply), std::move(onForward), std::move(onShare));
    labelMessageButtons(context, b, deeds);
    std::vector<QWidget*> shown;
    const bool wanted[] = {deeds.reply, deeds.forward, deeds.share || deeds.sealed};
    RowButton* const buttons[] = {b.reply, b.forward, b.share};
    for (int i = 0; i < 3; ++i) {
        if (wanted[i])
            shown.push_back(buttons[i]);
        else
            delete buttons[i];
    }
    return shown;
}

ViewerActionsRow::ViewerActionsRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phone-media-actions"));
    const MessageButtons b = makeMessageButtons(
        this, 24,
        [this] {
            if (onReply) onReply();
        },
        [this] {
            if (onForward) onForward();
        },
        [this](QRect r) {
            if (onShare) onShare(r);
        });
    reply_ = b.reply;
    forward_ = b.forward;
    share_ = b.share;
    react_ = new RowButton(QStringLiteral("phone-media-react"), ui::AppIconName::emoji, this);
    react_->onTap = [this] {
        if (onReact) onReact();
    };
    setDeeds({});
}

void ViewerActionsRow::setDeeds(const ViewerDeeds& deeds) {
    deeds_ = deeds;
    labelMessageButtons(this, {reply_, forward_, share_}, deeds);
    reply_->setVisible(deeds.reply);
    forward_->setVisible(deeds.forward);
    share_->setVisible(deeds.share || deeds.sealed);
    react_->setVisible(deeds.react);
    react_->setAccessibleName(labelOf(this, i18n::trKey("message.hover.react")));
    relayout();
}

void ViewerActionsRow::setReactOpen(bool open) {
    react_->raised = open;
    react_->update();
}

void ViewerActionsRow::resizeEvent(QResizeEvent*) {
    relayout();
}

// The shown buttons spread evenly with 16 free at each side.
void ViewerActionsRow::relayout() {
    std::vector<RowButton*> shown;
    for (RowButton* b : {reply_, forward_, share_, react_})
        if (!b->isHidden()) shown.push_back(b);
    if (shown.empty()) return;
    using M = ViewerActionsMetrics;
    const double span = width() - 2.0 * M::side;
    const double step = span / double(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const double centre = M::side + step * (double(i) + 0.5);
        shown[i]->move(int(std::lround(centre - M::button / 2)), (height() - M::button) / 2);
    }
}

}  // namespace talemo::chat
