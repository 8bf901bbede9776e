#include "features/members/roles/role_roles_tab.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/members/members_metrics.h"
#include "features/members/menu/member_prompts.h"
#include "features/members/roles/role_color_picker.h"
#include "features/members/roles/role_copy_name.h"
#include "features/members/roles/role_settings_parts.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

namespace {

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

}  // namespace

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

RolesTab::RolesTab(ui::Screen* panel, QString serverId, const i18n::Translator& tr)
    : QWidget(panel), panel_(panel), serverId_(std::move(serverId)) {
    using M = RoleSettingsMetrics;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(M::spacing);
    auto* body = new QHBoxLayout;
    body->setSpacing(M::bodySpacing);
    // The list.
    auto* listBox = new QWidget(this);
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
    ui::styleThinScrollBar(listScroll_->verticalScrollBar(), ui::tokensOf(panel_).step(700));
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
        roleButtonLook(ui::AppButtonKind::primary, ui::AppButtonSize::compact), listBox);
    create_->setObjectName(QStringLiteral("role-create"));
    listColumn->addWidget(create_, 0, Qt::AlignLeft);
    listColumn->addStretch(0);
    listColumn->addStretch(1);
    body->addWidget(listBox);
    // The editor (its content is made per selected role).
    editorScroll_ = new QScrollArea(this);
    ui::makePlainScroll(editorScroll_);
    editorScroll_->setWidgetResizable(true);
    ui::styleThinScrollBar(editorScroll_->verticalScrollBar(), ui::tokensOf(panel_).step(700));
    body->addWidget(editorScroll_, 1);
    page->addLayout(body, 1);
    errorText_ = ui::makeModalErrorText(QString());
    errorText_->setParent(this);
    errorText_->setObjectName(QStringLiteral("role-error"));
    errorText_->hide();
    page->addWidget(errorText_);
    footer_ = new QWidget(this);
    footerRow_ = new QHBoxLayout(footer_);
    footerRow_->setContentsMargins(0, 0, 0, 0);
    footerRow_->setSpacing(M::footerSpacing);
    duplicate_ =
        new ui::AppButton(tr.t("role.duplicateShort"), {},
                          roleButtonLook(ui::AppButtonKind::outline, ui::AppButtonSize::compact), footer_);
    duplicate_->setObjectName(QStringLiteral("role-duplicate"));
    footerRow_->addWidget(duplicate_);
    footerRow_->addStretch(1);
    cancel_ = new ui::AppButton(tr.t("common.cancel"), {},
                                roleButtonLook(ui::AppButtonKind::text, ui::AppButtonSize::compact), footer_);
    cancel_->setObjectName(QStringLiteral("role-cancel"));
    footerRow_->addWidget(cancel_);
    save_ =
        new ui::AppButton(tr.t("common.save"), {},
                          roleButtonLook(ui::AppButtonKind::primary, ui::AppButtonSize::compact), footer_);
    save_->setObjectName(QStringLiteral("role-save"));
    footerRow_->addWidget(save_);
    page->addWidget(footer_);
}

RolesTab::~RolesTab() = default;

void RolesTab::follow(servers::DetailPtr detail, std::optional<QString> viewer) {
    detail_ = std::move(detail);
    viewer_ = std::move(viewer);
}

void RolesTab::reconnected() {
    if (!connectionError_) return;
    error_.reset();
    connectionError_ = false;
}

void RolesTab::focusOrder(RoleFocusChain& chain) const {
    chain.push(listScroll_);
    chain.addRows(rowsBox_->layout());
    chain.add(create_);
    chain.push(editorScroll_);
    if (editor_) {
        chain.add(editor_->name);
        chain.add(editor_->picker);
        chain.add(editor_->hoist);
        for (const auto& p : editor_->permissions) chain.add(p.row);
    }
    chain.add(delete_);
    chain.add(cancel_);
    chain.add(save_);
}

std::vector<contracts::RolePayload> RolesTab::orderedRoles() const {
    std::vector<contracts::RolePayload> out = permissions::rolesSortedDesc(detail_.get());
    if (const auto* everyone = permissions::defaultRoleOf(detail_.get())) out.push_back(*everyone);
    return out;
}

std::vector<contracts::RolePayload> RolesTab::dirtyRoles() const {
    std::vector<contracts::RolePayload> out;
    for (const auto& role : orderedRoles()) {
        auto it = drafts_.find(role.id);
        if (it != drafts_.end() && !it->second.matches(role)) out.push_back(role);
    }
    return out;
}

QString RolesTab::shownName(const contracts::RolePayload& role, const i18n::Translator& tr) const {
    return role.isDefault ? tr.t("role.everyone") : role.name;
}

void RolesTab::syncDrafts() {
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

template <class Make>
void RolesTab::run(Make make) {
    busy_ = true;
    error_.reset();
    panel_->markDirty();
    auto go = [](QPointer<RolesTab> self, Make make) -> QCoro::Task<> {
        try {
            auto task = make();
            co_await std::move(task);
        } catch (...) {
            const auto error = std::current_exception();
            if (self) self->fail(error);
        }
        if (!self) co_return;
        self->busy_ = false;
        self->panel_->markDirty();
    };
    state::spawnFor(this)(go(QPointer<RolesTab>(this), std::move(make)), QStringLiteral("roles.op"));
}

void RolesTab::fail(const std::exception_ptr& error, const std::vector<std::pair<QString, QString>>& names) {
    const i18n::Translator tr = panel_->read(i18n::translatorProvider);
    const bool link = net::isLinkFailure(error);
    const QString raw = link ? QString() : net::refusalCode(error, QString());
    connectionError_ = link;
    const auto key = roleErrorKey(raw, link);
    const QString shown = key ? tr.t(*key) : raw;
    // A batch names the role the server refused.
    error_ = link ? shown : roleBatchErrorText(raw, shown, names, tr);
    panel_->markDirty();
}

QCoro::Task<bool> RolesTab::saveAll() {
    std::vector<net::RoleUpdate> updates;
    QStringList ids;
    std::vector<std::pair<QString, QString>> names;
    const i18n::Translator tr = panel_->read(i18n::translatorProvider);
    for (const auto& role : dirtyRoles()) {
        updates.push_back(drafts_.at(role.id).toUpdate());
        ids.push_back(role.id);
        names.emplace_back(role.name, shownName(role, tr));
    }
    if (updates.empty()) co_return true;
    busy_ = true;
    error_.reset();
    panel_->markDirty();
    QPointer<RolesTab> self(this);
    bool ok = true;
    try {
        auto call =
            panel_->container().read(servers::serverRolesProvider.notifier()).updateRoles(serverId_, updates);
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
    panel_->markDirty();
    co_return ok;
}

void RolesTab::createRole() {
    const QString name = panel_->read(i18n::translatorProvider).t("role.newName");
    auto* graph = &panel_->container();
    QPointer<RolesTab> self(this);
    const QString serverId = serverId_;
    run([graph, self, serverId, name]() -> QCoro::Task<> {
        auto call = graph->read(servers::serverRolesProvider.notifier()).createRole(serverId, name);
        const contracts::RolePayload made = co_await std::move(call);
        if (self) {
            self->selected_ = made.id;
            self->panel_->markDirty();
        }
    });
}

void RolesTab::deleteRole(contracts::RolePayload role) {
    auto ask = [](QPointer<RolesTab> self, contracts::RolePayload role) -> QCoro::Task<> {
        const i18n::Translator tr = self->panel_->read(i18n::translatorProvider);
        auto question = confirmMemberAction(self->panel_, tr.t("role.delete"), tr.t("role.delete"),
                                            tr.t("role.deleteConfirm", {{"name", role.name}}));
        const bool yes = co_await std::move(question);
        if (!yes || !self) co_return;
        auto* graph = &self->panel_->container();
        const QString serverId = self->serverId_;
        self->run([graph, serverId, id = role.id]() {
            return graph->read(servers::serverRolesProvider.notifier()).deleteRole(serverId, id);
        });
    };
    state::spawnFor(this)(ask(QPointer<RolesTab>(this), std::move(role)), QStringLiteral("roles.delete"));
}

void RolesTab::openRoleMenu(const contracts::RolePayload& role, std::optional<QRectF> anchor,
                            std::optional<QPointF> at) {
    const std::optional<QString> viewer = panel_->read(accounts::selfUserIdProvider);
    // Every item is offered; what the viewer may not do, or not while busy, is disabled (a role above
    // the viewer's rank shows the menu with nothing enabled). Duplicating waits for unsaved changes.
    permissions::RoleMenuAccess access = permissions::roleMenuAccess(detail_.get(), viewer, role.id);
    access.deleteRole = access.deleteRole && !busy_;
    access.duplicate = access.duplicate && !busy_ && dirtyRoles().empty();
    access.moveUp = access.moveUp && !busy_;
    access.moveDown = access.moveDown && !busy_;
    const i18n::Translator tr = panel_->read(i18n::translatorProvider);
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
        entry("role.moveUp", ui::AppIconName::arrowUp, "role-menu:up", access.moveUp, RoleMenuAction::moveUp);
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
    auto run = [](QPointer<RolesTab> self, ui::MenuRows rows, ui::MenuOptions options,
                  contracts::RolePayload role) -> QCoro::Task<> {
        self->menuRoleId_ = role.id;
        self->panel_->markDirty();
        auto shown = ui::showAdaptiveMenu<RoleMenuAction>(self->panel_, std::move(rows), options);
        const std::optional<RoleMenuAction> action = co_await std::move(shown);
        if (!self) co_return;
        self->menuRoleId_.reset();
        self->panel_->markDirty();
        if (!action) co_return;
        self->onRoleMenu(*action, role);
    };
    state::spawnFor(this)(run(QPointer<RolesTab>(this), std::move(rows), options, role),
                          QStringLiteral("roles.menu"));
}

void RolesTab::duplicateSelected() {
    if (!selected_ || busy_ || !dirtyRoles().empty()) return;
    for (const auto& role : orderedRoles())
        if (role.id == *selected_) {
            const contracts::RolePayload source = role;
            onRoleMenu(RoleMenuAction::duplicate, source);
            return;
        }
}

void RolesTab::onRoleMenu(RoleMenuAction action, const contracts::RolePayload& role) {
    auto* graph = &panel_->container();
    const QString serverId = serverId_;
    QPointer<RolesTab> self(this);
    if (action == RoleMenuAction::deleteRole) {
        deleteRole(role);
        return;
    }
    if (action == RoleMenuAction::duplicate) {
        const i18n::Translator tr = panel_->read(i18n::translatorProvider);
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
                self->panel_->markDirty();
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

const contracts::RolePayload* RolesTab::findRole(const std::vector<contracts::RolePayload>& roles,
                                                 const QString& id) const {
    for (const auto& r : roles)
        if (r.id == id) return &r;
    return nullptr;
}

void RolesTab::openRoleMenuOf(const QString& id, std::optional<QRectF> anchor, std::optional<QPointF> at) {
    const auto roles = orderedRoles();
    if (const auto* role = findRole(roles, id)) openRoleMenu(*role, anchor, at);
}

void RolesTab::deleteSelected() {
    const auto roles = orderedRoles();
    if (const auto* role = selected_ ? findRole(roles, *selected_) : nullptr) deleteRole(*role);
}

QWidget* RolesTab::makeRoleRow(const RoleRowLook& row) {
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
        panel_->markDirty();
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

void RolesTab::revealSelection(QWidget* row, int index) {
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

void RolesTab::refresh(const i18n::Translator& tr) {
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
            roleButtonLook(ui::AppButtonKind::dangerOutline, ui::AppButtonSize::compact), footer_);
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
    const QString blocked = mayDuplicate && !busy_ && anyDirty ? tr.t("role.duplicateBlocked") : QString();
    if (duplicate_->toolTip() != blocked) duplicate_->setToolTip(blocked);
    cancel_->setLabel(tr.t("common.cancel"));
    setTapWhen(cancel_, anyDirty && !busy_, [this] {
        drafts_.clear();
        pushNote_.reset();
        error_.reset();
        panel_->markDirty();
    });
    save_->setLabel(tr.t("common.save"));
    setTapWhen(save_, anyDirty && !busy_, [this] {
        const state::Owner owner(this);
        state::spawnFor(owner)(saveAll(), QStringLiteral("roles.save"));
    });
}

RoleEditorView* RolesTab::placeEditor(const QString& key) {
    if (QWidget* old = editorScroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    editor_ = new RoleEditorView(key);
    editorScroll_->setWidget(editor_);
    editor_->setAutoFillBackground(false);  // setWidget turned it on: the panel's surface shows through
    return editor_;
}

void RolesTab::updateEditor(const i18n::Translator& tr, const contracts::RolePayload& role, bool mayEdit,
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
    const QColor ground = ui::tokensOf(panel_).surface;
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
                panel_->markDirty();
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

void RolesTab::makeEditor(const i18n::Translator& tr, const contracts::RolePayload& role, bool editable,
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
            panel_->markDirty();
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
        texts->addWidget(
            new ui::TextBox(tr.t("role.hoistHint"), ui::TextStyle::of(M::hintText).ink(ui::Ink::n400), &e));
        hoistRow->addLayout(texts, 1);
        e.hoist = new ui::ClassicSwitch(
            draft.hoist,
            [this, roleId](bool on) {
                auto it = drafts_.find(roleId);
                if (it == drafts_.end()) return;
                it->second.hoist = on;
                panel_->markDirty();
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
                panel_->markDirty();
            },
            row);
        toggle->setObjectName(QStringLiteral("perm:") + permission);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        col->addWidget(row);
        e.permissions.push_back({.key = permission, .row = row, .toggle = toggle, .tip = {}});
    }
    col->addStretch(1);
}

void RolesTab::pickCustomColor(QString roleId) {
    auto it = drafts_.find(roleId);
    if (it == drafts_.end()) return;
    const QColor start =
        ui::hexColor(it->second.color.value_or(QString())).value_or(ui::tokensOf(panel_).accent);
    auto ask = [](QPointer<RolesTab> self, QString roleId, QColor start, QString title) -> QCoro::Task<> {
        auto shown = showSchemeColorDialog(self->panel_, start, title);
        const std::optional<QColor> picked = co_await std::move(shown);
        if (!picked || !self) co_return;
        auto draft = self->drafts_.find(roleId);
        if (draft == self->drafts_.end()) co_return;
        draft->second.color = QLatin1Char('#') + schemeHex(*picked);
        self->panel_->markDirty();
    };
    state::spawnFor(this)(
        ask(QPointer<RolesTab>(this), roleId, start, panel_->read(i18n::translatorProvider).t("role.color")),
        QStringLiteral("role.customColor"));
}

}  // namespace talemo::members
