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
#include "shared/widgets/kit/screen.h"

class QVBoxLayout;

namespace talemo::ui {
class InputGroup;
class TextBox;
}  // namespace talemo::ui

namespace talemo::invites {

// The uses of an invite as a table cell: "3 / 10", or "3 / ∞" ("invites.usesUnlimited") without a limit.
QString inviteUsesCell(const i18n::Translator& tr, const contracts::InvitePayload& invite);
// When an invite ends, seen at `now`: "invites.never", else "in N minutes / hours / days", rounded up.
QString inviteExpiresCell(const i18n::Translator& tr, const contracts::InvitePayload& invite,
                          const QDateTime& now);
// The marks of an invite: vanity, temporary, guest, roles, targeted, joined by " · ".
QString inviteFlagsCell(const i18n::Translator& tr, const contracts::InvitePayload& invite);

class RoleInvitesView : public ui::Screen {
public:
    explicit RoleInvitesView(QString serverId, QWidget* parent = nullptr);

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
    bool canEdit(const contracts::InvitePayload& invite) const;
    void fillTop(bool manage);
    void fillRows();
    void fillUses();
    void fillEdit();
    void closeEdit();

    QString serverId_;
    QVBoxLayout* column_ = nullptr;
    QWidget* top_ = nullptr;
    QVBoxLayout* topColumn_ = nullptr;
    QWidget* table_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QWidget* usesStep_ = nullptr;
    QVBoxLayout* usesColumn_ = nullptr;
    ui::InputGroup* vanity_ = nullptr;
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
    bool saving_ = false;
    std::optional<QString> editError_;
    QString shownEdit_;
    QString shownTop_;
    QString shownRows_;
    QString shownUses_;
};

}  // namespace talemo::invites
