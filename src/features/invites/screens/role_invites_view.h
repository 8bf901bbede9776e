#pragma once

// The invites tab of a server's settings: the pause strip and the vanity link for those who manage the
// server, then the server's invites as a table (code, inviter, uses, expiry, marks) with copy and revoke;
// a row opens the list of who used that invite.

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "core/contracts/invite.gen.h"
#include "core/i18n/translator.h"
#include "features/invites/server_invites.h"
#include "features/preferences/local_nicknames.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/kit/screen.h"

class QHBoxLayout;
class QVBoxLayout;

namespace talemo::ui {
class InputGroup;
class TextBox;
}  // namespace talemo::ui

namespace talemo::invites {

class LazyRows;

// Opens the tab in a phone sheet ("server-invites"), headed by the server's icon and name.
void showServerInvitesSheet(QWidget* context, const QString& serverId);

class RoleInvitesView : public ui::Screen {
public:
    // `phone`: the phone list and forms (else the shell mode of `parent` decides); `openedFrom`: the widget
    // a sheet holding the view opens from, whose window's container it reads until it is placed.
    explicit RoleInvitesView(QString serverId, QWidget* parent = nullptr, bool phone = false,
                             const QWidget* openedFrom = nullptr);

protected:
    void refresh() override;

private:
    static QCoro::Task<> revoke(QPointer<RoleInvitesView> self, QString code);
    // A server-wide write (the pause, or the vanity code), one at a time; its answer goes into the servers
    // state, a refusal into the error line.
    static QCoro::Task<> write(QPointer<RoleInvitesView> self, bool pause, bool paused,
                               std::optional<QString> code);
    static QCoro::Task<> setPaused(QPointer<RoleInvitesView> self, bool paused);
    static QCoro::Task<> setVanity(QPointer<RoleInvitesView> self, std::optional<QString> code);
    static QCoro::Task<> loadUses(QPointer<RoleInvitesView> self, QString code);
    static QCoro::Task<> saveEdit(QPointer<RoleInvitesView> self);
    // What the list is drawn from; none when it is what the list shows already.
    struct Listing {
        i18n::Translator tr;
        ServerInvitesState listed;
        servers::DetailPtr detail;
        const contracts::ServerDetailPayload* here;
        preferences::NicknameMap nicknames;
        QDateTime now;
    };
    std::optional<Listing> listingIfChanged();
    static QCoro::Task<> rowMenu(QPointer<RoleInvitesView> self, contracts::InvitePayload invite, QPoint at);
    bool canEdit(const contracts::InvitePayload& invite) const;
    void openEdit(const contracts::InvitePayload& invite);
    void openUses(const QString& code);
    void copy(const contracts::InvitePayload& invite);
    void fillTop(bool manage);
    void makeVanityRow(const i18n::Translator& tr);
    void updateVanityAction();
    void fillRows();
    void fillPhoneRows();
    void fillUses();
    void fillEdit();
    void closeEdit();

    QString serverId_;
    bool phone_ = false;
    QVBoxLayout* column_ = nullptr;
    LazyRows* rows_ = nullptr;
    QVBoxLayout* phoneColumn_ = nullptr;
    QWidget* top_ = nullptr;
    QWidget* topGap_ = nullptr;
    QVBoxLayout* topColumn_ = nullptr;
    QWidget* table_ = nullptr;
    QWidget* usesStep_ = nullptr;
    QVBoxLayout* usesColumn_ = nullptr;
    QWidget* vanityRow_ = nullptr;
    ui::InputGroup* vanity_ = nullptr;
    QHBoxLayout* vanityAction_ = nullptr;
    std::optional<QString> storedVanity_;  // the server's code the field last took
    QString shownAction_;
    std::optional<QString> error_;
    bool busy_ = false;
    bool refocusPause_ = false;
    QSet<QString> revoking_;
    std::optional<QString> usesCode_;
    std::optional<std::vector<contracts::InviteUsePayload>> uses_;
    std::exception_ptr usesError_;
    QWidget* editStep_ = nullptr;
    QVBoxLayout* editColumn_ = nullptr;
    std::optional<contracts::InvitePayload> editing_;
    std::optional<double> editHours_;
    bool editHoursTouched_ = false;
    std::optional<std::int64_t> editUses_;
    QSet<QString> editRoles_;
    bool saving_ = false;
    std::optional<QString> editError_;
    QString shownEdit_;
    QString shownTop_;
    QString shownRows_;
    QString shownUses_;
};

}  // namespace talemo::invites
