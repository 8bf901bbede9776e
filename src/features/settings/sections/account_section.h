#pragma once

// The settings' account section: who the signed-in user is (avatar, username, tag and profile link), the
// username and profile, the sign-in card (e-mail and password), pokes and the away switch, the media
// cache, the update preferences, the about links and the entry to deletion. Without a signed-in user only
// the storage, update and about blocks show.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <array>
#include <optional>

#include "core/state/provider_subscription.h"
#include "features/settings/sections/section_column.h"

class QVBoxLayout;
class QLineEdit;

namespace talemo::i18n {
class Translator;
}

namespace talemo::accounts {
class ProfileEditor;
}

namespace talemo::settings {

class SettingsRow;
class SettingsSliderBlock;

enum class PasswordErrorField { current, confirm };

class AccountSection : public SectionColumn {
public:
    explicit AccountSection(QWidget* parent = nullptr);
    ~AccountSection() override;

    // The actions, as the buttons run them.
    QCoro::Task<> pickAvatar();
    QCoro::Task<> saveDisplayName();
    QCoro::Task<> changePassword();
    QCoro::Task<> clearMediaCache();
    void togglePassword();

    bool passwordOpen() const { return pwOpen_; }
    const QString& displayNameText() const { return displayName_; }

protected:
    void bind() override;
    void refresh() override;
    void rebuild() override;

private:
    // The pokes row's hint: the quota before it once both counts are known.
    QString pokeHint(const i18n::Translator& tr) const;
    QWidget* identityCard();
    QWidget* phoneIdentityCard();
    QWidget* phonePasswordForm();
    QWidget* passwordSubmit(bool phone);
    // The three password fields: label key, the text they edit, key, and where the desktop shows an error.
    struct PasswordFieldRow {
        const char* label;
        QString* text;
        const char* key;
        std::optional<PasswordErrorField> errorAt;
    };
    std::array<PasswordFieldRow, 3> passwordFields();
    QWidget* usernameBlock();
    QWidget* desktopNameField();
    QWidget* desktopSaveButton();
    QWidget* signInCard();
    QWidget* passwordCard();
    QWidget* storageRow();
    QWidget* cacheLimitBlock();
    QWidget* updatesGroup();
    QWidget* aboutGroup();
    QWidget* deleteRow();
    QCoro::Task<> loadCacheSize(int epoch);
    void nameEdited(const QString& text);

    state::ProviderSubscription draftHold_;
    // The section's fields.
    QString displayName_;
    QString currentPw_, newPw_, confirmPw_;
    bool pwOpen_ = false;
    bool pwBusy_ = false;
    std::optional<QString> pwError_;
    std::optional<PasswordErrorField> pwErrorField_;
    std::optional<QString> pwNotice_;
    bool nameSaving_ = false;
    bool nameFailed_ = false;
    std::optional<QString> nameNote_;
    bool avatarBusy_ = false;
    bool cacheClearing_ = false;
    int cacheEpoch_ = 0;
    std::optional<std::int64_t> cacheBytes_;
    QPointer<SettingsSliderBlock> cacheBlock_;
    QPointer<SettingsRow> storage_;
    bool emailRevealed_ = false;
    QPointer<accounts::ProfileEditor> profileEditor_;
};

QWidget* makeAccountSection(QWidget* parent);

}  // namespace talemo::settings
