#include "features/invites/screens/role_invites_view.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/spawn.h"
#include "features/auth/auth_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_names.h"
#include "features/invites/screens/invite_dialog.h"
#include "features/invites/screens/invite_screen_parts.h"
#include "features/invites/server_invites.h"
#include "features/members/permissions/permissions.h"
#include "features/servers/servers_controller.h"
#include "features/settings/settings_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::invites {

namespace {

// Column widths of the table (the code takes the rest).
constexpr int inviterWidth = 130;
constexpr int usesWidth = 70;
constexpr int expiresWidth = 110;
constexpr int actionsWidth = 290;

class StateDot final : public QWidget {
public:
    explicit StateDot(bool alert) : alert_(alert) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const ui::Tokens& t = ui::envOf(this).tokens();
        p.setBrush(alert_ ? t.danger : t.online);
        p.drawEllipse(rect());
    }

private:
    bool alert_;
};

ui::TextBox* cell(const QString& text, const QString& key, ui::Ink ink = ui::Ink::n200,
                  bool figures = false) {
    auto style = ui::TextStyle::of(13).ink(ink).lines(1);
    if (figures) style = style.figures();
    auto* box = new ui::TextBox(text, style);
    if (!key.isEmpty()) box->setObjectName(key);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return box;
}

// A cell of a fixed width around `inner`.
QWidget* fixedCell(QWidget* inner, int width) {
    auto* holder = new QWidget;
    holder->setFixedWidth(width);
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner, 1);
    return holder;
}

ui::AppButton* smallButton(const QString& label, std::function<void()> tap, ui::AppButtonKind kind,
                           const QString& key) {
    ui::AppButton::Options options;
    options.kind = kind;
    options.size = ui::AppButtonSize::slim;
    auto* b = new ui::AppButton(label, std::move(tap), options);
    b->setObjectName(key);
    return b;
}

// The head of a step: Back (`backKey`) and the step's title (`titleKey`).
QHBoxLayout* stepHead(const i18n::Translator& tr, const QString& title, const QString& backKey,
                      const QString& titleKey, std::function<void()> back) {
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(smallButton(tr.t("back"), std::move(back), ui::AppButtonKind::text, backKey));
    auto* text = new ui::TextBox(title, ui::TextStyle::of(15, 500).ink(ui::Ink::text).lines(1));
    text->setObjectName(titleKey);
    head->addWidget(text, 1);
    return head;
}

}  // namespace

QString inviteUsesCell(const i18n::Translator& tr, const contracts::InvitePayload& invite) {
    const QString limit = invite.maxUses ? QString::number(*invite.maxUses) : tr.t("invites.usesUnlimited");
    return QString::number(invite.uses) + QStringLiteral(" / ") + limit;
}

QString inviteExpiresCell(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                          const QDateTime& now) {
    if (!invite.expiresAt) return tr.t("invites.never");
    const QDateTime end = QDateTime::fromString(*invite.expiresAt, Qt::ISODateWithMs);
    if (!end.isValid()) return tr.t("invites.never");
    const qint64 seconds = std::max<qint64>(0, now.secsTo(end));
    const qint64 minutes = (seconds + 59) / 60;
    if (minutes < 60) return tr.plural("invites.in.minutes", minutes, {{"n", QString::number(minutes)}});
    const qint64 hours = (minutes + 59) / 60;
    if (hours < 48) return tr.plural("invites.in.hours", hours, {{"n", QString::number(hours)}});
    const qint64 days = (hours + 23) / 24;
    return tr.plural("invites.in.days", days, {{"n", QString::number(days)}});
}

QString inviteFlagsCell(const i18n::Translator& tr, const contracts::InvitePayload& invite) {
    QStringList marks;
    if (invite.kind == QLatin1String("vanity")) marks << tr.t("invites.flag.vanity");
    if (invite.temporary) marks << tr.t("invites.flag.temporary");
    if (invite.guest) marks << tr.t("invites.flag.guest");
    if (!invite.roleIds.empty()) marks << tr.t("invites.flag.roles");
    if (invite.targetCount > 0) marks << tr.t("invites.flag.targeted");
    return marks.join(QStringLiteral(" · "));
}

RoleInvitesView::RoleInvitesView(QString serverId, QWidget* parent)
    : Screen(parent), serverId_(std::move(serverId)) {
    setObjectName(QStringLiteral("role-invites"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    top_ = new QWidget;
    topColumn_ = new QVBoxLayout(top_);
    topColumn_->setContentsMargins(0, 0, 0, 0);
    topColumn_->setSpacing(10);
    column_->addWidget(top_);
    column_->addSpacing(18);

    table_ = new QWidget;
    auto* tableColumn = new QVBoxLayout(table_);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto* head = new QWidget;
    head->setObjectName(QStringLiteral("invites-table-head"));
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(8, 0, 8, 6);
    headRow->setSpacing(10);
    const auto headCell = [&](const char* key, int width) {
        auto* box = cell(tr.t(key), QString(), ui::Ink::n500);
        box->setStyle(ui::TextStyle::of(11.5, 600).caps().ink(ui::Ink::n500).lines(1));
        if (width > 0)
            headRow->addWidget(fixedCell(box, width));
        else
            headRow->addWidget(box, 1);
    };
    headCell("invites.col.code", 0);
    headCell("invites.col.inviter", inviterWidth);
    headCell("invites.col.uses", usesWidth);
    headCell("invites.col.expires", expiresWidth);
    headRow->addSpacing(actionsWidth);
    tableColumn->addWidget(head);
    auto* scroll = new QScrollArea;
    ui::makePlainScroll(scroll);
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget;
    rowsColumn_ = new QVBoxLayout(rows);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(0);
    scroll->setWidget(rows);
    rows->setAutoFillBackground(false);
    tableColumn->addWidget(scroll, 1);
    tableColumn->addSpacing(12);
    auto* hint = new ui::TextBox(tr.t("invites.usesHint"), ui::TextStyle::of(12).ink(ui::Ink::n500));
    hint->setObjectName(QStringLiteral("invites-uses-hint"));
    tableColumn->addWidget(hint);
    column_->addWidget(table_, 1);

    usesColumn_ = addStep(column_, usesStep_, QStringLiteral("invite-uses"), 6);
    editColumn_ = addStep(column_, editStep_, QStringLiteral("invite-edit"), 12);

    watch(i18n::translatorProvider);
    watch(servers::activeServerDetailProvider);
    watch(auth::selfUserIdProvider);
    watch(serverInvitesProvider(serverId_));
    watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& c) {
        return c.features.contains(QStringLiteral("inviteEdit"));
    }));
    watch(state::select(settings::settingsControllerProvider,
                        [](const settings::SettingsState& s) { return s.localNicknames; }));
    refresh();
}

void RoleInvitesView::refresh() {
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const bool manage = members::can(here, read(auth::selfUserIdProvider), QStringLiteral("manage_server"));
    if (editing_) {
        // The fresh copy of the invite from the list; a list that lost it falls back to the table.
        const ServerInvitesState listed = read(serverInvitesProvider(serverId_));
        const auto found =
            std::find_if(listed.invites.begin(), listed.invites.end(),
                         [&](const contracts::InvitePayload& i) { return i.code == editing_->code; });
        if (found != listed.invites.end()) editing_ = *found;
        if (found != listed.invites.end() || !listed.loaded) {
            top_->hide();
            table_->hide();
            usesStep_->hide();
            editStep_->show();
            fillEdit();
            return;
        }
    }
    editStep_->hide();
    if (usesCode_) {
        top_->hide();
        table_->hide();
        usesStep_->show();
        fillUses();
        return;
    }
    usesStep_->hide();
    top_->show();
    table_->show();
    fillTop(manage);
    fillRows();
}

void RoleInvitesView::fillTop(bool manage) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const std::optional<QString> pausedUntil = here ? here->invitesPausedUntil : std::nullopt;
    const std::optional<QString> vanity = here ? here->vanityCode : std::nullopt;
    const ServerInvitesState listed = read(serverInvitesProvider(serverId_));
    std::optional<QString> error = error_;
    if (!error && listed.error) error = inviteErrorText(tr, listed.error);
    const QString key = QString::number(manage) + pausedUntil.value_or(QStringLiteral("-")) +
                        QLatin1Char('|') + vanity.value_or(QString()) + QLatin1Char('|') +
                        QString::number(busy_) + error.value_or(QString()) +
                        (vanity_ ? vanity_->text() : QString());
    if (key == shownTop_) return;
    shownTop_ = key;
    const QString typed = vanity_ ? vanity_->text() : vanity.value_or(QString());
    const bool hadFocus = vanity_ && vanity_->isAncestorOf(QApplication::focusWidget());
    clearLayout(topColumn_);
    vanity_ = nullptr;
    QPointer<RoleInvitesView> self(this);
    if (manage) {
        const bool paused = pausedUntil.has_value();
        auto* strip = new QWidget;
        strip->setObjectName(QStringLiteral("invites-pause-strip"));
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* dot = new StateDot(paused);
        dot->setObjectName(QStringLiteral("invites-pause-dot"));
        row->addWidget(dot, 0, Qt::AlignVCenter);
        QString stateText = tr.t("invites.active");
        if (paused)
            stateText =
                *pausedUntil == QLatin1String("infinity")
                    ? tr.t("invites.paused")
                    : tr.t("invites.pausedUntil", {{"time", ui::formatAbsoluteTimestamp(tr, *pausedUntil)}});
        auto* state = new ui::TextBox(stateText, ui::TextStyle::of(14, 500).ink(ui::Ink::text).lines(2));
        state->setObjectName(QStringLiteral("invites-pause-state"));
        row->addWidget(state, 1, Qt::AlignVCenter);
        ui::AppButton::Options options;
        options.kind = paused ? ui::AppButtonKind::primary : ui::AppButtonKind::outline;
        options.size = ui::AppButtonSize::medium;
        if (!paused) options.icon = ui::AppIconName::pause;
        auto* toggle = new ui::AppButton(
            paused ? tr.t("invites.resume") : tr.t("invites.pause"),
            [self, paused] {
                if (!self) return;
                self->refocusPause_ = true;
                state::spawn(setPaused(self, !paused), QStringLiteral("invites pause"));
            },
            options);
        toggle->setObjectName(QStringLiteral("invites-pause"));
        toggle->setEnabled(!busy_);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        topColumn_->addWidget(strip);
        // The button is made anew with its new label: the keyboard focus comes back to it.
        if (refocusPause_ && !busy_) {
            refocusPause_ = false;
            QTimer::singleShot(0, toggle, [toggle] { toggle->setFocus(Qt::OtherFocusReason); });
        }

        // The vanity link: the web host's "/invite/" and the code.
        const QString trimmed = typed.trimmed();
        const QString current = vanity.value_or(QString());
        ui::InputGroup::Options field;
        field.prefixText = QStringLiteral("/invite/");
        field.fontSize = 14;
        field.maxGraphemes = 32;
        field.onChanged = [self](const QString&) {
            if (self) self->fillTop(true);
        };
        field.onSubmitted = [self, current](const QString& text) {
            if (!self) return;
            const QString t = text.trimmed();
            if (!t.isEmpty() && t != current)
                state::spawn(setVanity(self, t), QStringLiteral("invites vanity"));
            else if (t.isEmpty() && !current.isEmpty())
                state::spawn(setVanity(self, std::nullopt), QStringLiteral("invites vanity"));
        };
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        vanity_ = new ui::InputGroup(tr.t("invites.vanity"), field);
        vanity_->setObjectName(QStringLiteral("invites-vanity"));
        vanity_->setText(typed);
        line->addWidget(vanity_, 1, Qt::AlignBottom);
        if (!trimmed.isEmpty() && trimmed != current) {
            auto* save = smallButton(
                tr.t("common.save"),
                [self, trimmed] {
                    if (self) state::spawn(setVanity(self, trimmed), QStringLiteral("invites vanity"));
                },
                ui::AppButtonKind::text, QStringLiteral("invites-vanity-save"));
            save->setEnabled(!busy_);
            line->addWidget(save, 0, Qt::AlignBottom);
        } else if (!current.isEmpty()) {
            auto* clear = smallButton(
                tr.t("invites.vanityClear"),
                [self] {
                    if (self) state::spawn(setVanity(self, std::nullopt), QStringLiteral("invites vanity"));
                },
                ui::AppButtonKind::text, QStringLiteral("invites-vanity-clear"));
            clear->setEnabled(!busy_);
            line->addWidget(clear, 0, Qt::AlignBottom);
        }
        topColumn_->addLayout(line);
        auto* vanityHint =
            new ui::TextBox(tr.t("invites.vanityHint"), ui::TextStyle::of(12).ink(ui::Ink::n500).lines(1));
        vanityHint->setObjectName(QStringLiteral("invites-vanity-hint"));
        topColumn_->addWidget(vanityHint);
        if (hadFocus) vanity_->setFocus();
    } else {
        auto* note = new ui::TextBox(tr.t("invites.ownOnly"), ui::TextStyle::of(13).ink(ui::Ink::n400));
        note->setObjectName(QStringLiteral("invites-own-only"));
        topColumn_->addWidget(note);
    }
    if (error) {
        auto* text = ui::makeModalErrorText(*error);
        text->setObjectName(QStringLiteral("invites-error"));
        topColumn_->addWidget(text);
    }
}

void RoleInvitesView::fillRows() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const ServerInvitesState listed = read(serverInvitesProvider(serverId_));
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const settings::NicknameMap nicknames = read(settings::settingsControllerProvider).localNicknames;
    const QDateTime now =
        QDateTime::fromMSecsSinceEpoch(read(state::clockProvider)->wallNowMs(), QTimeZone::utc());
    QString key = QString::number(listed.loading) + QString::number(listed.loaded);
    for (const auto& i : listed.invites)
        key += QLatin1Char('|') + i.toString() + QString::number(revoking_.contains(i.code));
    key += QString::number(now.toSecsSinceEpoch() / 60);
    if (key == shownRows_) return;
    shownRows_ = key;
    clearLayout(rowsColumn_);
    if (listed.loading && !listed.loaded) {
        rowsColumn_->addWidget(
            cell(tr.t("common.loading"), QStringLiteral("invites-loading"), ui::Ink::n500));
        rowsColumn_->addStretch(1);
        return;
    }
    if (listed.invites.empty()) {
        rowsColumn_->addWidget(cell(tr.t("invites.empty"), QStringLiteral("invites-empty"), ui::Ink::n500));
        rowsColumn_->addStretch(1);
        return;
    }
    QPointer<RoleInvitesView> self(this);
    for (const auto& invite : listed.invites) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("invite-row:") + invite.code);
        row->setMinimumHeight(44);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(10);
        auto* codeColumn = new QVBoxLayout;
        codeColumn->setSpacing(0);
        auto* code = cell(invite.code, QStringLiteral("invite-code:") + invite.code, ui::Ink::text);
        ui::TextStyle codeStyle = ui::TextStyle::of(13.5, 500).ink(ui::Ink::text).lines(1);
        codeStyle.mono = true;
        code->setStyle(codeStyle);
        codeColumn->addWidget(code);
        QString sub = invite.channelName ? QStringLiteral("#") + *invite.channelName : QString();
        const QString flags = inviteFlagsCell(tr, invite);
        if (!flags.isEmpty()) sub += (sub.isEmpty() ? QString() : QStringLiteral(" · ")) + flags;
        if (!sub.isEmpty())
            codeColumn->addWidget(cell(sub, QStringLiteral("invite-flags:") + invite.code, ui::Ink::n500));
        line->addLayout(codeColumn, 1);
        const QString inviter =
            invite.inviter
                ? invitePersonName(invite.inviter->id, invite.inviter->displayName, nicknames, here)
                : QString();
        auto* who = cell(inviter, QStringLiteral("invite-inviter:") + invite.code);
        line->addWidget(fixedCell(who, inviterWidth));
        auto* uses = cell(inviteUsesCell(tr, invite), QStringLiteral("invite-uses:") + invite.code,
                          ui::Ink::n200, true);
        line->addWidget(fixedCell(uses, usesWidth));
        auto* ends =
            cell(inviteExpiresCell(tr, invite, now), QStringLiteral("invite-expires:") + invite.code);
        line->addWidget(fixedCell(ends, expiresWidth));
        auto* actions = new QWidget;
        actions->setFixedWidth(actionsWidth);
        auto* actionRow = new QHBoxLayout(actions);
        actionRow->setContentsMargins(0, 0, 0, 0);
        actionRow->setSpacing(6);
        actionRow->addStretch(1);
        const QString url = invite.url;
        const QString c = invite.code;
        actionRow->addWidget(smallButton(
            tr.t("invites.menu.uses"),
            [self, c] {
                if (self) state::spawn(loadUses(self, c), QStringLiteral("invites uses"));
            },
            ui::AppButtonKind::text, QStringLiteral("invite-open-uses:") + c));
        actionRow->addWidget(smallButton(
            tr.t("copy"),
            [self, url] {
                QGuiApplication::clipboard()->setText(url);
                if (self) {
                    ui::ToastOptions told;
                    told.kind = ui::StatusToastKind::success;
                    ui::showStatusToast(self, self->read(i18n::translatorProvider).t("invite.copied"), told);
                }
            },
            ui::AppButtonKind::text, QStringLiteral("invite-copy:") + c));
        if (canEdit(invite)) {
            const contracts::InvitePayload copy = invite;
            actionRow->addWidget(smallButton(
                tr.t("invites.menu.edit"),
                [self, copy] {
                    if (!self) return;
                    self->editing_ = copy;
                    self->editHours_ = copy.maxAgeSeconds
                                           ? std::optional<double>(double(*copy.maxAgeSeconds) / 3600.0)
                                           : std::nullopt;
                    self->editHoursTouched_ = false;
                    self->editUses_ = copy.maxUses;
                    self->editError_.reset();
                    self->shownEdit_.clear();
                    self->refresh();
                },
                ui::AppButtonKind::text, QStringLiteral("invite-edit-open:") + c));
        }
        auto* revokeButton = smallButton(
            tr.t("invites.revoke"),
            [self, c] {
                if (self) state::spawn(revoke(self, c), QStringLiteral("invites revoke"));
            },
            ui::AppButtonKind::dangerOutline, QStringLiteral("invite-revoke:") + c);
        revokeButton->setEnabled(!revoking_.contains(c));
        actionRow->addWidget(revokeButton);
        line->addWidget(actions);
        rowsColumn_->addWidget(row);
    }
    rowsColumn_->addStretch(1);
}

void RoleInvitesView::fillUses() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const settings::NicknameMap nicknames = read(settings::settingsControllerProvider).localNicknames;
    QString key =
        usesCode_.value_or(QString()) + QString::number(bool(uses_)) + QString::number(bool(usesError_));
    if (uses_)
        for (const auto& u : *uses_) key += QLatin1Char('|') + u.user.id + u.usedAt;
    if (key == shownUses_) return;
    shownUses_ = key;
    clearLayout(usesColumn_);
    QPointer<RoleInvitesView> self(this);
    usesColumn_->addLayout(stepHead(tr, tr.t("invites.usesTitle", {{"code", usesCode_.value_or(QString())}}),
                                    QStringLiteral("invite-uses-back"), QStringLiteral("invite-uses-title"),
                                    [self] {
                                        if (!self) return;
                                        self->usesCode_.reset();
                                        self->uses_.reset();
                                        self->usesError_ = nullptr;
                                        self->shownTop_.clear();
                                        self->shownRows_.clear();
                                        self->refresh();
                                    }));
    if (usesError_) {
        auto* text = ui::makeModalErrorText(inviteErrorText(tr, usesError_));
        text->setObjectName(QStringLiteral("invite-uses-error"));
        usesColumn_->addWidget(text);
    } else if (!uses_) {
        usesColumn_->addWidget(
            cell(tr.t("common.loading"), QStringLiteral("invite-uses-loading"), ui::Ink::n500));
    } else if (uses_->empty()) {
        usesColumn_->addWidget(
            cell(tr.t("invites.usesEmpty"), QStringLiteral("invite-uses-empty"), ui::Ink::n500));
    } else {
        for (const auto& use : *uses_) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(cell(invitePersonName(use.user.id, use.user.displayName, nicknames),
                                QStringLiteral("invite-use:") + use.user.id, ui::Ink::text),
                           1);
            row->addWidget(cell(ui::formatAbsoluteTimestamp(tr, use.usedAt), QString(), ui::Ink::n500));
            usesColumn_->addLayout(row);
        }
    }
    usesColumn_->addStretch(1);
}

bool RoleInvitesView::canEdit(const contracts::InvitePayload& invite) const {
    if (invite.kind == QLatin1String("vanity")) return false;
    if (!read(net::gatewayConnectionProvider).features.contains(QStringLiteral("inviteEdit"))) return false;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const std::optional<QString> self = read(auth::selfUserIdProvider);
    if (members::can(here, self, QStringLiteral("manage_server"))) return true;
    return invite.inviter && self && invite.inviter->id == *self &&
           members::can(here, self, QStringLiteral("create_invite"));
}

void RoleInvitesView::closeEdit() {
    editing_.reset();
    editError_.reset();
    shownEdit_.clear();
    shownTop_.clear();
    shownRows_.clear();
    refresh();
}

void RoleInvitesView::fillEdit() {
    if (!editing_) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    const QString key = editing_->toString() + QString::number(editHours_.value_or(-1)) +
                        QString::number(editUses_.value_or(-1)) + QString::number(editHoursTouched_) +
                        QString::number(saving_) + editError_.value_or(QString());
    if (key == shownEdit_) return;
    shownEdit_ = key;
    clearLayout(editColumn_);
    QPointer<RoleInvitesView> self(this);
    editColumn_->addLayout(stepHead(tr, tr.t("invites.editTitle", {{"code", editing_->code}}),
                                    QStringLiteral("invite-edit-back"), QStringLiteral("invite-edit-title"),
                                    [self] {
                                        if (self) self->closeEdit();
                                    }));

    // The use limits above what was used already (and the current one).
    const std::vector<ui::AppSelectOption> lifetimes = inviteLifetimeOptions(tr);
    const std::vector<ui::AppSelectOption> usesOptions =
        inviteUseLimitOptions(tr, editing_->uses, editing_->maxUses);
    auto* selects = new QHBoxLayout;
    selects->setSpacing(12);
    ui::AppSelectLook expiryLook;
    expiryLook.optionKey = QStringLiteral("invite-edit-expiry:");
    auto* expiry = new ui::AppSelectField(
        QVariant(editHours_.value_or(-1.0)), lifetimes,
        [self](QVariant v) {
            if (!self) return;
            const double hours = v.toDouble();
            self->editHours_ = hours < 0 ? std::nullopt : std::optional<double>(hours);
            self->editHoursTouched_ = true;
            self->fillEdit();
        },
        tr.t("inviteExpiry"), expiryLook);
    expiry->setObjectName(QStringLiteral("invite-edit-expiry"));
    selects->addWidget(expiry, 1);
    ui::AppSelectLook usesLook;
    usesLook.optionKey = QStringLiteral("invite-edit-uses:");
    auto* uses = new ui::AppSelectField(
        QVariant(qint64(editUses_.value_or(-1))), usesOptions,
        [self](QVariant v) {
            if (!self) return;
            const qint64 n = v.toLongLong();
            self->editUses_ = n < 0 ? std::nullopt : std::optional<std::int64_t>(n);
            self->fillEdit();
        },
        tr.t("inviteMaxUses"), usesLook);
    uses->setObjectName(QStringLiteral("invite-edit-uses"));
    selects->addWidget(uses, 1);
    editColumn_->addLayout(selects);
    const QDateTime now =
        QDateTime::fromMSecsSinceEpoch(read(state::clockProvider)->wallNowMs(), QTimeZone::utc());
    auto* term = new ui::TextBox(
        editHoursTouched_ ? tr.t("invites.editTermHint")
                          : tr.t("invites.editTermNow", {{"term", inviteExpiresCell(tr, *editing_, now)}}),
        ui::TextStyle::of(12).ink(ui::Ink::n500));
    term->setObjectName(QStringLiteral("invite-edit-term"));
    editColumn_->addWidget(term);
    if (editError_) {
        auto* error = ui::makeModalErrorText(*editError_);
        error->setObjectName(QStringLiteral("invite-edit-error"));
        editColumn_->addWidget(error);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ui::AppButton::Options textOptions;
    textOptions.kind = ui::AppButtonKind::text;
    ui::AppButton::Options mainOptions;
    mainOptions.kind = ui::AppButtonKind::primary;
    auto* cancel = new ui::AppButton(
        tr.t("common.cancel"),
        [self] {
            if (self) self->closeEdit();
        },
        textOptions);
    cancel->setObjectName(QStringLiteral("invite-edit-cancel"));
    buttons->addWidget(cancel);
    auto* save = new ui::AppButton(
        saving_ ? QStringLiteral("...") : tr.t("common.save"),
        [self] {
            if (self) state::spawn(saveEdit(self), QStringLiteral("invites edit"));
        },
        mainOptions);
    save->setObjectName(QStringLiteral("invite-edit-save"));
    save->setEnabled(!saving_);
    buttons->addWidget(save);
    editColumn_->addLayout(buttons);
    editColumn_->addStretch(1);
}

QCoro::Task<> RoleInvitesView::saveEdit(QPointer<RoleInvitesView> self) {
    if (!self || self->saving_ || !self->editing_) co_return;
    const contracts::InvitePayload invite = *self->editing_;
    const bool usesChanged = self->editUses_ != invite.maxUses;
    const bool hoursChanged = self->editHoursTouched_;
    if (!usesChanged && !hoursChanged) {
        self->closeEdit();
        co_return;
    }
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    state::ProviderContainer* graph = &self->container();
    self->saving_ = true;
    self->editError_.reset();
    self->fillEdit();
    std::exception_ptr failure;
    try {
        auto editing = graph->read(serverInvitesProvider(self->serverId_).notifier())
                           .edit(invite.code, self->editHours_, self->editUses_, std::nullopt, hoursChanged,
                                 usesChanged);
        co_await std::move(editing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    self->saving_ = false;
    if (failure) {
        self->editError_ = inviteErrorText(tr, failure);
        self->fillEdit();
        co_return;
    }
    ui::ToastOptions told;
    told.kind = ui::StatusToastKind::success;
    ui::showStatusToast(self, tr.t("invites.edited"), told);
    self->closeEdit();
}

QCoro::Task<> RoleInvitesView::revoke(QPointer<RoleInvitesView> self, QString code) {
    if (!self || self->revoking_.contains(code)) co_return;
    self->revoking_.insert(code);
    self->error_.reset();
    state::ProviderContainer* graph = &self->container();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const QString serverId = self->serverId_;
    self->markDirty();
    std::exception_ptr failure;
    try {
        auto revoking = graph->read(serverInvitesProvider(serverId).notifier()).revoke(code);
        co_await std::move(revoking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) self->error_ = inviteErrorText(tr, failure);
    self->revoking_.remove(code);
    self->markDirty();
}

QCoro::Task<> RoleInvitesView::write(QPointer<RoleInvitesView> self, bool pause, bool paused,
                                     std::optional<QString> code) {
    if (!self || self->busy_) co_return;
    self->busy_ = true;
    self->error_.reset();
    self->markDirty();
    state::ProviderContainer* graph = &self->container();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const QString serverId = self->serverId_;
    const state::AliveToken alive = graph->read(servers::serversControllerProvider.notifier()).aliveToken();
    try {
        const net::MemberOps ops = graph->read(net::memberOpsProvider);
        auto writing =
            pause ? ops.setInvitesPaused(serverId, paused) : ops.setVanityCode(serverId, std::move(code));
        const std::optional<QString> answer = co_await std::move(writing);
        if (alive.alive()) {
            auto& serversController = graph->read(servers::serversControllerProvider.notifier());
            if (pause)
                serversController.applyInviteState(serverId, answer, std::nullopt);
            else
                serversController.applyInviteState(serverId, std::nullopt, answer);
        }
        if (!pause && self && self->vanity_) self->vanity_->setText(answer.value_or(QString()));
    } catch (...) {
        if (self) self->error_ = inviteErrorText(tr, std::current_exception());
    }
    if (!self) co_return;
    self->busy_ = false;
    self->markDirty();
}

QCoro::Task<> RoleInvitesView::setPaused(QPointer<RoleInvitesView> self, bool paused) {
    return write(std::move(self), true, paused, std::nullopt);
}

QCoro::Task<> RoleInvitesView::setVanity(QPointer<RoleInvitesView> self, std::optional<QString> code) {
    return write(std::move(self), false, false, std::move(code));
}

QCoro::Task<> RoleInvitesView::loadUses(QPointer<RoleInvitesView> self, QString code) {
    if (!self) co_return;
    self->usesCode_ = code;
    self->uses_.reset();
    self->usesError_ = nullptr;
    self->refresh();
    state::ProviderContainer* graph = &self->container();
    const QString serverId = self->serverId_;
    try {
        auto loading = graph->read(net::memberOpsProvider).inviteUses(serverId, code);
        std::vector<contracts::InviteUsePayload> uses = co_await std::move(loading);
        if (!self || self->usesCode_ != code) co_return;
        self->uses_ = std::move(uses);
    } catch (...) {
        if (!self || self->usesCode_ != code) co_return;
        self->usesError_ = std::current_exception();
    }
    self->refresh();
}

}  // namespace talemo::invites
