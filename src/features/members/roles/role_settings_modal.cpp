#include "features/members/roles/role_settings_modal.h"

#include "features/members/members_metrics.h"
#include "features/members/roles/role_color_picker.h"
#include "features/members/roles/role_copy_name.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/placement.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/members/menu/member_prompts.h"
#include "features/members/permissions/permissions.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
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

const char* categoryKey(PermissionCategory category) {
    switch (category) {
        case PermissionCategory::general:
            return i18n::trKey("permGroup.general");
        case PermissionCategory::membership:
            return i18n::trKey("permGroup.membership");
        case PermissionCategory::voice:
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

class RoleSettingsPanel;

}  // namespace

namespace {

// The window's content; rebuilt on every change of what it watches (it is small).
class RoleSettingsPanel : public ui::Screen {
public:
    RoleSettingsPanel(QString serverId, RoleSettingsTab tab, ui::Layer* layer, QWidget* parent)
        : Screen(parent), serverId_(std::move(serverId)), tab_(tab), layer_(layer) {
        setObjectName(QStringLiteral("role-settings"));
        watch(servers::activeServerDetailProvider);
        watch(auth::selfUserIdProvider);
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(RoleSettingsMetrics::insetX, RoleSettingsMetrics::insetY,
                                    RoleSettingsMetrics::insetX, RoleSettingsMetrics::insetY);
        column_->setSpacing(RoleSettingsMetrics::spacing);
        subscribeBans();
        refresh();
    }

    bool dirty() const { return !dirtyRoles().empty(); }
    // Closes when nothing is unsaved; otherwise asks first.
    void askToClose() {
        if (!dirty()) {
            if (layer_) layer_->close();
            return;
        }
        auto ask = [](QPointer<RoleSettingsPanel> self) -> QCoro::Task<> {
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
        };
        state::spawn(ask(QPointer<RoleSettingsPanel>(this)), QStringLiteral("roles.close"));
    }

protected:
    void refresh() override {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        detail_ = detail && detail->id == serverId_ ? detail : nullptr;
        viewer_ = read(auth::selfUserIdProvider);
        syncDrafts();
        rebuild();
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
        std::vector<contracts::RolePayload> out = rolesSortedDesc(detail_.get());
        if (const auto* everyone = defaultRoleOf(detail_.get())) out.push_back(*everyone);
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
    void fail(const std::exception_ptr& error) {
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
        const auto key = roleErrorKey(raw, link);
        error_ = key ? tr.t(*key) : raw;
        markDirty();
    }
    QCoro::Task<bool> saveAll() {
        std::vector<net::RoleUpdate> updates;
        QStringList ids;
        for (const auto& role : dirtyRoles()) {
            updates.push_back(drafts_.at(role.id).toUpdate());
            ids.push_back(role.id);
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
            if (self) self->fail(error);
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
        const std::optional<QString> viewer = read(auth::selfUserIdProvider);
        // Every item is offered; what the viewer may not do, or not while busy, is disabled (a role above
        // the viewer's rank shows the menu with nothing enabled). Duplicating waits for unsaved changes.
        RoleMenuAccess access = roleMenuAccess(detail_.get(), viewer, role.id);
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
            run([graph, self, serverId, id = role.id, name]() -> QCoro::Task<> {
                auto call =
                    graph->read(servers::serverRolesProvider.notifier()).duplicateRole(serverId, id, name);
                const contracts::RolePayload made = co_await std::move(call);
                if (self) {
                    self->selected_ = made.id;
                    self->markDirty();
                }
            });
            return;
        }
        // Moving swaps the role with its neighbour in the list, highest first.
        QStringList order;
        for (const auto& r : rolesSortedDesc(detail_.get())) order.push_back(r.id);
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
                    self->refreshBans();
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

    // ---- views
    void clear() {
        while (QLayoutItem* item = column_->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (inner->widget()) {
                        inner->widget()->hide();
                        inner->widget()->deleteLater();
                    }
                    delete inner;
                }
            }
            delete item;
        }
    }
    void rebuild() {
        QWidget* focused = QApplication::focusWidget();
        const QString focusKey = focused && isAncestorOf(focused) ? focusKeyOf(focused) : QString();
        // The list is made anew: its scroll offset carries over.
        if (auto* area = findChild<QScrollArea*>(QStringLiteral("role-list-scroll")))
            listOffset_ = area->verticalScrollBar()->value();
        clear();
        const i18n::Translator tr = read(i18n::translatorProvider);
        if (!detail_) {
            auto* hint =
                new ui::TextBox(tr.t("common.loading"), ui::TextStyle::of(14).ink(ui::Ink::n400), this);
            column_->addWidget(hint);
            return;
        }
        // Header: name, tabs, close.
        auto* header = new QHBoxLayout;
        header->setSpacing(RoleSettingsMetrics::headerSpacing);
        auto* title = new ui::TextBox(
            detail_->name,
            ui::TextStyle::of(RoleSettingsMetrics::titleText, RoleSettingsMetrics::titleWeight)
                .lines(1)
                .ink(ui::Ink::text),
            this);
        title->setObjectName(QStringLiteral("role-settings-title"));
        header->addWidget(title, 1);
        std::vector<RoleSettingsTab> tabs;
        for (RoleSettingsTab t : roleSettingsTabs(detail_.get(), viewer_, false, false)) {
            if (t == RoleSettingsTab::roles || t == RoleSettingsTab::bans) tabs.push_back(t);
        }
        RoleSettingsTab shown = tab_;
        if (std::find(tabs.begin(), tabs.end(), shown) == tabs.end() && !tabs.empty()) shown = tabs.front();
        if (tabs.size() >= 2) {
            for (RoleSettingsTab t : tabs) {
                auto* button = new ui::AppButton(
                    tr.t(t == RoleSettingsTab::roles ? "role.tabRoles" : "role.tabBans"),
                    [this, t] {
                        tab_ = t;
                        if (t == RoleSettingsTab::bans && !bansLoaded_) refreshBans();
                        markDirty();
                    },
                    look(t == shown ? ui::AppButtonKind::accentOutline : ui::AppButtonKind::text,
                         ui::AppButtonSize::compact),
                    this);
                button->setObjectName(QStringLiteral("roles-tab:") + roleSettingsTabId(t));
                header->addWidget(button);
            }
        }
        auto* close = new ui::AppButton(
            tr.t("common.close"), [this] { askToClose(); },
            look(ui::AppButtonKind::outline, ui::AppButtonSize::compact), this);
        close->setObjectName(QStringLiteral("role-settings-close"));
        header->addWidget(close);
        column_->addLayout(header);
        if (shown == RoleSettingsTab::bans) {
            if (!bansLoaded_ && !bansRequested_) {
                bansRequested_ = true;
                refreshBans();
            }
            buildBans(tr);
        } else {
            buildRoles(tr);
        }
        if (!focusKey.isEmpty()) restoreFocus(focusKey);
    }
    static QString focusKeyOf(QWidget* w) {
        for (QWidget* at = w; at; at = at->parentWidget()) {
            if (!at->objectName().isEmpty()) return at->objectName();
        }
        return {};
    }
    void restoreFocus(const QString& key) {
        if (auto* group = findChild<ui::InputGroup*>(key)) {
            if (QWidget* field = group->field()) {
                field->setFocus(Qt::OtherFocusReason);
                if (auto* line = qobject_cast<QLineEdit*>(field)) line->end(false);
            }
        }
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

    // Keeps the selected row in view: the offset the list had, then, when the selection or its place in the
    // list changed, the row's slot (rows are 40 high, 2 apart) brought into the viewport, then the row itself
    // (for a row whose height differs).
    void revealSelection(QScrollArea* area, QWidget* row, int index) {
        const bool moved = selected_ != revealedId_ || index != revealedIndex_;
        revealedId_ = selected_;
        revealedIndex_ = index;
        QPointer<QScrollArea> view(area);
        QPointer<QWidget> target(row);
        const int offset = listOffset_;
        // The new list has no scroll range until it is laid out, and its first ranges come from passes with
        // a viewport not yet final: the offset (and the reveal) is applied at each range change until one
        // turn after the first, when the rows have their geometry and the row itself is brought into view (a
        // row whose height is not 40).
        struct Pending {
            QMetaObject::Connection connection;
            bool finishing = false;
        };
        auto pending = std::make_shared<Pending>();
        auto place = [view, offset, moved, index] {
            QScrollBar* bar = view->verticalScrollBar();
            int next = std::clamp(offset, bar->minimum(), bar->maximum());
            if (moved && index >= 0) {
                using M = RoleSettingsMetrics;
                const int top = index * M::rowPitch;
                const int viewport = view->viewport()->height();
                if (next > top) {
                    next = top;
                } else if (top + M::rowHeight > next + viewport) {
                    next = top + M::rowHeight - viewport;
                }
            }
            bar->setValue(std::clamp(next, bar->minimum(), bar->maximum()));
        };
        auto apply = [view, target, moved, place, pending] {
            if (!view) return;
            // An empty range is the list before its layout (or one that fits): nothing to keep in view yet.
            if (view->verticalScrollBar()->maximum() <= 0) return;
            place();
            if (pending->finishing) return;
            pending->finishing = true;
            QMetaObject::invokeMethod(
                view,
                [view, target, moved, place, pending] {
                    QObject::disconnect(pending->connection);
                    if (!view) return;
                    place();
                    if (moved && target) view->ensureWidgetVisible(target, 0, 0);
                },
                Qt::QueuedConnection);
        };
        pending->connection = connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, area, apply);
    }

    void buildRoles(const i18n::Translator& tr) {
        auto* body = new QHBoxLayout;
        body->setSpacing(RoleSettingsMetrics::bodySpacing);
        // The list.
        auto* listBox = new QWidget(this);
        listBox->setObjectName(QStringLiteral("role-list"));
        listBox->setFixedWidth(RoleSettingsMetrics::listWidth);
        auto* listColumn = new QVBoxLayout(listBox);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(0);
        // The rows scroll (only as tall as they need); the create button stands under them.
        auto* listScroll = new QScrollArea(listBox);
        listScroll->setObjectName(QStringLiteral("role-list-scroll"));
        ui::makePlainScroll(listScroll);
        listScroll->setWidgetResizable(true);
        listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::styleThinScrollBar(listScroll->verticalScrollBar(), ui::tokensOf(this).step(700));
        auto* rowsBox = new QWidget;
        auto* list = new QVBoxLayout(rowsBox);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(RoleSettingsMetrics::rowSpacing);
        listScroll->setWidget(rowsBox);
        rowsBox->setAutoFillBackground(false);
        listColumn->addWidget(listScroll, 1);
        listColumn->addSpacing(RoleSettingsMetrics::createGap);
        auto* create = new ui::AppButton(
            tr.t("role.create"), busy_ ? std::function<void()>() : [this] { createRole(); },
            look(ui::AppButtonKind::primary, ui::AppButtonSize::compact), listBox);
        create->setObjectName(QStringLiteral("role-create"));
        listColumn->addWidget(create, 0, Qt::AlignLeft);
        listColumn->addStretch(0);
        const auto dirtyList = dirtyRoles();
        QWidget* selectedRow = nullptr;
        int selectedIndex = -1;
        int rowCount = 0;
        for (const auto& role : orderedRoles()) {
            const bool isDirty = std::any_of(dirtyList.begin(), dirtyList.end(),
                                             [&](const auto& r) { return r.id == role.id; });
            auto* row = new ui::ChromeButton(rowsBox);
            row->setObjectName(QStringLiteral("role-row:") + role.id);
            row->setRadius(RoleSettingsMetrics::rowRadius);
            row->setFixedHeight(RoleSettingsMetrics::rowHeight);
            row->setActive(selected_ && *selected_ == role.id);
            row->contentLayout()->setContentsMargins(RoleSettingsMetrics::rowInset, 0,
                                                     RoleSettingsMetrics::rowInset, 0);
            row->contentLayout()->setSpacing(0);
            auto* dot = new ColorDot(role.color, false, row);
            dot->setObjectName(QStringLiteral("role-dot:") + role.id);
            dot->setFixedSize(RoleSettingsMetrics::rowDot, RoleSettingsMetrics::rowDot);
            dot->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->contentLayout()->addWidget(dot, 0, Qt::AlignVCenter);
            row->contentLayout()->addSpacing(RoleSettingsMetrics::dotGap);
            const bool isSelected = selected_ && *selected_ == role.id;
            auto* name = new ui::TextBox(
                shownName(role, tr),
                ui::TextStyle::of(RoleSettingsMetrics::nameText, RoleSettingsMetrics::nameWeight)
                    .lines(1)
                    .ink(isSelected ? ui::Ink::text : ui::Ink::n200),
                row);
            row->contentLayout()->addWidget(name, 1, Qt::AlignVCenter);
            if (isDirty) {
                row->contentLayout()->addSpacing(RoleSettingsMetrics::unsavedGap);
                auto* mark = new UnsavedDot(row);
                mark->setObjectName(QStringLiteral("role-unsaved:") + role.id);
                row->contentLayout()->addWidget(mark, 0, Qt::AlignVCenter);
            }
            const QString id = role.id;
            row->setOnTap([this, id] {
                selected_ = id;
                error_.reset();
                markDirty();
            });
            // Every role but the default one has a menu.
            if (!role.isDefault) {
                auto* more = new ui::ChromeButton(row);
                more->setObjectName(QStringLiteral("role-more:") + role.id);
                more->setFixedSize(RoleSettingsMetrics::more, RoleSettingsMetrics::more);
                more->setRadius(RoleSettingsMetrics::moreRadius);
                auto* dots = new ui::AppIcon(ui::AppIconName::dotsThreeVertical,
                                             RoleSettingsMetrics::moreIcon, std::nullopt, more);
                dots->setInk(ui::Ink::n400);
                more->contentLayout()->addWidget(dots, 0, Qt::AlignCenter);
                more->setTooltip(tr.t("friends.action.more"));
                const contracts::RolePayload held = role;
                more->setOnTap(
                    [this, more, held] { openRoleMenu(held, ui::globalRectOf(more), std::nullopt); });
                row->setOnSecondaryTap(
                    [this, held](QPoint global) { openRoleMenu(held, std::nullopt, QPointF(global)); });
                row->contentLayout()->setContentsMargins(RoleSettingsMetrics::rowInset, 0,
                                                         RoleSettingsMetrics::rowMenuRight, 0);
                row->contentLayout()->addSpacing(RoleSettingsMetrics::moreGap);
                row->contentLayout()->addWidget(more, 0, Qt::AlignVCenter);
                // Shown for the selected row and the one whose menu is open, else while hovered.
                const bool pinned = isSelected || (menuRoleId_ && *menuRoleId_ == role.id);
                more->setVisible(pinned);
                if (!pinned) {
                    QPointer<ui::ChromeButton> button(more);
                    row->setOnState([button](const ui::ChromeState& state) {
                        if (button) button->setVisible(state.hovered);
                    });
                }
            }
            list->addWidget(row);
            if (selected_ && *selected_ == role.id) {
                selectedRow = row;
                selectedIndex = rowCount;
            }
            ++rowCount;
        }
        listScroll->setMaximumHeight(
            std::max(0, rowCount * RoleSettingsMetrics::rowPitch - RoleSettingsMetrics::rowSpacing));
        listColumn->addStretch(1);
        revealSelection(listScroll, selectedRow, selectedIndex);
        body->addWidget(listBox);
        // The editor.
        auto* editorScroll = new QScrollArea(this);
        ui::makePlainScroll(editorScroll);
        editorScroll->setWidgetResizable(true);
        auto* editor = new QWidget;
        editor->setObjectName(QStringLiteral("role-editor"));
        auto* col = new QVBoxLayout(editor);
        col->setContentsMargins(0, 0, RoleSettingsMetrics::editorRight, 0);
        col->setSpacing(0);
        editorScroll->setWidget(editor);
        editor->setAutoFillBackground(false);  // setWidget turned it on: the panel's surface shows through
        ui::styleThinScrollBar(editorScroll->verticalScrollBar(), ui::tokensOf(this).step(700));
        const contracts::RolePayload* role = nullptr;
        const auto roles = orderedRoles();
        for (const auto& r : roles)
            if (selected_ && r.id == *selected_) role = &r;
        if (!role || !drafts_.count(role->id)) {
            col->addWidget(
                new ui::TextBox(tr.t("role.selectHint"), ui::TextStyle::of(14).ink(ui::Ink::n400)));
            body->addWidget(editorScroll, 1);
            column_->addLayout(body, 1);
            return;
        }
        RoleDraft& draft = drafts_.at(role->id);
        const bool mayEdit = canEditRole(detail_.get(), viewer_, *role);
        const bool editable = mayEdit && !role->isDefault;
        const PermissionSet held = computeMemberPermissions(detail_.get(), viewer_);
        const QString roleId = role->id;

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
        auto* name = new ui::InputGroup(tr.t("role.name"), nameOptions, editor);
        name->setObjectName(QStringLiteral("role-name"));
        name->setText(role->isDefault ? tr.t("role.everyone") : draft.name);
        col->addWidget(name);

        if (pushNote_ && *pushNote_ == roleId) {
            col->addSpacing(RoleSettingsMetrics::noteGap);
            auto* note = new ui::TextBox(
                tr.t("role.pushedChange"),
                ui::TextStyle::of(RoleSettingsMetrics::noteText).ink(ui::Ink::accent), editor);
            note->setObjectName(QStringLiteral("role-push-note"));
            col->addWidget(note);
        }

        col->addSpacing(RoleSettingsMetrics::blockGap);
        {
            RoleColorPicker::Options colorOptions;
            colorOptions.label = tr.t("role.color");
            colorOptions.current = draft.color;
            colorOptions.ground = ui::tokensOf(this).surface;
            if (editable) {
                colorOptions.pick = [this, roleId](std::optional<QString> choice) {
                    auto it = drafts_.find(roleId);
                    if (it == drafts_.end()) return;
                    it->second.color = std::move(choice);
                    markDirty();
                };
                colorOptions.custom = [this, roleId] { pickCustomColor(roleId); };
            }
            col->addWidget(new RoleColorPicker(std::move(colorOptions), editor));
        }

        if (!role->isDefault) {
            col->addSpacing(RoleSettingsMetrics::blockGap);
            auto* hoistRow = new QHBoxLayout;
            auto* texts = new QVBoxLayout;
            texts->addWidget(new ui::TextBox(
                tr.t("role.hoist"),
                ui::TextStyle::of(RoleSettingsMetrics::hoistText, RoleSettingsMetrics::hoistWeight)
                    .ink(ui::Ink::text),
                editor));
            texts->addWidget(
                new ui::TextBox(tr.t("role.hoistHint"),
                                ui::TextStyle::of(RoleSettingsMetrics::hintText).ink(ui::Ink::n400), editor));
            hoistRow->addLayout(texts, 1);
            auto* hoist = new ui::ClassicSwitch(
                draft.hoist,
                [this, roleId](bool on) {
                    auto it = drafts_.find(roleId);
                    if (it == drafts_.end()) return;
                    it->second.hoist = on;
                    markDirty();
                },
                editor);
            hoist->setObjectName(QStringLiteral("role-hoist"));
            hoist->setEnabled(editable);
            hoistRow->addWidget(hoist, 0, Qt::AlignVCenter);
            col->addLayout(hoistRow);
        }

        std::optional<PermissionCategory> group;
        for (const auto& def : kPermissionDefinitions) {
            const QString key = QString::fromLatin1(def.key.data(), static_cast<qsizetype>(def.key.size()));
            if (group != def.category) {
                group = def.category;
                col->addSpacing(RoleSettingsMetrics::blockGap);
                col->addWidget(new ui::TextBox(
                    tr.t(categoryKey(def.category)),
                    ui::TextStyle::of(RoleSettingsMetrics::categoryText, RoleSettingsMetrics::categoryWeight)
                        .caps()
                        .spacing(RoleSettingsMetrics::categoryLetterSpacing)
                        .ink(ui::Ink::n500),
                    editor));
                col->addSpacing(RoleSettingsMetrics::categoryGap);
            }
            auto* row = new QWidget(editor);
            row->setObjectName(QStringLiteral("perm-row:") + key);
            row->setMinimumHeight(RoleSettingsMetrics::permissionHeight);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, RoleSettingsMetrics::permissionInset, 0,
                                     RoleSettingsMetrics::permissionInset);
            line->addWidget(
                new ui::TextBox(tr.t(QStringLiteral("perm.") + key),
                                ui::TextStyle::of(RoleSettingsMetrics::permissionText).ink(ui::Ink::n200),
                                row),
                1);
            const bool on = draft.permissions.contains(key);
            auto* toggle = new ui::ClassicSwitch(
                on,
                [this, roleId, key](bool value) {
                    auto it = drafts_.find(roleId);
                    if (it == drafts_.end()) return;
                    it->second.setPermission(key, value);
                    markDirty();
                },
                row);
            toggle->setObjectName(QStringLiteral("perm:") + key);
            // The server refuses a grant of a key the editor does not hold: such a switch is not offered.
            const bool grantable = held.contains(key) || on;
            toggle->setEnabled(mayEdit && grantable && !busy_);
            if (mayEdit && !grantable) {
                toggle->setDimWhenDisabled(true);
                row->setToolTip(ui::plainToolTip(tr.t("role.error.grantAbove")));
            }
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            col->addWidget(row);
        }
        col->addStretch(1);
        body->addWidget(editorScroll, 1);
        column_->addLayout(body, 1);

        if (error_ && !error_->isEmpty()) {
            auto* error = ui::makeModalErrorText(*error_);
            error->setObjectName(QStringLiteral("role-error"));
            column_->addWidget(error);
        }
        auto* footer = new QHBoxLayout;
        footer->setSpacing(RoleSettingsMetrics::footerSpacing);
        if (editable) {
            const contracts::RolePayload stored = *role;
            auto* del = new ui::AppButton(
                tr.t("role.delete"), busy_ ? std::function<void()>() : [this, stored] { deleteRole(stored); },
                look(ui::AppButtonKind::dangerOutline, ui::AppButtonSize::compact), this);
            del->setObjectName(QStringLiteral("role-delete"));
            footer->addWidget(del);
        }
        footer->addStretch(1);
        const bool anyDirty = !dirtyList.empty();
        auto* cancel = new ui::AppButton(tr.t("common.cancel"),
                                         anyDirty && !busy_ ? std::function<void()>([this] {
                                             drafts_.clear();
                                             pushNote_.reset();
                                             markDirty();
                                         })
                                                            : std::function<void()>(),
                                         look(ui::AppButtonKind::text, ui::AppButtonSize::compact), this);
        cancel->setObjectName(QStringLiteral("role-cancel"));
        footer->addWidget(cancel);
        auto* save = new ui::AppButton(tr.t("common.save"),
                                       anyDirty && !busy_ ? std::function<void()>([this] {
                                           state::spawn(saveAll(), QStringLiteral("roles.save"));
                                       })
                                                          : std::function<void()>(),
                                       look(ui::AppButtonKind::primary, ui::AppButtonSize::compact), this);
        save->setObjectName(QStringLiteral("role-save"));
        footer->addWidget(save);
        column_->addLayout(footer);
    }

    void buildBans(const i18n::Translator& tr) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("role-bans"));
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(RoleSettingsMetrics::banSpacing);
        auto muted = ui::TextStyle::of(RoleSettingsMetrics::mutedText).ink(ui::Ink::n400);
        if (!bansLoaded_) {
            col->addWidget(new ui::TextBox(tr.t("common.loading"), muted, box));
        } else if (bans_.empty() && bansFailure_) {
            auto* failed = new ui::TextBox(tr.t(*bansFailure_), muted, box);
            failed->setObjectName(QStringLiteral("role-bans-failed"));
            col->addWidget(failed);
            auto* retry = new ui::AppButton(
                tr.t("invite.retry"), [this] { refreshBans(); },
                look(ui::AppButtonKind::outline, ui::AppButtonSize::compact), box);
            retry->setObjectName(QStringLiteral("role-bans-retry"));
            col->addWidget(retry, 0, Qt::AlignLeft);
        } else if (bans_.empty()) {
            auto* empty = new ui::TextBox(tr.t("role.bansEmpty"), muted, box);
            empty->setObjectName(QStringLiteral("role-bans-empty"));
            col->addWidget(empty);
        } else {
            for (const auto& ban : bans_) {
                auto* row = new QWidget(box);
                row->setObjectName(QStringLiteral("ban-row:") + ban.user.id);
                row->setMinimumHeight(RoleSettingsMetrics::banHeight);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, RoleSettingsMetrics::banInset, 0, RoleSettingsMetrics::banInset);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(RoleSettingsMetrics::banTextSpacing);
                texts->addWidget(new ui::TextBox(
                    ban.user.username,
                    ui::TextStyle::of(RoleSettingsMetrics::banNameText, RoleSettingsMetrics::banNameWeight)
                        .lines(1)
                        .ink(ui::Ink::text),
                    row));
                const QString reason =
                    ban.reason && !ban.reason->isEmpty() ? *ban.reason : tr.t("role.banNoReason");
                texts->addWidget(new ui::TextBox(
                    reason, ui::TextStyle::of(RoleSettingsMetrics::banReasonText).lines(1).ink(ui::Ink::n400),
                    row));
                line->addLayout(texts, 1);
                const QString userId = ban.user.id;
                auto* lift = new ui::AppButton(
                    tr.t("role.unban"), [this, userId] { unban(userId); },
                    look(ui::AppButtonKind::outline, ui::AppButtonSize::small), row);
                lift->setObjectName(QStringLiteral("ban-unban:") + userId);
                line->addWidget(lift, 0, Qt::AlignVCenter);
                col->addWidget(row);
            }
        }
        col->addStretch(1);
        column_->addWidget(box, 1);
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
    servers::DetailPtr detail_;
    std::optional<QString> viewer_;
    std::optional<QString> selected_;
    std::optional<QString> revealedId_;
    std::optional<QString> menuRoleId_;  // the role whose menu is open (its row keeps the menu button)
    int revealedIndex_ = -2;
    int listOffset_ = 0;
    std::map<QString, RoleDraft> drafts_;
    std::optional<QString> pushNote_;
    std::optional<QString> error_;
    bool busy_ = false;
    std::vector<contracts::BanPayload> bans_;
    bool bansLoaded_ = false;
    bool bansRequested_ = false;
    std::optional<const char*> bansFailure_;
    std::vector<GatewaySubscriptionHolder> bansSubs_;
};

// The window over a dimmed barrier; every way of closing it asks the panel first.
class RoleSettingsLayer : public ui::Layer {
public:
    RoleSettingsLayer() : ui::Layer(QStringLiteral("role-settings-route")) {}
    void build(QString serverId, RoleSettingsTab tab) {
        panel_ = new RoleSettingsPanel(std::move(serverId), tab, this, this);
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

ui::Layer* openRoleSettings(QWidget* context, QString serverId, RoleSettingsTab initial) {
    ui::Env& env = ui::envOf(context);
    auto* layer = new RoleSettingsLayer;
    env.layers().push(layer);
    layer->build(std::move(serverId), initial);
    return layer;
}

}  // namespace talemo::members
