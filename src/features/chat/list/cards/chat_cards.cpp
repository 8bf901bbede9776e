#include "features/chat/list/cards/chat_cards.h"
#include "features/chat/list/cards/card_frame.h"
#include "features/chat/list/cards/card_live_widget.h"
#include "features/chat/list/cards/code_lookups.h"
#include "features/invites/invite_errors.h"
#include "features/invites/screens/invite_preview.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/call_room.gen.h"
#include "core/contracts/invite.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/call_room_ops.h"
#include "core/net/ops/call_room_results.gen.h"
#include "core/net/ops/member_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/shapes.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {

namespace {

using Kind = PlaceholderBlock::Kind;

using InviteLookups = CodeLookups<contracts::InvitePreviewPayload>;

struct CardWorld {
    ChatCardEnv env;
    std::shared_ptr<InviteLookups> invites;
};

// The world installed for the running account (cards made before another install keep theirs).
std::shared_ptr<CardWorld>& installedWorld() {
    static std::shared_ptr<CardWorld> world;
    return world;
}

using namespace cards;

ui::TextStyle nameStyle() {
    return ui::TextStyle::of(CardMetrics::nameText, 500).lines(1);
}

// A tile of the body's height, rounded, with an icon, filled or outlined.
void paintTile(QPainter& p, const QRectF& box, const ui::Tokens& tokens, std::optional<ui::AppIconName> icon,
               bool outlined, const QColor& fill, const QColor& ink) {
    QPainterPath path;
    path.addRoundedRect(box, CardMetrics::tileRadius, CardMetrics::tileRadius);
    p.fillPath(path, fill);
    if (outlined) {
        p.setPen(QPen(tokens.divider, 1));
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), CardMetrics::tileRadius,
                          CardMetrics::tileRadius);
    }
    if (icon) ui::paintAppIcon(p, box, *icon, CardMetrics::tileIcon, ink);
}

// The texts of the running account (keys as themselves without one).
i18n::Translator translatorOf(const ChatCardEnv& env) {
    if (!env.usable()) return {};
    return env.container->read(i18n::translatorProvider);
}

bool phoneOf(const QWidget* widget) {
    return widget && platform::isMobileShell(widget);
}

// ---- invite card

QString serverIconUrl(const ChatCardEnv& env, const std::optional<QString>& iconId) {
    if (!env.usable() || !iconId) return {};
    try {
        const auto rest = env.container->read(accounts::sharedRestClientProvider);
        return rest ? rest->mediaObjectUrl(iconId).value_or(QString()) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

// The counts as the preview shows them: a dot of 8 in the voice green before the online count, a muted
// one before the member count, 6 from their texts and 16 between the two. When the line does not hold
// both, the member count goes on a line of its own under the first (the card grows by `countsRun`); an
// entry wider than its line is cut.
constexpr qreal kCountsDot = 8, kCountsGap = 6, kCountsSpacing = 16;
constexpr int kCountsRun = CardMetrics::secondLine + 2;

ui::TextStyle countsStyle() {
    return ui::TextStyle::of(CardMetrics::secondText).lines(1);
}

QString countsOnline(const i18n::Translator& tr, const contracts::InvitePreviewPayload& preview) {
    return invites::inviteOnlineText(tr, preview.onlineCount);
}

QString countsMembers(const i18n::Translator& tr, const contracts::InvitePreviewPayload& preview) {
    return invites::inviteMembersText(tr, preview.memberCount);
}

qreal countsEntryWidth(const QString& text) {
    return kCountsDot + kCountsGap + ui::measureText(text, countsStyle(), 0).width() + 1;
}

// True: the two counts do not share one line `width` wide.
bool countsWrap(const i18n::Translator& tr, const contracts::InvitePreviewPayload& preview, qreal width) {
    return countsEntryWidth(countsOnline(tr, preview)) + kCountsSpacing +
               countsEntryWidth(countsMembers(tr, preview)) >
           width;
}

void paintCounts(QPainter& p, const QRectF& box, const i18n::Translator& tr,
                 const contracts::InvitePreviewPayload& preview, const ui::Tokens& tokens) {
    const ui::TextStyle style = countsStyle();
    const bool wrap = countsWrap(tr, preview, box.width());
    qreal x = box.left();
    qreal top = box.top();
    const auto entry = [&](const QColor& colour, const QString& text) {
        if (x + kCountsDot > box.right()) return;
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(x, top + box.height() / 2 - kCountsDot / 2, kCountsDot, kCountsDot));
        x += kCountsDot + kCountsGap;
        const qreal width =
            std::min(ui::measureText(text, style, 0).width() + 1, std::max(0.0, box.right() - x));
        ui::paintText(p, QRectF(x, top, width, box.height()), text, style, tokens.step(400));
        x += width + kCountsSpacing;
    };
    entry(tokens.online, countsOnline(tr, preview));
    if (wrap) {
        x = box.left();
        top += kCountsRun;
    }
    entry(tokens.step(500), countsMembers(tr, preview));
}

class InviteCardWidget;

class InviteCardBlock final : public CardBlock<InviteCardWidget, InviteCardBlock> {
public:
    InviteCardBlock(QString code, bool own, std::shared_ptr<CardWorld> world)
        : CardBlock(QStringLiteral("invite-card"), false),
          code_(std::move(code)),
          own_(own),
          world_(std::move(world)) {}

    const QString& code() const { return code_; }
    bool own() const { return own_; }
    const std::shared_ptr<CardWorld>& world() const { return world_; }

    const InviteLookups::Entry* entry() const { return world_->invites->find(code_); }
    bool hasAction() const {
        const auto* e = entry();
        return e && e->done && e->value;
    }

    void paintStatic(QPainter& p, const QRect& rect, const ui::Tokens& tokens) const override {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect);
        const i18n::Translator tr = translatorOf(world_->env);
        paintFrame(p, r, tokens, own_ ? tr.t("invite.card.own") : tr.t("invite.card.label"));
        const QRectF body = bodyRect(r);
        const QRectF tile(body.left(), body.top(), kBody, kBody);
        const auto* e = entry();
        using M = CardMetrics;
        const qreal textLeft = tile.right() + M::textGap;
        const qreal textRight = textLeft + textWidth(r.width(), tr);
        if (!e || !e->done) {
            paintTile(p, tile, tokens, std::nullopt, false, tokens.step(800), tokens.step(400));
        } else if (!e->value) {
            paintTile(p, tile, tokens, ui::AppIconName::linkBreak, true, Qt::transparent, tokens.step(400));
            const qreal w = std::max(0.0, body.right() - textLeft);
            ui::paintText(p, QRectF(textLeft, body.top() + M::nameTop, w, M::nameLine),
                          tr.t("invite.card.invalid"), ui::TextStyle::of(M::nameText).lines(1), tokens.text);
            ui::paintText(p, QRectF(textLeft, body.top() + M::secondTop, w, M::secondLine),
                          tr.t("invite.card.invalidHint"), ui::TextStyle::of(M::secondText).lines(1),
                          tokens.step(400));
        } else {
            const auto& preview = *e->value;
            ui::ServerIconSpec spec;
            spec.serverId = preview.server.id;
            spec.name = preview.server.name;
            spec.imageUrl = serverIconUrl(world_->env, preview.server.iconId);
            spec.size = kBody;
            spec.radius = M::tileRadius;
            spec.fontSize = M::serverIconText;
            ui::paintServerIcon(p, tile, spec, nullptr);
            const qreal w = std::max(0.0, textRight - textLeft);
            ui::paintText(p, QRectF(textLeft, body.top() + M::nameTop, w, M::nameLine), preview.server.name,
                          nameStyle(), tokens.text);
            paintCounts(p, QRectF(textLeft, body.top() + M::secondTop, w, M::secondLine), tr, preview,
                        tokens);
        }
        p.restore();
    }

    // A card whose counts take two lines is that much taller; its phone action row is that much lower.
    QSize sizeFor(int width) const override {
        QSize size = CardBlock::sizeFor(width);
        size.rheight() += countsGrowth(size.width(), translatorOf(world_->env));
        return size;
    }

    // The action button's place in the card.
    QRect actionRect(const QRect& card, const i18n::Translator& tr) const {
        const QRect at = actionRectIn(card, phone_, actionWidth(tr));
        return phone_ ? at.translated(0, countsGrowth(card.width(), tr)) : at;
    }

private:
    // The width of the texts beside the tile in a card `cardWidth` wide: up to the action on the desktop.
    qreal textWidth(qreal cardWidth, const i18n::Translator& tr) const {
        const qreal body = cardWidth - 2 * kPadH;
        const qreal action = hasAction() && !phone_ ? actionWidth(tr) + CardMetrics::textGap : 0;
        return std::max(0.0, body - kBody - CardMetrics::textGap - action);
    }
    // How much taller the counts' second line makes the card (0 with no counts or on one line).
    int countsGrowth(int cardWidth, const i18n::Translator& tr) const {
        const auto* e = entry();
        if (!e || !e->done || !e->value) return 0;
        const int bodyLines = CardMetrics::secondTop + kCountsRun + CardMetrics::secondLine;
        return countsWrap(tr, *e->value, textWidth(cardWidth, tr)) ? std::max(0, bodyLines - kBody) : 0;
    }

    int actionWidth(const i18n::Translator& tr) const {
        const auto* e = entry();
        const bool member = e && e->value && e->value->isMember.value_or(false);
        ui::AppButton probe(member ? tr.t("invite.card.go") : tr.t("invite.card.join"), nullptr,
                            cardButton(member ? ui::AppButtonKind::outline : ui::AppButtonKind::primary));
        return probe.leastWidth();
    }

    QString code_;
    bool own_;
    std::shared_ptr<CardWorld> world_;
};

// The on-screen part of an invite card: the action button over the painted card, and the keys of what
// the card shows for tests and assistive technology.
class InviteCardWidget final : public CardLiveWidget {
public:
    explicit InviteCardWidget(QWidget* parent) : CardLiveWidget(parent) {
        action_ = new ui::AppButton(QString(), nullptr, cardButton(ui::AppButtonKind::primary), this);
        action_->hide();
        setBoxKey(QStringLiteral("invite-card-box"));
    }

    void bind(const InviteCardBlock& block) {
        code_ = block.code();
        askedHeight_ = 0;
        world_ = block.world();
        follow(
            [this](std::function<void()> answered) { world_->invites->request(code_, std::move(answered)); });
    }
    void unbind() {
        release();
        world_.reset();
    }

private:
    void refresh() override {
        if (!world_) return;
        const i18n::Translator tr = translatorOf(world_->env);
        const auto* e = world_->invites->find(code_);
        const bool shown = e && e->done && e->value;
        const bool invalid = e && e->done && !e->value;
        setObjectName(QStringLiteral("invite-card:") + code_);
        setMarker(invalid ? QStringLiteral("invite-card-invalid:") + code_ : QString());
        if (!shown) {
            action_->hide();
            setAccessibleName(invalid ? tr.t("invite.card.invalid") : QString());
            return;
        }
        const bool member = e->value->isMember.value_or(false);
        action_->setObjectName(QStringLiteral("invite-card-action:") + code_);
        action_->setLabel(member ? tr.t("invite.card.go") : tr.t("invite.card.join"));
        action_->setKind(member ? ui::AppButtonKind::outline : ui::AppButtonKind::primary);
        QPointer<InviteCardWidget> self(this);
        const QString code = code_;
        action_->setOnTap([self, code] {
            if (!self) return;
            const state::Owner owner(self.data());
            state::spawnFor(owner)(showInvitePreview(self, code), QStringLiteral("messages invitePreview"));
        });
        InviteCardBlock probe(code_, false, world_);
        probe.setPhone(phoneOf(this));
        action_->setGeometry(probe.actionRect(rect(), tr));
        action_->show();
        setAccessibleName(e->value->server.name);
        // The answer may make the card taller (its counts on two lines): its row is measured again, once
        // for each height the card asks for.
        const int wanted = probe.sizeFor(width()).height();
        if (width() > 0 && wanted != height() && wanted != askedHeight_) {
            askedHeight_ = wanted;
            ui::VirtualList::remeasureRowOf(this);
        }
    }

    QString code_;
    std::shared_ptr<CardWorld> world_;
    ui::AppButton* action_;
    int askedHeight_ = 0;
};

}  // namespace

void installChatCardViews(ChatCardEnv env) {
    auto world = std::make_shared<CardWorld>();
    world->env = env;
    state::ProviderContainer* graph = env.container;
    world->invites = std::make_shared<InviteLookups>(env.alive, [graph](QString code) {
        return graph->read(net::memberOpsProvider).resolveInvite(std::move(code));
    });
    installedWorld() = world;
    rowBlockMakers.set(Kind::inviteCard, [world](const RowBlockSpec& spec) -> std::shared_ptr<ui::RowBlock> {
        if (!world->env.usable() || spec.code.isEmpty()) return nullptr;
        auto block = std::make_shared<InviteCardBlock>(spec.code, spec.mine, world);
        block->setPhone(spec.phone);
        return block;
    });
}

QCoro::Task<> showInvitePreview(QWidget* context, QString code) {
    auto preview = invites::showInvitePreview(context, code);
    co_await std::move(preview);
    // A join changes what the cards of that invite show: they ask again.
    if (const std::shared_ptr<CardWorld> world = installedWorld(); world && world->env.usable())
        world->invites->forget(code);
}

state::Plug<QCoro::Task<>(QWidget* context, QString code)> callRoomJoiner;

QCoro::Task<> joinCallRoomByLink(QWidget* context, QString code) {
    if (callRoomJoiner) {
        auto joining = callRoomJoiner(context, code);
        co_await std::move(joining);
    }
}

}  // namespace talemo::chat
