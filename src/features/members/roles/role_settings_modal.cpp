#include "features/members/roles/role_settings_modal.h"

#include "features/members/members_metrics.h"
#include "features/members/profile/profile_parts.h"
#include "features/members/roles/role_color_picker.h"
#include "features/members/roles/role_copy_name.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/placement.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/permissions/permissions.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/invites/screens/role_audit_view.h"
#include "features/invites/screens/role_invites_view.h"
#include "features/members/menu/member_prompts.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

namespace {

ui::AppButton::Options look(ui::AppButtonKind kind, ui::AppButtonSize size = ui::AppButtonSize::regular) {
    ui::AppButton::Options out;
    out.kind = kind;
    out.size = size;
    return out;
}

const char* categoryKey(permissions::PermissionCategory category) {
    switch (category) {
        case permissions::PermissionCategory::general:
            return i18n::trKey("permGroup.general");
        case permissions::PermissionCategory::membership:
            return i18n::trKey("permGroup.membership");
        case permissions::PermissionCategory::voice:
            return i18n::trKey("permGroup.voice");
    }
    return i18n::trKey("permGroup.general");
}

// A colour circle of the picker; "none" shows a slashed ring.
class ColorDot : public ui::ChromeButton {
public:
    ColorDot(std::optional<QString> color, bool chosen, QWidget* parent)
        : ChromeButton(parent), color_(std::move(color)), chosen_(chosen) {
        setFixedSize(RoleSettingsMetrics::colorDot, RoleSettingsMetrics::colorDot);
        setCircle(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        using M = RoleSettingsMetrics;
        const QRectF box =
            QRectF(rect()).adjusted(M::colorInset, M::colorInset, -M::colorInset, -M::colorInset);
        const std::optional<QColor> fill = color_ ? ui::hexColor(*color_) : std::nullopt;
        p.setPen(fill ? Qt::NoPen : QPen(t.step(500), M::colorRing));
        p.setBrush(fill.value_or(Qt::transparent));
        p.drawEllipse(box);
        if (!fill)
            p.drawLine(box.bottomLeft() + QPointF(M::slashInset, -M::slashInset),
                       box.topRight() + QPointF(-M::slashInset, M::slashInset));
        if (chosen_) {
            p.setPen(QPen(t.text, M::chosenRing));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(
                QRectF(rect()).adjusted(M::chosenInset, M::chosenInset, -M::chosenInset, -M::chosenInset));
        }
    }

private:
    std::optional<QString> color_;
    bool chosen_;
};

// The mark of a role with unsaved changes: a 6-pixel dot in the accent colour.
class UnsavedDot : public QWidget {
public:
    explicit UnsavedDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(RoleSettingsMetrics::unsavedDot, RoleSettingsMetrics::unsavedDot);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::tokensOf(this).accent);
        p.drawEllipse(QRectF(rect()));
    }
};

// What a role's row shows: a row is made again only when this changes.
struct RoleRowLook {
    QString id;
    QString name;
    std::optional<QString> color;
    bool isDefault = false;
    bool selected = false;
    bool unsaved = false;
    bool menuOpen = false;
    QString moreTip;
    bool operator==(const RoleRowLook&) const = default;
};

// What a ban's row shows.
struct BanRowLook {
    QString userId;
    QString username;
    QString displayName;
    QString avatarUrl;
    QString reason;
    QString unbanLabel;
    bool operator==(const BanRowLook&) const = default;
};

// The role editor's parts, made for one role (with whether it may be edited and the language) and updated
// in place while that role stays selected.
class RoleEditorView : public QWidget {
public:
    explicit RoleEditorView(QString key) : key_(std::move(key)) {
        setObjectName(QStringLiteral("role-editor"));
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, RoleSettingsMetrics::editorRight, 0);
        column->setSpacing(0);
    }
    const QString& key() const { return key_; }

    struct Permission {
        QString key;
        QWidget* row = nullptr;
        ui::ClassicSwitch* toggle = nullptr;
        QString tip;  // the row's tooltip as last set
    };
    QVBoxLayout* column = nullptr;
    ui::InputGroup* name = nullptr;
    QWidget* note = nullptr;  // the push note with its gap above
    RoleColorPicker* picker = nullptr;
    std::optional<QString> pickerColor;
    QColor pickerGround;
    ui::ClassicSwitch* hoist = nullptr;
    std::vector<Permission> permissions;

private:
    QString key_;
};

// Enables a button with `tap`, or disables it; a button already in that state is left as it is (its tap
// reads what it needs when pressed).
void setTapWhen(ui::ChromeButton* button, bool enabled, const std::function<void()>& tap) {
    if (button->enabledForTap() == enabled) return;
    button->setOnTap(enabled ? tap : std::function<void()>());
}

void setKindWhen(ui::AppButton* button, ui::AppButtonKind kind) {
    if (button->kind() != kind) button->setKind(kind);
}

class RoleSettingsPanel;

}  // namespace

state::Plug<QWidget*(const QString& serverId, std::function<void(std::function<void()>)> closeThen,
                     const std::optional<QString>& openAgentId, QWidget* parent)>
    machinesTabMaker;

namespace {

// The window's content: the header, the roles page (the list and the selected role's editor) and the bans
// page are made once; refresh() updates them in place, remaking only the rows whose look changed and the
// editor when another role is selected.
class RoleSettingsPanel : public ui::Screen {
public:
    RoleSettingsPanel(QString serverId, RoleSettingsTab tab, ui::Layer* layer, QWidget* parent,
                      std::optional<QString> openAgentId = std::nullopt)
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
        subscribeBans();
        refresh();
    }

    bool dirty() const { return !dirtyRoles().empty(); }
    // Closes when nothing is unsaved; otherwise asks first. `then` runs once the window closed.
    void askToClose(std::function<void()> then = {}) {
        if (!dirty()) {
            if (layer_) layer_->close();
            if (then) then();
            return;
        }
        auto ask = [](QPointer<RoleSettingsPanel> self, std::function<void()> then) -> QCoro::Task<> {
            const i18n::Translator tr = self->read(i18n::translatorProvider);
            QStringList names;
            for (const auto& role : self->dirtyRoles()) names.push_back(self->shownName(role, tr));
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
                    look(ui::AppButtonKind::text));
                no->setObjectName(QStringLiteral("role-unsaved-discard"));
                auto* yes = new ui::AppButton(
                    save,
                    [m] {
                        if (m) m->close(QStringLiteral("save"));
                    },
                    look(ui::AppButtonKind::primary));
                yes->setObjectName(QStringLiteral("role-unsaved-save"));
                col->addWidget(new ui::ModalFooter({no, yes}));
                return content;
            });
            const std::optional<QString> choice = co_await std::move(asked);
            if (!self || !choice) co_return;
            if (*choice == u"save") {
                auto saved = self->saveAll();
                const bool ok = co_await std::move(saved);
                if (!self || !ok) co_return;
            }
            if (self->layer_) self->layer_->close();
            if (then) then();
        };
        state::spawn(ask(QPointer<RoleSettingsPanel>(this), std::move(then)), QStringLiteral("roles.close"));
    }

protected:
    void refresh() override {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        detail_ = detail && detail->id == serverId_ ? detail : nullptr;
        viewer_ = read(accounts::selfUserIdProvider);
        // A failure of the connection goes by itself once the gateway is back.
        const bool connected = read(net::gatewayConnectionProvider).connected;
        if (connected && !connected_ && connectionError_) {
            error_.reset();
            connectionError_ = false;
        }
        connected_ = connected;
        syncDrafts();
        updateViews();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintRingShadow(p, QRectF(rect()), RoleSettingsMetrics::radius, t.panelShadow);
        ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), RoleSettingsMetrics::radius,
                            t.surface, t.step(800));
    }

private:
    // ---- model
    std::vector<contracts::RolePayload> orderedRoles() const {
        std::vector<contracts::RolePayload> out = permissions::rolesSortedDesc(detail_.get());
        if (const auto* everyone = permissions::defaultRoleOf(detail_.get())) out.push_back(*everyone);
        return out;
    }
    std::vector<contracts::RolePayload> dirtyRoles() const {
        std::vector<contracts::RolePayload> out;
        for (const auto& role : orderedRoles()) {
            auto it = drafts_.find(role.id);
            if (it != drafts_.end() && !it->second.matches(role)) out.push_back(role);
        }
        return out;
    }
    QString shownName(const contracts::RolePayload& role, const i18n::Translator& tr) const {
        return role.isDefault ? tr.t("role.everyone") : role.name;
    }
    // Selection and drafts follow the stored roles; a role changed on the server rebases its draft.
    void syncDrafts() {
        if (!detail_) return;
        const auto roles = orderedRoles();
        auto find = [&roles](const QString& id) -> const contracts::RolePayload* {
            for (const auto& r : roles)
                if (r.id == id) return &r;
            return nullptr;
        };
        if (!selected_ || !find(*selected_))
            selected_ = roles.empty() ? std::nullopt : std::optional(roles[0].id);
        for (auto it = drafts_.begin(); it != drafts_.end();) {
            const auto* stored = find(it->first);
            if (!stored) {
                it = drafts_.erase(it);
                continue;
            }
            if (!(it->second.base == *stored)) {
                if (it->second.rebase(*stored)) pushNote_ = it->first;
            }
            ++it;
        }
        if (selected_ && !drafts_.count(*selected_))
            drafts_.emplace(*selected_, RoleDraft::from(*find(*selected_)));
    }

    // ---- operations
    template <class Make>
    void run(Make make) {
        busy_ = true;
        error_.reset();
        markDirty();
        auto go = [](QPointer<RoleSettingsPanel> self, Make make) -> QCoro::Task<> {
            try {
                auto task = make();
                co_await std::move(task);
            } catch (...) {
                const auto error = std::current_exception();
                if (self) self->fail(error);
            }
            if (!self) co_return;
            self->busy_ = false;
            self->markDirty();
        };
        state::spawn(go(QPointer<RoleSettingsPanel>(this), std::move(make)), QStringLiteral("roles.op"));
    }
    void fail(const std::exception_ptr& error, const std::vector<std::pair<QString, QString>>& names = {}) {
        const i18n::Translator tr = read(i18n::translatorProvider);
        QString raw;
        bool link = false;
        try {
            std::rethrow_exception(error);
        } catch (const net::GatewayAckLost& e) {
            link = true;
        } catch (const net::GatewayNotConnected& e) {
            link = true;
        } catch (const net::GatewayException& e) {
            raw = e.message();
        } catch (const std::exception& e) {
            raw = QString::fromUtf8(e.what());
        } catch (...) {
        }
        connectionError_ = link;
        const auto key = roleErrorKey(raw, link);
        const QString shown = key ? tr.t(*key) : raw;
        // A batch names the role the server refused.
        error_ = link ? shown : roleBatchErrorText(raw, shown, names, tr);
        markDirty();
    }
    QCoro::Task<bool> saveAll() {
        std::vector<net::RoleUpdate> updates;
        QStringList ids;
        std::vector<std::pair<QString, QString>> names;
        const i18n::Translator tr = read(i18n::translatorProvider);
        for (const auto& role : dirtyRoles()) {
            updates.push_back(drafts_.at(role.id).toUpdate());
            ids.push_back(role.id);
            names.emplace_back(role.name, shownName(role, tr));
        }
        if (updates.empty()) co_return true;
        busy_ = true;
        error_.reset();
        markDirty();
        QPointer<RoleSettingsPanel> self(this);
        bool ok = true;
        try {
            auto call =
                container().read(servers::serverRolesProvider.notifier()).updateRoles(serverId_, updates);
            co_await std::move(call);
        } catch (...) {
            const auto error = std::current_exception();
            ok = false;
            if (self) self->fail(error, names);
        }
        if (!self) co_return false;
        busy_ = false;
        if (ok) {
            for (const QString& id : ids) drafts_.erase(id);
            pushNote_.reset();
        }
        markDirty();
        co_return ok;
    }
    void createRole() {
        const QString name = read(i18n::translatorProvider).t("role.newName");
        auto* graph = &container();
        QPointer<RoleSettingsPanel> self(this);
        const QString serverId = serverId_;
        run([graph, self, serverId, name]() -> QCoro::Task<> {
            auto call = graph->read(servers::serverRolesProvider.notifier()).createRole(serverId, name);
            const contracts::RolePayload made = co_await std::move(call);
            if (self) {
                self->selected_ = made.id;
                self->markDirty();
            }
        });
    }
    void deleteRole(contracts::RolePayload role) {
        auto ask = [](QPointer<RoleSettingsPanel> self, contracts::RolePayload role) -> QCoro::Task<> {
            const i18n::Translator tr = self->read(i18n::translatorProvider);
            auto question = confirmMemberAction(self, tr.t("role.delete"), tr.t("role.delete"),
                                                tr.t("role.deleteConfirm", {{"name", role.name}}));
            const bool yes = co_await std::move(question);
            if (!yes || !self) co_return;
            auto* graph = &self->container();
            const QString serverId = self->serverId_;
            self->run([graph, serverId, id = role.id]() {
                return graph->read(servers::serverRolesProvider.notifier()).deleteRole(serverId, id);
            });
        };
        state::spawn(ask(QPointer<RoleSettingsPanel>(this), std::move(role)), QStringLiteral("roles.delete"));
    }

    // ---- the role menu: duplicate, move up or down, delete
    enum class RoleMenuAction { duplicate, moveUp, moveDown, deleteRole };
    void openRoleMenu(const contracts::RolePayload& role, std::optional<QRectF> anchor,
                      std::optional<QPointF> at) {
        const std::optional<QString> viewer = read(accounts::selfUserIdProvider);
        // Every item is offered; what the viewer may not do, or not while busy, is disabled (a role above
        // the viewer's rank shows the menu with nothing enabled). Duplicating waits for unsaved changes.
        permissions::RoleMenuAccess access = permissions::roleMenuAccess(detail_.get(), viewer, role.id);
        access.deleteRole = access.deleteRole && !busy_;
        access.duplicate = access.duplicate && !busy_ && dirtyRoles().empty();
        access.moveUp = access.moveUp && !busy_;
        access.moveDown = access.moveDown && !busy_;
        const i18n::Translator tr = read(i18n::translatorProvider);
        ui::MenuRows rows = [tr, access](ui::Layer& menu) {
            QPointer<ui::Layer> layer(&menu);
            std::vector<QWidget*> out;
            auto entry = [&](const char* label, ui::AppIconName icon, const char* key, bool enabled,
                             RoleMenuAction action, bool danger = false) {
                ui::MenuItem item;
                item.label = tr.t(i18n::trKey(label));
                item.icon = icon;
                item.key = QString::fromLatin1(key);
                item.enabled = enabled;
                item.danger = danger;
                item.onTap = [layer, action] {
                    if (layer) layer->close(action);
                };
                out.push_back(ui::contextMenuItem(std::move(item)));
            };
            entry("role.duplicate", ui::AppIconName::copy, "role-menu:duplicate", access.duplicate,
                  RoleMenuAction::duplicate);
            entry("role.moveUp", ui::AppIconName::arrowUp, "role-menu:up", access.moveUp,
                  RoleMenuAction::moveUp);
            entry("role.moveDown", ui::AppIconName::arrowDown, "role-menu:down", access.moveDown,
                  RoleMenuAction::moveDown);
            out.push_back(ui::contextMenuSeparator());
            entry("role.delete", ui::AppIconName::trash, "role-menu:delete", access.deleteRole,
                  RoleMenuAction::deleteRole, true);
            return out;
        };
        ui::MenuOptions options;
        options.anchorRect = anchor;
        options.globalPosition = at;
        options.width = RoleSettingsMetrics::menuWidth;
        options.sheetTitle = role.name;
        auto run = [](QPointer<RoleSettingsPanel> self, ui::MenuRows rows, ui::MenuOptions options,
                      contracts::RolePayload role) -> QCoro::Task<> {
            self->menuRoleId_ = role.id;
            self->markDirty();
            auto shown = ui::showAdaptiveMenu<RoleMenuAction>(self, std::move(rows), options);
            const std::optional<RoleMenuAction> action = co_await std::move(shown);
            if (!self) co_return;
            self->menuRoleId_.reset();
            self->markDirty();
            if (!action) co_return;
            self->onRoleMenu(*action, role);
        };
        state::spawn(run(QPointer<RoleSettingsPanel>(this), std::move(rows), options, role),
                     QStringLiteral("roles.menu"));
    }
    void duplicateSelected() {
        if (!selected_ || busy_ || !dirtyRoles().empty()) return;
        for (const auto& role : orderedRoles())
            if (role.id == *selected_) {
                const contracts::RolePayload source = role;
                onRoleMenu(RoleMenuAction::duplicate, source);
                return;
            }
    }
    void onRoleMenu(RoleMenuAction action, const contracts::RolePayload& role) {
        auto* graph = &container();
        const QString serverId = serverId_;
        QPointer<RoleSettingsPanel> self(this);
        if (action == RoleMenuAction::deleteRole) {
            deleteRole(role);
            return;
        }
        if (action == RoleMenuAction::duplicate) {
            const i18n::Translator tr = read(i18n::translatorProvider);
            QStringList taken;
            for (const auto& r : orderedRoles()) taken.push_back(r.name);
            const QString name = copyRoleName(
                role.name, taken,
                [tr](const QString& base, const QString& n) {
                    return tr.t("role.copyNameN", {{"name", base}, {"n", n}});
                },
                [tr](const QString& base) {
                    return tr.t("role.copySuffix", {{"name", base}});
                });
            run([graph, self, serverId, id = role.id, name, sourceName = role.name]() -> QCoro::Task<> {
                auto call =
                    graph->read(servers::serverRolesProvider.notifier()).duplicateRole(serverId, id, name);
                const contracts::RolePayload made = co_await std::move(call);
                if (self) {
                    self->copiedFrom_ = std::pair{made.id, sourceName};
                    self->selected_ = made.id;
                    self->selectName_ = true;
                    self->markDirty();
                }
            });
            return;
        }
        // Moving swaps the role with its neighbour in the list, highest first.
        QStringList order;
        for (const auto& r : permissions::rolesSortedDesc(detail_.get())) order.push_back(r.id);
        const qsizetype at = order.indexOf(role.id);
        const qsizetype other = action == RoleMenuAction::moveUp ? at - 1 : at + 1;
        if (at < 0 || other < 0 || other >= order.size()) return;
        order.swapItemsAt(at, other);
        run([graph, serverId, order]() {
            return graph->read(servers::serverRolesProvider.notifier()).reorderRoles(serverId, order);
        });
    }

    // ---- bans
    void subscribeBans() {
        std::shared_ptr<net::GatewayPort> port;
        try {
            port = read(net::gatewayPortProvider);
        } catch (const std::exception&) {
        }
        if (!port) return;
        QPointer<RoleSettingsPanel> self(this);
        const QString serverId = serverId_;
        for (const char* event : {"server:member-banned", "server:member-unbanned"}) {
            bansSubs_.push_back(GatewaySubscriptionHolder{
                port->on(QString::fromLatin1(event), [self, serverId](const Json& payload) {
                    if (!self || !payload.is_object() || !payload.contains("serverId")) return;
                    if (payload["serverId"] != serverId.toStdString()) return;
                    // Asked again at once while the bans show, else when they are shown next.
                    if (self->shownTab_ == RoleSettingsTab::bans)
                        self->refreshBans();
                    else
                        self->bansStale_ = true;
                })});
        }
    }
    void refreshBans() {
        auto load = [](QPointer<RoleSettingsPanel> self, state::ProviderContainer* graph,
                       QString serverId) -> QCoro::Task<> {
            try {
                auto call = graph->read(servers::serverMembersProvider.notifier()).loadBans(serverId);
                std::vector<contracts::BanPayload> bans = co_await std::move(call);
                if (!self) co_return;
                self->bans_ = std::move(bans);
                self->bansFailure_.reset();
            } catch (...) {
                if (!self) co_return;
                bool link = false;
                try {
                    throw;
                } catch (const net::GatewayAckLost&) {
                    link = true;
                } catch (const net::GatewayNotConnected&) {
                    link = true;
                } catch (...) {
                }
                self->bansFailure_ =
                    link ? i18n::trKey("link.error.notSent") : i18n::trKey("role.bansFailed");
            }
            self->bansLoaded_ = true;
            self->markDirty();
        };
        state::spawn(load(QPointer<RoleSettingsPanel>(this), &container(), serverId_),
                     QStringLiteral("bans.load"));
    }
    void unban(QString userId) {
        // The row goes at once; a failure puts back only this ban, where it was, and says so.
        std::size_t at = 0;
        std::optional<contracts::BanPayload> removed;
        for (std::size_t i = 0; i < bans_.size(); ++i) {
            if (bans_[i].user.id == userId) {
                at = i;
                removed = bans_[i];
                bans_.erase(bans_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        markDirty();
        auto go = [](QPointer<RoleSettingsPanel> self, state::ProviderContainer* graph, QString serverId,
                     QString userId, std::size_t at,
                     std::optional<contracts::BanPayload> removed) -> QCoro::Task<> {
            try {
                auto call =
                    graph->read(servers::serverMembersProvider.notifier()).unbanMember(serverId, userId);
                co_await std::move(call);
            } catch (...) {
                if (!self) co_return;
                if (removed) {
                    bool back = false;
                    for (const auto& b : self->bans_) back = back || b.user.id == userId;
                    if (!back) {
                        const std::size_t place = std::min(at, self->bans_.size());
                        self->bans_.insert(self->bans_.begin() + static_cast<std::ptrdiff_t>(place),
                                           *removed);
                    }
                }
                const auto error = std::current_exception();
                ui::showStatusToast(self, memberFailureText(self->read(i18n::translatorProvider), error));
                self->markDirty();
            }
        };
        state::spawn(go(QPointer<RoleSettingsPanel>(this), &container(), serverId_, userId, at, removed),
                     QStringLiteral("bans.unban"));
    }

    // ---- views: made once (the header, the two pages, the list, the footer), updated by refresh()
    void makeParts() {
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
            look(ui::AppButtonKind::outline, ui::AppButtonSize::compact), header_);
        close_->setObjectName(QStringLiteral("role-settings-close"));
        headerRow_->addWidget(close_);
        column_->addWidget(header_);
        makeRolesPage(tr);
        column_->addWidget(rolesPage_, 1);
        makeBansPage(tr);
        column_->addWidget(bansPage_, 1);
    }

    void makeRolesPage(const i18n::Translator& tr) {
        using M = RoleSettingsMetrics;
        rolesPage_ = new QWidget(this);
        auto* page = new QVBoxLayout(rolesPage_);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(M::spacing);
        auto* body = new QHBoxLayout;
        body->setSpacing(M::bodySpacing);
        // The list.
        auto* listBox = new QWidget(rolesPage_);
        listBox->setObjectName(QStringLiteral("role-list"));
        listBox->setFixedWidth(M::listWidth);
        auto* listColumn = new QVBoxLayout(listBox);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(0);
        // The rows scroll (only as tall as they need); the create button stands under them.
        listScroll_ = new QScrollArea(listBox);
        listScroll_->setObjectName(QStringLiteral("role-list-scroll"));
        ui::makePlainScroll(listScroll_);
        listScroll_->setWidgetResizable(true);
        listScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(listScroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
        rowsBox_ = new QWidget;
        auto* list = new QVBoxLayout(rowsBox_);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(M::rowSpacing);
        listScroll_->setWidget(rowsBox_);
        rowsBox_->setAutoFillBackground(false);
        roleRows_ = std::make_unique<ui::KeyedRows>(list);
        listColumn->addWidget(listScroll_, 1);
        listColumn->addSpacing(M::createGap);
        create_ = new ui::AppButton(
            tr.t("role.create"), [this] { createRole(); },
            look(ui::AppButtonKind::primary, ui::AppButtonSize::compact), listBox);
        create_->setObjectName(QStringLiteral("role-create"));
        listColumn->addWidget(create_, 0, Qt::AlignLeft);
        listColumn->addStretch(0);
        listColumn->addStretch(1);
        body->addWidget(listBox);
        // The editor (its content is made per selected role).
        editorScroll_ = new QScrollArea(rolesPage_);
        ui::makePlainScroll(editorScroll_);
        editorScroll_->setWidgetResizable(true);
        ui::styleThinScrollBar(editorScroll_->verticalScrollBar(), ui::tokensOf(this).step(700));
        body->addWidget(editorScroll_, 1);
        page->addLayout(body, 1);
        errorText_ = ui::makeModalErrorText(QString());
        errorText_->setParent(rolesPage_);
        errorText_->setObjectName(QStringLiteral("role-error"));
        errorText_->hide();
        page->addWidget(errorText_);
        footer_ = new QWidget(rolesPage_);
        footerRow_ = new QHBoxLayout(footer_);
        footerRow_->setContentsMargins(0, 0, 0, 0);
        footerRow_->setSpacing(M::footerSpacing);
        duplicate_ = new ui::AppButton(tr.t("role.duplicateShort"), {},
                                       look(ui::AppButtonKind::outline, ui::AppButtonSize::compact), footer_);
        duplicate_->setObjectName(QStringLiteral("role-duplicate"));
        footerRow_->addWidget(duplicate_);
        footerRow_->addStretch(1);
        cancel_ = new ui::AppButton(tr.t("common.cancel"), {},
                                    look(ui::AppButtonKind::text, ui::AppButtonSize::compact), footer_);
        cancel_->setObjectName(QStringLiteral("role-cancel"));
        footerRow_->addWidget(cancel_);
        save_ = new ui::AppButton(tr.t("common.save"), {},
                                  look(ui::AppButtonKind::primary, ui::AppButtonSize::compact), footer_);
        save_->setObjectName(QStringLiteral("role-save"));
        footerRow_->addWidget(save_);
        page->addWidget(footer_);
    }

    void makeBansPage(const i18n::Translator& tr) {
        using M = RoleSettingsMetrics;
        bansPage_ = new QWidget(this);
        bansPage_->setObjectName(QStringLiteral("role-bans"));
        auto* col = new QVBoxLayout(bansPage_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(M::banSpacing);
        // Loading, failed (with a retry) or empty, in place of the rows.
        bansStatus_ = new QWidget(bansPage_);
        auto* status = new QVBoxLayout(bansStatus_);
        status->setContentsMargins(0, 0, 0, 0);
        status->setSpacing(M::banSpacing);
        auto muted = ui::TextStyle::of(M::mutedText).ink(ui::Ink::n400);
        bansLoading_ = new ui::TextBox(tr.t("common.loading"), muted, bansStatus_);
        status->addWidget(bansLoading_);
        bansFailed_ = new ui::TextBox(QString(), muted, bansStatus_);
        bansFailed_->setObjectName(QStringLiteral("role-bans-failed"));
        status->addWidget(bansFailed_);
        bansRetry_ = new ui::AppButton(
            tr.t("invite.retry"), [this] { refreshBans(); },
            look(ui::AppButtonKind::outline, ui::AppButtonSize::compact), bansStatus_);
        bansRetry_->setObjectName(QStringLiteral("role-bans-retry"));
        status->addWidget(bansRetry_, 0, Qt::AlignLeft);
        bansEmpty_ = new ui::TextBox(tr.t("role.bansEmpty"), muted, bansStatus_);
        bansEmpty_->setObjectName(QStringLiteral("role-bans-empty"));
        status->addWidget(bansEmpty_);
        col->addWidget(bansStatus_);
        banRows_ = std::make_unique<ui::KeyedRows>(col, 1);
        col->addStretch(1);
    }

    void updateViews() {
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
        shownTab_ = shown;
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
            if ((!bansLoaded_ && !bansRequested_) || bansStale_) {
                bansRequested_ = true;
                bansStale_ = false;
                refreshBans();
            }
            rolesPage_->hide();
            updateBans(tr);
            bansPage_->show();
        } else {
            bansPage_->hide();
            updateRoles(tr);
            rolesPage_->show();
        }
        orderFocusChain();
    }

    // Tab goes through the panel in reading order. The focus chain follows creation order, and rows, tabs,
    // the editor and its colour picker are made at other times than the rest: the chain is put in reading
    // order after each update.
    void orderFocusChain() {
        std::vector<QWidget*> chain;
        const auto focusable = [](QWidget* w) {
            return qobject_cast<ui::ChromeButton*>(w) != nullptr || qobject_cast<QLineEdit*>(w) != nullptr;
        };
        const auto add = [&](QWidget* w) {
            if (!w) return;
            if (focusable(w)) chain.push_back(w);
            for (QWidget* child : w->findChildren<QWidget*>())
                if (focusable(child)) chain.push_back(child);
        };
        const auto addRows = [&](QLayout* rows) {
            for (int i = 0; i < rows->count(); ++i) add(rows->itemAt(i)->widget());
        };
        for (const auto& button : tabButtons_) add(button);
        add(close_);
        chain.push_back(listScroll_);
        addRows(rowsBox_->layout());
        add(create_);
        chain.push_back(editorScroll_);
        if (editor_) {
            add(editor_->name);
            add(editor_->picker);
            add(editor_->hoist);
            for (const auto& p : editor_->permissions) add(p.row);
        }
        add(delete_);
        add(cancel_);
        add(save_);
        addRows(bansPage_->layout());
        // Most updates (a keystroke, a switch) make nothing: the chain is set only when it changed.
        const bool same =
            chain.size() == focusChain_.size() &&
            std::equal(chain.begin(), chain.end(), focusChain_.begin(),
                       [](QWidget* w, const QPointer<QWidget>& was) { return was.data() == w; });
        if (same) return;
        focusChain_.assign(chain.begin(), chain.end());
        for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    }

    // The title, the tabs (with two or more to choose from) and Close; returns the tab shown.
    RoleSettingsTab updateHeader(const i18n::Translator& tr) {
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
                        if (t == RoleSettingsTab::bans && (!bansLoaded_ || bansStale_)) {
                            bansStale_ = false;
                            refreshBans();
                        }
                        markDirty();
                    },
                    look(ui::AppButtonKind::text, ui::AppButtonSize::compact), header_);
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

    const contracts::RolePayload* findRole(const std::vector<contracts::RolePayload>& roles,
                                           const QString& id) const {
        for (const auto& r : roles)
            if (r.id == id) return &r;
        return nullptr;
    }
    // The stored role of a row's menu, as it is when the menu is asked for.
    void openRoleMenuOf(const QString& id, std::optional<QRectF> anchor, std::optional<QPointF> at) {
        const auto roles = orderedRoles();
        if (const auto* role = findRole(roles, id)) openRoleMenu(*role, anchor, at);
    }

    void deleteSelected() {
        const auto roles = orderedRoles();
        if (const auto* role = selected_ ? findRole(roles, *selected_) : nullptr) deleteRole(*role);
    }

    QWidget* makeRoleRow(const RoleRowLook& row) {
        using M = RoleSettingsMetrics;
        auto* button = new ui::ChromeButton(rowsBox_);
        button->setObjectName(QStringLiteral("role-row:") + row.id);
        button->setRadius(M::rowRadius);
        button->setFixedHeight(M::rowHeight);
        button->setActive(row.selected);
        // The selected row is highlighted (an active button keeps its plain ground otherwise).
        button->setGroundOf([button](const ui::ChromeState& s) -> std::optional<QColor> {
            if (!s.active) return std::nullopt;
            return ui::tint(ui::tokensOf(button).text, M::selectedTint);
        });
        QHBoxLayout* line = button->contentLayout();
        line->setContentsMargins(M::rowInset, 0, M::rowInset, 0);
        line->setSpacing(0);
        auto* dot = new ColorDot(row.color, false, button);
        dot->setObjectName(QStringLiteral("role-dot:") + row.id);
        dot->setFixedSize(M::rowDot, M::rowDot);
        dot->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(dot, 0, Qt::AlignVCenter);
        line->addSpacing(M::dotGap);
        auto* name = new ui::TextBox(row.name,
                                     ui::TextStyle::of(M::nameText, M::nameWeight)
                                         .lines(1)
                                         .ink(row.selected ? ui::Ink::text : ui::Ink::n200),
                                     button);
        line->addWidget(name, 1, Qt::AlignVCenter);
        if (row.unsaved) {
            line->addSpacing(M::unsavedGap);
            auto* mark = new UnsavedDot(button);
            mark->setObjectName(QStringLiteral("role-unsaved:") + row.id);
            line->addWidget(mark, 0, Qt::AlignVCenter);
        }
        const QString id = row.id;
        button->setOnTap([this, id] {
            selected_ = id;
            error_.reset();
            selectName_ = false;
            markDirty();
        });
        // Every role but the default one has a menu.
        if (!row.isDefault) {
            auto* more = new ui::ChromeButton(button);
            more->setObjectName(QStringLiteral("role-more:") + row.id);
            more->setFixedSize(M::more, M::more);
            more->setRadius(M::moreRadius);
            auto* dots = new ui::AppIcon(ui::AppIconName::dotsThreeVertical, M::moreIcon, std::nullopt, more);
            dots->setInk(ui::Ink::n400);
            more->contentLayout()->addWidget(dots, 0, Qt::AlignCenter);
            more->setTooltip(row.moreTip);
            more->setOnTap([this, more, id] { openRoleMenuOf(id, ui::globalRectOf(more), std::nullopt); });
            button->setOnSecondaryTap(
                [this, id](QPoint global) { openRoleMenuOf(id, std::nullopt, QPointF(global)); });
            line->setContentsMargins(M::rowInset, 0, M::rowMenuRight, 0);
            line->addSpacing(M::moreGap);
            line->addWidget(more, 0, Qt::AlignVCenter);
            // Shown for the selected row and the one whose menu is open, else while hovered.
            const bool pinned = row.selected || row.menuOpen;
            more->setVisible(pinned);
            if (!pinned) {
                QPointer<ui::ChromeButton> shown(more);
                button->setOnState([shown](const ui::ChromeState& state) {
                    if (shown) shown->setVisible(state.hovered);
                });
            }
        }
        return button;
    }

    // Keeps the selected row in view: when the selection or its place in the list changed, the row's slot
    // (rows are 40 high, 2 apart) is brought into the viewport, then the row itself (for a row whose height
    // differs). Otherwise the list keeps the offset it has.
    void revealSelection(QWidget* row, int index) {
        const bool moved = selected_ != revealedId_ || index != revealedIndex_;
        revealedId_ = selected_;
        revealedIndex_ = index;
        if (!moved || index < 0) return;
        QPointer<QScrollArea> view(listScroll_);
        QPointer<QWidget> target(row);
        // Rows just made have their geometry only once laid out, and the list's range may change with them:
        // the slot is brought into view at once where the list has a range, at each range change until one
        // turn after the first, and then the row itself.
        struct Pending {
            QMetaObject::Connection connection;
            bool finishing = false;
        };
        QObject::disconnect(revealWatch_);
        auto pending = std::make_shared<Pending>();
        auto place = [view, index] {
            QScrollBar* bar = view->verticalScrollBar();
            using M = RoleSettingsMetrics;
            const int top = index * M::rowPitch;
            const int viewport = view->viewport()->height();
            int next = bar->value();
            if (next > top) {
                next = top;
            } else if (top + M::rowHeight > next + viewport) {
                next = top + M::rowHeight - viewport;
            }
            bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
        };
        auto apply = [view, target, place, pending] {
            if (!view) return;
            // An empty range is the list before its layout (or one that fits): nothing to keep in view yet.
            if (view->verticalScrollBar()->maximum() <= 0) return;
            place();
            if (pending->finishing) return;
            pending->finishing = true;
            QMetaObject::invokeMethod(
                view,
                [view, target, place, pending] {
                    QObject::disconnect(pending->connection);
                    if (!view) return;
                    place();
                    if (target) view->ensureWidgetVisible(target, 0, 0);
                },
                Qt::QueuedConnection);
        };
        pending->connection =
            connect(listScroll_->verticalScrollBar(), &QScrollBar::rangeChanged, listScroll_, apply);
        revealWatch_ = pending->connection;
        QMetaObject::invokeMethod(listScroll_, apply, Qt::QueuedConnection);
    }

    void updateRoles(const i18n::Translator& tr) {
        using M = RoleSettingsMetrics;
        const auto roles = orderedRoles();
        const auto dirtyList = dirtyRoles();
        create_->setLabel(tr.t("role.create"));
        setTapWhen(create_, !busy_, [this] { createRole(); });
        const QString moreTip = tr.t("friends.action.more");
        QWidget* selectedRow = nullptr;
        int selectedIndex = -1;
        int rowCount = 0;
        roleRows_->begin();
        for (const auto& role : roles) {
            RoleRowLook row{
                .id = role.id,
                .name = shownName(role, tr),
                .color = role.color,
                .isDefault = role.isDefault,
                .selected = selected_ && *selected_ == role.id,
                .unsaved = std::any_of(dirtyList.begin(), dirtyList.end(),
                                       [&](const auto& r) { return r.id == role.id; }),
                .menuOpen = menuRoleId_ && *menuRoleId_ == role.id,
                .moreTip = moreTip,
            };
            const bool selected = row.selected;
            QWidget* made = roleRows_->put(QStringLiteral("role-row:") + role.id, row,
                                           [this, &row] { return makeRoleRow(row); });
            if (selected) {
                selectedRow = made;
                selectedIndex = rowCount;
            }
            ++rowCount;
        }
        roleRows_->end();
        listScroll_->setMaximumHeight(std::max(0, rowCount * M::rowPitch - M::rowSpacing));
        revealSelection(selectedRow, selectedIndex);

        const contracts::RolePayload* role = selected_ ? findRole(roles, *selected_) : nullptr;
        if (!role || !drafts_.count(role->id)) {
            if (!editor_ || editor_->key() != u"hint") {
                auto* hint = placeEditor(QStringLiteral("hint"));
                hint->column->addWidget(
                    new ui::TextBox(tr.t("role.selectHint"), ui::TextStyle::of(14).ink(ui::Ink::n400)));
            }
            errorText_->hide();
            footer_->hide();
            return;
        }
        const bool mayEdit = permissions::canEditRole(detail_.get(), viewer_, *role);
        const bool editable = mayEdit && !role->isDefault;
        updateEditor(tr, *role, mayEdit, editable);

        const bool showError = error_ && !error_->isEmpty();
        if (showError) errorText_->setText(*error_);
        errorText_->setVisible(showError);
        footer_->show();
        if (editable && !delete_) {
            delete_ = new ui::AppButton(
                QString(), [this] { deleteSelected(); },
                look(ui::AppButtonKind::dangerOutline, ui::AppButtonSize::compact), footer_);
            delete_->setObjectName(QStringLiteral("role-delete"));
            footerRow_->insertWidget(0, delete_);
        } else if (!editable && delete_) {
            footerRow_->removeWidget(delete_);
            delete_->hide();
            delete_->deleteLater();
            delete_ = nullptr;
        }
        if (delete_) {
            delete_->setLabel(tr.t("role.delete"));
            setTapWhen(delete_, !busy_, [this] { deleteSelected(); });
        }
        const bool anyDirty = !dirtyList.empty();
        // Duplicating a role other than the default one; it waits for unsaved changes, and says so.
        const bool mayDuplicate =
            !role->isDefault && permissions::roleMenuAccess(detail_.get(), viewer_, role->id).duplicate;
        duplicate_->setVisible(!role->isDefault);
        duplicate_->setLabel(tr.t("role.duplicateShort"));
        setTapWhen(duplicate_, mayDuplicate && !busy_ && !anyDirty, [this] { duplicateSelected(); });
        const QString blocked =
            mayDuplicate && !busy_ && anyDirty ? tr.t("role.duplicateBlocked") : QString();
        if (duplicate_->toolTip() != blocked) duplicate_->setToolTip(blocked);
        cancel_->setLabel(tr.t("common.cancel"));
        setTapWhen(cancel_, anyDirty && !busy_, [this] {
            drafts_.clear();
            pushNote_.reset();
            error_.reset();
            markDirty();
        });
        save_->setLabel(tr.t("common.save"));
        setTapWhen(save_, anyDirty && !busy_,
                   [this] { state::spawn(saveAll(), QStringLiteral("roles.save")); });
    }

    // A new editor in the scroll area in place of the one there (which goes once the current event is done).
    RoleEditorView* placeEditor(const QString& key) {
        if (QWidget* old = editorScroll_->takeWidget()) {
            old->hide();
            old->deleteLater();
        }
        editor_ = new RoleEditorView(key);
        editorScroll_->setWidget(editor_);
        editor_->setAutoFillBackground(false);  // setWidget turned it on: the panel's surface shows through
        return editor_;
    }

    // The editor of the selected role: made when another role is selected (or its editability or the
    // language changed), else its fields are set to the draft where they differ.
    void updateEditor(const i18n::Translator& tr, const contracts::RolePayload& role, bool mayEdit,
                      bool editable) {
        RoleDraft& draft = drafts_.at(role.id);
        const QString key =
            role.id + (editable ? QStringLiteral("|edit|") : QStringLiteral("|view|")) + tr.language();
        if (!editor_ || editor_->key() != key) makeEditor(tr, role, editable, key);
        RoleEditorView& e = *editor_;
        const QString name = role.isDefault ? tr.t("role.everyone") : draft.name;
        if (e.name->text() != name) e.name->setText(name);
        if (selectName_ && editable && selected_ == role.id) {
            // A fresh copy: its name is ready to be typed over, once the editor is in place.
            selectName_ = false;
            if (auto* line = qobject_cast<QLineEdit*>(e.name->field())) {
                QTimer::singleShot(0, line, [line] {
                    line->setFocus(Qt::OtherFocusReason);
                    line->selectAll();
                });
            }
        }
        e.note->setVisible(pushNote_ && *pushNote_ == role.id);
        const QColor ground = ui::tokensOf(this).surface;
        if (!e.picker || e.pickerColor != draft.color || e.pickerGround != ground) {
            RoleColorPicker::Options colorOptions;
            colorOptions.label = tr.t("role.color");
            colorOptions.current = draft.color;
            colorOptions.ground = ground;
            if (editable) {
                const QString roleId = role.id;
                colorOptions.pick = [this, roleId](std::optional<QString> choice) {
                    auto it = drafts_.find(roleId);
                    if (it == drafts_.end()) return;
                    it->second.color = std::move(choice);
                    markDirty();
                };
                colorOptions.custom = [this, roleId] { pickCustomColor(roleId); };
            }
            auto* picker = new RoleColorPicker(std::move(colorOptions), &e);
            if (e.picker) {
                // The old picker may be under the press that chose the colour: it goes once that is done.
                delete e.column->replaceWidget(e.picker, picker);
                e.picker->hide();
                e.picker->deleteLater();
            } else {
                e.column->insertWidget(e.column->indexOf(e.note) + 2, picker);  // after the note and a gap
            }
            e.picker = picker;
            e.pickerColor = draft.color;
            e.pickerGround = ground;
        }
        if (e.hoist) e.hoist->setValue(draft.hoist);
        const permissions::PermissionSet held = permissions::computeMemberPermissions(detail_.get(), viewer_);
        const QString grantAbove = tr.t("role.error.grantAbove");
        for (auto& p : e.permissions) {
            const bool on = draft.permissions.contains(p.key);
            p.toggle->setValue(on);
            // The server refuses a grant of a key the editor does not hold: such a switch is not offered.
            const bool grantable = held.contains(p.key) || on;
            p.toggle->setEnabled(mayEdit && grantable && !busy_);
            const QString tip = mayEdit && !grantable ? ui::plainToolTip(grantAbove) : QString();
            if (tip != p.tip) {
                p.row->setToolTip(tip);
                p.tip = tip;
            }
        }
    }

    void makeEditor(const i18n::Translator& tr, const contracts::RolePayload& role, bool editable,
                    const QString& key) {
        using M = RoleSettingsMetrics;
        RoleEditorView& e = *placeEditor(key);
        QVBoxLayout* col = e.column;
        const QString roleId = role.id;
        const RoleDraft& draft = drafts_.at(roleId);

        ui::InputGroup::Options nameOptions;
        nameOptions.hint = tr.t("role.newName");
        nameOptions.enabled = editable;
        nameOptions.maxGraphemes = 100;
        if (editable)
            nameOptions.onChanged = [this, roleId](const QString& text) {
                auto it = drafts_.find(roleId);
                if (it == drafts_.end() || it->second.name == text) return;
                it->second.name = text;
                markDirty();
            };
        e.name = new ui::InputGroup(tr.t("role.name"), nameOptions, &e);
        e.name->setObjectName(QStringLiteral("role-name"));
        e.name->setText(role.isDefault ? tr.t("role.everyone") : draft.name);
        col->addWidget(e.name);

        // The note that another admin changed a field the user edits too: shown while it holds.
        e.note = new QWidget(&e);
        auto* noteBox = new QVBoxLayout(e.note);
        noteBox->setContentsMargins(0, M::noteGap, 0, 0);
        noteBox->setSpacing(0);
        auto* note = new ui::TextBox(tr.t("role.pushedChange"),
                                     ui::TextStyle::of(M::noteText).ink(ui::Ink::accent), e.note);
        note->setObjectName(QStringLiteral("role-push-note"));
        noteBox->addWidget(note);
        e.note->hide();
        col->addWidget(e.note);
        // A role just made as a copy says what it was copied from.
        if (copiedFrom_ && copiedFrom_->first == role.id) {
            col->addSpacing(M::noteGap);
            auto* copied = new ui::TextBox(tr.t("role.copiedNote", {{"name", copiedFrom_->second}}),
                                           ui::TextStyle::of(M::noteText).ink(ui::Ink::n400), &e);
            copied->setObjectName(QStringLiteral("role-copy-note"));
            col->addWidget(copied);
        }

        col->addSpacing(M::blockGap);
        // The colour picker goes here (made by updateEditor from the draft's colour).

        if (!role.isDefault) {
            col->addSpacing(M::blockGap);
            auto* hoistRow = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->addWidget(new ui::TextBox(
                tr.t("role.hoist"), ui::TextStyle::of(M::hoistText, M::hoistWeight).ink(ui::Ink::text), &e));
            texts->addWidget(new ui::TextBox(tr.t("role.hoistHint"),
                                             ui::TextStyle::of(M::hintText).ink(ui::Ink::n400), &e));
            hoistRow->addLayout(texts, 1);
            e.hoist = new ui::ClassicSwitch(
                draft.hoist,
                [this, roleId](bool on) {
                    auto it = drafts_.find(roleId);
                    if (it == drafts_.end()) return;
                    it->second.hoist = on;
                    markDirty();
                },
                &e);
            e.hoist->setObjectName(QStringLiteral("role-hoist"));
            e.hoist->setEnabled(editable);
            hoistRow->addWidget(e.hoist, 0, Qt::AlignVCenter);
            col->addLayout(hoistRow);
        }

        std::optional<permissions::PermissionCategory> group;
        for (const auto& def : permissions::kPermissionDefinitions) {
            const QString permission =
                QString::fromLatin1(def.key.data(), static_cast<qsizetype>(def.key.size()));
            if (group != def.category) {
                group = def.category;
                col->addSpacing(M::blockGap);
                col->addWidget(new ui::TextBox(tr.t(categoryKey(def.category)),
                                               ui::TextStyle::of(M::categoryText, M::categoryWeight)
                                                   .caps()
                                                   .spacing(M::categoryLetterSpacing)
                                                   .ink(ui::Ink::n500),
                                               &e));
                col->addSpacing(M::categoryGap);
            }
            auto* row = new QWidget(&e);
            row->setObjectName(QStringLiteral("perm-row:") + permission);
            row->setMinimumHeight(M::permissionHeight);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, M::permissionInset, 0, M::permissionInset);
            // The permission's name over the line that explains it.
            auto* words = new QVBoxLayout;
            words->setSpacing(M::permissionHintGap);
            words->addWidget(new ui::TextBox(tr.t(QStringLiteral("perm.") + permission),
                                             ui::TextStyle::of(M::permissionText).ink(ui::Ink::n200), row));
            auto* hint = new ui::TextBox(tr.t(QStringLiteral("perm.") + permission + QStringLiteral(".hint")),
                                         ui::TextStyle::of(M::permissionHintText).ink(ui::Ink::n400), row);
            hint->setObjectName(QStringLiteral("perm-hint:") + permission);
            words->addWidget(hint);
            line->addLayout(words, 1);
            auto* toggle = new ui::ClassicSwitch(
                draft.permissions.contains(permission),
                [this, roleId, permission](bool value) {
                    auto it = drafts_.find(roleId);
                    if (it == drafts_.end()) return;
                    it->second.setPermission(permission, value);
                    markDirty();
                },
                row);
            toggle->setObjectName(QStringLiteral("perm:") + permission);
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            col->addWidget(row);
            e.permissions.push_back({.key = permission, .row = row, .toggle = toggle, .tip = {}});
        }
        col->addStretch(1);
    }

    void updateBans(const i18n::Translator& tr) {
        const bool failed = bansLoaded_ && bans_.empty() && bansFailure_;
        const bool empty = bansLoaded_ && bans_.empty() && !bansFailure_;
        bansLoading_->setText(tr.t("common.loading"));
        bansLoading_->setVisible(!bansLoaded_);
        if (failed) bansFailed_->setText(tr.t(*bansFailure_));
        bansFailed_->setVisible(failed);
        bansRetry_->setLabel(tr.t("invite.retry"));
        bansRetry_->setVisible(failed);
        bansEmpty_->setText(tr.t("role.bansEmpty"));
        bansEmpty_->setVisible(empty);
        bansStatus_->setVisible(!bansLoaded_ || bans_.empty());
        banRows_->begin();
        if (bansLoaded_) {
            const QString unban = tr.t("role.unban");
            for (const auto& ban : bans_) {
                BanRowLook row{
                    .userId = ban.user.id,
                    .username = ban.user.username,
                    .displayName = ban.user.displayName,
                    .avatarUrl = avatarUrlOf(container(), ban.user.avatarId),
                    .reason = ban.reason && !ban.reason->isEmpty() ? *ban.reason : tr.t("role.banNoReason"),
                    .unbanLabel = unban,
                };
                banRows_->put(QStringLiteral("ban-row:") + ban.user.id, row,
                              [this, &row] { return makeBanRow(row); });
            }
        }
        banRows_->end();
    }

    QWidget* makeBanRow(const BanRowLook& ban) {
        using M = RoleSettingsMetrics;
        auto* row = new QWidget(bansPage_);
        row->setObjectName(QStringLiteral("ban-row:") + ban.userId);
        row->setMinimumHeight(M::banHeight);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, M::banInset, 0, M::banInset);
        line->setSpacing(M::banAvatarGap);
        // The banned user's picture (or letters) at 32.
        ui::AvatarSpec face;
        face.imageUrl = ban.avatarUrl;
        face.name = ban.displayName.isEmpty() ? ban.username : ban.displayName;
        face.userId = ban.userId;
        face.size = M::banAvatar;
        auto* avatar = new ui::Avatar(face, row);
        avatar->setObjectName(QStringLiteral("ban-avatar:") + ban.userId);
        line->addWidget(avatar, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(M::banTextSpacing);
        texts->addWidget(new ui::TextBox(
            ban.username, ui::TextStyle::of(M::banNameText, M::banNameWeight).lines(1).ink(ui::Ink::text),
            row));
        texts->addWidget(new ui::TextBox(
            ban.reason, ui::TextStyle::of(M::banReasonText).lines(1).ink(ui::Ink::n400), row));
        line->addLayout(texts, 1);
        const QString userId = ban.userId;
        auto* lift = new ui::AppButton(
            ban.unbanLabel, [this, userId] { unban(userId); },
            look(ui::AppButtonKind::outline, ui::AppButtonSize::small), row);
        lift->setObjectName(QStringLiteral("ban-unban:") + userId);
        line->addWidget(lift, 0, Qt::AlignVCenter);
        return row;
    }

    // The custom colour: the colour dialog from the draft's colour (or the accent); the alpha is dropped.
    void pickCustomColor(QString roleId) {
        auto it = drafts_.find(roleId);
        if (it == drafts_.end()) return;
        const QColor start =
            ui::hexColor(it->second.color.value_or(QString())).value_or(ui::tokensOf(this).accent);
        auto ask = [](QPointer<RoleSettingsPanel> self, QString roleId, QColor start,
                      QString title) -> QCoro::Task<> {
            auto shown = showSchemeColorDialog(self, start, title);
            const std::optional<QColor> picked = co_await std::move(shown);
            if (!picked || !self) co_return;
            auto draft = self->drafts_.find(roleId);
            if (draft == self->drafts_.end()) co_return;
            draft->second.color = QLatin1Char('#') + schemeHex(*picked);
            self->markDirty();
        };
        state::spawn(ask(QPointer<RoleSettingsPanel>(this), roleId, start,
                         read(i18n::translatorProvider).t("role.color")),
                     QStringLiteral("role.customColor"));
    }

    struct GatewaySubscriptionHolder {
        std::function<void()> end;
        GatewaySubscriptionHolder(std::function<void()> e) : end(std::move(e)) {}
        GatewaySubscriptionHolder(GatewaySubscriptionHolder&& o) noexcept
            : end(std::exchange(o.end, nullptr)) {}
        GatewaySubscriptionHolder& operator=(GatewaySubscriptionHolder&&) = delete;
        ~GatewaySubscriptionHolder() {
            if (end) end();
        }
    };

    QString serverId_;
    RoleSettingsTab tab_;
    QPointer<ui::Layer> layer_;
    QVBoxLayout* column_ = nullptr;
    ui::TextBox* loading_ = nullptr;
    QWidget* header_ = nullptr;
    QHBoxLayout* headerRow_ = nullptr;
    ui::TextBox* title_ = nullptr;
    std::vector<RoleSettingsTab> tabsOffered_;
    std::vector<QPointer<ui::AppButton>> tabButtons_;
    ui::AppButton* close_ = nullptr;
    QWidget* rolesPage_ = nullptr;
    QScrollArea* listScroll_ = nullptr;
    QWidget* rowsBox_ = nullptr;
    std::unique_ptr<ui::KeyedRows> roleRows_;
    QMetaObject::Connection revealWatch_;
    std::vector<QPointer<QWidget>> focusChain_;  // the order Tab was last given
    ui::AppButton* create_ = nullptr;
    QScrollArea* editorScroll_ = nullptr;
    QPointer<RoleEditorView> editor_;
    ui::TextBox* errorText_ = nullptr;
    QWidget* footer_ = nullptr;
    QHBoxLayout* footerRow_ = nullptr;
    QPointer<ui::AppButton> delete_;
    ui::AppButton* cancel_ = nullptr;
    ui::AppButton* save_ = nullptr;
    QWidget* bansPage_ = nullptr;
    QWidget* machinesPage_ = nullptr;
    QWidget* invitesPage_ = nullptr;
    QWidget* auditPage_ = nullptr;
    std::optional<QString> openAgentId_;  // the machine page the machines tab first opens on
    QWidget* bansStatus_ = nullptr;
    ui::TextBox* bansLoading_ = nullptr;
    ui::TextBox* bansFailed_ = nullptr;
    ui::AppButton* bansRetry_ = nullptr;
    ui::TextBox* bansEmpty_ = nullptr;
    std::unique_ptr<ui::KeyedRows> banRows_;
    servers::DetailPtr detail_;
    std::optional<QString> viewer_;
    std::optional<QString> selected_;
    std::optional<QString> revealedId_;
    std::optional<std::pair<QString, QString>> copiedFrom_;  // the copy just made and its source's name
    ui::AppButton* duplicate_ = nullptr;
    std::optional<QString> menuRoleId_;  // the role whose menu is open (its row keeps the menu button)
    int revealedIndex_ = -2;
    std::map<QString, RoleDraft> drafts_;
    std::optional<QString> pushNote_;
    std::optional<QString> error_;
    bool selectName_ = false;       // the next editor of the selected role selects and focuses its name
    bool connectionError_ = false;  // the error is the connection's
    bool connected_ = false;        // the gateway's connection as last seen
    bool busy_ = false;
    std::vector<contracts::BanPayload> bans_;
    bool bansLoaded_ = false;
    bool bansStale_ = false;  // a ban changed while the bans were not shown
    RoleSettingsTab shownTab_ = RoleSettingsTab::roles;
    bool bansRequested_ = false;
    std::optional<const char*> bansFailure_;
    std::vector<GatewaySubscriptionHolder> bansSubs_;
};

// The window over a dimmed barrier; every way of closing it asks the panel first.
class RoleSettingsLayer : public ui::Layer {
public:
    RoleSettingsLayer() : ui::Layer(QStringLiteral("role-settings-route")) {}
    void build(QString serverId, RoleSettingsTab tab, std::optional<QString> openAgentId) {
        panel_ = new RoleSettingsPanel(std::move(serverId), tab, this, this, std::move(openAgentId));
        panel_->show();
        place();
    }
    RoleSettingsPanel* panel() const { return panel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            if (panel_) panel_->askToClose();
            return;
        }
        ui::Layer::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (panel_ && !panel_->geometry().contains(event->position().toPoint())) panel_->askToClose();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 140));
    }
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place() {
        if (!panel_) return;
        using M = RoleSettingsMetrics;
        const int w = std::max(0, std::min(M::maxWidth, width() - 2 * M::edge));
        const int h = std::max(0, std::min(M::maxHeight, height() - 2 * M::edge));
        panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
    QPointer<RoleSettingsPanel> panel_;
};

}  // namespace

ui::Layer* openRoleSettings(QWidget* context, QString serverId, RoleSettingsTab initial,
                            std::optional<QString> openAgentId) {
    ui::Env& env = ui::envOf(context);
    auto* layer = new RoleSettingsLayer;
    env.layers().push(layer);
    layer->build(std::move(serverId), initial, std::move(openAgentId));
    return layer;
}

}  // namespace talemo::members
