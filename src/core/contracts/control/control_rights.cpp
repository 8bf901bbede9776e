#include "core/contracts/control/control_rights.h"

#include <array>

#include "core/contracts/control/control.gen.h"

namespace talemo::contracts {

namespace {

constexpr std::array<QStringView, 5> kLevels = {u"none", u"view", u"buttons", u"console", u"edit"};

// The rights each level grants when a control carries no rights list, by rank. No preset grants
// "control_machine": only an explicit rights list can.
QSet<QString> levelPreset(int rank) {
    QSet<QString> rights;
    if (rank >= 1) rights << QStringLiteral("control_view") << QStringLiteral("control_feed");
    if (rank >= 2) rights << QStringLiteral("control_run");
    if (rank >= 3) rights << QStringLiteral("control_console");
    if (rank >= 4) {
        rights << QStringLiteral("control_create") << QStringLiteral("control_edit")
               << QStringLiteral("control_manage");
    }
    return rights;
}

}  // namespace

int controlLevelRank(QStringView level) {
    for (std::size_t i = 0; i < kLevels.size(); ++i) {
        if (level == kLevels[i]) return static_cast<int>(i);
    }
    return -1;
}

bool controlLevelAtLeast(QStringView level, QStringView minimum) {
    return controlLevelRank(level) >= controlLevelRank(minimum);
}

QSet<QString> ControlPayload::myRights() const {
    if (rights) return QSet<QString>(rights->begin(), rights->end());
    return levelPreset(controlLevelRank(level));
}

bool ControlPayload::can(QStringView right) const {
    return myRights().contains(right.toString());
}

bool ControlPayload::canAny(const QStringList& keys) const {
    const QSet<QString> mine = myRights();
    for (const QString& key : keys) {
        if (mine.contains(key)) return true;
    }
    return false;
}

bool ControlPayload::readsScenarios() const {
    return canAny({QStringLiteral("control_console"), QStringLiteral("control_edit"),
                   QStringLiteral("control_create")});
}

}  // namespace talemo::contracts
