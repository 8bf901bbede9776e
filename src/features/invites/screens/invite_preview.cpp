#include "features/invites/screens/invite_preview.h"

#include "features/invites/screens/invite_screen_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_names.h"
#include "features/invites/invite_providers.h"
#include "features/invites/pending_invite.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_reveal.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/server_icon.h"

namespace talemo::invites {

namespace {

// The small ring the preview shows while it loads: a quarter-open arc in the accent, one turn a second.
class LoadingRing final : public QWidget {
public:
    explicit LoadingRing(int size) : ticker_(this, std::chrono::milliseconds(1000), [this] { update(); }) {
        setFixedSize(size, size);
        setObjectName(QStringLiteral("invite-preview-ring"));
        ticker_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal stroke = 2.5;
        const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        p.setPen(QPen(ui::envOf(this).tokens().accent, stroke, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(box, qRound((90 - 360.0 * ticker_.value()) * 16), -270 * 16);
    }

private:
    ui::PhaseTicker ticker_;
};

// The round badge behind the broken link of the invalid view.
class Badge final : public QWidget {
public:
    explicit Badge(int size) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::envOf(this).tokens().step(800));
        p.drawEllipse(QRectF(rect()));
    }
};

QWidget* dotted(QWidget* dot, QWidget* text, qreal gap) {
    auto* entry = new QWidget;
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(gap));
    row->addWidget(dot, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    return entry;
}

// One notice of the preview: an icon and a text in a rounded, bordered box.
class Plaque final : public QWidget {
public:
    Plaque(ui::AppIconName icon, ui::Ink ink, const QString& text, bool phone) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* glyph = new ui::AppIcon(icon, phone ? 18 : 16);
        glyph->setInk(ink);
        const int side = phone ? 18 : 16;
        glyph->setFixedSize(side, side);
        row->addWidget(glyph, 0, Qt::AlignTop);
        auto* line = new ui::TextBox(text, ui::TextStyle::of(phone ? 14 : 13).ink(ui::Ink::n200));
        line->setObjectName(QStringLiteral("invite-plaque-text"));
        row->addWidget(line, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& tokens = ui::envOf(this).tokens();
        p.setPen(QPen(tokens.divider, 1));
        p.setBrush(tokens.sunken);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

QString serverIconUrl(state::ProviderContainer& graph, const std::optional<QString>& iconId) {
    if (!iconId) return {};
    try {
        const auto rest = graph.read(accounts::sharedRestClientProvider);
        return rest ? rest->mediaObjectUrl(iconId).value_or(QString()) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

ui::AppButton* button(const QString& label, std::function<void()> tap, ui::AppButtonKind kind,
                      const QString& key) {
    ui::AppButton::Options options;
    options.kind = kind;
    auto* b = new ui::AppButton(label, std::move(tap), options);
    b->setObjectName(key);
    return b;
}

}  // namespace

QString inviteOnlineText(const i18n::Translator& tr, std::int64_t online) {
    return tr.t("invite.preview.online", {{"count", QString::number(online)}});
}

QString inviteMembersText(const i18n::Translator& tr, std::int64_t members) {
    return tr.t("invite.preview.members", {{"count", QString::number(members)}});
}

namespace {

// The counts' two entries side by side, `spacing` apart, or one under the other, `runSpacing` apart, when
// the width does not hold both; each line centred or at the start. An entry wider than the line is cut.
class CountsFlow final : public QLayout {
public:
    CountsFlow(InviteCountsLine::Look look, QWidget* parent) : QLayout(parent), look_(look) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~CountsFlow() override { qDeleteAll(items_); }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[i] : nullptr; }
    QLayoutItem* takeAt(int i) override {
        if (i < 0 || i >= count()) return nullptr;
        QLayoutItem* item = items_[i];
        items_.erase(items_.begin() + i);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }
    QSize sizeHint() const override {
        int width = 0, height = 0;
        for (QLayoutItem* item : items_) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        if (items_.size() > 1) width += static_cast<int>(look_.spacing) * (count() - 1);
        return {width, height};
    }
    QSize minimumSize() const override {
        int height = 0;
        for (QLayoutItem* item : items_) height = std::max(height, item->sizeHint().height());
        return {0, height};
    }

private:
    int place(const QRect& rect, bool apply) const {
        const int spacing = static_cast<int>(look_.spacing);
        const int runSpacing = static_cast<int>(look_.runSpacing);
        std::vector<std::vector<QLayoutItem*>> runs(1);
        int used = 0;
        for (QLayoutItem* item : items_) {
            const int w = item->sizeHint().width();
            if (!runs.back().empty() && used + spacing + w > rect.width()) {
                runs.emplace_back();
                used = 0;
            }
            used += (runs.back().empty() ? 0 : spacing) + w;
            runs.back().push_back(item);
        }
        int y = rect.top();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            int width = 0, height = 0;
            for (QLayoutItem* item : runs[r]) {
                width += std::min(item->sizeHint().width(), rect.width());
                height = std::max(height, item->sizeHint().height());
            }
            width += spacing * (static_cast<int>(runs[r].size()) - 1);
            int x = rect.left() + (look_.centred ? std::max(0, (rect.width() - width) / 2) : 0);
            for (QLayoutItem* item : runs[r]) {
                const int w = std::min(item->sizeHint().width(), rect.width());
                if (apply)
                    item->setGeometry(
                        QRect(x, y + (height - item->sizeHint().height()) / 2, w, item->sizeHint().height()));
                x += w + spacing;
            }
            y += height + (r + 1 < runs.size() ? runSpacing : 0);
        }
        return y - rect.top();
    }

    InviteCountsLine::Look look_;
    std::vector<QLayoutItem*> items_;
};

}  // namespace

InviteCountsLine::InviteCountsLine(const i18n::Translator& tr, std::int64_t online, std::int64_t members,
                                   Look look, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("invite-counts"));
    auto* flow = new CountsFlow(look, this);
    const auto style = ui::TextStyle::of(look.fontSize).lines(1).ink(ui::Ink::n300).figures();
    auto* onlineText = new ui::TextBox(inviteOnlineText(tr, online), style);
    onlineText->setObjectName(QStringLiteral("invite-counts-online"));
    flow->addWidget(
        dotted(new ColourDot([](const ui::Tokens& t) { return t.online; }, look.dot), onlineText, look.gap));
    auto* membersText = new ui::TextBox(inviteMembersText(tr, members), style);
    membersText->setObjectName(QStringLiteral("invite-counts-members"));
    flow->addWidget(dotted(new ColourDot([](const ui::Tokens& t) { return t.step(500); }, look.dot),
                           membersText, look.gap));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

InvitePreviewDialog::InvitePreviewDialog(const QWidget* context, ui::Layer& layer, QString code,
                                         QWidget* parent)
    : Screen(OpenedFrom{context}, parent), layer_(&layer), code_(std::move(code)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    watch(invitePreviewProvider(code_));
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));
    refresh();
}

bool InvitePreviewDialog::phone() const {
    return platform::isMobileShell(this);
}

void InvitePreviewDialog::clear() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    accept_ = nullptr;
}

void InvitePreviewDialog::refresh() {
    const auto value = read(invitePreviewProvider(code_));
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (value.isLoading()) {
        showLoading();
    } else if (value.hasError()) {
        showInvalid(isUnknownInvite(value.error()) ? tr.t("invite.preview.invalidHint")
                                                   : inviteErrorText(tr, value.error()));
    } else if (closingError_) {
        showInvalid(*closingError_);
    } else if (const auto* preview = value.value();
               preview && preview->paused && !preview->isMember.value_or(false)) {
        showInvalid(tr.t("invite.error.paused"));
    } else {
        showPreview();
    }
    updateGeometry();
}

void InvitePreviewDialog::showLoading() {
    if (shown_ == Look::loading) return;
    clear();
    shown_ = Look::loading;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("invite-preview-loading"));
    box->setFixedHeight(180);
    auto* inside = new QVBoxLayout(box);
    inside->addStretch(1);
    inside->addWidget(new LoadingRing(22), 0, Qt::AlignHCenter);
    inside->addStretch(1);
    column_->addWidget(box);
}

void InvitePreviewDialog::showInvalid(const QString& text) {
    if (shown_ == Look::invalid && shownKey_ == text) return;
    clear();
    shown_ = Look::invalid;
    shownKey_ = text;
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("invite-preview-invalid"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    auto* badge = new Badge(64);
    badge->setObjectName(QStringLiteral("invite-preview-badge"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    auto* broken = new ui::AppIcon(ui::AppIconName::linkBreak, 30);
    broken->setInk(ui::Ink::n300);
    broken->setFixedSize(30, 30);
    badgeRow->addWidget(broken, 0, Qt::AlignCenter);
    col->addWidget(badge, 0, Qt::AlignHCenter);
    col->addSpacing(14);
    auto* title = new ui::TextBox(tr.t("invite.preview.invalid"),
                                  ui::TextStyle::of(18, 600).ink(ui::Ink::text).aligned(Qt::AlignHCenter));
    title->setObjectName(QStringLiteral("invite-preview-invalid-title"));
    col->addWidget(title);
    col->addSpacing(6);
    auto* hint = new ui::TextBox(text, ui::TextStyle::of(14).ink(ui::Ink::n300).aligned(Qt::AlignHCenter));
    hint->setObjectName(QStringLiteral("invite-preview-error"));
    col->addWidget(hint);
    col->addSpacing(20);
    QPointer<ui::Layer> layer(layer_);
    auto* close = button(
        tr.t("common.close"),
        [layer] {
            if (layer) layer->close();
        },
        ui::AppButtonKind::outline, QStringLiteral("invite-preview-close"));
    col->addWidget(close);
    column_->addWidget(box);
}

void InvitePreviewDialog::showPreview() {
    const auto value = read(invitePreviewProvider(code_));
    const contracts::InvitePreviewPayload* preview = value.value();
    if (!preview) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::NicknameMap nicknames = read(preferences::settingsControllerProvider).localNicknames;
    const bool member = preview->isMember.value_or(false);
    QString lead;
    if (member) {
        lead = tr.t("invite.preview.member");
    } else if (!preview->inviter) {
        lead = tr.t("invite.preview.invited");
    } else {
        lead = tr.t(
            "invite.preview.invitedBy",
            {{"name", invitePersonName(preview->inviter->id, preview->inviter->displayName, nicknames)}});
    }
    // What the view shows, as one text: the same look is not built again.
    const QString key = preview->toString() + QLatin1Char('\n') + lead + QLatin1Char('\n') +
                        QString::number(joining_) + joinError_.value_or(QString());
    if (shown_ == Look::preview && shownKey_ == key) return;
    clear();
    shown_ = Look::preview;
    shownKey_ = key;
    const bool onPhone = phone();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("invite-preview"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(0);

    ui::ServerIconSpec iconLook;
    iconLook.serverId = preview->server.id;
    iconLook.name = preview->server.name;
    iconLook.imageUrl = serverIconUrl(container(), preview->server.iconId);
    iconLook.size = onPhone ? 72 : 64;
    iconLook.radius = onPhone ? 22 : 20;
    iconLook.fontSize = onPhone ? 26 : 24;
    auto* icon = new ui::ServerIcon(iconLook);
    icon->setObjectName(QStringLiteral("invite-preview-icon"));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    col->addSpacing(14);

    auto* leadLine =
        new ui::TextBox(lead, ui::TextStyle::of(13.5).ink(ui::Ink::n300).aligned(Qt::AlignHCenter));
    leadLine->setObjectName(QStringLiteral("invite-preview-lead"));
    col->addWidget(leadLine);
    col->addSpacing(4);
    auto* name =
        new ui::TextBox(preview->server.name,
                        ui::TextStyle::of(20, 600).ink(ui::Ink::text).aligned(Qt::AlignHCenter).lines(2));
    name->setObjectName(QStringLiteral("invite-preview-name"));
    col->addWidget(name);
    col->addSpacing(8);
    InviteCountsLine::Look counts;
    counts.fontSize = onPhone ? 13.5 : 13;
    col->addWidget(new InviteCountsLine(tr, preview->onlineCount, preview->memberCount, counts));

    std::vector<QWidget*> notices;
    if (!member && preview->temporary) {
        auto* plaque = new Plaque(ui::AppIconName::clockCountdown, ui::Ink::n300,
                                  tr.t("invite.preview.temporary"), onPhone);
        plaque->setObjectName(QStringLiteral("invite-preview-temporary"));
        notices.push_back(plaque);
    }
    if (!member && preview->guest && preview->channel) {
        auto* plaque =
            new Plaque(ui::AppIconName::microphone, ui::Ink::n300,
                       tr.t("invite.preview.guest", {{"channel", preview->channel->name}}), onPhone);
        plaque->setObjectName(QStringLiteral("invite-preview-guest"));
        notices.push_back(plaque);
    }
    if (!member && !preview->roles.empty()) {
        auto* roles = new QWidget;
        roles->setObjectName(QStringLiteral("invite-preview-roles"));
        auto* wrap = new ui::WrapLayout(6, roles);
        wrap->addWidget(
            new ui::TextBox(tr.t("invite.preview.rolesLead"), ui::TextStyle::of(13).ink(ui::Ink::n300)));
        for (const auto& role : preview->roles) {
            std::optional<QColor> colour;
            if (role.color) colour = ui::hexColor(*role.color);
            auto* chip =
                dotted(new ColourDot([colour](const ui::Tokens& t) { return colour.value_or(t.step(500)); }),
                       new ui::TextBox(role.name, ui::TextStyle::of(13, 500).ink(ui::Ink::n200).lines(1)), 5);
            chip->setObjectName(QStringLiteral("invite-preview-role:") + role.id);
            wrap->addWidget(chip);
        }
        notices.push_back(roles);
    }
    if (!notices.empty()) {
        col->addSpacing(16);
        for (std::size_t i = 0; i < notices.size(); ++i) {
            if (i > 0) col->addSpacing(8);
            col->addWidget(notices[i]);
        }
    }
    col->addSpacing(20);
    if (joinError_) {
        auto* error = new ui::TextBox(
            *joinError_, ui::TextStyle::of(13).ink(ui::Ink::dangerInk).aligned(Qt::AlignHCenter));
        error->setObjectName(QStringLiteral("invite-preview-join-error"));
        col->addWidget(error);
        col->addSpacing(10);
    }
    QPointer<InvitePreviewDialog> self(this);
    if (member) {
        col->addWidget(button(
            tr.t("invite.preview.go"),
            [self] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(go(self), QStringLiteral("invites preview.go"));
                }
            },
            ui::AppButtonKind::primary, QStringLiteral("invite-preview-go")));
    } else {
        auto* accept = button(
            joining_ ? tr.t("invite.preview.joining") : tr.t("invite.preview.accept"),
            [self] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(join(self), QStringLiteral("invites preview.join"));
                }
            },
            ui::AppButtonKind::primary, QStringLiteral("invite-preview-accept"));
        accept->setEnabled(!joining_);
        accept_ = accept;
        if (onPhone) {
            QPointer<ui::Layer> layer(layer_);
            auto* cancel = button(
                tr.t("common.cancel"),
                [layer] {
                    if (layer) layer->close();
                },
                ui::AppButtonKind::text, QStringLiteral("invite-preview-cancel"));
            const int available = width() > 0 ? width() : 360;
            auto* actions = new QWidget;
            QBoxLayout* line = accept->leastWidth() <= available - cancel->leastWidth() - 10
                                   ? static_cast<QBoxLayout*>(new QHBoxLayout(actions))
                                   : static_cast<QBoxLayout*>(new QVBoxLayout(actions));
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(10);
            if (line->direction() == QBoxLayout::LeftToRight) {
                line->addWidget(cancel);
                line->addWidget(accept, 1);
            } else {
                line->addWidget(accept);
                line->addWidget(cancel);
            }
            col->addWidget(actions);
        } else {
            col->addWidget(accept);
        }
    }
    column_->addWidget(box);
}

QCoro::Task<> InvitePreviewDialog::join(QPointer<InvitePreviewDialog> self) {
    if (!self || self->joining_) co_return;
    state::ProviderContainer* graph = &self->container();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const bool onPhone = self->phone();
    QPointer<ui::Layer> layer(self->layer_);
    const QString code = self->code_;
    self->joining_ = true;
    self->joinError_.reset();
    self->refresh();
    // A link taken up is this account's: its stored copy goes now, so that the shell of the next account
    // does not offer it again when this account ends before the join is answered.
    graph->read(pendingInviteProvider.notifier()).settled(code);
    // The join belongs to the account and goes on when the preview closes: it ends with the container.
    const state::Owner owner(graph->ownerToken());
    try {
        auto joining = state::owned(
            owner, graph->read(servers::serversControllerProvider.notifier()).joinByInvite(code, !onPhone));
        const contracts::InviteJoinPayload joined = co_await joining;
        graph->invalidate(invitePreviewProvider(code));
        if (joined.guestChannelId)
            graph->read(view::viewControllerProvider.notifier()).selectChannel(*joined.guestChannelId);
        if (onPhone) {
            auto& reveal = graph->read(shell_slots::shellRevealRequestProvider.notifier());
            if (joined.guestChannelId)
                reveal.channel(*joined.guestChannelId);
            else
                reveal.server(joined.id);
        }
        if (self && layer) layer->close(true);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self) co_return;
        self->joining_ = false;
        if (isClosedInvite(failure)) {
            self->closingError_ =
                isUnknownInvite(failure) ? tr.t("invite.preview.invalidHint") : inviteErrorText(tr, failure);
        } else {
            self->joinError_ = inviteErrorText(tr, failure);
        }
        self->refresh();
    }
}

QCoro::Task<> InvitePreviewDialog::go(QPointer<InvitePreviewDialog> self) {
    if (!self) co_return;
    const auto value = self->read(invitePreviewProvider(self->code_));
    const contracts::InvitePreviewPayload* preview = value.value();
    if (!preview) co_return;
    state::ProviderContainer* graph = &self->container();
    const bool onPhone = self->phone();
    const QString serverId = preview->server.id;
    std::optional<QString> channel;
    if (preview->channel && preview->channel->type == QLatin1String("text")) channel = preview->channel->id;
    if (self->layer_) self->layer_->close(true);
    auto opening = graph->read(servers::serversControllerProvider.notifier())
                       .loadServerAndSelect(serverId, channel, !onPhone);
    if (onPhone) graph->read(shell_slots::shellRevealRequestProvider.notifier()).server(serverId);
    co_await std::move(opening);
}

QCoro::Task<> showInvitePreview(QWidget* context, QString code) {
    if (!context) co_return;
    ui::Env* env = ui::findEnv(context);
    if (!env || !env->container()) co_return;
    // Every opening asks the server again.
    env->container()->invalidate(invitePreviewProvider(code));
    QPointer<QWidget> from(context);
    const auto body = [from, code](ui::Layer& layer) -> QWidget* {
        return new InvitePreviewDialog(from, layer, code);
    };
    ui::Layer* layer = nullptr;
    if (platform::isMobileShell(context)) {
        ui::PhoneSheetOptions options;
        options.maxFraction = 0.9;
        layer = ui::openPhoneSheet(context, body, QStringLiteral("invite-preview"), options);
        // The route keeps its name; the key "invite-preview" belongs to the preview inside.
        layer->setObjectName(QStringLiteral("invite-preview-sheet"));
    } else {
        ui::ModalOptions options;
        options.width = 440;
        layer = ui::openAppModal(context, body, options);
    }
    auto closed = layer->result<bool>();
    co_await std::move(closed);
}

}  // namespace talemo::invites
