#include "features/control/dialogs/control_access_pane.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "core/contracts/control/control_rights.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/control/control_controller.h"
#include "features/control/control_scenarios/control_confirm.h"
#include "features/control/dialogs/control_settings_rows.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/dialogs/rights_block.h"
#include "features/servers/servers_controller.h"
#include "shared/error_texts/control_error_text.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::control {

namespace {

const QStringList kLevels{QStringLiteral("none"), QStringLiteral("view"), QStringLiteral("buttons"),
                          QStringLiteral("console"), QStringLiteral("edit")};

const char* levelKey(const QString& level) {
    if (level == u"view") return i18n::trKey("control.level.view");
    if (level == u"buttons") return i18n::trKey("control.level.buttons");
    if (level == u"console") return i18n::trKey("control.level.console");
    if (level == u"edit") return i18n::trKey("control.level.edit");
    return i18n::trKey("control.level.none");
}

const char* levelHintKey(const QString& level) {
    if (level == u"view") return i18n::trKey("control.level.view.hint");
    if (level == u"buttons") return i18n::trKey("control.level.buttons.hint");
    if (level == u"console") return i18n::trKey("control.level.console.hint");
    return i18n::trKey("control.level.edit.hint");
}

constexpr int kRoleColumn = 160;

// A round dot in a role's colour.
class RoleDot : public QWidget {
public:
    explicit RoleDot(std::optional<QColor> colour) : colour_(colour) { setFixedSize(10, 10); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_.value_or(ui::tokensOf(this).n[3]));
        p.drawEllipse(QRectF(1, 1, 8, 8));
    }

private:
    std::optional<QColor> colour_;
};

std::optional<QColor> colourOf(const std::optional<QString>& hex) {
    if (!hex || hex->isEmpty()) return std::nullopt;
    const QColor c(*hex);
    return c.isValid() ? std::optional(c) : std::nullopt;
}

QCoro::Task<> setLevel(QPointer<ControlAccessPane> self, state::ProviderContainer* container,
                       QString channelId, QString roleId, QString level, bool asks,
                       std::function<void()> onGo, std::function<void(QString)> done) {
    if (!self) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const state::OwnerToken account = container->ownerToken();
    if (asks) {
        auto asked = showControlConfirm(self, tr, tr.t("control.access.everyone.go"),
                                        tr.t("control.access.everyone.title"),
                                        tr.t("control.access.everyone.body"), true);
        const std::optional<bool> yes = co_await std::move(asked);
        if (!self) co_return;
        if (yes != true) {
            done({});
            co_return;
        }
        onGo();
    }
    // A question may have stood while the account went or was switched: the level is the pane's own.
    state::ProviderContainer* current = ui::containerStillOf(self, account);
    if (!current) co_return;
    auto& controls = current->read(controlControllerProvider.notifier());
    // The write the user made ends only with the account's controls; the pane may close meanwhile.
    const state::Owner owner(controls.aliveToken());
    try {
        // The write is followed by the reload that shows it.
        auto setting = state::owned(owner, controls.setAccess(channelId, level, roleId));
        co_await setting;
        if (self) done({});
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        if (self) done(error_texts::controlErrorText(tr, std::current_exception()));
    }
}

QCoro::Task<> storeRights(QPointer<ControlAccessPane> self, state::ProviderContainer* container,
                          QString channelId, std::vector<contracts::ControlRightsRow> rows,
                          std::function<void(std::optional<QString>)> done) {
    if (!self) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    try {
        auto setting =
            container->read(controlControllerProvider.notifier()).setRights(channelId, std::move(rows));
        co_await std::move(setting);
        if (self) done(std::nullopt);
    } catch (...) {
        if (self) done(servers::dialogs::serverErrorText(tr, std::current_exception()));
    }
}

}  // namespace

std::vector<contracts::RolePayload> accessRoleOrder(const std::vector<contracts::RolePayload>& roles) {
    std::vector<contracts::RolePayload> others;
    std::optional<contracts::RolePayload> everyone;
    for (const auto& r : roles) {
        if (r.isDefault)
            everyone = r;
        else
            others.push_back(r);
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return a.position > b.position; });
    if (everyone) others.push_back(*everyone);
    return others;
}

bool accessPickAsks(bool defaultRole, const QString& current, const QString& picked) {
    return defaultRole && contracts::controlLevelAtLeast(picked, u"console") &&
           !contracts::controlLevelAtLeast(current, u"console");
}

ControlAccessPane::ControlAccessPane(QWidget* context, QString channelId, QWidget* parent)
    : ui::Screen(OpenedFrom{context}, parent), channelId_(std::move(channelId)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(14);
    column_->addStretch(1);
    // The rights editor's save bar: under the editor until the settings take it below their scrolling.
    const i18n::Translator tr = read(i18n::translatorProvider);
    bar_ = new SettingsFrame;
    bar_->setObjectName(QStringLiteral("control-rights-bar"));
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new ui::TextBox(tr.t("control.rights.unsaved"),
                                   ui::TextStyle::of(13.5, 500).lines(1).ink(ui::Ink::text)),
                   1, Qt::AlignVCenter);
    ui::AppButton::Options outline;
    outline.kind = ui::AppButtonKind::outline;
    outline.size = ui::AppButtonSize::medium;
    reset_ = new ui::AppButton(tr.t("control.rights.reset"), {}, outline);
    reset_->setObjectName(QStringLiteral("control-rights-reset"));
    row->addWidget(reset_, 0, Qt::AlignVCenter);
    ui::AppButton::Options primary;
    primary.size = ui::AppButtonSize::medium;
    save_ = new ui::AppButton(tr.t("control.rights.save"), {}, primary);
    save_->setObjectName(QStringLiteral("control-rights-save"));
    row->addWidget(save_, 0, Qt::AlignVCenter);
    bar_->hide();
    column_->addWidget(bar_);
    watch(controlControllerProvider);
    watch(servers::activeServerDetailProvider);
    refresh();
}

ControlAccessPane::~ControlAccessPane() {
    // A bar taken out of the pane goes with it.
    if (bar_ && bar_->parentWidget() != this) delete bar_.data();
}

QWidget* ControlAccessPane::takeBar() {
    column_->removeWidget(bar_);
    return bar_;
}

void ControlAccessPane::clearShown() {
    for (QWidget* w : shown_) {
        w->hide();
        w->deleteLater();
    }
    shown_.clear();
    gridRows_.clear();
    gridLook_.reset();
    block_ = nullptr;
    bar_->hide();
}

void ControlAccessPane::refresh() {
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* c = controls.of(channelId_);
    if (!c) return;
    if (c->rightsRows) {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        QSet<QString> roleIds;
        if (detail)
            for (const auto& r : detail->roles) roleIds.insert(r.id);
        rights_.follow(channelId_, c, controls.loadOf(channelId_), roleIds);
        showRights(*c);
    } else {
        showGrid(*c);
    }
}

// ---- the level grid

void ControlAccessPane::showGrid(const contracts::ControlPayload& c) {
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    std::vector<contracts::RolePayload> roles;
    if (detail)
        for (const auto& r : detail->roles) roles.push_back(r);
    roles = accessRoleOrder(roles);
    // What a row shows of its role; the grid is built again only when this changes.
    QStringList look;
    look.reserve(qsizetype(roles.size()));
    for (const auto& r : roles)
        look << r.id + u'\x1f' + (r.isDefault ? QStringLiteral("@everyone") : r.name) + u'\x1f' +
                    r.color.value_or(QString());
    if (rightsShown_ || look != gridLook_) {
        buildGrid(roles);
        gridLook_ = std::move(look);
    }
    std::map<QString, QString> levels;
    if (c.access)
        for (const auto& row : *c.access) levels[row.roleId] = row.level;
    for (GridRow& row : gridRows_) {
        const auto at = levels.find(row.roleId);
        const QString stored = at != levels.end() ? at->second : QStringLiteral("none");
        const auto pending = picking_.find(row.roleId);
        // A pick shows at once and holds the row until the reload brings it.
        const bool held = pending != picking_.end();
        setRow(row, held ? pending->second : stored, stored, held);
    }
}

void ControlAccessPane::setRow(GridRow& row, const QString& shown, const QString& stored, bool held) {
    if (row.shown == shown && row.stored == stored && row.held == held) return;
    row.shown = shown;
    row.stored = stored;
    row.held = held;
    QPointer<ControlAccessPane> self(this);
    for (int i = 0; i < int(kLevels.size()); ++i) {
        const QString level = kLevels[i];
        std::function<void()> onTap;
        if (level != shown && !held)
            onTap = [self, roleId = row.roleId, isDefault = row.defaultRole, stored, level] {
                if (self) self->pick(roleId, level, isDefault, stored);
            };
        row.marks[i]->set(level == shown, std::move(onTap));
    }
}

void ControlAccessPane::buildGrid(const std::vector<contracts::RolePayload>& roles) {
    clearShown();
    rightsShown_ = false;
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* table = new SettingsFrame;
    table->setObjectName(QStringLiteral("control-access"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(16, 10, 16, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    grid->setColumnMinimumWidth(0, kRoleColumn);
    auto head = ui::TextStyle::of(11, 600).lines(1).ink(ui::Ink::n400);
    head.upper = true;
    head.letterSpacing = 0.4;
    grid->addWidget(new ui::TextBox(tr.t("control.access.role"), head), 0, 0);
    for (int i = 0; i < int(kLevels.size()); ++i) {
        auto centred = head;
        centred.align = Qt::AlignHCenter;
        grid->addWidget(new ui::TextBox(tr.t(levelKey(kLevels[i])), centred), 0, i + 1);
        grid->setColumnStretch(i + 1, 1);
    }
    const auto addRow = [&](int at, const QString& rowId, QWidget* name) {
        auto* nameBox = new QWidget;
        nameBox->setObjectName(QStringLiteral("control-access-row:") + rowId);
        nameBox->setMinimumHeight(40);
        auto* nameRow = new QHBoxLayout(nameBox);
        nameRow->setContentsMargins(0, 0, 0, 0);
        nameRow->addWidget(name, 1);
        grid->addWidget(nameBox, at, 0);
        std::array<RadioMark*, 5> marks{};
        for (int i = 0; i < int(kLevels.size()); ++i) {
            marks[i] =
                new RadioMark(QStringLiteral("control-access-level:") + rowId + u':' + kLevels[i], false, {});
            grid->addWidget(marks[i], at, i + 1, Qt::AlignCenter);
        }
        return marks;
    };
    // The owner is always at edit.
    {
        auto* name = new QWidget;
        auto* row = new QHBoxLayout(name);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new RoleDot(ui::tokensOf(this).accent), 0, Qt::AlignVCenter);
        row->addWidget(
            new ui::TextBox(tr.t("control.access.owner"), ui::TextStyle::of(14).lines(1).ink(ui::Ink::text)),
            0, Qt::AlignVCenter);
        auto* lock = new ui::AppIcon(ui::AppIconName::lock, 13);
        lock->setFixedSize(13, 13);
        lock->setInk(ui::Ink::n400);
        lock->setToolTip(ui::plainToolTip(tr.t("control.access.ownerLocked")));
        row->addWidget(lock, 0, Qt::AlignVCenter);
        row->addStretch(1);
        const auto marks = addRow(1, QStringLiteral("owner"), name);
        for (int i = 0; i < int(kLevels.size()); ++i) marks[i]->set(kLevels[i] == u"edit", {});
    }
    int at = 2;
    gridRows_.reserve(roles.size());
    for (const auto& r : roles) {
        auto* name = new QWidget;
        auto* row = new QHBoxLayout(name);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new RoleDot(colourOf(r.color)), 0, Qt::AlignVCenter);
        row->addWidget(new ui::TextBox(r.isDefault ? QStringLiteral("@everyone") : r.name,
                                       ui::TextStyle::of(14).lines(1).ink(ui::Ink::text)),
                       1, Qt::AlignVCenter);
        GridRow& added = gridRows_.emplace_back();
        added.roleId = r.id;
        added.defaultRole = r.isDefault;
        added.marks = addRow(at++, r.id, name);
    }
    column_->insertWidget(0, table);
    shown_.push_back(table);
    // The legend.
    auto* legend = new SettingsFrame;
    auto* lines = new QVBoxLayout(legend);
    lines->setContentsMargins(16, 12, 16, 12);
    lines->setSpacing(6);
    for (int i = 1; i < int(kLevels.size()); ++i) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        auto* levelName = new ui::TextBox(tr.t(levelKey(kLevels[i])),
                                          ui::TextStyle::of(13, 600).lines(1).ink(ui::Ink::text));
        levelName->setFixedWidth(90);
        line->addWidget(levelName, 0, Qt::AlignTop);
        line->addWidget(
            new ui::TextBox(tr.t(levelHintKey(kLevels[i])), ui::TextStyle::of(13).ink(ui::Ink::n300)), 1);
        lines->addLayout(line);
    }
    column_->insertWidget(1, legend);
    shown_.push_back(legend);
    auto* note =
        new ui::TextBox(tr.t("control.access.note"), ui::TextStyle::of(12.5, 400, 1.45).ink(ui::Ink::n400));
    column_->insertWidget(2, note);
    shown_.push_back(note);
}

void ControlAccessPane::pick(QString roleId, QString level, bool defaultRole, QString current) {
    if (picking_.contains(roleId) || asking_) return;
    const bool asks = accessPickAsks(defaultRole, current, level);
    // The row holds from the pick on (from the confirmation on, when it asks) until the reload shows the
    // new level; a failure restores it. The modal confirmation keeps other picks away meanwhile.
    if (!asks) {
        picking_[roleId] = level;
        refresh();
    }
    QPointer<ControlAccessPane> self(this);
    state::spawnFor(this)(setLevel(
                              self, &container(), channelId_, roleId, level, asks,
                              [self, roleId, level] {
                                  if (!self) return;
                                  self->asking_ = false;
                                  self->picking_[roleId] = level;
                                  self->refresh();
                              },
                              [self, roleId](QString error) {
                                  if (!self) return;
                                  self->asking_ = false;
                                  self->picking_.erase(roleId);
                                  self->refresh();
                                  if (!error.isEmpty()) ui::showStatusToast(self, error);
                              }),
                          QStringLiteral("control.access.set"));
    if (asks) asking_ = true;
}

// ---- the rights editor

void ControlAccessPane::showRights(const contracts::ControlPayload& c) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (!rightsShown_) {
        clearShown();
        rightsShown_ = true;
        block_ = new servers::dialogs::RightsBlock(container(), tr);
        block_->setObjectName(QStringLiteral("control-rights"));
        column_->insertWidget(0, block_);
        shown_.push_back(block_);
        auto* note = new ui::TextBox(tr.t("control.rights.note"),
                                     ui::TextStyle::of(12.5, 400, 1.45).ink(ui::Ink::n400));
        column_->insertWidget(1, note);
        shown_.push_back(note);
    }
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const std::optional<QString> me = read(accounts::selfUserIdProvider);
    QSet<QString> held = c.myRights();
    if (detail && me && detail->ownerId == *me)
        for (const char* k : {"control_view", "control_feed", "control_console", "control_run",
                              "control_create", "control_edit", "control_machine", "control_manage"})
            held.insert(QString::fromLatin1(k));
    const auto groupKey = [](const char* id) {
        return QStringLiteral("control.rights.group.") + QString::fromLatin1(id);
    };
    std::vector<servers::dialogs::RightsGroup> groups{
        {tr.t(groupKey("see")), {"control_view", "control_feed", "control_console"}},
        {tr.t(groupKey("scenarios")), {"control_run", "control_create", "control_edit"}},
        {tr.t(groupKey("setup")), {"control_machine", "control_manage"}},
    };
    std::vector<servers::dialogs::RightsPreset> presets{
        {QStringLiteral("helper"), tr.t("control.rights.preset.helper"), {"control_view", "control_feed"}},
        {QStringLiteral("moderator"),
         tr.t("control.rights.preset.moderator"),
         {"control_view", "control_feed", "control_console", "control_run"}},
        {QStringLiteral("admin"),
         tr.t("control.rights.preset.admin"),
         {"control_view", "control_feed", "control_console", "control_run", "control_create", "control_edit",
          "control_manage"}},
    };
    const auto overwrites = controlRightsOverwrites(channelId_, &c);
    QPointer<ControlAccessPane> self(this);
    block_->update(
        {.presets = std::move(presets),
         .detail = detail,
         .stored = permissions::overwritesBySlot(overwrites),
         .groups = std::move(groups),
         .labelOf = [tr](const QString& key) { return tr.t(QStringLiteral("control.right.") + key); },
         .hintOf = [tr](const QString& key) -> std::optional<QString> {
             return tr.t(QStringLiteral("control.right.") + key + QStringLiteral(".hint"));
         },
         .held = held,
         .title = tr.t("control.rights.title"),
         .hint = tr.t("control.rights.hint"),
         .draft = &rights_.draft(),
         .lookedUp = {},
         .enabled = !saving_,
         .onChanged =
             [self] {
                 if (self) self->refresh();
             },
         .impliedKey = QStringLiteral("control_view")});
    if (rights_.draft().empty() && bar_->isVisible() && bar_->isAncestorOf(QApplication::focusWidget())) {
        // The bar's buttons go with it; the focus stays in the editor rather than leaving for the first
        // control of the settings.
        for (QWidget* w = block_->nextInFocusChain(); w && w != block_; w = w->nextInFocusChain())
            if (block_->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
    bar_->setVisible(!rights_.draft().empty());
    reset_->setOnTap(saving_ ? std::function<void()>() : [self] {
        if (!self) return;
        self->rights_.draft().reset();
        self->refresh();
    });
    save_->setLabel(saving_ ? tr.t("control.rights.saving") : tr.t("control.rights.save"));
    save_->setOnTap(saving_ ? std::function<void()>() : [self] {
        if (self) self->saveRights();
    });
}

void ControlAccessPane::saveRights() {
    // The state is held while its record is read.
    const ControlState controls = read(controlControllerProvider);
    const contracts::ControlPayload* c = controls.of(channelId_);
    if (!c || saving_) return;
    const auto overwrites = controlRightsOverwrites(channelId_, c);
    std::vector<contracts::ControlRightsRow> rows;
    for (const auto& o : permissions::mergeOverwrites(channelId_, overwrites, rights_.draft().edits())) {
        contracts::ControlRightsRow row;
        row.targetType = o.targetType;
        row.targetId = o.targetId;
        row.permissionKey = o.permissionKey;
        row.effect = o.effect;
        rows.push_back(std::move(row));
    }
    saving_ = true;
    refresh();
    QPointer<ControlAccessPane> self(this);
    state::spawnFor(this)(storeRights(self, &container(), channelId_, std::move(rows),
                                      [self](std::optional<QString> error) {
                                          if (!self) return;
                                          self->saving_ = false;
                                          // Saved: the draft goes; a failure keeps it for another try.
                                          if (!error) self->rights_.draft().reset();
                                          self->refresh();
                                          if (error) ui::showStatusToast(self, *error);
                                      }),
                          QStringLiteral("control.rights.set"));
}

}  // namespace talemo::control
