#include "features/invites/screens/role_invites_view.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/config/app_config.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/net/ops/member_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/invites/invite_errors.h"
#include "features/invites/invite_names.h"
#include "features/invites/screens/invite_dialog.h"
#include "features/invites/screens/invite_screen_parts.h"
#include "features/invites/screens/invite_settings_parts.h"
#include "features/invites/screens/invite_table.h"
#include "features/invites/server_invites.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/dm_swipe_row.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::invites {

namespace {

// What a swiped invite row offers.
enum class InviteSwipe { revoke };

ui::TextBox* cell(const QString& text, const QString& key, ui::Ink ink = ui::Ink::n200,
                  bool figures = false) {
    auto style = ui::TextStyle::of(13).ink(ink).lines(1);
    if (figures) style = style.figures();
    auto* box = new ui::TextBox(text, style);
    if (!key.isEmpty()) box->setObjectName(key);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return box;
}

// A line for an empty or loading list: centred, small and faint.
ui::TextBox* hintLine(const QString& text, const QString& key) {
    auto* box = new ui::TextBox(text, ui::TextStyle::of(12.5).ink(ui::Ink::n500).aligned(Qt::AlignHCenter));
    box->setObjectName(key);
    return box;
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

// The head of a step: the back arrow (`backKey`) and the step's title (`titleKey`).
QHBoxLayout* stepHead(const i18n::Translator& tr, const QString& title, const QString& backKey,
                      const QString& titleKey, std::function<void()> back) {
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* arrow = makeInviteBackButton(tr.t("back"), std::move(back), 32);
    arrow->setObjectName(backKey);
    head->addWidget(arrow, 0, Qt::AlignVCenter);
    auto* text = new ui::TextBox(title, ui::TextStyle::of(15, 500).ink(ui::Ink::text).lines(1));
    text->setObjectName(titleKey);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(text, 1, Qt::AlignVCenter);
    return head;
}

}  // namespace

RoleInvitesView::RoleInvitesView(QString serverId, QWidget* parent, bool phone, const QWidget* openedFrom)
    : Screen(OpenedFrom{openedFrom ? openedFrom : parent}, parent), serverId_(std::move(serverId)) {
    setObjectName(QStringLiteral("role-invites"));
    setFocusPolicy(Qt::ClickFocus);
    phone_ = phone || platform::isMobileShell(parent);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    top_ = new QWidget;
    topColumn_ = new QVBoxLayout(top_);
    topColumn_->setContentsMargins(0, 0, 0, 0);
    topColumn_->setSpacing(10);
    column_->addWidget(top_);
    topGap_ = new QWidget;
    topGap_->setFixedHeight(18);
    column_->addWidget(topGap_);

    table_ = new QWidget;
    auto* tableColumn = new QVBoxLayout(table_);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(0);
    const i18n::Translator tr = read(i18n::translatorProvider);
    if (phone_) {
        // The phone list: one row per invite in the sheet's own scrolling.
        phoneColumn_ = new QVBoxLayout;
        phoneColumn_->setSpacing(1);
        tableColumn->addLayout(phoneColumn_);
    } else {
        tableColumn->addWidget(makeInviteTableHead(tr));
        rows_ = new LazyRows(inviteRowHeight);
        rows_->setObjectName(QStringLiteral("invites-table"));
        tableColumn->addWidget(rows_, 1);
        tableColumn->addSpacing(12);
        auto* hint = new ui::TextBox(tr.t("invites.usesHint"), ui::TextStyle::of(12).ink(ui::Ink::n500));
        hint->setObjectName(QStringLiteral("invites-uses-hint"));
        tableColumn->addWidget(hint);
    }
    column_->addWidget(table_, 1);

    usesColumn_ = addStep(column_, usesStep_, QStringLiteral("invite-uses"), 6);
    editColumn_ = addStep(column_, editStep_, QStringLiteral("invite-edit"), 12);

    watch(i18n::translatorProvider);
    watch(servers::activeServerDetailProvider);
    watch(accounts::selfUserIdProvider);
    watch(serverInvitesProvider(serverId_));
    watch(state::select(net::gatewayConnectionProvider, [](const net::GatewayConnectionState& c) {
        return c.features.contains(QStringLiteral("inviteEdit"));
    }));
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));
    refresh();
}

void RoleInvitesView::refresh() {
    // A step that hides the pressed row keeps the keyboard focus in the view rather than letting it jump
    // to the next control of the window (which would then show its focus ring).
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        const bool leaving =
            (editing_ || usesCode_) && (table_->isAncestorOf(focused) || top_->isAncestorOf(focused));
        if (leaving) setFocus(Qt::OtherFocusReason);
    }
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const bool manage =
        permissions::can(here, read(accounts::selfUserIdProvider), QStringLiteral("manage_server"));
    if (editing_) {
        // The fresh copy of the invite from the list; a list that lost it falls back to the table.
        const ServerInvitesState listed = read(serverInvitesProvider(serverId_));
        const auto found =
            std::find_if(listed.invites.begin(), listed.invites.end(),
                         [&](const contracts::InvitePayload& i) { return i.code == editing_->code; });
        if (found != listed.invites.end()) editing_ = *found;
        if (found != listed.invites.end() || !listed.loaded) {
            top_->hide();
            topGap_->hide();
            table_->hide();
            usesStep_->hide();
            editStep_->setObjectName(QStringLiteral("invite-edit:") + editing_->code);
            editStep_->show();
            fillEdit();
            return;
        }
    }
    editStep_->hide();
    if (usesCode_) {
        top_->hide();
        topGap_->hide();
        table_->hide();
        usesStep_->show();
        fillUses();
        return;
    }
    usesStep_->hide();
    top_->show();
    topGap_->show();
    table_->show();
    topGap_->setFixedHeight(manage ? 18 : 12);
    fillTop(manage);
    if (phone_)
        fillPhoneRows();
    else
        fillRows();
}

void RoleInvitesView::fillTop(bool manage) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const std::optional<QString> pausedUntil = here ? here->invitesPausedUntil : std::nullopt;
    const QString current = here ? here->vanityCode.value_or(QString()) : QString();
    const ServerInvitesState listed = read(serverInvitesProvider(serverId_));
    std::optional<QString> error = error_;
    if (!error && listed.error) error = inviteErrorText(tr, listed.error);
    if (manage) {
        // The vanity field lives as long as the view: what is typed, its cursor and its focus stay while the
        // rest of the top is made anew. A code changed elsewhere shows unless the user is typing.
        if (!vanityRow_) makeVanityRow(tr);
        const bool typing = vanity_->isAncestorOf(QApplication::focusWidget());
        if (!storedVanity_ || (*storedVanity_ != current && !typing)) vanity_->setText(current);
        storedVanity_ = current;
        vanityRow_->show();
        updateVanityAction();
    } else if (vanityRow_) {
        vanityRow_->hide();
    }
    const QString key = QString::number(manage) + pausedUntil.value_or(QStringLiteral("-")) +
                        QLatin1Char('|') + QString::number(busy_) + error.value_or(QString());
    if (key == shownTop_) return;
    shownTop_ = key;
    if (vanityRow_) topColumn_->removeWidget(vanityRow_);
    clearLayout(topColumn_);
    QPointer<RoleInvitesView> self(this);
    if (manage) {
        const bool paused = pausedUntil.has_value();
        auto* strip = new QWidget;
        strip->setObjectName(QStringLiteral("invites-pause-strip"));
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        auto* dot = new ColourDot([paused](const ui::Tokens& t) { return paused ? t.danger : t.online; });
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
                const state::Owner owner(self.data());
                state::spawnFor(owner)(setPaused(self, !paused), QStringLiteral("invites pause"));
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
        topColumn_->addWidget(vanityRow_);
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

void RoleInvitesView::makeVanityRow(const i18n::Translator& tr) {
    QPointer<RoleInvitesView> self(this);
    vanityRow_ = new QWidget(top_);
    vanityRow_->setObjectName(QStringLiteral("invites-vanity-row"));
    auto* column = new QVBoxLayout(vanityRow_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* hint =
        new ui::TextBox(tr.t("invites.vanityHint"), ui::TextStyle::of(12).ink(ui::Ink::n500).lines(1));
    hint->setObjectName(QStringLiteral("invites-vanity-hint"));
    hint->setMaximumWidth(200);
    hint->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    ui::InputGroup::Options field;
    // The host of the service's web address (and its port) before the code, as the shared link reads.
    const QUrl site(config::AppConfig::current().site);
    field.prefixText = site.host() +
                       (site.port() > 0 ? QLatin1Char(':') + QString::number(site.port()) : QString()) +
                       QStringLiteral("/invite/");
    field.fontSize = 14;
    field.maxGraphemes = 32;
    // On the desktop the hint sits in the box after the field, clear of its right edge; on the phone under
    // the row.
    if (!phone_) {
        auto* trailing = new QWidget;
        auto* inset = new QHBoxLayout(trailing);
        inset->setContentsMargins(0, 0, 12, 0);
        inset->addWidget(hint);
        field.trailing = trailing;
    }
    field.onChanged = [self](const QString&) {
        if (self) self->updateVanityAction();
    };
    field.onSubmitted = [self](const QString& text) {
        if (!self) return;
        const QString t = text.trimmed();
        const QString current = self->storedVanity_.value_or(QString());
        if (!t.isEmpty() && t != current) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(setVanity(self, t), QStringLiteral("invites vanity"));
        } else if (t.isEmpty() && !current.isEmpty())
            state::spawnFor(self.data())(setVanity(self, std::nullopt), QStringLiteral("invites vanity"));
    };
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    vanity_ = new ui::InputGroup(tr.t("invites.vanity"), field);
    vanity_->setObjectName(QStringLiteral("invites-vanity"));
    if (vanity_->prefix()) vanity_->prefix()->setObjectName(QStringLiteral("invites-vanity-prefix"));
    line->addWidget(vanity_, 1, Qt::AlignBottom);
    vanityAction_ = new QHBoxLayout;
    vanityAction_->setContentsMargins(0, 0, 0, 0);
    line->addLayout(vanityAction_);
    column->addLayout(line);
    if (phone_) column->addWidget(hint);
}

void RoleInvitesView::updateVanityAction() {
    if (!vanity_) return;
    const QString trimmed = vanity_->text().trimmed();
    const QString current = storedVanity_.value_or(QString());
    // The action beside the field follows the typed text: save a new code, clear the current one, or none.
    const int kind = !trimmed.isEmpty() && trimmed != current ? 1 : !current.isEmpty() ? 2 : 0;
    const QString key = QString::number(kind) + QString::number(busy_) + trimmed;
    if (key == shownAction_) return;
    shownAction_ = key;
    clearLayout(vanityAction_);
    if (kind == 0) return;
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<RoleInvitesView> self(this);
    ui::AppButton* action = nullptr;
    if (kind == 1) {
        action = smallButton(
            tr.t("common.save"),
            [self, trimmed] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(setVanity(self, trimmed), QStringLiteral("invites vanity"));
                }
            },
            ui::AppButtonKind::text, QStringLiteral("invites-vanity-save"));
    } else {
        action = smallButton(
            tr.t("invites.vanityClear"),
            [self] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(setVanity(self, std::nullopt), QStringLiteral("invites vanity"));
                }
            },
            ui::AppButtonKind::text, QStringLiteral("invites-vanity-clear"));
    }
    action->setEnabled(!busy_);
    vanityAction_->addWidget(action, 0, Qt::AlignBottom);
}

namespace {

QString avatarUrlOf(state::ProviderContainer& graph, const std::optional<contracts::UserPayload>& user) {
    if (!user) return {};
    try {
        if (auto rest = graph.read(accounts::sharedRestClientProvider))
            return rest->mediaObjectUrl(user->avatarId).value_or(QString());
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace

std::optional<RoleInvitesView::Listing> RoleInvitesView::listingIfChanged() {
    Listing l{read(i18n::translatorProvider),
              read(serverInvitesProvider(serverId_)),
              read(servers::activeServerDetailProvider),
              nullptr,
              read(preferences::settingsControllerProvider).localNicknames,
              QDateTime::fromMSecsSinceEpoch(read(state::clockProvider)->wallNowMs(), QTimeZone::utc())};
    if (l.detail && l.detail->id == serverId_) l.here = l.detail.get();
    QString key = QString::number(l.listed.loading) + QString::number(l.listed.loaded);
    // (An invite's text form hides its code and link: they go in by themselves.)
    for (const auto& i : l.listed.invites)
        key += QLatin1Char('|') + i.code + QLatin1Char(' ') + i.url + i.toString() +
               QString::number(revoking_.contains(i.code));
    key += QString::number(l.now.toSecsSinceEpoch() / 60) + (l.here ? l.here->toString() : QString());
    if (key == shownRows_) return std::nullopt;
    shownRows_ = key;
    return l;
}

void RoleInvitesView::fillRows() {
    const std::optional<Listing> shown = listingIfChanged();
    if (!shown) return;
    const auto& [tr, listed, detail, here, nicknames, now] = *shown;
    if (listed.loading && !listed.loaded) {
        rows_->reset(1, [tr = tr](std::size_t) -> QWidget* {
            auto* hint = new ui::TextBox(tr.t("common.loading"),
                                         ui::TextStyle::of(12.5).ink(ui::Ink::n500).aligned(Qt::AlignCenter));
            hint->setObjectName(QStringLiteral("invites-loading"));
            return hint;
        });
        return;
    }
    if (listed.invites.empty()) {
        rows_->reset(1, [tr = tr](std::size_t) -> QWidget* {
            auto* hint = new ui::TextBox(tr.t("invites.empty"),
                                         ui::TextStyle::of(12.5).ink(ui::Ink::n500).aligned(Qt::AlignCenter));
            hint->setObjectName(QStringLiteral("invites-empty"));
            return hint;
        });
        return;
    }
    QPointer<RoleInvitesView> self(this);
    auto invites = std::make_shared<const std::vector<contracts::InvitePayload>>(listed.invites.begin(),
                                                                                 listed.invites.end());
    std::map<QString, contracts::ChannelPayload> channels;
    if (here)
        for (const auto& c : here->channels) channels.emplace(c.id, c);
    auto shared = std::make_shared<const std::map<QString, contracts::ChannelPayload>>(std::move(channels));
    const std::optional<contracts::ServerDetailPayload> detailCopy =
        here ? std::optional<contracts::ServerDetailPayload>(*here) : std::nullopt;
    const QSet<QString> revoking = revoking_;
    rows_->reset(
        invites->size(),
        [self, tr = tr, invites, shared, detailCopy, nicknames = nicknames, revoking,
         now = now](std::size_t index) -> QWidget* {
            const contracts::InvitePayload& invite = (*invites)[index];
            std::optional<QString> name;
            if (invite.inviter)
                name = invitePersonName(invite.inviter->id, invite.inviter->displayName, nicknames,
                                        detailCopy ? &*detailCopy : nullptr);
            std::optional<contracts::ChannelPayload> channel;
            if (invite.channelId) {
                const auto found = shared->find(*invite.channelId);
                if (found != shared->end()) channel = found->second;
            }
            InviteRowActions actions;
            const QString code = invite.code;
            actions.openUses = [self, code] {
                if (self) self->openUses(code);
            };
            actions.revoke = [self, code] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(revoke(self, code), QStringLiteral("invites revoke"));
                }
            };
            actions.copy = [self, invite] {
                if (self) self->copy(invite);
            };
            actions.menu = [self, invite](QPoint at) {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(rowMenu(self, invite, at), QStringLiteral("invites menu"));
                }
            };
            return new InviteTableRow(tr, invite, name, channel,
                                      self ? avatarUrlOf(self->container(), invite.inviter) : QString(),
                                      revoking.contains(code), now, std::move(actions), false);
        });
}

void RoleInvitesView::fillPhoneRows() {
    const std::optional<Listing> shown = listingIfChanged();
    if (!shown) return;
    const auto& [tr, listed, detail, here, nicknames, now] = *shown;
    clearLayout(phoneColumn_);
    const auto hint = [&](const QString& text, const QString& name) {
        auto* box =
            new ui::TextBox(text, ui::TextStyle::of(12.5).ink(ui::Ink::n500).aligned(Qt::AlignCenter));
        box->setObjectName(name);
        phoneColumn_->addSpacing(12);
        phoneColumn_->addWidget(box);
    };
    if (listed.loading && !listed.loaded)
        return hint(tr.t("common.loading"), QStringLiteral("invites-loading"));
    if (listed.invites.empty()) return hint(tr.t("invites.empty"), QStringLiteral("invites-empty"));
    QPointer<RoleInvitesView> self(this);
    for (const auto& invite : listed.invites) {
        QString title = invite.code;
        if (invite.inviter)
            title += QStringLiteral(" · ") +
                     invitePersonName(invite.inviter->id, invite.inviter->displayName, nicknames, here);
        const QString code = invite.code;
        auto* row = new PhoneInviteRow(
            invite, title, inviteRowMeta(tr, invite, now), avatarUrlOf(container(), invite.inviter),
            [self, code] {
                if (self) self->openUses(code);
            },
            [self, invite](QPoint at) {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(rowMenu(self, invite, at), QStringLiteral("invites menu"));
                }
            });
        // Swiped to the left the row offers its revoke.
        const std::vector<ui::DmSwipeButton<InviteSwipe>> trailing = {
            {InviteSwipe::revoke, tr.t("invites.revoke"), ui::AppIconName::linkBreak,
             ui::tokensOf(this).danger}};
        auto* swipe = new ui::DmSwipeRow<InviteSwipe>(
            row, {}, trailing,
            [self, code](InviteSwipe) {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(revoke(self, code), QStringLiteral("invites revoke"));
                }
            },
            [](const InviteSwipe&) { return QStringLiteral("revoke"); });
        swipe->setObjectName(QStringLiteral("invite-swipe:") + code);
        swipe->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        phoneColumn_->addWidget(swipe);
    }
}

void RoleInvitesView::openUses(const QString& code) {
    state::spawnFor(this)(loadUses(QPointer<RoleInvitesView>(this), code), QStringLiteral("invites uses"));
}

void RoleInvitesView::copy(const contracts::InvitePayload& invite) {
    QGuiApplication::clipboard()->setText(invite.url);
    ui::ToastOptions told;
    told.kind = ui::StatusToastKind::success;
    ui::showStatusToast(this, read(i18n::translatorProvider).t("invite.copied"), told);
}

void RoleInvitesView::openEdit(const contracts::InvitePayload& invite) {
    editing_ = invite;
    editHours_ = inviteExpiryOption(invite.maxAgeSeconds);
    editHoursTouched_ = false;
    editUses_ = invite.maxUses;
    editRoles_ = QSet<QString>(invite.roleIds.begin(), invite.roleIds.end());
    editError_.reset();
    shownEdit_.clear();
    refresh();
}

QCoro::Task<> RoleInvitesView::rowMenu(QPointer<RoleInvitesView> self, contracts::InvitePayload invite,
                                       QPoint at) {
    if (!self) co_return;
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    const bool editable = self->canEdit(invite);
    ui::MenuOptions options;
    options.globalPosition = QPointF(at);
    options.sheetTitle = invite.code;
    auto menu = ui::showAdaptiveMenu<QString>(
        self,
        [tr, editable](ui::Layer& layer) {
            std::vector<QWidget*> rows;
            ui::Layer* l = &layer;
            const auto add = [&](const char* label, ui::AppIconName icon, const QString& result,
                                 bool danger) {
                ui::MenuItem item;
                item.label = tr.t(label);
                item.icon = icon;
                item.danger = danger;
                item.key = QStringLiteral("invite-menu:") + result;
                item.onTap = [l, result] { l->close(result); };
                rows.push_back(new ui::MenuRow(item));
            };
            add("invites.menu.uses", ui::AppIconName::friends, QStringLiteral("uses"), false);
            add("invites.menu.copy", ui::AppIconName::copy, QStringLiteral("copy"), false);
            if (editable)
                add("invites.menu.edit", ui::AppIconName::pencilSimple, QStringLiteral("edit"), false);
            rows.push_back(ui::contextMenuSeparator());
            add("invites.revoke", ui::AppIconName::linkBreak, QStringLiteral("revoke"), true);
            return rows;
        },
        options);
    const std::optional<QString> chosen = co_await std::move(menu);
    if (!self || !chosen) co_return;
    if (*chosen == QLatin1String("uses"))
        self->openUses(invite.code);
    else if (*chosen == QLatin1String("copy"))
        self->copy(invite);
    else if (*chosen == QLatin1String("edit"))
        self->openEdit(invite);
    else if (*chosen == QLatin1String("revoke"))
        co_await revoke(self, invite.code);
}

void RoleInvitesView::fillUses() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::NicknameMap nicknames = read(preferences::settingsControllerProvider).localNicknames;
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
        usesColumn_->addWidget(hintLine(tr.t("common.loading"), QStringLiteral("invite-uses-loading")));
    } else if (uses_->empty()) {
        usesColumn_->addWidget(hintLine(tr.t("invites.usesEmpty"), QStringLiteral("invite-uses-empty")));
    } else {
        const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
        const contracts::ServerDetailPayload* here =
            detail && detail->id == serverId_ ? detail.get() : nullptr;
        auto* list = new QWidget;
        auto* listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 0);
        listColumn->setSpacing(0);
        for (const auto& use : *uses_) {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("invite-use:") + use.user.id);
            row->setMinimumHeight(48);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(4, 0, 4, 0);
            line->setSpacing(10);
            ui::AvatarSpec look;
            look.name = use.user.username;
            look.userId = use.user.id;
            look.size = 28;
            look.imageUrl = avatarUrlOf(container(), use.user);
            auto* avatar = new ui::Avatar(look);
            avatar->setFixedSize(28, 28);
            line->addWidget(avatar, 0, Qt::AlignVCenter);
            // Name and time in line with the avatar, at the middle of the row.
            line->addWidget(cell(invitePersonName(use.user.id, use.user.displayName, nicknames, here),
                                 QStringLiteral("invite-use-name:") + use.user.id, ui::Ink::text),
                            1, Qt::AlignVCenter);
            auto* when = new ui::TextBox(ui::formatAbsoluteTimestamp(tr, use.usedAt),
                                         ui::TextStyle::of(12).ink(ui::Ink::n500).lines(1));
            when->setObjectName(QStringLiteral("invite-use-time:") + use.user.id);
            line->addWidget(when, 0, Qt::AlignVCenter);
            listColumn->addWidget(row);
        }
        listColumn->addStretch(1);
        if (phone_) {
            usesColumn_->addWidget(list);
        } else {
            auto* scroll = new QScrollArea;
            scroll->setObjectName(QStringLiteral("invite-uses-list"));
            ui::makePlainScroll(scroll);
            ui::styleThinScrollBar(scroll->verticalScrollBar(), ui::tokensOf(this).step(700));
            // The list shows the modal's own surface: a scroll area fills what it holds with the
            // platform's window colour unless told not to, after it took it.
            scroll->setWidget(list);
            list->setAutoFillBackground(false);
            usesColumn_->addWidget(scroll, 1);
            shownUses_ = key;
            return;
        }
    }
    usesColumn_->addStretch(1);
}

bool RoleInvitesView::canEdit(const contracts::InvitePayload& invite) const {
    if (invite.kind == QLatin1String("vanity")) return false;
    if (!read(net::gatewayConnectionProvider).features.contains(QStringLiteral("inviteEdit"))) return false;
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const std::optional<QString> self = read(accounts::selfUserIdProvider);
    if (permissions::can(here, self, QStringLiteral("manage_server"))) return true;
    return invite.inviter && self && invite.inviter->id == *self &&
           permissions::can(here, self, QStringLiteral("create_invite"));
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
    const servers::DetailPtr detail = read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here = detail && detail->id == serverId_ ? detail.get() : nullptr;
    const std::vector<contracts::RolePayload> roles =
        editing_->guest ? std::vector<contracts::RolePayload>{}
                        : offeredInviteRoles(here, read(accounts::selfUserIdProvider));
    QStringList chosen(editRoles_.begin(), editRoles_.end());
    chosen.sort();
    QString key = editing_->toString() + QString::number(editHours_.value_or(-1)) +
                  QString::number(editUses_.value_or(-1)) + QString::number(editHoursTouched_) +
                  QString::number(saving_) + editError_.value_or(QString()) + chosen.join(QLatin1Char(','));
    for (const auto& r : roles) key += QLatin1Char('|') + r.id + r.name + r.color.value_or(QString());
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
                          : tr.t("invites.editTermNow", {{"term", inviteExpiryText(tr, *editing_, now)}}),
        ui::TextStyle::of(12).ink(ui::Ink::n500));
    term->setObjectName(QStringLiteral("invite-edit-term"));
    editColumn_->addWidget(term);
    if (!roles.empty()) {
        editColumn_->addWidget(ui::makeModalFieldLabel(tr.t("invite.roles")));
        ui::WrapLayout* wrap = nullptr;
        QWidget* chips = makeChipBox(wrap);
        for (const auto& role : roles) {
            const QString id = role.id;
            const std::optional<QColor> colour = role.color ? ui::hexColor(*role.color) : std::nullopt;
            auto* chip = new InvitePickChip(
                role.name, editRoles_.contains(id),
                [self, id] {
                    if (!self) return;
                    toggleIn(self->editRoles_, id);
                    self->fillEdit();
                },
                colour.value_or(QColor()));
            chip->setObjectName(QStringLiteral("invite-edit-role:") + id);
            wrap->addWidget(chip);
        }
        editColumn_->addWidget(chips);
    }
    if (editError_) {
        auto* error = ui::makeModalErrorText(*editError_);
        error->setObjectName(QStringLiteral("invite-edit-error"));
        editColumn_->addWidget(error);
    }
    const auto cancelEdit = [self] {
        if (self) self->closeEdit();
    };
    const auto save = [self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(saveEdit(self), QStringLiteral("invites edit"));
        }
    };
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(phone_ ? 8 : 10);
    if (phone_) {
        auto* cancel =
            new ui::PhoneSheetButton(tr.t("common.cancel"), ui::PhoneSheetButtonKind::text, cancelEdit);
        cancel->setObjectName(QStringLiteral("invite-edit-cancel"));
        buttons->addWidget(cancel);
        auto* saveButton =
            new ui::PhoneSheetButton(tr.t("common.save"), ui::PhoneSheetButtonKind::main,
                                     saving_ ? std::function<void()>() : std::function<void()>(save));
        saveButton->setBusy(saving_);
        saveButton->setObjectName(QStringLiteral("invite-edit-save"));
        buttons->addWidget(saveButton, 1);
    } else {
        buttons->addStretch(1);
        auto* cancel = ui::makeSecondaryButton(tr.t("common.cancel"), cancelEdit, false);
        cancel->setObjectName(QStringLiteral("invite-edit-cancel"));
        buttons->addWidget(cancel);
        auto* saveButton = ui::makePrimaryButton(tr.t("common.save"), save);
        saveButton->setObjectName(QStringLiteral("invite-edit-save"));
        saveButton->setEnabled(!saving_);
        buttons->addWidget(saveButton);
    }
    editColumn_->addSpacing(8);
    editColumn_->addLayout(buttons);
    editColumn_->addStretch(1);
}

QCoro::Task<> RoleInvitesView::saveEdit(QPointer<RoleInvitesView> self) {
    if (!self || self->saving_ || !self->editing_) co_return;
    const contracts::InvitePayload invite = *self->editing_;
    // Roles the user may not give stay on the invite as they were.
    const servers::DetailPtr detail = self->read(servers::activeServerDetailProvider);
    const contracts::ServerDetailPayload* here =
        detail && detail->id == self->serverId_ ? detail.get() : nullptr;
    QSet<QString> offered;
    if (!invite.guest)
        for (const auto& role : offeredInviteRoles(here, self->read(accounts::selfUserIdProvider)))
            offered.insert(role.id);
    QSet<QString> roles = self->editRoles_ & offered;
    for (const QString& id : invite.roleIds)
        if (!offered.contains(id)) roles.insert(id);
    const bool rolesChanged = roles != QSet<QString>(invite.roleIds.begin(), invite.roleIds.end());
    std::optional<QStringList> sentRoles;
    if (rolesChanged) {
        sentRoles = QStringList(roles.begin(), roles.end());
        sentRoles->sort();
    }
    const bool usesChanged = self->editUses_ != invite.maxUses;
    const bool hoursChanged = self->editHoursTouched_;
    if (!usesChanged && !hoursChanged && !rolesChanged) {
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
        auto editing =
            graph->read(serverInvitesProvider(self->serverId_).notifier())
                .edit(invite.code, self->editHours_, self->editUses_, sentRoles, hoursChanged, usesChanged);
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
    // The server's answer is the account's: it reaches the servers controller while the container lives,
    // whether or not this view is still open.
    const state::Owner owner(graph->ownerToken());
    try {
        const net::MemberOps ops = graph->read(net::memberOpsProvider);
        auto writing = state::owned(owner, pause ? ops.setInvitesPaused(serverId, paused)
                                                 : ops.setVanityCode(serverId, std::move(code)));
        const std::optional<QString> answer = co_await writing;
        auto& serversController = graph->read(servers::serversControllerProvider.notifier());
        if (pause)
            serversController.applyInviteState(serverId, answer, std::nullopt);
        else
            serversController.applyInviteState(serverId, std::nullopt, answer);
        if (!pause && self && self->vanity_) {
            self->vanity_->setText(answer.value_or(QString()));
            self->storedVanity_ = answer.value_or(QString());
        }
        // The server's own invite took the new code (or went): the list is read again to show it, as no
        // invite event tells of it.
        if (!pause && self)
            state::spawnFor(self.data())(
                self->container().read(serverInvitesProvider(serverId).notifier()).refresh(),
                QStringLiteral("invites list"));
    } catch (const state::OwnerGone&) {
        throw;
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

void showServerInvitesSheet(QWidget* context, const QString& serverId) {
    if (!context) return;
    QPointer<QWidget> from(context);
    ui::PhoneSheetOptions options;
    options.maxFraction = 0.9;
    options.head = [from, serverId](ui::Layer&) -> QWidget* {
        auto* head = new QWidget;
        auto* row = new QHBoxLayout(head);
        row->setContentsMargins(0, 4, 0, 8);
        row->setSpacing(12);
        QString name;
        QString subtitle;
        ui::ServerIconSpec look;
        look.serverId = serverId;
        look.size = 44;
        look.radius = 14;
        look.fontSize = 17;
        if (from && ui::envOf(from).container()) {
            state::ProviderContainer& graph = *ui::envOf(from).container();
            const i18n::Translator tr = graph.read(i18n::translatorProvider);
            const servers::DetailPtr detail = graph.read(servers::activeServerDetailProvider);
            subtitle = tr.t("role.tabInvites");
            name = detail && detail->id == serverId ? detail->name : subtitle;
            look.name = name;
            if (detail && detail->id == serverId) {
                try {
                    if (auto rest = graph.read(accounts::sharedRestClientProvider))
                        look.imageUrl = rest->mediaObjectUrl(detail->iconId).value_or(QString());
                } catch (const std::exception&) {
                }
            }
        }
        auto* icon = new ui::ServerIcon(look);
        icon->setFixedSize(44, 44);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addWidget(makeInviteSheetTitle(name, subtitle), 1);
        return head;
    };
    ui::openPhoneSheet(
        context,
        [from, serverId](ui::Layer&) -> QWidget* {
            return new RoleInvitesView(serverId, nullptr, true, from);
        },
        QStringLiteral("server-invites"), options);
}

}  // namespace talemo::invites
