#pragma once

// The account section's dialogs: the e-mail change, and the account deletion with the servers the user
// still owns.

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace talemo::settings {

// Opens the e-mail change modal; completes when it closes.
QCoro::Task<> showChangeEmail(QWidget* context);

struct OwnedServer {
    QString id;
    QString name;
    bool operator==(const OwnedServer&) const = default;
};
// The owned servers of an "owns_servers" refusal's "servers": the objects with a string "id" and "name".
// None when the refusal is no such one (so it is treated as any other refusal).
std::optional<std::vector<OwnedServer>> ownedServersOfRefusal(const std::exception_ptr& failure);

// Lists the owned servers, else asks for the password and deletes the account.
QCoro::Task<> startAccountDeletion(QWidget* context);
QCoro::Task<> showOwnedServersDialog(QWidget* context, std::vector<OwnedServer> owned);

// The deletion day shown in the body: 14 days after `now`, as dd.MM.yyyy in local time.
QString deletionDayText(const QDateTime& now);

}  // namespace talemo::settings
