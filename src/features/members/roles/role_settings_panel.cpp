#include "features/members/roles/role_settings_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/invites/screens/role_audit_view.h"
#include "features/invites/screens/role_invites_view.h"
#include "features/members/members_metrics.h"
#include "features/members/roles/role_bans_tab.h"
#include "features/members/roles/role_roles_tab.h"
#include "features/members/roles/role_settings_modal.h"
#include "features/members/roles/role_settings_parts.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

namespace {

void setKindWhen(ui::AppButton* button, ui::AppButtonKind kind) {
    if (button->kind() != kind) button->setKind(kind);
}

}  // namespace

state::Plug<QWidget*(const QString& serverId, std::function<void(std::function<void()>)> closeThen,
                     const std::optional<QString>& openAgentId, QWidget* parent)>
    machinesTabMaker;

RoleSettingsPanel::RoleSettingsPanel(QString serverId, RoleSettingsTab tab, ui::Layer* layer, QWidget* parent,
                                     std::optional<QString> openAgentId)
    : Screen(parent),
      serverId_(std::move(serverId)),
      tab_(tab),
      layer_(layer),
      openAgentId_(std::move(openAgentId)) {
    setObjectName(QStringLiteral("role-settings"));
    watch(servers::activeServerDetailProvider);
    watch(accounts::selfUserIdProvider);
    connected_ = watch(state::select(net::gatewayConnectionProvider,
                                     [](const net::GatewayConnectionState& s) { return s.connected; }));
    watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& s) {
        return s.features.contains(QStringLiteral("controlAgent"));
    }));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(RoleSettingsMetrics::insetX, RoleSettingsMetrics::insetY,
                                RoleSettingsMetrics::insetX, RoleSettingsMetrics::insetY);
    column_->setSpacing(RoleSettingsMetrics::spacing);
    makeParts();
    bansPage_->subscribe();
    refresh();
}

bool RoleSettingsPanel::dirty() const {
    return !rolesPage_->dirtyRoles().empty();
}

void RoleSettingsPanel::askToClose(std::function<void()> then) {
    if (!dirty()) {
        if (layer_) layer_->close();
        if (then) then();
        return;
    }
    auto ask = [](QPointer<RoleSettingsPanel> self, std::function<void()> then) -> QCoro::Task<> {
        const i18n::Translator tr = self->read(i18n::translatorProvider);
        QStringList names;
        for (const auto& role : self->rolesPage_->dirtyRoles())
            names.push_back(self->rolesPage_->shownName(role, tr));
        const QString title = tr.t("role.unsaved.title");
        const QString body = tr.t("role.unsaved.body", {{"roles", names.join(QStringLiteral(", "))}});
        const QString discard = tr.t("role.unsaved.discard");
        const QString save = tr.t("common.save");
        auto asked = ui::showAppModal<QString>(self, [=](ui::Layer& modal) -> QWidget* {
            QPointer<ui::Layer> m(&modal);
            auto* content = new QWidget;
            content->setObjectName(QStringLiteral("role-unsaved"));
            auto* col = new QVBoxLayout(content);
            col->setContentsMargins(0, 0, 0, 0);
            col->addWidget(new ui::ModalHeader(title));
            col->addWidget(new ui::ModalBody(body));
            auto* no = new ui::AppButton(
                discard,
                [m] {
                    if (m) m->close(QStringLiteral("discard"));
                },
                roleButtonLook(ui::AppButtonKind::text));
            no->setObjectName(QStringLiteral("role-unsaved-discard"));
            auto* yes = new ui::AppButton(
                save,
                [m] {
                    if (m) m->close(QStringLiteral("save"));
                },
                roleButtonLook(ui::AppButtonKind::primary));
            yes->setObjectName(QStringLiteral("role-unsaved-save"));
            col->addWidget(new ui::ModalFooter({no, yes}));
            return content;
        });
        const std::optional<QString> choice = co_await std::move(asked);
        if (!self || !choice) co_return;
        if (*choice == u"save") {
            auto saved = self->rolesPage_->saveAll();
            const bool ok = co_await std::move(saved);
            if (!self || !ok) co_return;
        }
        if (self->layer_) self->layer_->close();
        if (then) then();
    };
    state::spawnFor(this)(ask(QPointer<RoleSettingsPanel>(this), std::move(then)),
                          QStringLiteral("roles.close"));
}

void RoleSettingsPanel::refresh() {
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    detail_ = detail && detail->id == serverId_ ? detail : nullptr;
    viewer_ = read(accounts::selfUserIdProvider);
    rolesPage_->follow(detail_, viewer_);
    // A failure of the connection goes by itself once the gateway is back.
    const bool connected = read(net::gatewayConnectionProvider).connected;
    if (connected && !connected_) rolesPage_->reconnected();
    connected_ = connected;
    rolesPage_->syncDrafts();
    updateViews();
}

void RoleSettingsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    ui::paintRingShadow(p, QRectF(rect()), RoleSettingsMetrics::radius, t.panelShadow);
    ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), RoleSettingsMetrics::radius,
                        t.surface, t.step(800));
}

void RoleSettingsPanel::makeParts() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    using M = RoleSettingsMetrics;
    loading_ = new ui::TextBox(tr.t("common.loading"), ui::TextStyle::of(14).ink(ui::Ink::n400), this);
    column_->addWidget(loading_);
    // Header: name, tabs, close.
    header_ = new QWidget(this);
    headerRow_ = new QHBoxLayout(header_);
    headerRow_->setContentsMargins(0, 0, 0, 0);
    headerRow_->setSpacing(M::headerSpacing);
    title_ = new ui::TextBox(
        QString(), ui::TextStyle::of(M::titleText, M::titleWeight).lines(1).ink(ui::Ink::text), header_);
    title_->setObjectName(QStringLiteral("role-settings-title"));
    headerRow_->addWidget(title_, 1);
    close_ = new ui::AppButton(
        tr.t("common.close"), [this] { askToClose(); },
        roleButtonLook(ui::AppButtonKind::outline, ui::AppButtonSize::compact), header_);
    close_->setObjectName(QStringLiteral("role-settings-close"));
    headerRow_->addWidget(close_);
    column_->addWidget(header_);
    rolesPage_ = new RolesTab(this, serverId_, tr);
    column_->addWidget(rolesPage_, 1);
    bansPage_ = new BansTab(this, serverId_, tr);
    column_->addWidget(bansPage_, 1);
}

void RoleSettingsPanel::updateViews() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    loading_->setText(tr.t("common.loading"));
    loading_->setVisible(!detail_);
    header_->setVisible(static_cast<bool>(detail_));
    if (!detail_) {
        rolesPage_->hide();
        bansPage_->hide();
        if (machinesPage_) machinesPage_->hide();
        if (invitesPage_) invitesPage_->hide();
        if (auditPage_) auditPage_->hide();
        return;
    }
    const RoleSettingsTab shown = updateHeader(tr);
    bansPage_->setCurrent(shown == RoleSettingsTab::bans);
    if (shown == RoleSettingsTab::audit) {
        rolesPage_->hide();
        bansPage_->hide();
        if (machinesPage_) machinesPage_->hide();
        if (invitesPage_) invitesPage_->hide();
        if (!auditPage_) {
            auditPage_ = new invites::RoleAuditView(serverId_, this);
            column_->addWidget(auditPage_, 1);
        }
        auditPage_->show();
        orderFocusChain();
        return;
    }
    if (auditPage_) auditPage_->hide();
    if (shown == RoleSettingsTab::invites) {
        rolesPage_->hide();
        bansPage_->hide();
        if (machinesPage_) machinesPage_->hide();
        if (!invitesPage_) {
            invitesPage_ = new invites::RoleInvitesView(serverId_, this);
            column_->addWidget(invitesPage_, 1);
        }
        invitesPage_->show();
        orderFocusChain();
        return;
    }
    if (invitesPage_) invitesPage_->hide();
    if (shown == RoleSettingsTab::machines) {
        rolesPage_->hide();
        bansPage_->hide();
        if (!machinesPage_ && machinesTabMaker) {
            QPointer<RoleSettingsPanel> self(this);
            machinesPage_ = machinesTabMaker(
                serverId_,
                [self](std::function<void()> then) {
                    if (self) self->askToClose(std::move(then));
                },
                openAgentId_, this);
            column_->addWidget(machinesPage_, 1);
        }
        if (machinesPage_) machinesPage_->show();
        orderFocusChain();
        return;
    }
    if (machinesPage_) machinesPage_->hide();
    if (shown == RoleSettingsTab::bans) {
        bansPage_->showing();
        rolesPage_->hide();
        bansPage_->refresh(tr);
        bansPage_->show();
    } else {
        bansPage_->hide();
        rolesPage_->refresh(tr);
        rolesPage_->show();
    }
    orderFocusChain();
}

void RoleSettingsPanel::orderFocusChain() {
    RoleFocusChain order;
    for (const auto& button : tabButtons_) order.add(button);
    order.add(close_);
    rolesPage_->focusOrder(order);
    bansPage_->focusOrder(order);
    const std::vector<QWidget*>& chain = order.chain;
    // Most updates (a keystroke, a switch) make nothing: the chain is set only when it changed.
    const bool same = chain.size() == focusChain_.size() &&
                      std::equal(chain.begin(), chain.end(), focusChain_.begin(),
                                 [](QWidget* w, const QPointer<QWidget>& was) { return was.data() == w; });
    if (same) return;
    focusChain_.assign(chain.begin(), chain.end());
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

RoleSettingsTab RoleSettingsPanel::updateHeader(const i18n::Translator& tr) {
    title_->setText(detail_->name);
    std::vector<RoleSettingsTab> tabs;
    const bool machines =
        static_cast<bool>(machinesTabMaker) &&
        read(net::gatewayConnectionProvider).features.contains(QStringLiteral("controlAgent"));
    for (RoleSettingsTab t : roleSettingsTabs(detail_.get(), viewer_, machines, false)) {
        if (t == RoleSettingsTab::roles || t == RoleSettingsTab::bans || t == RoleSettingsTab::invites ||
            t == RoleSettingsTab::audit || t == RoleSettingsTab::machines)
            tabs.push_back(t);
    }
    RoleSettingsTab shown = tab_;
    if (std::find(tabs.begin(), tabs.end(), shown) == tabs.end() && !tabs.empty()) shown = tabs.front();
    if (tabs.size() < 2) tabs.clear();
    if (tabs != tabsOffered_) {
        for (auto& button : tabButtons_) {
            if (!button) continue;
            headerRow_->removeWidget(button);
            button->hide();
            button->deleteLater();
        }
        tabButtons_.clear();
        tabsOffered_ = tabs;
        int at = 1;  // after the title
        for (RoleSettingsTab t : tabs) {
            auto* button = new ui::AppButton(
                QString(),
                [this, t] {
                    tab_ = t;
                    if (t == RoleSettingsTab::bans) bansPage_->chosen();
                    markDirty();
                },
                roleButtonLook(ui::AppButtonKind::text, ui::AppButtonSize::compact), header_);
            button->setObjectName(QStringLiteral("roles-tab:") + roleSettingsTabId(t));
            headerRow_->insertWidget(at++, button);
            tabButtons_.emplace_back(button);
        }
    }
    for (std::size_t i = 0; i < tabButtons_.size(); ++i) {
        ui::AppButton* button = tabButtons_[i];
        if (!button) continue;
        const RoleSettingsTab t = tabsOffered_[i];
        button->setLabel(tr.t(t == RoleSettingsTab::roles     ? "role.tabRoles"
                              : t == RoleSettingsTab::bans    ? "role.tabBans"
                              : t == RoleSettingsTab::invites ? "role.tabInvites"
                              : t == RoleSettingsTab::audit   ? "role.tabAudit"
                                                              : "machines.title"));
        setKindWhen(button, t == shown ? ui::AppButtonKind::accentOutline : ui::AppButtonKind::text);
    }
    close_->setLabel(tr.t("common.close"));
    return shown;
}

}  // namespace talemo::members
