#include "features/chat/areas/contact_card.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <memory>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/chat/areas/chat_area_metrics.h"
#include "features/chat/list/cards/card_frame.h"
#include "features/chat/list/cards/card_live_widget.h"
#include "features/chat/list/cards/code_lookups.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/friends/friends_controller.h"
#include "features/friends/screens/friend_menu.h"
#include "features/friends/screens/friends_rules.h"
#include "features/friends/screens/friends_tab.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/preferences/settings_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

namespace {

using Lookups = chat::CodeLookups<contracts::UserPayload>;

struct ContactWorld {
    state::ProviderContainer* container = nullptr;
    state::AliveToken alive;
    std::shared_ptr<Lookups> users;
    bool usable() const { return container && alive; }
};

using namespace chat::cards;

// What the card shows of its user.
struct ContactLook {
    enum class State { loading, gone, shown };
    State state = State::loading;
    QString name, tag, avatarUrl;
    bool self = false;
    bool actions = false;  // message button (and perhaps the friend square)
    bool friendButton = false;
    friends::FriendRelation relation = friends::FriendRelation::none;
};

ContactLook lookOf(const ContactWorld& world, const QString& userId, bool own) {
    ContactLook look;
    if (!world.usable()) return look;
    const auto* e = world.users->find(userId);
    if (!e || !e->done) return look;
    if (!e->value || e->value->deleted) {
        look.state = ContactLook::State::gone;
        return look;
    }
    const contracts::UserPayload& user = *e->value;
    look.state = ContactLook::State::shown;
    const auto& settings = world.container->read(preferences::settingsControllerProvider);
    look.name = friends::localNameOf(user, settings.localNicknames);
    look.tag = contracts::userTag(user.username, user.discriminator);
    look.avatarUrl = net::mediaObjectUrlIn(*world.container, user.avatarId);
    const auto& auth = world.container->read(accounts::authControllerProvider);
    const QString me = auth.user ? auth.user->id : QString();
    look.self = !me.isEmpty() && me == userId;
    if (look.self) return look;
    look.actions = true;
    look.relation = world.container->read(friends::friendsControllerProvider).relationTo(userId, me);
    const bool blocked = world.container->read(preferences::privacyControllerProvider).isBlocked(userId);
    look.friendButton = !own && look.relation != friends::FriendRelation::friend_ && !blocked;
    return look;
}

i18n::Translator trOf(const ContactWorld& world) {
    return world.usable() ? world.container->read(i18n::translatorProvider) : i18n::Translator{};
}

ui::AppButton::Options messageButton(bool own) {
    return cardButton(own ? ui::AppButtonKind::outline : ui::AppButtonKind::primary);
}

// Where the buttons stand: the message button, then the friend square (desktop: at the row's end).
struct ActionPlaces {
    QRect message, friendSquare;
};
ActionPlaces placesOf(const QRect& card, bool phone, bool friendButton, int messageWidth) {
    const QRectF body = bodyRect(QRectF(card));
    ActionPlaces places;
    using M = ContactCardMetrics;
    const int square = phone ? CardMetrics::phoneButton : CardMetrics::button;
    if (phone) {
        const int y = int(body.bottom()) + kGap;
        const int right = int(body.right()) - (friendButton ? square + M::phoneFriendGap : 0);
        places.message = QRect(int(body.left()), y, right - int(body.left()), CardMetrics::phoneButton);
        if (friendButton) places.friendSquare = QRect(right + M::phoneFriendGap, y, square, square);
        return places;
    }
    int right = int(body.right());
    const int y = int(body.top()) + (kBody - CardMetrics::button) / 2;
    if (friendButton) {
        places.friendSquare = QRect(right - square, y, square, square);
        right -= square + M::friendGap;
    }
    places.message = QRect(right - messageWidth, y, messageWidth, CardMetrics::button);
    return places;
}

int messageWidthOf(const i18n::Translator& tr, bool own) {
    ui::AppButton probe(own ? tr.t("contact.card.openChat") : tr.t("contact.card.message"), nullptr,
                        messageButton(own));
    return probe.leastWidth();
}

class ContactCardWidget;

class ContactCardBlock final : public chat::CardBlock<ContactCardWidget, ContactCardBlock> {
public:
    ContactCardBlock(QString userId, bool own, bool phone, std::shared_ptr<ContactWorld> world)
        : CardBlock(QStringLiteral("contact-card"), phone),
          userId_(std::move(userId)),
          own_(own),
          world_(std::move(world)) {}

    const QString& userId() const { return userId_; }
    bool own() const { return own_; }
    const std::shared_ptr<ContactWorld>& world() const { return world_; }

    void paintStatic(QPainter& p, const QRect& rect, const ui::Tokens& tokens) const override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect);
        const i18n::Translator tr = trOf(*world_);
        paintFrame(p, r, tokens, own_ ? tr.t("contact.card.own") : tr.t("contact.card.label"));
        const QRectF body = bodyRect(r);
        const QRectF circle(body.left(), body.top(), kBody, kBody);
        const ContactLook look = lookOf(*world_, userId_, own_);
        using M = CardMetrics;
        const qreal left = circle.right() + M::textGap;
        qreal right = body.right();
        if (!phone_ && look.actions) {
            const ActionPlaces places = placesOf(rect, phone_, look.friendButton, messageWidthOf(tr, own_));
            right = places.message.left() - M::textGap;
        }
        const qreal w = std::max(0.0, right - left);
        switch (look.state) {
            case ContactLook::State::loading: {
                QPainterPath path;
                path.addEllipse(circle);
                p.fillPath(path, tokens.step(800));
                break;
            }
            case ContactLook::State::gone: {
                QPainterPath path;
                path.addEllipse(circle);
                p.fillPath(path, tokens.step(800));
                ui::paintAppIcon(p, circle, ui::AppIconName::user, M::tileIcon, tokens.step(400));
                ui::paintText(p, QRectF(left, body.top() + M::nameTop, w, M::nameLine),
                              tr.t("contact.card.deleted"), ui::TextStyle::of(M::nameText, 500).lines(1),
                              tokens.text);
                ui::paintText(p, QRectF(left, body.top() + M::secondTop, w, M::secondLine),
                              tr.t("contact.card.deletedHint"), ui::TextStyle::of(M::secondText).lines(1),
                              tokens.step(400));
                break;
            }
            case ContactLook::State::shown: {
                const QImage picture = look.avatarUrl.isEmpty()
                                           ? QImage()
                                           : ui::paintedAvatarPicture(
                                                 look.avatarUrl, ContactCardMetrics::avatarPicture, nullptr);
                if (!picture.isNull()) {
                    QPainterPath clip;
                    clip.addEllipse(circle);
                    p.save();
                    p.setClipPath(clip);
                    p.drawImage(circle, picture);
                    p.restore();
                } else {
                    const ui::AvatarColors colours = ui::avatarColorsFor(userId_);
                    QPainterPath clip;
                    clip.addEllipse(circle);
                    p.save();
                    p.setClipPath(clip);
                    ui::paintAvatarInitials(p, circle, look.name.left(2), colours.bg, colours.fg);
                    p.restore();
                }
                ui::paintText(p, QRectF(left, body.top() + M::nameTop, w, M::nameLine), look.name,
                              ui::TextStyle::of(M::nameText, 500).lines(1), tokens.text);
                ui::paintText(p, QRectF(left, body.top() + M::secondTop, w, M::secondLine), look.tag,
                              ui::TextStyle::of(M::secondText).lines(1), tokens.step(400));
                if (look.self) {
                    const QString self = tr.t("contact.card.self");
                    const ui::TextStyle style = ui::TextStyle::of(M::asideText).lines(1);
                    const qreal sw = ui::measureText(self, style, M::asideWidth).width();
                    ui::paintText(p, QRectF(body.right() - sw, body.top() + M::asideTop, sw, M::asideLine),
                                  self, style, tokens.step(400));
                }
                break;
            }
        }
        p.restore();
    }

private:
    QString userId_;
    bool own_;
    std::shared_ptr<ContactWorld> world_;
};

// The on-screen part: the buttons over the painted card, and the tap that opens the profile.
class ContactCardWidget final : public chat::CardLiveWidget {
public:
    explicit ContactCardWidget(QWidget* parent) : chat::CardLiveWidget(parent) {
        setCursor(Qt::PointingHandCursor);
        message_ = new ui::AppButton(QString(), nullptr, messageButton(false), this);
        message_->hide();
        friend_ = new ui::ChromeButton(this);
        friend_->setRadius(ContactCardMetrics::friendRadius);
        friendIcon_ =
            new ui::AppIcon(ui::AppIconName::userPlus, ContactCardMetrics::friendIcon, std::nullopt, friend_);
        friendIcon_->setInk(ui::Ink::n200);
        friendIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
        friend_->hide();
        dim_ = new QWidget(this);  // takes a tap on a dimmed square, so that it opens nothing
        dim_->hide();
        setBoxKey(QStringLiteral("contact-card-box"));
    }

    void bind(const ContactCardBlock& block) {
        userId_ = block.userId();
        own_ = block.own();
        phone_ = block.phone();
        world_ = block.world();
        follow(
            [this](std::function<void()> answered) { world_->users->request(userId_, std::move(answered)); });
    }
    void unbind() {
        release();
        world_.reset();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() != Qt::LeftButton || !world_ || !rect().contains(event->position().toPoint()))
            return;
        const ContactLook look = lookOf(*world_, userId_, own_);
        if (look.state != ContactLook::State::shown) return;
        state::spawnFor(this)(accounts::openProfileOf(this, userId_), QStringLiteral("contact card profile"));
    }

private:
    void refresh() override {
        if (!world_) return;
        const i18n::Translator tr = trOf(*world_);
        const ContactLook look = lookOf(*world_, userId_, own_);
        setObjectName(QStringLiteral("contact-card:") + userId_);
        QString marker;
        if (look.state == ContactLook::State::gone) marker = QStringLiteral("contact-card-gone:") + userId_;
        if (look.state == ContactLook::State::shown && look.self)
            marker = QStringLiteral("contact-card-self");
        setMarker(marker);
        setAccessibleName(look.state == ContactLook::State::gone ? tr.t("contact.card.deleted") : look.name);
        if (!look.actions) {
            message_->hide();
            friend_->hide();
            dim_->hide();
            return;
        }
        const ActionPlaces places = placesOf(rect(), phone_, look.friendButton, messageWidthOf(tr, own_));
        message_->setObjectName(own_ ? QStringLiteral("contact-card-open-chat:") + userId_
                                     : QStringLiteral("contact-card-message:") + userId_);
        message_->setLabel(own_ ? tr.t("contact.card.openChat") : tr.t("contact.card.message"));
        message_->setKind(own_ ? ui::AppButtonKind::outline : ui::AppButtonKind::primary);
        QPointer<ContactCardWidget> self(this);
        const QString userId = userId_;
        message_->setOnTap([self, userId] {
            if (self) friends::openFriendChat(self, userId, QStringLiteral("contact card openDm.error: "));
        });
        message_->setGeometry(places.message);
        message_->show();
        if (!look.friendButton) {
            friend_->hide();
            dim_->hide();
            return;
        }
        friend_->setObjectName(QStringLiteral("contact-card-friend:") + userId_);
        friend_->setGeometry(places.friendSquare);
        friend_->setBorderColorOf([](const ui::Tokens& t) { return std::optional<QColor>(t.divider); });
        friendIcon_->setGeometry(QRect((places.friendSquare.width() - ContactCardMetrics::friendIcon) / 2,
                                       (places.friendSquare.height() - ContactCardMetrics::friendIcon) / 2,
                                       ContactCardMetrics::friendIcon, ContactCardMetrics::friendIcon));
        const auto relation = look.relation;
        friend_->setTooltip(relation == friends::FriendRelation::incoming   ? tr.t("friends.accept")
                            : relation == friends::FriendRelation::outgoing ? tr.t("contact.card.requestSent")
                                                                            : tr.t("member.addFriend"));
        if (relation == friends::FriendRelation::outgoing) {
            friend_->setOnTap({});
            dim_->setObjectName(QStringLiteral("contact-card-friend-dim:") + userId_);
            dim_->setGeometry(places.friendSquare);
            dim_->show();
            dim_->raise();
        } else {
            dim_->hide();
            friend_->setOnTap([self, userId, relation] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(befriend(self, userId, relation),
                                           QStringLiteral("contact card friend"));
                }
            });
        }
        friend_->show();
    }

    // Sends a friend request to the user's tag, or accepts theirs.
    static QCoro::Task<> befriend(QPointer<ContactCardWidget> self, QString userId,
                                  friends::FriendRelation relation) {
        if (!self || !self->world_ || !self->world_->usable()) co_return;
        state::ProviderContainer* graph = self->world_->container;
        const std::shared_ptr<ContactWorld> world = self->world_;
        const i18n::Translator tr = trOf(*world);
        const ContactLook look = lookOf(*world, userId, false);
        auto& friendsController = graph->read(friends::friendRequestsProvider.notifier());
        // The request belongs to the account; the card is checked on its own.
        const state::Owner owner(graph->ownerToken());
        try {
            if (relation == friends::FriendRelation::incoming) {
                auto accepting = state::owned(owner, friendsController.acceptFriend(userId));
                co_await accepting;
            } else {
                auto sending = state::owned(owner, friendsController.sendFriendRequest(look.tag));
                co_await sending;
                if (self) {
                    ui::ToastOptions done;
                    done.kind = ui::StatusToastKind::success;
                    ui::showStatusToast(self, tr.t("friends.requestSentTo", {{"name", look.name}}), done);
                }
            }
        } catch (const std::exception&) {
            if (self) ui::showStatusToast(self, tr.t("friends.requestFailed"));
        }
        if (self) self->refresh();
    }

    QString userId_;
    bool own_ = false;
    bool phone_ = false;
    std::shared_ptr<ContactWorld> world_;
    ui::AppButton* message_;
    ui::ChromeButton* friend_;
    ui::AppIcon* friendIcon_;
    QWidget* dim_;
};

}  // namespace

void installContactCardViews(state::ProviderContainer* container, state::AliveToken alive) {
    auto world = std::make_shared<ContactWorld>();
    world->container = container;
    world->alive = alive;
    world->users = std::make_shared<Lookups>(alive, [container](QString userId) {
        return container->read(net::peopleOpsProvider).getUser(std::move(userId));
    });
    chat::rowBlockMakers.set(chat::PlaceholderBlock::Kind::contactCard,
                             [world](const chat::RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
                                 if (!world->usable() || spec.code.isEmpty()) return nullptr;
                                 return std::make_shared<ContactCardBlock>(spec.code, spec.mine, spec.phone,
                                                                           world);
                             });
}

}  // namespace talemo::chat
