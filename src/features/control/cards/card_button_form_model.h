#pragma once

// The rules of a card's button form and buttons box, without widgets: which commands are dangerous, new
// button ids and labels, the form's state with its place options and its Done rule, and the draft a
// picked scenario becomes. The form edits a copy; Done writes it back into the draft.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/control/control_catalog.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/i18n/translator.h"
#include "core/json/json_fwd.h"
#include "features/control/cards/card_drafts.h"

namespace talemo::control {

// A leading "{", a dangerous catalog command's first word, or one of the thirteen words (whole parts).
bool cardCommandDangerous(const QString& command, const contracts::ControlCatalog* catalog);
// "b" and the smallest whole number from 1 that no draft uses.
QString newCardButtonId(const std::vector<CardButtonDraft>& drafts);
// A select: "change"; an input: "send"; a switch: its own label.
QString cardElementButtonLabel(const i18n::Translator& tr, const contracts::ControlCardField& element);
// The draft of a new quick button (bound to `element` when given).
CardButtonDraft newCardButtonDraft(const i18n::Translator& tr, const std::vector<CardButtonDraft>& drafts,
                                   const std::optional<contracts::ControlCardField>& element);
// The draft of a picked scenario: audience "buttons", confirmation when dangerous, its inputs' names.
CardButtonDraft pickedScenarioDraft(const std::vector<CardButtonDraft>& drafts,
                                    const contracts::ControlScenarioSummary& scenario, bool dangerous);
// The scenarios the picker offers: with a button definition, not used by a draft, not tied to a card.
std::vector<contracts::ControlScenarioSummary> cardPickCandidates(
    const std::vector<contracts::ControlScenarioSummary>& scenarios,
    const std::vector<CardButtonDraft>& drafts);

// What the form is opened with besides the draft.
struct CardButtonFormInput {
    QString cardName;
    std::optional<QString> channelId;
    QString channelName;
    std::vector<contracts::ControlCardField> tables;
    std::vector<contracts::ControlCardField> elements;
    QStringList takenElements;
    bool fresh = false;
};

class CardButtonFormModel {
public:
    CardButtonFormModel(CardButtonDraft draft, CardButtonFormInput input);

    const CardButtonDraft& draft() const { return draft_; }
    const CardButtonFormInput& input() const { return input_; }

    TextRef label;
    TextRef command;
    TextRef consequence;
    bool confirm = false;
    QString audience;
    CardButtonAnswer answer = CardButtonAnswer::channel;
    QString place;
    std::shared_ptr<const contracts::ControlCatalog> catalog;

    bool quick() const { return draft_.own || input_.fresh; }
    const contracts::ControlCardField* element() const;
    bool dangerous() const;
    // "value" for a switch or select, "text" for an input; empty without an element.
    QString requiredInput() const;
    bool inputMet() const;
    // (value, label) in the form's order: none, each table's rows, each free element.
    std::vector<std::pair<QString, QString>> placeOptions(const i18n::Translator& tr) const;
    void setPlace(const QString& value, const i18n::Translator& tr);
    bool mayFinish() const;
    // The graph is made again on Done: fresh, or the command or answer changed, or one was already made.
    bool regenerates() const;
    // Done would replace a scenario that was changed since it was made from the command (in the scenario
    // editor): the stored graph is not the one the old command and answer give.
    bool replacesEdits(const i18n::Translator& tr) const;
    // The form's values written into the draft (the quick button's graph made when it is to be).
    CardButtonDraft finished(const i18n::Translator& tr) const;

private:
    CardButtonDraft draft_;
    CardButtonFormInput input_;
};

QString cardAnswerName(CardButtonAnswer answer);

// The graph of an own button's command and answer, as the editor makes it.
Json cardQuickGraph(const i18n::Translator& tr, const std::optional<QString>& channelId,
                    const QString& channelName, const QString& command, CardButtonAnswer answer,
                    const QString& label);

}  // namespace talemo::control
