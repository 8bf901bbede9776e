#pragma once

// The rules of a card's buttons and cells that the card view and the press flow share: which buttons the
// user is offered, the element button of a field, the inputs a table row fills, the presentation of a
// press in the run form, and how fields pack into rows of six sixths.

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/i18n/translator.h"

namespace talemo::control {

// The offer rule: a known pressable set decides alone; else the level "buttons"; else only a channel
// button that is neither dangerous nor off.
bool cardMayPress(const contracts::ControlCardButton& button, const std::optional<QString>& level,
                  const QSet<QString>* pressable);
// The card's own buttons (`row` none) or a table field's row buttons, in saved order, that serve no
// element and that the offer rule admits.
std::vector<contracts::ControlCardButton> cardButtonsFor(const contracts::ControlCardPayload& card,
                                                         const std::optional<QString>& level,
                                                         const QSet<QString>* pressable,
                                                         const std::optional<QString>& row = std::nullopt);
// The first button bound to the field when the offer rule admits it; a later one is never considered.
std::optional<contracts::ControlCardButton> cardElementButton(const contracts::ControlCardPayload& card,
                                                              const std::optional<QString>& level,
                                                              const QString& fieldId,
                                                              const QSet<QString>* pressable);
// Input name -> cell text, by the last piece of a column's path or its label.
std::map<QString, QString> cardRowInputs(const contracts::ControlCardField& field,
                                         const contracts::ControlCardButton& button,
                                         const QStringList& cells);
// A button that needs rights: anything but a channel button that is not dangerous.
bool cardButtonNeedsRights(const contracts::ControlCardButton& button);

// How a card press is presented in the run form.
struct RunFormLook {
    QString title;
    QString body;
    QString label;
    std::optional<QString> consequence;
    bool danger = false;
    std::map<QString, QString> preset;
};
RunFormLook cardButtonLook(const i18n::Translator& tr, const contracts::ControlCardPayload& card,
                           const contracts::ControlCardButton& button, const QStringList& cells,
                           const std::map<QString, QString>& preset);
RunFormLook cardElementLook(const i18n::Translator& tr, const contracts::ControlCardPayload& card,
                            const contracts::ControlCardField& field,
                            const contracts::ControlCardButton& button, const QString& shown);

// One cell of a packed row: its share in sixths and the shown field's index.
struct CardCell {
    int flex = 0;
    int index = 0;
    bool operator==(const CardCell&) const = default;
};
// Packs widths (sixths, clamped to 1..6) in order into rows that add up to 6; the last cell of a row
// takes what is left.
std::vector<std::vector<CardCell>> cardCellRows(const std::vector<int>& widths);
// A field's width in sixths: desktop third 2, half 3, else 6; phone third 3, else 6, a select always 6.
int cardFieldUnits(const contracts::ControlCardField& field, bool phone);
// The x and width of each cell of a row `width` wide with a 1 px divider between neighbours; the last
// cell absorbs the rounding.
struct CardCellSpan {
    double x = 0;
    double width = 0;
};
std::vector<CardCellSpan> cardCellSpans(const std::vector<int>& flexes, double width);

}  // namespace talemo::control
