#include "features/notifications/screens/notifications_inbox.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/chat/areas/header_panel_card.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/notifications/notification_texts.h"
#include "features/notifications/notifications_controller.h"
#include "features/notifications/screens/notification_navigation.h"
#include "features/notifications/screens/notification_row_parts.h"
#include "features/servers/servers_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"
#include "shared/widgets/title_bar_panel.h"

namespace talemo::notifications {

namespace {

struct Inbox {
    static constexpr int shown = 20;       // rows in the panel
    static constexpr int width = 380;      // the panel's width (the header panels' layout)
    static constexpr int windowRoom = 62;  // the window's height less this bounds the panel
    static constexpr int minBound = 120;   // ... kept between these two
    static constexpr int maxBound = 560;
    static constexpr int border = 1;
    static constexpr int headHeight = 46;
    static constexpr int headLeft = 16;
    static constexpr int headInset = 8;
    static constexpr double titleText = 14.5;
    static constexpr int readAllMax = 200;  // the read-all label is cut beyond this
    static constexpr double readAllText = 12.5;
    static constexpr int settingsBox = 32;
    static constexpr int settingsIcon = 18;
    static constexpr int rowLeft = 14, rowRight = 12, rowVertical = 10;
    static constexpr int avatar = 32;
    static constexpr int avatarGap = 10;
    static constexpr double phraseText = 13.5;
    static constexpr double phraseEmoji = 17;
    static constexpr double previewEmoji = 16;
    static constexpr double previewText = 13;
    static constexpr double timeText = 11.5;
    static constexpr int previewGap = 3;
    static constexpr int actionsGap = 6;
    static constexpr int dot = 8;
    static constexpr int dotTop = 6;
    static constexpr double emptyText = 12.5;
    static constexpr int emptyPadding = 24;
    static constexpr double unreadTint = 0.05;
};

const char* kPanelName = "inbox-panel-layer";

class Line : public QWidget {
public:
    explicit Line(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::tokensOf(this).divider);
    }
};

// What a row shows; a row whose look is unchanged is kept (its hover survives).
struct RowLook {
    QString id;
    QString avatarUrl;
    QString avatarName;
    QString seed;
    NotificationSentence sentence;
    QString time;
    bool unread = false;
    std::optional<QString> requestFrom;  // the friend request's sender
    friend bool operator==(const RowLook&, const RowLook&) = default;
};

}  // namespace

QString inboxTimeText(const QString& createdAt) {
    const QDateTime at = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    const QDateTime read = at.isValid() ? at : QDateTime::fromString(createdAt, Qt::ISODate);
    if (!read.isValid()) return {};
    return read.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// The panel under the bell: a layer over the window whose outside taps close it.
class InboxPanel : public ui::TitleBarPanel {
public:
    InboxPanel(NotificationsInbox* inbox, QWidget* window) : TitleBarPanel(window, inbox), inbox_(inbox) {
        setObjectName(QString::fromLatin1(kPanelName));
        anchorRect_ = ui::globalRectOf(inbox);
        card_ = new chat::HeaderPanelCard(this);
        card_->setObjectName(QStringLiteral("inbox-panel"));
        auto* column = new QVBoxLayout(card_);
        column->setContentsMargins(Inbox::border, Inbox::border, Inbox::border, Inbox::border);
        column->setSpacing(0);
        auto* head = new QWidget(card_);
        head->setFixedHeight(Inbox::headHeight);
        auto* headRow = new QHBoxLayout(head);
        headRow->setContentsMargins(Inbox::headLeft, Inbox::headInset, Inbox::headInset, Inbox::headInset);
        headRow->setSpacing(4);
        title_ =
            new ui::TextBox({}, ui::TextStyle::of(Inbox::titleText, 500).lines(1).ink(ui::Ink::text), head);
        title_->setObjectName(QStringLiteral("inbox-title"));
        headRow->addWidget(title_, 1, Qt::AlignVCenter);
        readAll_ = new ui::ChromeButton(head);
        readAll_->setObjectName(QStringLiteral("inbox-read-all"));
        readAll_->setRadius(6);
        readAll_->setFeedback(ui::ChromeFeedback::underlay);
        readAllText_ = new ui::TextBox(
            {}, ui::TextStyle::of(Inbox::readAllText, 500).lines(1).ink(ui::Ink::accent), readAll_);
        readAllText_->setMaximumWidth(Inbox::readAllMax);
        readAll_->contentLayout()->setContentsMargins(8, 4, 8, 4);
        readAll_->contentLayout()->addWidget(readAllText_);
        // Without anything unread among the shown rows it has no tap and is drawn at 45 %.
        readAll_->setDimWhenDisabled(true);
        readAll_->setOnTap({});
        headRow->addWidget(readAll_, 0, Qt::AlignVCenter);
        settings_ = new ui::ChromeButton(head);
        settings_->setObjectName(QStringLiteral("inbox-settings"));
        settings_->setRadius(8);
        settings_->setFixedSize(Inbox::settingsBox, Inbox::settingsBox);
        auto* gear = new ui::AppIcon(ui::AppIconName::gearSix, Inbox::settingsIcon, std::nullopt, settings_);
        gear->setInk(ui::Ink::n300);
        gear->setFixedSize(Inbox::settingsIcon, Inbox::settingsIcon);
        const int pad = (Inbox::settingsBox - Inbox::settingsIcon) / 2;
        settings_->contentLayout()->setContentsMargins(pad, pad, pad, pad);
        settings_->contentLayout()->addWidget(gear);
        settings_->setOnTap([this] {
            state::ProviderContainer& graph = container();
            QPointer<QWidget> from = inbox_.data();
            close();
            if (from)
                shell_slots::openShell(shell_slots::ShellOpener::settings, graph, from,
                                       {.section = QStringLiteral("notifications")});
        });
        headRow->addWidget(settings_, 0, Qt::AlignVCenter);
        column->addWidget(head);
        column->addWidget(new Line(card_));

        empty_ = new ui::TextBox(
            {}, ui::TextStyle::of(Inbox::emptyText).ink(ui::Ink::n500).aligned(Qt::AlignHCenter), card_);
        empty_->setObjectName(QStringLiteral("inbox-empty"));
        auto body = chat::makeHeaderPanelBody(card_, column, empty_, Inbox::emptyPadding,
                                              QStringLiteral("inbox-list"), 1);
        emptyWrap_ = body.emptyWrap;
        scroll_ = body.scroll;
        rows_ = std::move(body.rows);

        watch(notificationsControllerProvider);
        watch(i18n::translatorProvider);
        watch(servers::serversControllerProvider);
        watch(expressions::stickersControllerProvider);
        watch(shell_slots::rootRouteWatchProvider);
        openPanel();
        refresh();
    }

    void close() {
        if (!closePanel()) return;
        if (inbox_)
            QTimer::singleShot(0, inbox_.data(), [inbox = inbox_] {
                if (inbox) inbox->markDirty();
            });
    }

protected:
    void refresh() override {
        if (closing()) return;
        const shell_slots::RootOverlayKind overlay = read(shell_slots::rootRouteWatchProvider);
        if (overlay == shell_slots::RootOverlayKind::menu ||
            overlay == shell_slots::RootOverlayKind::dialog) {
            // The title bar turned inert: the panel closes after this frame.
            QTimer::singleShot(0, this, [this] { close(); });
            return;
        }
        const i18n::Translator tr = read(i18n::translatorProvider);
        title_->setText(tr.t("notifications"));
        readAllText_->setText(tr.t("notifications.markAllReadShort"));
        settings_->setTooltip(tr.t("userSettings"));
        empty_->setText(tr.t("notifications.empty"));
        rebuildRows(tr);
        place();
    }
    void dismiss() override { close(); }

private:
    void rebuildRows(const i18n::Translator& tr) {
        const NotificationsState& now = read(notificationsControllerProvider);
        std::map<QString, std::optional<QString>> icons;
        for (const auto& server : read(servers::serversControllerProvider).servers)
            icons[server.id] = server.iconId;
        const auto& stickers = read(expressions::stickersControllerProvider);
        const EmojiForMedia emoji = [&stickers](const QString& id) { return stickers.emojiForMedia(id); };
        const int count = std::min<int>(Inbox::shown, static_cast<int>(now.items.size()));
        bool anyUnread = false;
        QWidget* list = scroll_->widget();
        rows_->begin();
        for (int i = 0; i < count; ++i) {
            const auto& n = now.items[static_cast<std::size_t>(i)];
            RowLook look;
            look.id = n.id;
            const auto iconId = notificationIconId(n, icons);
            look.avatarUrl =
                iconId && !iconId->isEmpty() ? net::mediaObjectUrlIn(container(), iconId) : QString();
            look.sentence = notificationSentence(n, tr, emoji, true);
            const QString actor = notificationActorName(n);
            look.avatarName = actor.isEmpty() ? look.sentence.text() : actor;
            look.seed = n.actorId.value_or(n.id);
            look.time = inboxTimeText(n.createdAt);
            look.unread = !n.readAt;
            if (n.type == contracts::NotificationType::friendRequest && n.actorId)
                look.requestFrom = n.actorId;
            anyUnread = anyUnread || look.unread;
            rows_->put(QStringLiteral("inbox-row:") + n.id, look, [&] { return makeRow(look, tr, list); });
        }
        rows_->end();
        emptyWrap_->setVisible(count == 0);
        scroll_->setVisible(count > 0);
        if (anyUnread != readAll_->enabledForTap()) {
            if (anyUnread)
                readAll_->setOnTap([this] {
                    const state::Owner owner(this);
                    state::spawnFor(owner)(
                        container().read(notificationsControllerProvider.notifier()).markAllRead(),
                        QStringLiteral("inbox markAllRead"));
                });
            else
                readAll_->setOnTap({});
        }
    }

    QWidget* makeRow(const RowLook& look, const i18n::Translator& tr, QWidget* list) {
        auto* row = new ui::ChromeButton(list);
        row->setObjectName(QStringLiteral("inbox-row:") + look.id);
        row->setRadius(0);
        row->setFeedback(ui::ChromeFeedback::underlay);
        const bool unread = look.unread;
        row->setBackgroundOf([unread](const ui::Tokens& t) -> std::optional<QColor> {
            if (!unread) return std::nullopt;
            return ui::tint(t.accent, Inbox::unreadTint);
        });
        const QString id = look.id;
        row->setOnTap([this, id] { openRow(id); });
        auto* outer = new QVBoxLayout;
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(Inbox::rowLeft, Inbox::rowVertical, Inbox::rowRight, Inbox::rowVertical);
        line->setSpacing(Inbox::avatarGap);
        ui::AvatarSpec avatar;
        avatar.imageUrl = look.avatarUrl;
        avatar.name = look.avatarName;
        avatar.userId = look.seed;
        avatar.size = Inbox::avatar;
        line->addWidget(new ui::Avatar(avatar, row), 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* phrase = new SentenceView(look.sentence,
                                        {.size = Inbox::phraseText, .emojiSize = Inbox::phraseEmoji}, row);
        phrase->setObjectName(QStringLiteral("inbox-phrase:") + look.id);
        ui::setPlainToolTip(phrase, QString());
        text->addWidget(phrase);
        if (!look.sentence.preview.isEmpty()) {
            text->addSpacing(Inbox::previewGap);
            auto* preview = new ui::ChannelNameText(
                look.sentence.preview, ui::TextStyle::of(Inbox::previewText).lines(2).ink(ui::Ink::n300),
                row);
            preview->setEmojiSize(Inbox::previewEmoji);
            preview->setObjectName(QStringLiteral("inbox-preview:") + look.id);
            preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            text->addWidget(preview);
        }
        auto* time =
            new ui::TextBox(look.time, ui::TextStyle::of(Inbox::timeText).lines(1).ink(ui::Ink::n500), row);
        time->setObjectName(QStringLiteral("inbox-time:") + look.id);
        text->addWidget(time);
        if (look.requestFrom) {
            text->addSpacing(Inbox::actionsGap);
            text->addLayout(friendRequestAnswers(this, inbox_.data(), row, *look.requestFrom, tr, 8));
        }
        line->addLayout(text, 1);
        auto* dotSlot = new QVBoxLayout;
        dotSlot->setContentsMargins(0, Inbox::dotTop, 0, 0);
        if (look.unread) {
            auto* dot = notificationUnreadDot(row);
            dot->setObjectName(QStringLiteral("inbox-unread:") + look.id);
            dotSlot->addWidget(dot, 0, Qt::AlignTop);
        } else {
            dotSlot->addSpacing(Inbox::dot);
        }
        dotSlot->addStretch(1);
        line->addLayout(dotSlot);
        outer->addLayout(line);
        outer->addWidget(new Line(row));
        row->contentLayout()->setContentsMargins(0, 0, 0, 0);
        row->contentLayout()->addLayout(outer, 1);
        return row;
    }

    void openRow(const QString& id) {
        const NotificationsState& now = read(notificationsControllerProvider);
        const auto found =
            std::find_if(now.items.begin(), now.items.end(), [&](const auto& n) { return n.id == id; });
        if (found == now.items.end()) return;
        contracts::NotificationPayload n = *found;
        state::ProviderContainer* graph = &container();
        QPointer<QWidget> context = inbox_.data();
        const QString unavailable = read(i18n::translatorProvider).t("notifications.channelUnavailable");
        close();
        state::spawnFor(this)(
            [](state::ProviderContainer* graph, contracts::NotificationPayload n, QPointer<QWidget> context,
               QString unavailable) -> QCoro::Task<> {
                auto step = navigateToNotification(graph, std::move(n));
                const bool opened = co_await std::move(step);
                if (!opened && context) ui::showStatusToast(context, unavailable);
            }(graph, std::move(n), context, unavailable),
            QStringLiteral("inbox open"));
    }

    void place() override {
        if (!card_) return;
        const int bound = std::clamp(height() - Inbox::windowRoom, Inbox::minBound, Inbox::maxBound);
        const int inner = Inbox::width - 2 * Inbox::border;
        const int content = chat::headerPanelContentHeight(scroll_, emptyWrap_, inner);
        chat::placeHeaderPanelCard(this, card_, anchorRect_,
                                   2 * Inbox::border + Inbox::headHeight + 1 + content, bound);
    }

    QPointer<NotificationsInbox> inbox_;
    QRectF anchorRect_;
    QWidget* card_ = nullptr;
    ui::TextBox* title_ = nullptr;
    ui::ChromeButton* readAll_ = nullptr;
    ui::TextBox* readAllText_ = nullptr;
    ui::ChromeButton* settings_ = nullptr;
    ui::TextBox* empty_ = nullptr;
    QWidget* emptyWrap_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::unique_ptr<ui::KeyedRows> rows_;
};

NotificationsInbox::NotificationsInbox(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("notifications-inbox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    ui::TitleBarPlaque::Options look;
    look.activeIcon = ui::AppIconName::bellFill;
    bell_ = new ui::TitleBarPlaque(
        ui::AppIconName::bell, QString(), [this] { toggle(); }, look, this);
    bell_->setObjectName(QStringLiteral("notifications-bell"));
    row->addWidget(bell_);
    watch(state::select(notificationsControllerProvider,
                        [](const NotificationsState& s) { return s.unreadCount(); }));
    watch(i18n::translatorProvider);
    refresh();
}

NotificationsInbox::~NotificationsInbox() {
    if (panel_) panel_->close();
}

bool NotificationsInbox::panelOpen() const {
    return panel_ && !panel_->closing();
}

void NotificationsInbox::toggle() {
    if (panelOpen()) {
        panel_->close();
    } else if (QWidget* w = window()) {
        panel_ = new InboxPanel(this, w);
    }
    refresh();
}

void NotificationsInbox::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const int unread = read(notificationsControllerProvider).unreadCount();
    bell_->setTooltip(tr.t("inbox"));
    bell_->setPlaqueActive(unread > 0 || panelOpen());
    bell_->setDot(unread > 0 ? std::optional<QColor>(ui::tokensOf(this).danger) : std::nullopt,
                  QStringLiteral("bell-badge"));
}

void registerNotificationsInbox() {
    shell_slots::shellSlotMakers.set(
        shell_slots::ShellSlot::notificationsInbox,
        [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&, QWidget* parent) -> QWidget* {
            return new NotificationsInbox(parent);
        });
}

}  // namespace talemo::notifications
