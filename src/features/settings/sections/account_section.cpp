#include "features/settings/sections/account_section.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config/app_identity.h"
#include "core/config/legal_links.h"
#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/media_cache.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/net_providers.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/rest_port.h"
#include "core/platform/file_picker.h"
#include "core/platform/native_modal.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/auth/auth_rules.h"
#include "features/accounts/auth/auth_sessions.h"
#include "features/accounts/profile/profile_links.h"
#include "features/accounts/screens/profile_actions.h"
#include "features/accounts/views/profile_editor.h"
#include "features/notifications/poke_controller.h"
#include "features/preferences/account_name_draft.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/dialogs/avatar_crop_modal.h"
#include "features/settings/kit/settings_kit.h"
#include "features/settings/sections/account_dialogs.h"
#include "features/settings/sections/account_rules.h"
#include "features/settings/sections/section_column.h"
#include "features/update/update_channel.h"
#include "features/update/updater_controller.h"
#include "shared/error_texts/refusal_texts.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::settings {

using i18n::trKey;

namespace {

// The largest picture file sent as an avatar.
constexpr qint64 kAvatarUploadMaxBytes = 8 * 1048576;

ui::ToastOptions successToast() {
    ui::ToastOptions options;
    options.kind = ui::StatusToastKind::success;
    return options;
}

ui::AppButton::Options buttonLook(ui::AppButtonKind kind, ui::AppButtonSize size,
                                  std::optional<ui::AppIconName> icon = std::nullopt) {
    ui::AppButton::Options options;
    options.kind = kind;
    options.size = size;
    options.icon = icon;
    return options;
}

const logging::Logger& root() {
    return logging::AppLogger::root();
}

std::optional<update::UpdateChannel> toUpdate(std::optional<preferences::UpdateChannel> c) {
    if (!c) return std::nullopt;
    return *c == preferences::UpdateChannel::beta ? update::UpdateChannel::beta
                                                  : update::UpdateChannel::stable;
}
std::optional<preferences::UpdateChannel> fromUpdate(std::optional<update::UpdateChannel> c) {
    if (!c) return std::nullopt;
    return *c == update::UpdateChannel::beta ? preferences::UpdateChannel::beta
                                             : preferences::UpdateChannel::stable;
}

QString runningVersion(const update::DesktopUpdateState& s) {
    return s.currentVersion.isEmpty() ? config::AppIdentity::version() : s.currentVersion;
}

// The signed-in user's avatar at a size: the picture of `avatarId` when there is one.
ui::AvatarSpec ownAvatarSpec(const accounts::AuthUser& user, const std::shared_ptr<net::RestPort>& rest,
                             int size) {
    ui::AvatarSpec look;
    const auto url = user.avatarId && !user.avatarId->isEmpty() && rest ? rest->mediaObjectUrl(user.avatarId)
                                                                        : std::nullopt;
    look.imageUrl = url.value_or(QString());
    look.name = user.username;
    look.userId = user.id;
    look.size = size;
    return look;
}

// A bordered box with rows (the sign-in card, the framed delete row).
class FrameBox : public QWidget {
public:
    explicit FrameBox(bool danger = false) : danger_(danger) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(danger_ ? ui::tint(t.danger, 0.35) : t.step(800), 1));
        p.setBrush(danger_ ? ui::tint(t.danger, 0.04) : t.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    bool danger_;
};

// The identity card's row: wide (avatar, name over tag and link, change button at the right) from a content
// width of 660, else narrow (the buttons wrap under the tag line).
class IdentityRow : public QWidget {
public:
    IdentityRow(QWidget* avatar, QWidget* name, QWidget* tag, QWidget* copy, QWidget* change)
        : avatar_(avatar), name_(name), tag_(tag), copy_(copy), change_(change) {
        for (QWidget* w : {avatar, name, tag, copy, change}) w->setParent(this);
        arrange(true);
    }
    bool wide() const { return wide_; }
    static bool wideFor(int width) { return width >= 660; }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (wideFor(width()) != wide_) arrange(wideFor(width()));
    }

private:
    void arrange(bool wide) {
        wide_ = wide;
        delete layout();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(18);
        row->addWidget(avatar_, 0, wide ? Qt::AlignVCenter : Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(name_);
        if (wide) {
            auto* line = new QHBoxLayout;
            line->setSpacing(10);
            line->addWidget(tag_, 1);
            line->addWidget(copy_, 0, Qt::AlignVCenter);
            column->addLayout(line);
            row->addLayout(column, 1);
            row->addWidget(change_, 0, Qt::AlignVCenter);
        } else {
            column->addWidget(tag_);
            auto* buttons = new ui::WrapLayout(8);
            buttons->addWidget(copy_);
            buttons->addWidget(change_);
            column->addLayout(buttons);
            row->addLayout(column, 1);
        }
    }
    QWidget *avatar_, *name_, *tag_, *copy_, *change_;
    bool wide_ = true;
};

// The camera badge over the avatar: clicks pass to the avatar under it.
class CameraBadge : public QWidget {
public:
    CameraBadge(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("account-avatar-camera"));
        setFixedSize(28, 28);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ui::Tokens& t = ui::tokensOf(this);
        p.setPen(QPen(t.surface, 2));
        p.setBrush(t.accent);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        ui::AppIcon icon(ui::AppIconName::camera, 14, ui::inkOf(t, ui::Ink::bg));
        icon.resize(14, 14);
        p.translate(7, 7);
        icon.render(&p, {}, {}, QWidget::DrawChildren);
    }
};

}  // namespace

QWidget* makeAccountSection(QWidget* parent) {
    return new AccountSection(parent);
}

AccountSection::AccountSection(QWidget* parent)
    : SectionColumn(QStringLiteral("settings-account-section"), 16, parent) {
    bindWhenPlaced();
}

AccountSection::~AccountSection() {
    // The typed passwords go with the section.
    currentPw_.fill(u'\0');
    newPw_.fill(u'\0');
    confirmPw_.fill(u'\0');
}

void AccountSection::bind() {
    state::ProviderContainer& c = container();
    draftHold_ = c.listen(preferences::accountNameDraftProvider, [](const auto*, const auto&) {});
    watch(i18n::translatorProvider);
    watch(accounts::authControllerProvider);
    watch(preferences::settingsControllerProvider);
    watch(update::updaterControllerProvider);
    const std::optional<accounts::AuthUser> user = read(accounts::authControllerProvider).user;
    // Seeded from the draft, else the current name.
    if (const auto draft = read(preferences::accountNameDraftProvider))
        displayName_ = *draft;
    else if (user)
        displayName_ = user->username;
    if (user) watch(accounts::userProfileProvider(user->id));
    watch(notifications::pokeControllerProvider);
    // The pokes row tells the quota once the server has: asked each time the settings open.
    state::spawnFor(this)(
        [](notifications::PokeController* pokes,
           state::AliveToken alive) -> QCoro::Task<> {
            if (!alive) co_return;
            try {
                co_await pokes->refreshStatus();
            } catch (const state::OwnerGone&) {
                throw;
            } catch (...) {
                root().warning(QStringLiteral("settings pokeStatus.error: ") +
                               state::errorText(std::current_exception(), QStringLiteral("unknown")));
            }
        }(&c.read(notifications::pokeControllerProvider.notifier()),
                                    c.read(notifications::pokeControllerProvider.notifier()).aliveToken()),
        QStringLiteral("settings.pokeStatus"));
    refresh();
}

void AccountSection::nameEdited(const QString& text) {
    displayName_ = text;
    const std::optional<accounts::AuthUser> user = read(accounts::authControllerProvider).user;
    container()
        .read(preferences::accountNameDraftProvider.notifier())
        .set(user && text == user->username ? std::nullopt : std::optional<QString>(text));
}

void AccountSection::refresh() {
    if (!bound()) return;
    const accounts::AuthState auth = read(accounts::authControllerProvider);
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    bool profileAvailable = false;
    if (auth.user) {
        const auto value = read(accounts::userProfileProvider(auth.user->id));
        const auto* fetched = value.value();
        profileAvailable = fetched && fetched->has_value();
    }
    const auto& u = auth.user;
    rebuildFor({tr.language(),
                u ? u->id + u'|' + u->username + u'|' + u->discriminator + u'|' +
                        u->avatarId.value_or(QString()) + u'|' + u->status.value_or(QString()) + u'|' +
                        QString::fromLatin1((u->pokesEnabled.value_or(true) ? "1" : "0")) + u'|' + u->email
                  : QStringLiteral("-"),
                QString::fromLatin1(profileAvailable ? "p" : "-"),
                QString::fromLatin1(s.updateAutoInstall ? "1" : "0"),
                s.updateChannel ? preferences::updateChannelWire(*s.updateChannel) : QStringLiteral("-"),
                runningVersion(read(update::updaterControllerProvider)),
                QString::fromLatin1(pwOpen_ ? "o" : "-"),
                QString::fromLatin1(pwBusy_ ? "b" : "-"),
                pwError_.value_or(QString()),
                pwErrorField_ ? QString::number(int(*pwErrorField_)) : QStringLiteral("-"),
                pwNotice_.value_or(QString()),
                QString::fromLatin1(nameSaving_ ? "s" : "-"),
                QString::fromLatin1(nameFailed_ ? "f" : "-"),
                nameNote_.value_or(QString()),
                QString::fromLatin1(avatarBusy_ ? "a" : "-"),
                QString::fromLatin1(cacheClearing_ ? "c" : "-"),
                QString::number(cacheEpoch_),
                QString::fromLatin1(emailRevealed_ ? "r" : "-"),
                pokeHint(tr),
                QString::fromLatin1(platform::isMobileShell(this) ? "m" : "d")});
    // The cache limit is shown in place, so that the slider under the mouse stays for the whole drag.
    if (cacheBlock_) {
        const std::int64_t limit = effectiveCacheLimitMb(s.mediaCacheLimitMb);
        cacheBlock_->slider()->setValue(double(limit));
        cacheBlock_->setValueText(tr.t("settings.account.sizeMb", {{"n", QString::number(limit)}}));
    }
}

QString AccountSection::pokeHint(const i18n::Translator& tr) const {
    const notifications::PokeState quota = read(notifications::pokeControllerProvider);
    if (!quota.remaining || !quota.limitPerDay) return tr.t("poke.settingHint");
    return tr.t("poke.remainingSetting",
                {{"n", QString::number(*quota.remaining)}, {"m", QString::number(*quota.limitPerDay)}}) +
           QStringLiteral(". ") + tr.t("poke.settingHint");
}

void AccountSection::rebuild() {
    // The old editor goes with the old rows, still in the window, so that a refresh it has queued finds the
    // window's container.
    if (profileEditor_) profileEditor_->hide(), profileEditor_->deleteLater();
    QVBoxLayout* column_ = column();
    const bool phone = platform::isMobileShell(this);
    const bool signedIn = read(accounts::authControllerProvider).user.has_value();
    if (signedIn) {
        column_->addWidget(phone ? phoneIdentityCard() : identityCard());
        column_->addWidget(usernameBlock());
        column_->addWidget(signInCard());
        if (pwOpen_) column_->addWidget(phone ? phonePasswordForm() : passwordCard());
        const i18n::Translator tr = read(i18n::translatorProvider);
        const accounts::AuthUser user = *read(accounts::authControllerProvider).user;
        auto& authController = container().read(accounts::authControllerProvider.notifier());
        QPointer<AccountSection> self(this);
        const auto pokesChanged = [&authController](bool on) {
            const state::Owner owner(authController.aliveToken());
            state::spawnFor(owner)(
                [](accounts::AuthController* a, bool v) -> QCoro::Task<> {
                    try {
                        co_await a->setPokesEnabled(v);
                    } catch (const state::OwnerGone&) {
                        throw;
                    } catch (...) {
                        root().warning(QStringLiteral("settings pokesEnabled.error: ") +
                                       state::errorText(std::current_exception(), QStringLiteral("unknown")));
                    }
                }(&authController, on),
                QStringLiteral("settings.pokes"));
        };
        auto* pokes = new SettingsToggle(user.pokesEnabled.value_or(true), pokesChanged,
                                         phone ? SettingsToggleSize::touch : SettingsToggleSize::regular);
        pokes->setObjectName(QStringLiteral("settings-pokes-enabled"));
        auto* pokesRow = new SettingsRow(tr.t("poke.settingTitle"), pokeHint(tr), pokes);
        pokesRow->setObjectName(QStringLiteral("settings-pokes-remaining"));
        pokesRow->setTouch(phone);
        column_->addWidget(pokesRow);
        const auto afkChanged = [&authController](bool on) {
            const state::Owner owner(authController.aliveToken());
            state::spawnFor(owner)(
                [](accounts::AuthController* a, bool v) -> QCoro::Task<> {
                    try {
                        auto asked =
                            a->setManualStatus(v ? QStringLiteral("idle") : QStringLiteral("online"));
                        co_await std::move(asked);
                    } catch (const state::OwnerGone&) {
                        throw;
                    } catch (...) {
                        root().warning(QStringLiteral("settings afk.error: ") +
                                       state::errorText(std::current_exception(), QStringLiteral("unknown")));
                    }
                }(&authController, on),
                QStringLiteral("settings.afk"));
        };
        const bool away = user.status == QStringLiteral("idle");
        // The phone's away row takes the plain switch.
        QWidget* afk = phone ? static_cast<QWidget*>(new ui::ClassicSwitch(away, afkChanged))
                             : new SettingsToggle(away, afkChanged);
        afk->setObjectName(QStringLiteral("settings-afk"));
        auto* afkRow = new SettingsRow(tr.t("afk.settingTitle"), tr.t("afk.settingHint"), afk);
        afkRow->setTouch(phone);
        column_->addWidget(afkRow);
        if (phone) column_->addWidget(new SettingsFadeDivider);
    }
    column_->addWidget(storageRow());
    column_->addWidget(cacheLimitBlock());
    if (phone) column_->addWidget(new SettingsFadeDivider);
    column_->addWidget(updatesGroup());
    if (phone) column_->addWidget(new SettingsFadeDivider);
    column_->addWidget(aboutGroup());
    if (signedIn) {
        if (phone) column_->addWidget(new SettingsFadeDivider);
        column_->addWidget(deleteRow());
    }
}

QWidget* AccountSection::identityCard() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const accounts::AuthUser user = *read(accounts::authControllerProvider).user;
    auto rest = read(net::restPortProvider);
    QPointer<AccountSection> self(this);
    auto* avatarButton = new ui::ChromeButton;
    avatarButton->setObjectName(QStringLiteral("account-avatar"));
    avatarButton->setCircle(true);
    avatarButton->setFixedSize(80, 80);
    avatarButton->setTooltip(tr.t("avatar.change"));
    auto* avatar = new ui::Avatar(ownAvatarSpec(user, rest, 80));
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatarButton->contentLayout()->setContentsMargins(0, 0, 0, 0);
    avatarButton->contentLayout()->addWidget(avatar);
    auto* badge = new CameraBadge(avatarButton);
    badge->move(80 - 26, 80 - 26);
    badge->raise();
    const auto pick = [self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(self->pickAvatar(), QStringLiteral("settings.avatar"));
        }
    };
    if (!avatarBusy_) avatarButton->setOnTap(pick);
    auto* name = new ui::TextBox(user.username, ui::TextStyle::of(22, 600).lines(1).ink(ui::Ink::text));
    name->setObjectName(QStringLiteral("account-username"));
    QString tag = user.username;
    tag += contracts::discriminatorLabel(user.discriminator);
    tag += QStringLiteral(" · ") + tr.t("avatar.userHint");
    auto* tagLine = new ui::TextBox(tag, ui::TextStyle::of(13).lines(2).ink(ui::Ink::n400));
    tagLine->setObjectName(QStringLiteral("account-tag-line"));
    const QString userId = user.id;
    auto* copy = new ui::AppButton(
        tr.t("profile.copyLink"),
        [self, userId] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(accounts::copyProfileLink(self.data(), userId),
                                       QStringLiteral("settings.copyLink"));
            }
        },
        buttonLook(ui::AppButtonKind::outline, ui::AppButtonSize::slim, ui::AppIconName::link));
    copy->setObjectName(QStringLiteral("account-copy-profile-link"));
    auto* change = settingsOutlineButton(avatarBusy_ ? tr.t("common.loading") : tr.t("avatar.change"), pick,
                                         {.disabled = avatarBusy_});
    change->desktopButton()->setObjectName(QStringLiteral("account-avatar-change"));
    change->phoneButton()->setObjectName(QStringLiteral("account-avatar-change"));
    auto* row = new IdentityRow(avatarButton, name, tagLine, copy, change);
    auto* card = new SettingsCard(row, 18);
    card->setObjectName(QStringLiteral("account-identity"));
    return card;
}

QWidget* AccountSection::phoneIdentityCard() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const accounts::AuthUser user = *read(accounts::authControllerProvider).user;
    auto rest = read(net::restPortProvider);
    QPointer<AccountSection> self(this);
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* avatar = new ui::Avatar(ownAvatarSpec(user, rest, 46));
    avatar->setObjectName(QStringLiteral("account-avatar"));
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(0);
    auto* name = new ui::TextBox(user.username, ui::TextStyle::of(16, 600).lines(1).ink(ui::Ink::text));
    name->setObjectName(QStringLiteral("account-username"));
    nameLine->addWidget(name, 0);
    auto* tag = new ui::TextBox(contracts::discriminatorLabel(user.discriminator),
                                ui::TextStyle::of(16).lines(1).ink(ui::Ink::n500));
    tag->setObjectName(QStringLiteral("account-tag"));
    nameLine->addWidget(tag, 1);
    texts->addLayout(nameLine);
    texts->addWidget(new ui::TextBox(tr.t("avatar.userHint"), ui::TextStyle::of(12.5).ink(ui::Ink::n400)));
    row->addLayout(texts, 1);
    auto* change = settingsOutlineButton(avatarBusy_ ? tr.t("common.loading") : tr.t("avatar.change"),
                                         [self] {
                                             if (self) {
                                                 const state::Owner owner(self.data());
                                                 state::spawnFor(owner)(self->pickAvatar(),
                                                                        QStringLiteral("settings.avatar"));
                                             }
                                         },
                                         {.icon = ui::AppIconName::image, .disabled = avatarBusy_});
    change->desktopButton()->setObjectName(QStringLiteral("account-avatar-change"));
    change->phoneButton()->setObjectName(QStringLiteral("account-avatar-change"));
    row->addWidget(change, 0, Qt::AlignVCenter);
    auto* card = new SettingsCard(box, 14);
    card->setObjectName(QStringLiteral("account-identity"));
    return card;
}

std::array<AccountSection::PasswordFieldRow, 3> AccountSection::passwordFields() {
    return {{{trKey("settings.account.currentPassword"), &currentPw_, "password-current",
              PasswordErrorField::current},
             {trKey("settings.account.newPassword"), &newPw_, "password-new", std::nullopt},
             {trKey("settings.account.confirmPassword"), &confirmPw_, "password-confirm",
              PasswordErrorField::confirm}}};
}

QWidget* AccountSection::passwordSubmit(bool phone) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<AccountSection> self(this);
    auto* change = settingsAccentButton(
        pwBusy_ ? tr.t("settings.account.passwordChanging") : tr.t("settings.account.changePassword"),
        [self] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->changePassword(), QStringLiteral("settings.password"));
            }
        },
        {.height = phone ? 40.0 : 36.0, .disabled = pwBusy_, .fillWidth = phone});
    change->desktopButton()->setObjectName(QStringLiteral("password-change-submit"));
    change->phoneButton()->setObjectName(QStringLiteral("password-change-submit"));
    return change;
}

QWidget* AccountSection::phonePasswordForm() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<AccountSection> self(this);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (pwError_) {
        auto* error = new ui::TextBox(*pwError_, ui::TextStyle::of(13).ink(ui::Ink::danger));
        error->setObjectName(QStringLiteral("password-error"));
        column->addWidget(error);
    }
    if (pwNotice_) {
        auto* notice = new ui::TextBox(*pwNotice_, ui::TextStyle::of(13).ink(ui::Ink::accent));
        notice->setObjectName(QStringLiteral("password-notice"));
        column->addWidget(notice);
    }
    for (const PasswordFieldRow& r : passwordFields()) {
        auto* block = new QVBoxLayout;
        block->setSpacing(0);
        block->addWidget(settingsFieldLabel(tr.t(r.label)));
        auto* field = new SettingsTextField;
        field->setObjectName(QString::fromLatin1(r.key));
        field->setEchoMode(QLineEdit::Password);
        field->setText(*r.text);
        QString* target = r.text;
        QObject::connect(field, &QLineEdit::textEdited, field, [self, target](const QString& text) {
            if (self) *target = text;
        });
        block->addWidget(field);
        column->addLayout(block);
    }
    QWidget* change = passwordSubmit(true);
    column->addWidget(change);
    auto* card = new SettingsCard(box, 14);
    card->setObjectName(QStringLiteral("account-password-card"));
    return card;
}

QWidget* AccountSection::usernameBlock() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const accounts::AuthUser user = *read(accounts::authControllerProvider).user;
    bool profileAvailable = false;
    {
        const auto value = read(accounts::userProfileProvider(user.id));
        const auto* fetched = value.value();
        profileAvailable = fetched && fetched->has_value();
    }
    QPointer<AccountSection> self(this);
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("account-username-block"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(settingsFieldLabel(tr.t("settings.account.username")));
    const bool phone = platform::isMobileShell(this);
    QWidget* field = nullptr;
    QWidget* save = nullptr;
    if (phone) {
        // A plain field (Enter does not save) and the accent button; the outcome shows under the row.
        auto* edit = new SettingsTextField;
        edit->setObjectName(QStringLiteral("account-name"));
        edit->setText(displayName_);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [self](const QString& text) {
            if (self) self->nameEdited(text);
        });
        field = edit;
        auto* button = settingsAccentButton(
            nameSaving_ ? tr.t("settings.account.usernameSaving") : tr.t("settings.account.saveUsername"),
            [self] {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(self->saveDisplayName(), QStringLiteral("settings.rename"));
                }
            },
            {.height = 40, .disabled = nameSaving_});
        button->desktopButton()->setObjectName(QStringLiteral("account-name-save"));
        button->phoneButton()->setObjectName(QStringLiteral("account-name-save"));
        save = button;
    } else {
        field = desktopNameField();
        save = desktopSaveButton();
    }
    if (!profileAvailable) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(field, 1);
        if (!phone) save->setFixedHeight(42);
        line->addWidget(save, 0, phone ? Qt::AlignVCenter : Qt::AlignTop);
        column->addLayout(line);
    } else {
        column->addWidget(field);
        column->addSpacing(16);
        if (!phone) save->setFixedHeight(40);
        profileEditor_ = new accounts::ProfileEditor(user.id, save, {});
        profileEditor_->setObjectName(QStringLiteral("account-profile-editor"));
        column->addWidget(profileEditor_);
    }
    if (phone && nameNote_) {
        auto* note = new ui::TextBox(
            *nameNote_, ui::TextStyle::of(13).ink(nameFailed_ ? ui::Ink::danger : ui::Ink::accent));
        note->setObjectName(QStringLiteral("account-name-note"));
        column->addSpacing(8);
        column->addWidget(note);
    }
    return box;
}

QWidget* AccountSection::desktopNameField() {
    QPointer<AccountSection> self(this);
    ui::InputGroup::Options options;
    options.error = nameFailed_ && nameNote_ ? *nameNote_ : QString();
    options.onChanged = [self](const QString& text) {
        if (self) self->nameEdited(text);
    };
    options.onSubmitted = [self](const QString&) {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(self->saveDisplayName(), QStringLiteral("settings.rename"));
        }
    };
    auto* field = new ui::InputGroup(QString(), options);
    field->setObjectName(QStringLiteral("account-name"));
    field->setText(displayName_);
    return field;
}

QWidget* AccountSection::desktopSaveButton() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<AccountSection> self(this);
    auto* save = new ui::AppButton(
        nameSaving_ ? tr.t("settings.account.usernameSaving") : tr.t("settings.account.saveUsername"),
        nullptr, buttonLook(ui::AppButtonKind::primary, ui::AppButtonSize::regular));
    save->setObjectName(QStringLiteral("account-name-save"));
    if (!nameSaving_)
        save->setOnTap([self] {
            if (self) {
                const state::Owner owner(self.data());
                state::spawnFor(owner)(self->saveDisplayName(), QStringLiteral("settings.rename"));
            }
        });
    return save;
}

QWidget* AccountSection::signInCard() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const accounts::AuthUser user = *read(accounts::authControllerProvider).user;
    const QString email = user.email;
    QPointer<AccountSection> self(this);
    auto* card = new FrameBox;
    card->setObjectName(QStringLiteral("account-sign-in"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 4, 12, 4);
    column->setSpacing(0);
    const auto row = [&](const QString& label, const QString& value, const QString& valueKey,
                         std::vector<QWidget*> actions) {
        auto* line = new QWidget;
        line->setMinimumHeight(56);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 8, 0, 8);
        h->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(new ui::TextBox(label, ui::TextStyle::of(12).ink(ui::Ink::n400)));
        auto* shown = new ui::TextBox(value, ui::TextStyle::of(14.5).lines(2).ink(ui::Ink::text));
        if (!valueKey.isEmpty()) shown->setObjectName(valueKey);
        texts->addWidget(shown);
        h->addLayout(texts, 1);
        for (QWidget* a : actions) h->addWidget(a, 0, Qt::AlignVCenter);
        return line;
    };
    std::vector<QWidget*> emailActions;
    if (!emailRevealed_) {
        auto* show = new ui::AppButton(
            tr.t("settings.account.emailShow"),
            [self] {
                if (!self) return;
                self->emailRevealed_ = true;
                self->refresh();
            },
            buttonLook(ui::AppButtonKind::text, ui::AppButtonSize::tiny));
        show->setObjectName(QStringLiteral("account-email-show"));
        show->setMinimumHeight(platform::isMobileShell(this) ? 44 : 32);
        emailActions.push_back(show);
    }
    auto* changeEmail = settingsMiniButton(tr.t("settings.account.edit"), [self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(showChangeEmail(self), QStringLiteral("settings.emailChange"));
        }
    });
    changeEmail->setObjectName(QStringLiteral("account-email-change"));
    emailActions.push_back(changeEmail);
    column->addWidget(row(tr.t("settings.account.email"), emailRevealed_ ? email : maskEmail(email),
                          QStringLiteral("account-email-value"), emailActions));
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(false);
    divider->setObjectName(QStringLiteral("account-sign-in-divider"));
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(ui::tokensOf(this).step(800).name()));
    column->addWidget(divider);
    auto* changePw = settingsMiniButton(tr.t("settings.account.edit"), [self] {
        if (self) self->togglePassword();
    });
    changePw->setObjectName(QStringLiteral("account-password-change"));
    column->addWidget(row(tr.t("settings.account.password"), QString(10, QChar(0x2022)), {}, {changePw}));
    return card;
}

void AccountSection::togglePassword() {
    pwOpen_ = !pwOpen_;
    refresh();
}

QWidget* AccountSection::passwordCard() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<AccountSection> self(this);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    for (const PasswordFieldRow& r : passwordFields()) {
        ui::InputGroup::Options options;
        options.obscure = true;
        options.error = r.errorAt && pwErrorField_ == r.errorAt && pwError_ ? *pwError_ : QString();
        QString* target = r.text;
        options.onChanged = [self, target](const QString& text) {
            if (self) *target = text;
        };
        if (r.errorAt == PasswordErrorField::confirm)
            options.onSubmitted = [self](const QString&) {
                if (self) {
                    const state::Owner owner(self.data());
                    state::spawnFor(owner)(self->changePassword(), QStringLiteral("settings.password"));
                }
            };
        auto* field = new ui::InputGroup(tr.t(r.label), options);
        field->setObjectName(QString::fromLatin1(r.key));
        field->setText(*r.text);
        column->addWidget(field);
    }
    QWidget* change = passwordSubmit(false);
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    line->addWidget(change);
    column->addLayout(line);
    auto* card = new SettingsCard(box, 16);
    card->setObjectName(QStringLiteral("account-password-card"));
    return card;
}

QWidget* AccountSection::storageRow() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<AccountSection> self(this);
    auto* clear = settingsOutlineButton(cacheClearing_ ? tr.t("settings.account.mediaCacheClearing")
                                                       : tr.t("settings.account.clearMediaCache"),
                                        [self] {
                                            if (self) {
                                                const state::Owner owner(self.data());
                                                state::spawnFor(owner)(self->clearMediaCache(),
                                                                       QStringLiteral("settings.cacheClear"));
                                            }
                                        },
                                        {.disabled = cacheClearing_});
    clear->desktopButton()->setObjectName(QStringLiteral("settings-cache-clear"));
    clear->phoneButton()->setObjectName(QStringLiteral("settings-cache-clear"));
    const QString size = cacheBytes_ ? formatMediaCacheSize(tr, *cacheBytes_) : QStringLiteral("…");
    auto* row = new SettingsRow(tr.t("settings.account.storage"),
                                tr.t("settings.account.mediaCacheSize", {{"size", size}}), clear);
    row->setObjectName(QStringLiteral("settings-storage"));
    row->setTouch(platform::isMobileShell(this));
    storage_ = row;
    // Asked every time the section is built; the last answer shows meanwhile.
    state::spawnFor(this)(loadCacheSize(cacheEpoch_), QStringLiteral("settings.cacheStats"));
    return row;
}

QCoro::Task<> AccountSection::loadCacheSize(int epoch) {
    QPointer<AccountSection> self(this);
    auto cache = read(media::mediaCacheProvider);
    if (!cache) co_return;
    const media::MediaCacheStats stats = co_await cache->stats();
    if (!self || self->cacheEpoch_ != epoch) co_return;
    if (self->cacheBytes_ == stats.bytes) co_return;
    self->cacheBytes_ = stats.bytes;
    // In place: a rebuilt section would drop the cache slider from under a drag.
    if (self->storage_) {
        const i18n::Translator tr = self->read(i18n::translatorProvider);
        self->storage_->setHint(
            tr.t("settings.account.mediaCacheSize", {{"size", formatMediaCacheSize(tr, stats.bytes)}}));
    }
}

QCoro::Task<> AccountSection::clearMediaCache() {
    if (cacheClearing_) co_return;
    QPointer<AccountSection> self(this);
    cacheClearing_ = true;
    refresh();
    auto cache = read(media::mediaCacheProvider);
    try {
        if (cache) co_await cache->clear();
    } catch (...) {
        root().warning(QStringLiteral("settings mediaCache.clear.error: ") +
                       state::errorText(std::current_exception(), QStringLiteral("unknown")));
    }
    // Pictures shown from now on are loaded again (the decoded ones kept in memory too).
    media::MediaImageMemory::instance().clear();
    QPixmapCache::clear();
    ui::clearPaintedAvatarPictures();
    if (!self) co_return;
    self->cacheClearing_ = false;
    self->cacheEpoch_ += 1;
    self->cacheBytes_.reset();
    self->refresh();
}

QWidget* AccountSection::cacheLimitBlock() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const std::int64_t limit = effectiveCacheLimitMb(s.mediaCacheLimitMb);
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    auto* slider = new SettingsSlider(
        double(limit), 64, 4096, [&settings](double v) { settings.setMediaCacheLimitMb(std::llround(v)); },
        {.divisions = 63, .key = QStringLiteral("settings-cache-limit")});
    auto* reset = settingsOutlineButton(tr.t("settings.appearance.reset"),
                                        [&settings] { settings.setMediaCacheLimitMb(0); });
    reset->desktopButton()->setObjectName(QStringLiteral("settings-cache-reset"));
    reset->phoneButton()->setObjectName(QStringLiteral("settings-cache-reset"));
    auto* block = new SettingsSliderBlock(
        tr.t("settings.appearance.mediaCache"),
        tr.t("settings.account.sizeMb", {{"n", QString::number(limit)}}), slider,
        tr.t("settings.appearance.mediaCacheHint") + u' ' +
            tr.t("settings.appearance.mediaCacheDefault", {{"value", QStringLiteral("512")}}),
        reset);
    block->setObjectName(QStringLiteral("settings-cache-limit-block"));
    cacheBlock_ = block;
    return block;
}

QWidget* AccountSection::updatesGroup() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    const preferences::SettingsState s = read(preferences::settingsControllerProvider);
    const QString running = runningVersion(read(update::updaterControllerProvider));
    auto& settings = container().read(preferences::settingsControllerProvider.notifier());
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(settingsGroupLabel(tr.t("settings.updates.section"), 4));
    auto* auto_ =
        new SettingsToggle(s.updateAutoInstall, [&settings](bool on) { settings.setUpdateAutoInstall(on); });
    auto_->setObjectName(QStringLiteral("settings-update-auto-install"));
    column->addWidget(new SettingsRow(tr.t("settings.updates.autoInstall"),
                                      tr.t("settings.updates.autoInstallHint"), auto_));
    const auto stored = toUpdate(s.updateChannel);
    if (update::showsBetaToggle(stored, running)) {
        const bool on = update::resolveUpdateChannel(stored, running) == update::UpdateChannel::beta;
        auto* beta = new SettingsToggle(on, [&settings, running](bool v) {
            settings.setUpdateChannel(fromUpdate(update::channelForBetaToggle(running, v)));
        });
        beta->setObjectName(QStringLiteral("settings-update-beta"));
        column->addWidget(
            new SettingsRow(tr.t("settings.updates.beta"), tr.t("settings.updates.betaHint"), beta));
    }
    return box;
}

QWidget* AccountSection::aboutGroup() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto opener = read(config::legalLinkOpenerProvider);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(settingsGroupLabel(tr.t("settings.about.section"), 4));
    struct Link {
        const char* id;
        const char* label;
        config::LegalDocument document;
    };
    const Link links[] = {{"terms", trKey("settings.about.terms"), config::LegalDocument::terms},
                          {"privacy", trKey("settings.about.privacy"), config::LegalDocument::privacy},
                          {"support", trKey("settings.about.support"), config::LegalDocument::support}};
    for (const Link& link : links) {
        auto* button = new ui::ChromeButton;
        button->setObjectName(QStringLiteral("settings-about-") + QLatin1String(link.id));
        button->setRadius(8);
        auto* arrow = new ui::AppIcon(ui::AppIconName::arrowSquareOut, 16);
        arrow->setFixedSize(16, 16);
        arrow->setInk(ui::Ink::n500);
        auto* row = new SettingsRow(tr.t(link.label), QString(), arrow);
        row->setTouch(platform::isMobileShell(this));
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->contentLayout()->setContentsMargins(0, 0, 0, 0);
        button->contentLayout()->addWidget(row);
        const config::LegalDocument document = link.document;
        button->setOnTap([opener, document] {
            if (opener) opener(config::legalDocumentUrl(document));
        });
        column->addWidget(button);
    }
    return box;
}

QWidget* AccountSection::deleteRow() {
    const i18n::Translator tr = read(i18n::translatorProvider);
    QPointer<AccountSection> self(this);
    auto* button = new ui::ChromeButton;
    button->setObjectName(QStringLiteral("settings-delete-account-open"));
    button->setRadius(8);
    auto* frame = new FrameBox(true);
    frame->setObjectName(QStringLiteral("settings-delete-account"));
    frame->setMinimumHeight(56);
    frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* line = new QHBoxLayout(frame);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(12);
    auto* bin = new ui::AppIcon(ui::AppIconName::trash, 18);
    bin->setFixedSize(18, 18);
    bin->setInk(ui::Ink::danger);
    line->addWidget(bin);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(
        new ui::TextBox(tr.t("settings.account.delete"), ui::TextStyle::of(14.5, 500).ink(ui::Ink::danger)));
    texts->addWidget(
        new ui::TextBox(tr.t("settings.account.deleteHint"), ui::TextStyle::of(12.5).ink(ui::Ink::n500)));
    line->addLayout(texts, 1);
    auto* chevron = new ui::AppIcon(ui::AppIconName::caretRight, 16);
    chevron->setFixedSize(16, 16);
    chevron->setInk(ui::Ink::n500);
    line->addWidget(chevron);
    button->contentLayout()->setContentsMargins(0, 0, 0, 0);
    button->contentLayout()->addWidget(frame);
    button->setOnTap([self] {
        if (self) {
            const state::Owner owner(self.data());
            state::spawnFor(owner)(startAccountDeletion(self), QStringLiteral("settings.delete"));
        }
    });
    return button;
}

// ----- actions

QCoro::Task<> AccountSection::pickAvatar() {
    if (avatarBusy_) co_return;
    QPointer<AccountSection> self(this);
    auto picking = platform::NativeModal::run([] { return platform::FilePicker::openImage(); });
    const std::optional<platform::PickedFile> picked = co_await std::move(picking);
    if (!picked || !self) co_return;
    self->avatarBusy_ = true;
    self->refresh();
    const i18n::Translator tr = self->read(i18n::translatorProvider);
    auto rest = self->read(net::restPortProvider);
    auto& authController = self->container().read(accounts::authControllerProvider.notifier());
    const auto authAlive = authController.aliveToken();
    accounts::AuthController* authPtr = &authController;
    const QString file = picked->path;
    // The modal has decoded the picture by its content on a worker; a file past the upload cap is refused
    // before anything is sent.
    const QString tooLarge =
        tr.t("avatar.tooLarge", {{"n", QString::number(kAvatarUploadMaxBytes / 1048576)}});
    // The upload is the account's: it ends with the auth controller, which takes the new picture.
    servers::dialogs::CropAction upload = [rest, file, authPtr, authAlive,
                                           tooLarge](contracts::AvatarCrop crop) -> QCoro::Task<> {
        if (QFileInfo(file).size() > kAvatarUploadMaxBytes) throw std::runtime_error(tooLarge.toStdString());
        auto sending = state::owned(authAlive, rest->uploadAvatar(file, crop));
        const contracts::AvatarUploadResult result = co_await sending;
        const QString id = result.user && result.user->avatarId ? *result.user->avatarId : result.id;
        authPtr->applyOwnAvatar(id);
    };
    std::exception_ptr failure;
    try {
        auto cropping = servers::dialogs::showAvatarCropModal(QPointer<QWidget>(self.data()), tr, file,
                                                              tr.t("avatar.cropUserTitle"), upload);
        co_await std::move(cropping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->avatarBusy_ = false;
        self->refresh();
    }
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> AccountSection::saveDisplayName() {
    if (nameSaving_) co_return;
    QPointer<AccountSection> self(this);
    const QString text = displayName_.trimmed();
    if (text.isEmpty()) co_return;
    std::optional<accounts::ProfilePatch> patch;
    if (profileEditor_) {
        patch = profileEditor_->patch();
        if (!patch) co_return;
    }
    const bool profileChanged = patch && patch->hasChange();
    const std::optional<accounts::AuthUser> user = read(accounts::authControllerProvider).user;
    if (!user) co_return;
    const bool nameChanged = text != user->username;
    const QString userId = user->id;
    if (nameChanged && !accounts::personNameOf(text)) {
        nameFailed_ = true;
        nameNote_ = read(i18n::translatorProvider).t("auth.error.usernameInvalid");
        refresh();
        co_return;
    }
    nameSaving_ = true;
    nameNote_.reset();
    nameFailed_ = false;
    refresh();
    const i18n::Translator tr = read(i18n::translatorProvider);
    const net::PeopleOps ops = read(net::peopleOpsProvider);
    state::ProviderContainer* graph = &container();
    auto& authController = container().read(accounts::authControllerProvider.notifier());
    // The saved name and profile are the account's: they reach its controllers while its container lives,
    // whether or not this section is still open.
    const state::Owner account(graph->ownerToken());
    const bool phone = platform::isMobileShell(this);
    try {
        if (nameChanged || !profileChanged) {
            auto renaming = state::owned(account, ops.updateMe(text));
            const contracts::UserPayload record = co_await renaming;
            // The server tells only the user's other sockets: the acknowledged record updates this one.
            authController.applyOwnUser(record);
        }
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self) co_return;
        self->nameFailed_ = true;
        self->nameNote_ = error_texts::linkFailureText(tr, failure).value_or(tr.t(renameErrorKey(failure)));
        self->nameSaving_ = false;
        self->refresh();
        co_return;
    }
    if (profileChanged) {
        std::exception_ptr failure;
        std::optional<contracts::UserProfilePayload> saved;
        try {
            std::optional<json::List<contracts::ProfileLinkPayload>> links;
            if (patch->links) links = json::List<contracts::ProfileLinkPayload>(*patch->links);
            auto saving = state::owned(account, ops.setProfile(patch->about, patch->clearAbout, links));
            saved = co_await saving;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            const QString message =
                error_texts::linkFailureText(tr, failure).value_or(tr.t("profile.saveFailed"));
            if (phone) {
                self->nameFailed_ = true;
                self->nameNote_ = message;
            } else {
                ui::showStatusToast(self, message);
            }
            self->nameSaving_ = false;
            self->refresh();
            co_return;
        }
        graph->invalidate(accounts::userProfileProvider(userId));
        if (self->profileEditor_) self->profileEditor_->saved(*saved);
    }
    if (!self) co_return;
    self->container().read(preferences::accountNameDraftProvider.notifier()).set(std::nullopt);
    const QString done = profileChanged ? tr.t("profile.saved") : tr.t("settings.account.usernameSaved");
    if (phone)
        self->nameNote_ = done;
    else
        ui::showStatusToast(self, done, successToast());
    self->nameSaving_ = false;
    self->refresh();
}

QCoro::Task<> AccountSection::changePassword() {
    if (pwBusy_) co_return;
    QPointer<AccountSection> self(this);
    const i18n::Translator tr = read(i18n::translatorProvider);
    pwError_.reset();
    pwErrorField_.reset();
    pwNotice_.reset();
    if (newPw_ != confirmPw_) {
        pwError_ = tr.t("settings.account.passwordMismatch");
        pwErrorField_ = PasswordErrorField::confirm;
        refresh();
        co_return;
    }
    if (const auto fault = accounts::newPasswordFault(newPw_)) {
        pwError_ = tr.t(*fault);
        pwErrorField_ = PasswordErrorField::confirm;
        refresh();
        co_return;
    }
    pwBusy_ = true;
    refresh();
    auto rest = read(net::restPortProvider);
    auto& sessions = container().read(accounts::authSessionsProvider.notifier());
    // The section waits for its answer while it is open and the account's sessions live.
    const state::Owner owner(this, sessions.aliveToken());
    const bool phone = platform::isMobileShell(this);
    std::exception_ptr failure;
    try {
        auto changing = state::owned(owner, rest->changePassword(currentPw_, newPw_));
        co_await changing;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    self->pwBusy_ = false;
    if (!failure) {
        // A new password can end the other sessions: a list the user has seen is loaded again.
        if (self->read(accounts::authSessionsProvider).loaded)
            state::spawnFor(this)(sessions.refreshQuietly(), QStringLiteral("settings.sessions"));
        self->currentPw_.clear();
        self->newPw_.clear();
        self->confirmPw_.clear();
        if (phone) {
            self->pwNotice_ = tr.t("settings.account.passwordChanged");
        } else {
            ui::showStatusToast(self, tr.t("settings.account.passwordChanged"), successToast());
            self->pwOpen_ = false;
        }
        self->refresh();
        co_return;
    }
    if (const auto guard = accounts::passwordGuardText(tr, failure)) {
        self->pwError_ = *guard;
        self->pwErrorField_ = PasswordErrorField::current;
    } else {
        const auto refusal = net::apiRefusal(failure);
        const std::optional<QString> code = refusal ? refusal->code : std::nullopt;
        if (code == QStringLiteral("password_too_short") || code == QStringLiteral("password_too_long")) {
            self->pwError_ =
                tr.t(code == QStringLiteral("password_too_short") ? "auth.error.passwordTooShort"
                                                                  : "auth.error.passwordTooLong");
            self->pwErrorField_ = PasswordErrorField::confirm;
        } else if (refusal && accounts::wrongPasswordRefusal(*refusal)) {
            self->pwError_ = tr.t("settings.account.passwordChangeFailed");
            self->pwErrorField_ = PasswordErrorField::current;
        } else if (phone) {
            self->pwError_ = tr.t("settings.account.passwordChangeFailed");
        } else {
            ui::showStatusToast(self, tr.t("settings.account.passwordChangeFailed"));
        }
    }
    self->refresh();
}

}  // namespace talemo::settings
