#pragma once

// The parse dialog of the card editor: the sample answer as selectable text, where marked parts become
// named, typed values, the pattern written from the marks (or by hand), and the values it takes from the
// sample at once. It closes with a rule, with "no rule" (remove), or without a result.

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/contracts/control/control_card.gen.h"
#include "core/i18n/translator.h"

class QWidget;

namespace talemo::control {

struct CardParseResult {
    std::optional<contracts::ControlCardParse> rule;
};

QCoro::Task<std::optional<CardParseResult>> showCardParseDialog(
    QWidget* context, i18n::Translator tr, QString sample, std::optional<contracts::ControlCardParse> rule,
    QString sourceLine, bool json);

}  // namespace talemo::control
