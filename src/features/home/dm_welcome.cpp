#include "features/home/dm_welcome.h"

#include <QVBoxLayout>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/state/provider_container.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/friends/self_chats.h"
#include "features/home/home_rows.h"
#include "features/home/home_sidebar_metrics.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/surfaces.h"

namespace talemo::home {

using contracts::DmPayload;

namespace {

constexpr qreal kWelcomeAvatar = DmWelcomeMetrics::avatar;

std::optional<QString> ownId(const accounts::AuthState& s) {
    if (!s.user) return std::nullopt;
    return s.user->id;
}

}  // namespace

DmWelcomeHeader::DmWelcomeHeader(contracts::UserPayload peer, QString conversationId, QWidget* parent)
    : Screen(parent), peer_(std::move(peer)), conversationId_(std::move(conversationId)) {
    setObjectName(QStringLiteral("dm-welcome"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(DmWelcomeMetrics::side, DmWelcomeMetrics::top, DmWelcomeMetrics::side,
                               DmWelcomeMetrics::bottom);
    column->setSpacing(0);
    avatarSlot_ = new QWidget;
    avatarSlot_->setFixedSize(static_cast<int>(kWelcomeAvatar), static_cast<int>(kWelcomeAvatar));
    new QVBoxLayout(avatarSlot_);
    avatarSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(avatarSlot_, 0, Qt::AlignHCenter);
    column->addSpacing(DmWelcomeMetrics::nameAbove);
    name_ = new ui::TextBox(
        {},
        ui::TextStyle::of(DmWelcomeMetrics::name, 500).ink(ui::Ink::text).lines(1).aligned(Qt::AlignCenter));
    name_->setObjectName(QStringLiteral("dm-welcome-name"));
    column->addWidget(name_);
    column->addSpacing(DmWelcomeMetrics::subtitleAbove);
    subtitle_ = new ui::TextBox(
        {}, ui::TextStyle::of(DmWelcomeMetrics::subtitle).ink(ui::Ink::n400).aligned(Qt::AlignCenter));
    subtitle_->setObjectName(QStringLiteral("dm-welcome-subtitle"));
    column->addWidget(subtitle_);
    watch(i18n::translatorProvider);
    watch(state::select(accounts::authControllerProvider, ownId));
    watch(friends::friendsControllerProvider);
    refresh();
}

void DmWelcomeHeader::refresh() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const bool self = ownId(read(accounts::authControllerProvider)) == peer_.id;
    std::optional<DmPayload> chat;
    if (self) {
        for (const DmPayload& dm : read(friends::directChatsProvider).dms) {
            if (dm.conversationId == conversationId_) chat = dm;
        }
    }
    QString look;
    QString name;
    QString subtitle;
    if (self) {
        look = chat ? QStringLiteral("self:") + chat->title.value_or(QString()) : QStringLiteral("favorites");
        name = chat ? friends::selfChatName(*chat, tr) : tr.t("favorites");
        subtitle = tr.t("favorites.hint");
    } else if (peer_.system) {
        look = QStringLiteral("service");
        name = QStringLiteral("talemo");
        subtitle = tr.t("serviceChat.subtitle");
    } else {
        look = QStringLiteral("peer");
        name = peer_.username;
        subtitle = tr.t("dm.welcome");
    }
    if (look != avatarFor_) {
        avatarFor_ = look;
        QWidget* avatar = nullptr;
        if (self && chat) {
            avatar = ui::makeSelfChatDisc(*chat, kWelcomeAvatar);
        } else if (self) {
            avatar = new ui::FavoritesAvatar(kWelcomeAvatar, false);
        } else if (peer_.system) {
            avatar = new ui::ServiceChatAvatar(kWelcomeAvatar);
        } else {
            ui::AvatarSpec face;
            face.size = kWelcomeAvatar;
            face.name = peer_.username;
            face.userId = peer_.id;
            face.deleted = peer_.deleted;
            face.imageUrl = net::mediaObjectUrlIn(container(), peer_.avatarId);
            avatar = new ui::Avatar(face);
        }
        if (avatar_) avatar_->deleteLater();
        avatar_ = avatar;
        avatar->setObjectName(QStringLiteral("dm-welcome-avatar"));
        avatarSlot_->layout()->addWidget(avatar);
    }
    name_->setText(name);
    name_->setStyle(ui::TextStyle::of(DmWelcomeMetrics::name, 500)
                        .ink(!self && peer_.deleted ? ui::Ink::n500 : ui::Ink::text)
                        .lines(1)
                        .aligned(Qt::AlignCenter));
    subtitle_->setText(subtitle);
}

QWidget* makeDmWelcomePage(const contracts::UserPayload& peer, const QString& conversationId,
                           QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("dm-chat:") + conversationId);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new DmWelcomeHeader(peer, conversationId, page));
    column->addStretch(1);
    return page;
}

}  // namespace talemo::home
