#include "features/chat/actions/reactions_dialog.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <tuple>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/reaction_ops.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/actions/message_actions_metrics.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/servers/server_display_names.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::chat {

namespace {

using contracts::ReactionSummaryPayload;
using contracts::ReactionUserPayload;

// One user of the chosen reaction; with a menu callback (a moderator) it offers the removal on a right
// click and through its "more" button while hovered.
class ReactorRow final : public QWidget {
public:
    ReactorRow(const ReactionUserPayload& user, const QString& name, const QString& avatarUrl,
               std::function<void(QPoint)> menu)
        : menu_(std::move(menu)) {
        setObjectName(QStringLiteral("reactions-user:") + user.id);
        using M = ReactionsDialogMetrics;
        setFixedHeight(M::rowHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(M::rowSide, M::rowVertical, M::rowSide, M::rowVertical);
        row->setSpacing(M::rowGap);
        ui::AvatarSpec look;
        look.imageUrl = avatarUrl;
        look.name = user.displayName;
        look.userId = user.id;
        look.size = M::avatar;
        auto* avatar = new ui::Avatar(std::move(look));
        avatar->setObjectName(QStringLiteral("reactions-user-avatar:") + user.id);
        row->addWidget(avatar, 0, Qt::AlignVCenter);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(new ui::TextBox(name, ui::TextStyle::of(M::nameText, 600).lines(1)));
        column->addWidget(new ui::TextBox(QStringLiteral("@") + user.username,
                                          ui::TextStyle::of(M::handleText).lines(1).ink(ui::Ink::n400)));
        row->addLayout(column, 1);
        if (menu_) {
            more_ = new ui::ChromeButton(this);
            more_->setObjectName(QStringLiteral("reactions-user-more:") + user.id);
            more_->setFixedSize(M::more, M::more);
            more_->setRadius(M::moreRadius);
            auto* dots = new ui::AppIcon(ui::AppIconName::dotsThree, M::moreIcon);
            dots->setFixedSize(M::moreIcon, M::moreIcon);
            more_->contentLayout()->addWidget(dots, 0, Qt::AlignCenter);
            more_->setOnTap([this] {
                if (menu_) menu_(more_->mapToGlobal(QPoint(0, more_->height())));
            });
            more_->setVisible(false);
            row->addWidget(more_);
        }
    }

protected:
    void enterEvent(QEnterEvent*) override {
        if (more_) more_->setVisible(true);
    }
    void leaveEvent(QEvent*) override {
        if (more_) more_->setVisible(false);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton && menu_) menu_(e->globalPosition().toPoint());
    }

private:
    std::function<void(QPoint)> menu_;
    ui::ChromeButton* more_ = nullptr;
};

// A reaction as a tab shows it: a custom emoji's picture, or the emoji set's picture, else the text.
class ReactionGlyphBox final : public QWidget {
public:
    explicit ReactionGlyphBox(QString emoji) : emoji_(std::move(emoji)) {
        setFixedSize(ReactionsDialogMetrics::tabEmoji, ReactionsDialogMetrics::tabEmoji);
        setAccessibleName(emoji_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintReactionGlyph(p, QRectF(rect()), emoji_, ui::tokensOf(this).text);
    }

private:
    QString emoji_;
};

class ReactionsDialogView final : public ui::Screen {
public:
    // Built before its modal is in the window: it takes the container of the window it opens from.
    ReactionsDialogView(QWidget* context, QString conversationId, QString messageId,
                        std::vector<ReactionSummaryPayload> given)
        : ui::Screen(OpenedFrom{context}),
          conversationId_(std::move(conversationId)),
          messageId_(std::move(messageId)),
          given_(std::move(given)) {
        setObjectName(QStringLiteral("reactions-dialog"));
        using M = ReactionsDialogMetrics;
        setFixedSize(M::width, M::height);
        auto* body = new QHBoxLayout(this);
        body->setContentsMargins(0, 0, 0, 0);
        body->setSpacing(0);
        tabs_ = new QWidget;
        tabs_->setObjectName(QStringLiteral("reactions-tabs"));
        tabs_->setFixedWidth(M::tabsWidth);
        new QVBoxLayout(tabs_);
        tabs_->layout()->setContentsMargins(M::tabsPadding, M::tabsPadding, M::tabsPadding, M::tabsPadding);
        tabs_->layout()->setSpacing(M::tabsSpacing);
        body->addWidget(tabs_);
        auto* line =
            new ui::RoundedBox(0, [](const ui::Tokens& t) { return std::optional<QColor>(t.divider); }, {});
        line->setObjectName(QStringLiteral("reactions-divider"));
        line->setFixedWidth(1);
        body->addWidget(line);
        tabRows_ = std::make_unique<ui::KeyedRows>(static_cast<QVBoxLayout*>(tabs_->layout()));
        static_cast<QVBoxLayout*>(tabs_->layout())->addStretch(1);
        pane_ = new QWidget;
        auto* paneColumn = new QVBoxLayout(pane_);
        paneColumn->setContentsMargins(0, 0, 0, 0);
        body->addWidget(pane_, 1);
        note_ = new ui::TextBox(
            {},
            ui::TextStyle::of(ReactionsDialogMetrics::noteText).ink(ui::Ink::n400).aligned(Qt::AlignCenter));
        note_->setObjectName(QStringLiteral("reactions-users-note"));
        paneColumn->addWidget(note_);
        usersScroll_ = new QScrollArea;
        usersScroll_->setObjectName(QStringLiteral("reactions-users"));
        ui::makePlainScroll(usersScroll_);
        ui::styleThinScrollBar(usersScroll_->verticalScrollBar(), ui::tokensOf(context).step(700));
        auto* list = new QWidget;
        auto* userColumn = new QVBoxLayout(list);
        userColumn->setContentsMargins(0, ReactionsDialogMetrics::listVertical, 0,
                                       ReactionsDialogMetrics::listVertical);
        userColumn->setSpacing(0);
        userColumn->addStretch(1);
        userRows_ = std::make_unique<ui::KeyedRows>(userColumn);
        usersScroll_->setWidget(list);
        list->setAutoFillBackground(false);  // the list lies on the dialog's own ground
        paneColumn->addWidget(usersScroll_);
        if (!given_.empty()) selected_ = given_.front().emoji;
        QPointer<ReactionsDialogView> self(this);
        auto& controller = container().read(conversations::messagesControllerProvider.notifier());
        for (conversations::MessageBucket* bucket : {&controller.channelBucket(), &controller.dmBucket()}) {
            subs_.push_back(bucket->store().subscribe([self](const state::KeyedChanges<QString>&) {
                if (self) self->markDirty();
            }));
        }
        watch(servers::serversControllerProvider);
        watch(servers::activeServerDetailProvider);
        watch(i18n::translatorProvider);
        live_ = liveReactions();
        load();
        refresh();
    }

protected:
    void refresh() override {
        const auto next = liveReactions();
        if (next) {
            syncWith(live_, *next);
            live_ = next;
        }
        rebuild();
    }

private:
    std::optional<std::vector<ReactionSummaryPayload>> liveReactions() const {
        auto& controller = container().read(conversations::messagesControllerProvider.notifier());
        for (const conversations::MessageBucket* bucket :
             {&controller.channelBucket(), &controller.dmBucket()}) {
            if (const conversations::UiMessage* m = bucket->find(messageId_)) return m->reactions.toVector();
        }
        return std::nullopt;
    }

    void syncWith(const std::optional<std::vector<ReactionSummaryPayload>>& previous,
                  const std::vector<ReactionSummaryPayload>& next) {
        const auto found = std::find_if(
            next.begin(), next.end(), [&](const ReactionSummaryPayload& r) { return r.emoji == selected_; });
        if (found == next.end()) {
            if (next.empty()) {
                ++generation_;
                users_.clear();
                loading_ = false;
                return;
            }
            selected_ = next.front().emoji;
            load();
            return;
        }
        std::optional<std::int64_t> before;
        if (previous)
            for (const auto& r : *previous)
                if (r.emoji == selected_) before = r.count;
        if (!before || *before != found->count) load();
    }

    void load() {
        const int generation = ++generation_;
        loading_ = true;
        users_.clear();
        QPointer<ReactionsDialogView> self(this);
        state::spawnFor(self.data())(fetch(self, generation, messageId_, selected_),
                                     QStringLiteral("reactions users"));
        markDirty();
    }

    static QCoro::Task<> fetch(QPointer<ReactionsDialogView> self, int generation, QString messageId,
                               QString emoji) {
        if (!self) co_return;
        auto task = self->container()
                        .read(conversations::messagesControllerProvider.notifier())
                        .listReactionUsers(messageId, emoji);
        auto users = co_await std::move(task);
        if (!self || self->generation_ != generation) co_return;
        self->users_ = std::move(users);
        self->loading_ = false;
        self->markDirty();
    }

    bool canModerate() const {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        if (!detail) return false;
        const contracts::ChannelPayload* channel = nullptr;
        for (const auto& c : detail->channels)
            if (c.conversationId && *c.conversationId == conversationId_) channel = &c;
        if (!channel) return false;
        if (!read(net::gatewayConnectionProvider).features.contains(QStringLiteral("customReactions")))
            return false;
        const auto& auth = read(accounts::authControllerProvider);
        const std::optional<QString> me = auth.user ? std::optional<QString>(auth.user->id) : std::nullopt;
        return permissions::ChannelRights(detail.get(), me, channel).can(QStringLiteral("manage_messages"));
    }

    // Tabs and users are kept by key: a live change of one reaction's count remakes only its tab, and the
    // users fetched again keep the rows of those who are still listed (and the list's scroll position).
    void rebuild() {
        const i18n::Translator tr = read(i18n::translatorProvider);
        const std::vector<ReactionSummaryPayload> tabs = live_ ? *live_ : given_;
        QPointer<ReactionsDialogView> self(this);
        tabRows_->begin();
        for (const auto& r : tabs) {
            const bool active = r.emoji == selected_;
            tabRows_->put(QStringLiteral("reactions-tab:") + r.emoji,
                          std::make_tuple(r.emoji, r.count, active), [&] { return tabFor(r, active); });
        }
        tabRows_->end();
        const bool noted = loading_ || users_.empty();
        if (noted) note_->setText(tr.t(loading_ ? "common.loading" : "reactionUsers.empty"));
        note_->setVisible(noted);
        usersScroll_->setVisible(!noted);
        // While the users load again the rows wait hidden: those still listed are kept.
        if (loading_) return;
        const bool moderate = canModerate();
        const servers::DisplayNames names = read(servers::serverDisplayNamesProvider);
        userRows_->begin();
        for (const ReactionUserPayload& u : users_) {
            QString name = names.value(u.id).value_or(QString());
            if (name.isEmpty()) name = u.displayName;
            userRows_->put(QStringLiteral("reactions-user:") + u.id, std::make_tuple(u, name, moderate), [&] {
                std::function<void(QPoint)> menu;
                if (moderate) {
                    const QString userId = u.id;
                    const QString title = u.displayName;
                    menu = [self, userId, title](QPoint at) {
                        if (self) self->openMenu(userId, title, at);
                    };
                }
                return new ReactorRow(u, name, net::mediaObjectUrlIn(container(), u.avatarId),
                                      std::move(menu));
            });
        }
        userRows_->end();
    }

    QWidget* tabFor(const ReactionSummaryPayload& r, bool active) {
        using M = ReactionsDialogMetrics;
        auto* tab = new ui::ChromeButton;
        tab->setObjectName(QStringLiteral("reactions-tab:") + r.emoji);
        tab->setFixedHeight(M::tabHeight);
        tab->setRadius(M::tabRadius);
        tab->setActive(active);
        // The chosen reaction's tab keeps the hover ground.
        QPointer<ui::ChromeButton> shown(tab);
        tab->setGroundOf([shown](const ui::ChromeState& st) -> std::optional<QColor> {
            if (!shown || !(st.active || st.hovered || st.pressed)) return std::nullopt;
            return ui::tint(ui::tokensOf(shown).text, st.pressed ? M::tabPressedAlpha : M::tabGroundAlpha);
        });
        auto* glyph = new ReactionGlyphBox(r.emoji);
        auto* count = new ui::TextBox(QString::number(r.count), ui::TextStyle::of(M::tabCountText).lines(1));
        tab->contentLayout()->setContentsMargins(M::tabSide, 0, M::tabSide, 0);
        tab->contentLayout()->addWidget(glyph, 0, Qt::AlignVCenter);
        tab->contentLayout()->addStretch(1);
        tab->contentLayout()->addWidget(count, 0, Qt::AlignVCenter);
        const QString emoji = r.emoji;
        QPointer<ReactionsDialogView> self(this);
        tab->setOnTap([self, emoji] {
            if (!self || emoji == self->selected_) return;
            self->selected_ = emoji;
            self->load();
        });
        return tab;
    }

    void openMenu(const QString& userId, const QString& title, QPoint at) {
        const QString label = read(i18n::translatorProvider).t("reactions.removeMember");
        QPointer<ReactionsDialogView> self(this);
        ui::MenuOptions options;
        options.globalPosition = QPointF(at);
        options.width = ReactionsDialogMetrics::menuWidth;
        options.sheetTitle = title;
        ui::openAdaptiveMenu(
            this,
            [self, userId, label](ui::Layer& menu) {
                ui::Layer* open = &menu;
                ui::MenuItem item;
                item.label = label;
                item.icon = ui::AppIconName::trash;
                item.danger = true;
                item.key = QStringLiteral("reactions-remove-member");
                item.onTap = [open, self, userId] {
                    open->close();
                    if (self) {
                        const state::Owner owner(self.data());
                        state::spawnFor(owner)(remove(self, userId),
                                               QStringLiteral("reactions removeMember"));
                    }
                };
                return std::vector<QWidget*>{ui::contextMenuItem(item)};
            },
            options);
    }

    static QCoro::Task<> remove(QPointer<ReactionsDialogView> self, QString userId) {
        if (!self) co_return;
        const QString conversationId = self->conversationId_;
        const QString messageId = self->messageId_;
        try {
            auto task =
                self->read(net::reactionOpsProvider).removeUserReactions(conversationId, messageId, userId);
            co_await std::move(task);
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("reactions removeMember.error: ") +
                                               QString::fromUtf8(e.what()));
            if (self)
                ui::showStatusToast(self,
                                    self->read(i18n::translatorProvider).t("reactions.removeMemberFailed"));
        }
    }

    QString conversationId_;
    QString messageId_;
    std::vector<ReactionSummaryPayload> given_;
    std::optional<std::vector<ReactionSummaryPayload>> live_;
    QString selected_;
    std::vector<ReactionUserPayload> users_;
    bool loading_ = true;
    int generation_ = 0;
    QWidget* tabs_ = nullptr;
    QWidget* pane_ = nullptr;
    ui::TextBox* note_ = nullptr;
    QScrollArea* usersScroll_ = nullptr;
    std::unique_ptr<ui::KeyedRows> tabRows_;
    std::unique_ptr<ui::KeyedRows> userRows_;
    std::vector<state::KeyedSubscription> subs_;
};

}  // namespace

void showReactionsDialog(QWidget* context, QString conversationId, QString messageId,
                         std::vector<ReactionSummaryPayload> reactions) {
    if (!context || reactions.empty()) return;
    const i18n::Translator* tr = ui::envOf(context).translator();
    const QString title = tr ? tr->t("reactions.title") : QStringLiteral("Reactions");
    const QString close = tr ? tr->t("common.close") : QStringLiteral("Close");
    ui::openAppModal(
        context,
        [=](ui::Layer& modal) -> QWidget* {
            ui::Layer* layer = &modal;
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("reactions-modal"));
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ui::ModalHeader(title));
            column->addWidget(new ReactionsDialogView(context, conversationId, messageId, reactions));
            auto* done = ui::makeSecondaryButton(close, [layer] { layer->close(); });
            done->setObjectName(QStringLiteral("reactions-close"));
            column->addWidget(new ui::ModalFooter({done}));
            return content;
        },
        {.width = ReactionsDialogMetrics::width + ui::ModalOptions{}.contentPadding.left() +
                  ui::ModalOptions{}.contentPadding.right()});
}

}  // namespace talemo::chat
