#pragma once

// The field panel's rules without widgets: which sections a field shows, the options of its path selects
// (a stale current value stays offered), the reduce changes (count with its "of", where, sort), the group
// colours and their cycle, and the rows it adds (columns, conditions, choices). Every change lands in the
// field draft at once; the panel has no working copy.

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/i18n/translator.h"
#include "core/json/json_fwd.h"
#include "features/control/cards/card_drafts.h"

namespace talemo::control {

using CardOptions = std::vector<std::pair<QString, QString>>;

inline constexpr int kPanelMaxColumns = 6;
inline constexpr int kPanelMaxConditions = 6;
inline constexpr int kPanelMaxColors = 12;
inline constexpr int kPanelMaxChoices = 20;

struct CardPanelSections {
    bool reduce = false;
    bool columns = false;
    bool colors = false;
    bool conditions = false;
};
// `sampleValue`: the sample's value at the field's path; `groupNames`: see cardGroupNames.
CardPanelSections cardPanelSections(const FieldDraft& draft, const Json* sampleValue,
                                    const QStringList& groupNames);

// An empty entry first (labelled `none`, "—" without one) when `none` is given or the current value is
// empty; the current value when it is not a key; then the keys.
CardOptions cardPathOptions(const QString& current, const QStringList& keys,
                            const std::optional<QString>& none = std::nullopt);
// The item keys whose value in the first map of the sample list is a number.
QStringList cardNumericKeys(const Json* sampleValue, const QStringList& keys);

// The draft's reduce, or a counting one.
contracts::ControlCardReduce cardReduceInEdit(const FieldDraft& draft);
// "count" clears `of`; "sum" and "avg" keep it, or take the first numeric key, else the first key.
void cardPickCount(FieldDraft& draft, const QString& count, const QStringList& numericKeys,
                   const QStringList& keys);
// An empty path drops the whole where (its operator too); the typed value stays in `whereValue`.
void cardSetWherePath(FieldDraft& draft, const QString& path);
void cardSetWhereOp(FieldDraft& draft, const QString& op);
// An empty key drops the sort; a new sort goes "desc".
void cardSetSortBy(FieldDraft& draft, const QString& by);
void cardSetSortDir(FieldDraft& draft, const QString& dir);

// The preview value's group names in order, then the draft's stored colours not among them.
QStringList cardGroupNames(const FieldDraft& draft, const contracts::ControlCardValue* value);
// The hue shown for group `index`: its automatic hue for a group of the value, else its stored one.
QString cardPanelHue(const FieldDraft& draft, const contracts::ControlCardValue* value, int index);
// The next hue of the cycle for the group; nothing past 12 stored colours for a group without one.
void cardCycleColor(FieldDraft& draft, const contracts::ControlCardValue* value, int index);

// The operators a condition of the kind may use, in order.
QStringList cardConditionOps(const QString& kind);
void cardAddCondition(FieldDraft& draft);
// A column on the first key no column uses yet (or no path), its label that key.
void cardAddColumn(FieldDraft& draft, const QStringList& keys);
// The select's chips: listed choices (one empty choice to start) or options from the answer (the first list
// path of the sample when none is set).
void cardSetChoicesListed(FieldDraft& draft, bool listed, const Json* sample);

// The seven comparison operators with their words.
CardOptions cardOperatorOptions(const i18n::Translator& tr);

}  // namespace talemo::control
