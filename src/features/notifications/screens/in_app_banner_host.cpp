#include "features/notifications/screens/in_app_banner_host.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/notifications/in_app_banner.h"
#include "features/notifications/notification_texts.h"
#include "features/notifications/screens/notification_navigation.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::notifications {

namespace {

struct BannerMetrics {
    static constexpr int side = 12;       // from the window's sides
    static constexpr int top = 8;         // below the top safe area
    static constexpr int maxWidth = 480;  // the card on a wide window
    static constexpr int radius = 14;
    static constexpr int padding = 12;
    static constexpr int avatar = 36;
    static constexpr int avatarGap = 12;
    static constexpr int timeGap = 6;
    static constexpr double nameText = 14;
    static constexpr double smallText = 12;
    static constexpr double bodyText = 13.5;
    static constexpr int swipeAway = 36;  // an upward drag this far dismisses
    static constexpr int tapSlop = 8;     // a press that moves less is a tap
};

// The card's ground: a rounded box on the panel colour with the scheme's ring shadow (painted by the
// slide around it).
class BannerCard : public QWidget {
public:
    explicit BannerCard(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("in-app-banner"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRoundedBox(p, QRectF(rect()), BannerMetrics::radius, t.surface, t.divider);
    }
};

}  // namespace

// The card that can be swiped upwards; it takes the presses and runs the host's hold, release and tap.
class BannerSlide : public QWidget {
public:
    BannerSlide(InAppBannerHost* host, const QString& id) : QWidget(host), host_(host) {
        setObjectName(QStringLiteral("in-app-banner:") + id);
        auto* fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
        card_ = new BannerCard(this);
        fill->addWidget(card_);
        auto* row = new QHBoxLayout(card_);
        row->setContentsMargins(BannerMetrics::padding, BannerMetrics::padding, BannerMetrics::padding,
                                BannerMetrics::padding);
        row->setSpacing(BannerMetrics::avatarGap);
        avatar_ = new ui::Avatar({}, card_);
        avatar_->setObjectName(QStringLiteral("in-app-banner-avatar"));
        row->addWidget(avatar_, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        account_ = new ui::TextBox(
            {}, ui::TextStyle::of(BannerMetrics::smallText).lines(1).ink(ui::Ink::n400), card_);
        account_->setObjectName(QStringLiteral("in-app-banner-account"));
        account_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(account_);
        auto* head = new QHBoxLayout;
        head->setSpacing(BannerMetrics::timeGap);
        name_ = new ui::ChannelNameText(
            {}, ui::TextStyle::of(BannerMetrics::nameText, 600).lines(1).ink(ui::Ink::text), card_);
        name_->setObjectName(QStringLiteral("in-app-banner-name"));
        name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        head->addWidget(name_, 0, Qt::AlignBaseline);
        time_ = new ui::TextBox({}, ui::TextStyle::of(BannerMetrics::smallText).lines(1).ink(ui::Ink::n400),
                                card_);
        time_->setObjectName(QStringLiteral("in-app-banner-time"));
        head->addWidget(time_, 0, Qt::AlignBaseline);
        head->addStretch(1);
        column->addLayout(head);
        place_ = new ui::ChannelNameText(
            {}, ui::TextStyle::of(BannerMetrics::smallText).lines(1).ink(ui::Ink::n400), card_);
        place_->setObjectName(QStringLiteral("in-app-banner-place"));
        place_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(place_);
        text_ = new ui::ChannelNameText(
            {}, ui::TextStyle::of(BannerMetrics::bodyText).lines(2).ink(ui::Ink::text), card_);
        text_->setObjectName(QStringLiteral("in-app-banner-text"));
        text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(text_);
        row->addLayout(column, 1);
    }

    void setLook(const contracts::NotificationPayload& n, const std::optional<QString>& account,
                 state::ProviderContainer& graph) {
        setObjectName(QStringLiteral("in-app-banner:") + n.id);
        const i18n::Translator tr = graph.read(i18n::translatorProvider);
        const auto& stickers = graph.read(expressions::stickersControllerProvider);
        const EmojiForMedia emoji = [&stickers](const QString& id) { return stickers.emojiForMedia(id); };
        QString name = notificationActorName(n);
        if (name.isEmpty()) name = notificationTitle(n, tr);
        const QString text = n.type == contracts::NotificationType::reaction
                                 ? notificationSentence(n, tr, emoji, false).text()
                                 : notificationBody(n, tr, emoji);
        const auto place = bannerPlace(n);
        ui::AvatarSpec face;
        face.size = BannerMetrics::avatar;
        face.name = name;
        face.userId = n.actorId.value_or(n.id);
        if (n.actor && n.actor->avatarId) face.imageUrl = net::mediaObjectUrlIn(graph, n.actor->avatarId);
        avatar_->setSpec(face);
        avatar_->setFixedSize(BannerMetrics::avatar, BannerMetrics::avatar);
        account_->setText(account.value_or(QString()));
        account_->setVisible(account.has_value());
        name_->setText(name);
        time_->setText(tr.t("notifications.banner.now"));
        place_->setText(place.value_or(QString()));
        place_->setVisible(place.has_value());
        text_->setText(text);
        text_->setVisible(!text.isEmpty());
        offset_ = 0;
    }

    int offset() const { return offset_; }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        pressAt_ = event->globalPosition().toPoint();
        moved_ = false;
        host_->hold(event->timestamp());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressAt_) return;
        const QPoint delta = event->globalPosition().toPoint() - *pressAt_;
        if (delta.manhattanLength() >= BannerMetrics::tapSlop) moved_ = true;
        // Only upwards: the card follows the finger up and never below its place.
        const int next = std::min(0, delta.y());
        if (next != offset_) {
            move(x(), y() + next - offset_);
            offset_ = next;
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !pressAt_) return;
        pressAt_.reset();
        const bool inside = rect().contains(event->position().toPoint());
        const bool swipe = offset_ <= -BannerMetrics::swipeAway;
        QPointer<InAppBannerHost> host = host_;
        host_->release(event->timestamp());
        if (!host) return;
        if (swipe) {
            host->swiped();
            return;
        }
        if (offset_ != 0) {
            move(x(), y() - offset_);
            offset_ = 0;
        }
        if (inside && !moved_) host->open();
    }
    void paintEvent(QPaintEvent*) override {}

private:
    InAppBannerHost* host_;
    BannerCard* card_ = nullptr;
    ui::Avatar* avatar_ = nullptr;
    ui::TextBox* account_ = nullptr;
    ui::ChannelNameText* name_ = nullptr;
    ui::TextBox* time_ = nullptr;
    ui::ChannelNameText* place_ = nullptr;
    ui::ChannelNameText* text_ = nullptr;
    std::optional<QPoint> pressAt_;
    bool moved_ = false;
    int offset_ = 0;
};

InAppBannerHost::InAppBannerHost(state::ProviderContainer& graph, QWidget* parent)
    : QWidget(parent), graph_(graph) {
    setObjectName(QStringLiteral("InAppBannerHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    timer_ = ui::kitClock().createTimer([this] {
        if (shown_) graph_.read(inAppBannerProvider.notifier()).dismiss(shown_->id);
    });
    subscriptions_.push_back(graph_.listen(
        inAppBannerProvider,
        [this](const auto*, const std::optional<contracts::NotificationPayload>& banner) {
            follow(banner);
            present(banner);
        },
        true));
}

InAppBannerHost::~InAppBannerHost() {
    for (auto& subscription : subscriptions_) subscription.close();
}

void InAppBannerHost::follow(const std::optional<contracts::NotificationPayload>& banner) {
    timer_->stop();
    if (banner) timer_->start(showFor);
}

void InAppBannerHost::present(const std::optional<contracts::NotificationPayload>& banner) {
    shown_ = banner;
    const bool draw = banner.has_value() && platform::isMobileShell(this);
    if (!draw) {
        if (slide_) slide_->hide();
    } else {
        if (!slide_) slide_ = new BannerSlide(this, banner->id);
        std::optional<QString> account;
        if (const auto& of = graph_.read(inAppBannerAccountProvider); of && of->id == banner->id)
            account = of->account.name;
        slide_->setLook(*banner, account, graph_);
        slide_->show();
        slide_->raise();
    }
    // Only the card takes presses; the rest of the window stays reachable.
    setAttribute(Qt::WA_TransparentForMouseEvents, !draw);
    place();
}

void InAppBannerHost::hold(quint64 timestamp) {
    pressStart_ = timestamp;
    longPress_ = false;
    timer_->stop();
}

void InAppBannerHost::release(quint64 timestamp) {
    const auto start = pressStart_;
    pressStart_.reset();
    longPress_ = start && timestamp >= *start + static_cast<quint64>(longPress.count());
    follow(graph_.read(inAppBannerProvider));
}

void InAppBannerHost::open() {
    if (longPress_) {
        longPress_ = false;
        return;
    }
    if (!shown_) return;
    const contracts::NotificationPayload n = *shown_;
    const auto account = graph_.read(inAppBannerAccountProvider);
    graph_.read(inAppBannerProvider.notifier()).dismiss(n.id);
    if (account && account->id == n.id) {
        if (account->account.open) account->account.open();
        return;
    }
    state::spawnFor(this)(navigateToNotification(&graph_, n), QStringLiteral("banner open"));
}

void InAppBannerHost::swiped() {
    if (shown_) graph_.read(inAppBannerProvider.notifier()).dismiss(shown_->id);
}

void InAppBannerHost::place() {
    if (!slide_ || slide_->isHidden()) {
        clearMask();
        return;
    }
    const int top =
        static_cast<int>(platform::simulatedSafeArea().value_or(QMarginsF()).top()) + BannerMetrics::top;
    const int w = std::max(0, std::min(width() - 2 * BannerMetrics::side, BannerMetrics::maxWidth));
    QLayout* layout = slide_->layout();
    const int h = layout->hasHeightForWidth() ? layout->heightForWidth(w) : slide_->sizeHint().height();
    slide_->setGeometry((width() - w) / 2, top + slide_->offset(), w, h);
    const int reach = static_cast<int>(std::ceil(ui::ringShadowReach(ui::tokensOf(this).panelShadow))) + 1;
    setMask(QRegion(slide_->geometry().adjusted(-reach, -reach, reach, reach)));
    update();
}

bool InAppBannerHost::event(QEvent* event) {
    if (event->type() == QEvent::Paint && slide_ && slide_->isVisible()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintRingShadow(p, QRectF(slide_->geometry()), BannerMetrics::radius,
                            ui::tokensOf(this).panelShadow);
        return true;
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) place();
    return handled;
}

QWidget* makeInAppBannerHost(state::ProviderContainer& graph, QWidget* parent) {
    return new InAppBannerHost(graph, parent);
}

}  // namespace talemo::notifications
