#pragma once

// The small dialogs of the member menu: a yes/no question about an action on a person, a one-line text
// prompt (server nickname, ban reason), the local nickname prompt, and the rows that assign roles.

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace talemo::i18n {
class Translator;
}
namespace talemo::state {
class ProviderContainer;
}
namespace talemo::ui {
class Layer;
}

namespace talemo::members {

// The text of a failed action on a person: the link failure text, the quarantine refusal, the privacy
// refusal, the server's own text, else the action's fallback.
QString memberFailureText(const i18n::Translator& tr, const std::exception_ptr& error);

// True when the user confirmed (the confirm button is keyed "member-confirm").
QCoro::Task<bool> confirmMemberAction(QWidget* host, QString confirmLabel, QString title, QString body,
                                      bool danger = true);

struct MemberTextPrompt {
    QString title = {};
    QString subtitle = {};  // a line under the title, none when empty
    QString fieldLabel = {};
    QString hint = {};
    QString confirm = {};
    QString initial = {};
    bool danger = false;
    int maxLength = 0;  // in user-perceived characters; 0: no limit
};
// The text entered (untrimmed), none when cancelled. Field key "member-prompt-field", confirm
// "member-prompt-submit".
QCoro::Task<std::optional<QString>> promptMemberText(QWidget* host, MemberTextPrompt prompt);

// Asks for the nickname only the user sees for `userId` and stores it (an empty one removes it).
QCoro::Task<> promptLocalNickname(QWidget* host, state::ProviderContainer& graph, QString userId,
                                  QString username);

// The member's role set with the role switched: removed when held, else added at the end.
QStringList toggledRoles(QStringList current, const QString& roleId);

// The rows of the member's roles picker: every role but the default one, its flag on when the member holds
// it, enabled only below the viewer's top position; a tap sends the whole new set and the picker stays open
// (rows disabled while it is sent, a failure shown under the list). A search heads more than ten roles.
// The inline form (the phone sheet's roles view) lists only the roles the viewer may give, without search.
std::vector<QWidget*> memberRoleRows(ui::Layer& menu, state::ProviderContainer& graph,
                                     const QString& serverId, const QString& userId, bool inlineForm = false);

// Opens (or creates) the direct chat with the person, shows it and starts a call there; `beforeStart` runs
// first (the caller closes its menu or sheet). A chat that cannot be opened shows a toast and starts nothing.
QCoro::Task<> callPerson(QWidget* context, std::function<void()> beforeStart, QString name, QString userId);

}  // namespace talemo::members
