#pragma once

// What the profile views share: the person as the open server knows them, followed live; the roles a
// profile shows, and their chips wrapped in rows.

#include <QWidget>
#include <functional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "features/servers/servers_state.h"
#include "shared/widgets/kit/screen.h"

namespace talemo::members {

// The person's roles in the server, highest first; the default role and unknown ids are left out.
std::vector<contracts::RolePayload> shownRoles(const contracts::ServerDetailPayload* server,
                                               const contracts::ServerMemberPayload& person);
// One chip per role, wrapped into rows of at most `width`, 6 apart both ways.
QWidget* roleChipRows(const std::vector<contracts::RolePayload>& roles, int width,
                      const std::function<QWidget*(const contracts::RolePayload&, QWidget*)>& chipOf,
                      QWidget* parent);

// A screen about one person: it follows the open server's detail, the local nicknames, the signed-in user
// and the friend relations, and refreshes when any of them changes.
class PersonScreen : public ui::Screen {
protected:
    PersonScreen(contracts::ServerMemberPayload member, QWidget* parent);

    struct Person {
        contracts::ServerMemberPayload member;  // the open server's record when it lists the person
        QString shown;                          // local nickname, else server nickname, else user name
        bool self = false;
        servers::DetailPtr detail;
    };
    Person person() const;

    contracts::ServerMemberPayload member_;
};

}  // namespace talemo::members
