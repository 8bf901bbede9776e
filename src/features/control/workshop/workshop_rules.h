#pragma once

// The rules behind the workshop's install, publish and update dialogs, kept apart from their widgets:
// which control can take a package slot and why not, the automatic slot choice, the install's reason line
// and the maps it sends; the next version, the publish checks, the sources, the game list and the preview
// tile; and the scenarios that have an update offered, grouped by item.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/control/control_scenario.gen.h"
#include "core/contracts/workshop.gen.h"
#include "core/json/value.h"
#include "core/net/ops/workshop_ops.h"

namespace talemo::control {

// ---- installing

// A control channel of the open server as the install dialog sees it.
struct WorkshopCandidate {
    QString channelId;
    QString name;
    bool loaded = false;              // its control record is there
    bool loading = false;             // no record yet and one is being loaded
    QStringList kinds;                // the kinds of its connections
    std::optional<QString> protocol;  // of its first RCON connection
    bool manage = false;              // the user holds "control_manage" on it
};

enum class WorkshopMisfit { connection, protocol, level };

// Why a loaded control cannot take the slot; none when it fits. The first failing check decides.
std::optional<WorkshopMisfit> workshopMisfit(const WorkshopCandidate& control,
                                             const contracts::WorkshopSlot& slot);
bool workshopFits(const WorkshopCandidate& control, const contracts::WorkshopSlot& slot);

// The slot choices in the order they were made: slot key → control channel id, none for the empty option.
using WorkshopChoices = std::vector<std::pair<QString, std::optional<QString>>>;

const std::optional<QString>* workshopChoiceOf(const WorkshopChoices& chosen, const QString& slotKey);
void workshopChoose(WorkshopChoices& chosen, const QString& slotKey, std::optional<QString> channelId);

// Run before each rebuild: entries whose control stopped fitting (or left the server) are dropped, so the
// slot is open again; then each slot without an entry gets the origin control when it is the first slot
// and the origin fits, or the one fitting control of a single-slot package. Answers whether it changed.
bool workshopAutoChoose(WorkshopChoices& chosen, const std::vector<contracts::WorkshopSlot>& slots,
                        const std::vector<WorkshopCandidate>& candidates, const QString& originId);

// One answered setting as the rules read it.
struct WorkshopAnswerValue {
    QString scenario;  // the package scenario key
    QString name;
    QString type;  // "channel", "boolean" or any other
    QString text;
    std::optional<QString> channel;
    bool flag = false;
};

// The reason the install cannot start yet, as a translation key and the setting name it names.
struct WorkshopInstallWhy {
    QString key;
    QString name;
    bool operator==(const WorkshopInstallWhy&) const = default;
};
std::optional<WorkshopInstallWhy> workshopInstallWhy(const WorkshopChoices& chosen,
                                                     const std::vector<contracts::WorkshopSlot>& slots,
                                                     const std::vector<WorkshopCandidate>& candidates,
                                                     const std::vector<WorkshopAnswerValue>& answers);

// Package scenario key → { setting name → value }, in the settings' order.
Json workshopInstallSettings(const std::vector<WorkshopAnswerValue>& answers);
// Setting name → value, for an update.
Json workshopUpdateSettings(const std::vector<WorkshopAnswerValue>& answers);
// Slot key → channel id, in the order of choosing; empty choices are left out.
Json workshopInstallSlots(const WorkshopChoices& chosen);

// ---- publishing

inline constexpr int kWorkshopPublishScenarios = 20;
inline constexpr int kWorkshopPublishSources = 4;
inline constexpr int kWorkshopNameMax = 80;
inline constexpr int kWorkshopDescriptionMax = 2000;
inline constexpr int kWorkshopVersionMax = 20;
inline constexpr int kWorkshopChangelogMax = 1000;
inline constexpr int kWorkshopGamesMax = 5;
inline constexpr int kWorkshopGameMax = 40;

// The purposes in the order they are always shown and sent.
const QStringList& workshopPurposes();

// 1.4 → 1.5, 2.0.9 → 2.0.10, 1.009 → 1.10, beta → beta.1, "" → 1.0; a trailing number of any length.
QString workshopNextVersion(const QString& version);
// The games text cut at commas, each trimmed, empty ones left out.
QStringList workshopGameList(const QString& text);

// A pick key: "<channel id>|<scenario id>".
QString workshopPickKey(const QString& channelId, const QString& scenarioId);
std::pair<QString, QString> workshopPickParts(const QString& key);
// The picked scenarios by channel, the dialog's own channel first.
std::vector<net::WorkshopPublishSource> workshopPublishSources(const QStringList& picked,
                                                               const QString& channelId);

struct WorkshopPublishFields {
    QString name;
    QString description;
    QString games;
    QString version;
    QString changelog;
};

// Why publishing is not possible yet: the translation key, the field key it names (or none) and the limit.
struct WorkshopPublishWhy {
    QString key;
    QString field;
    int max = 0;
    bool operator==(const WorkshopPublishWhy&) const = default;
};
// `targetVersion`: the version of the chosen own item, when one is chosen.
std::optional<WorkshopPublishWhy> workshopPublishWhy(const QStringList& picked, const QString& channelId,
                                                     const WorkshopPublishFields& fields,
                                                     const std::optional<QString>& targetVersion);

// The catalogue tile the publish dialog previews. `lists`: each picked scenario's connection kinds.
contracts::WorkshopItemCard workshopPreviewCard(const WorkshopPublishFields& fields,
                                                const QStringList& purposes, int picked,
                                                const std::vector<QStringList>& kinds,
                                                const QString& authorName, const QString& placeholderName);

// ---- updates

std::vector<contracts::ControlScenarioSummary> workshopUpdatesOf(
    const std::vector<contracts::ControlScenarioSummary>& list);

struct WorkshopUpdateGroup {
    QString itemId;
    std::vector<contracts::ControlScenarioSummary> scenarios;
};
// The scenarios with an update, by item in the order of first occurrence; only `itemId`'s when given.
std::vector<WorkshopUpdateGroup> workshopUpdateGroups(
    const std::vector<contracts::ControlScenarioSummary>& list,
    const std::optional<QString>& itemId = std::nullopt);
// «Name» 1.1, «Other» 2.0: one entry per item, from the last of its scenarios.
QString workshopUpdatesItems(const std::vector<contracts::ControlScenarioSummary>& updates);

}  // namespace talemo::control
