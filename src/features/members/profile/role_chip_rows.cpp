#include "features/members/profile/role_chip_rows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "features/members/permissions/permissions.h"

namespace talemo::members {

std::vector<contracts::RolePayload> shownRoles(const contracts::ServerDetailPayload* server,
                                               const contracts::ServerMemberPayload& person) {
    std::vector<contracts::RolePayload> out;
    for (const auto& role : rolesSortedDesc(server)) {
        if (std::find(person.roleIds.begin(), person.roleIds.end(), role.id) != person.roleIds.end())
            out.push_back(role);
    }
    return out;
}

QWidget* roleChipRows(const std::vector<contracts::RolePayload>& roles, int width,
                      const std::function<QWidget*(const contracts::RolePayload&, QWidget*)>& chipOf,
                      QWidget* parent) {
    auto* chips = new QWidget(parent);
    auto* flow = new QVBoxLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(6);
    QHBoxLayout* current = nullptr;
    int used = 0;
    for (const auto& role : roles) {
        QWidget* chip = chipOf(role, chips);
        const int w = chip->sizeHint().width();
        if (!current || used + w > width) {
            current = new QHBoxLayout;
            current->setSpacing(6);
            current->addStretch(1);
            flow->addLayout(current);
            used = 0;
        }
        current->insertWidget(current->count() - 1, chip);
        used += w + 6;
    }
    return chips;
}

}  // namespace talemo::members
