// The rules of a card's button form and buttons box.
#include "features/control/cards/card_button_form_model.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "features/control/buttons/quick_button.h"

namespace talemo::control {

using contracts::ControlCardField;

namespace {

QString firstWord(const QString& command) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return command.trimmed().split(space).value(0).toLower();
}

}  // namespace

bool cardCommandDangerous(const QString& command, const contracts::ControlCatalog* catalog) {
    const QString c = command.trimmed();
    if (c.isEmpty()) return false;
    if (c.startsWith(u'{')) return true;
    const QString first = firstWord(c);
    if (catalog)
        for (const auto& game : catalog->games)
            for (const auto& cmd : game.commands)
                if (cmd.dangerous && firstWord(cmd.command) == first) return true;
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9_]+"));
    static const QStringList words{"shutdown", "restart", "kick", "ban",  "kill", "wipe", "delete",
                                   "stop",     "end",     "take", "side", "exec", "lock"};
    for (const QString& part : c.toLower().split(separators))
        if (words.contains(part)) return true;
    return false;
}

QString newCardButtonId(const std::vector<CardButtonDraft>& drafts) {
    for (int n = 1;; ++n) {
        const QString id = QStringLiteral("b") + QString::number(n);
        if (std::none_of(drafts.begin(), drafts.end(), [&](const CardButtonDraft& d) { return d.id == id; }))
            return id;
    }
}

QString cardElementButtonLabel(const i18n::Translator& tr, const ControlCardField& element) {
    if (element.kind == u"select") return tr.t("controlCard.element.change");
    if (element.kind == u"input") return tr.t("controlCard.element.send");
    return element.label;
}

CardButtonDraft newCardButtonDraft(const i18n::Translator& tr, const std::vector<CardButtonDraft>& drafts,
                                   const std::optional<ControlCardField>& element) {
    CardButtonDraft d;
    d.id = newCardButtonId(drafts);
    d.label = element ? cardElementButtonLabel(tr, *element) : QString();
    d.audience = QStringLiteral("buttons");
    if (element) d.element = element->id;
    d.own = true;
    d.answer = CardButtonAnswer::channel;
    return d;
}

CardButtonDraft pickedScenarioDraft(const std::vector<CardButtonDraft>& drafts,
                                    const contracts::ControlScenarioSummary& scenario, bool dangerous) {
    CardButtonDraft d;
    d.id = newCardButtonId(drafts);
    d.label = scenario.button && !scenario.button->label.trimmed().isEmpty() ? scenario.button->label
                                                                             : scenario.name;
    d.audience = QStringLiteral("buttons");
    d.confirm = dangerous;
    d.scenarioId = scenario.id;
    d.scenarioName = scenario.name;
    // The scenario's input names, so that the button can serve an element that fills one of them.
    for (const auto& input : scenario.inputs) d.inputs << input.name;
    d.own = false;
    d.dangerous = dangerous;
    return d;
}

std::vector<contracts::ControlScenarioSummary> cardPickCandidates(
    const std::vector<contracts::ControlScenarioSummary>& scenarios,
    const std::vector<CardButtonDraft>& drafts) {
    std::vector<contracts::ControlScenarioSummary> out;
    for (const auto& s : scenarios) {
        if (!s.button || s.card) continue;
        const bool used = std::any_of(drafts.begin(), drafts.end(),
                                      [&](const CardButtonDraft& d) { return d.scenarioId == s.id; });
        if (!used) out.push_back(s);
    }
    return out;
}

QString cardAnswerName(CardButtonAnswer answer) {
    switch (answer) {
        case CardButtonAnswer::presser:
            return QStringLiteral("presser");
        case CardButtonAnswer::channel:
            return QStringLiteral("channel");
        case CardButtonAnswer::feed:
            break;
    }
    return QStringLiteral("feed");
}

Json cardQuickGraph(const i18n::Translator& tr, const std::optional<QString>& channelId,
                    const QString& channelName, const QString& command, CardButtonAnswer answer,
                    const QString& label) {
    QuickButtonFlags flags;
    flags.presser = answer == CardButtonAnswer::presser;
    return quickButtonGraph(answer == CardButtonAnswer::channel ? channelId : std::nullopt, channelName,
                            command, tr.t("control.quickButton.failedText"), label, flags)
        .toJson();
}

CardButtonFormModel::CardButtonFormModel(CardButtonDraft draft, CardButtonFormInput input)
    : label(makeText(draft.label)),
      command(makeText(draft.command.value_or(QString()))),
      consequence(makeText(draft.consequence.value_or(QString()))),
      confirm(draft.confirm),
      audience(draft.audience),
      answer(draft.answer),
      draft_(std::move(draft)),
      input_(std::move(input)) {
    if (draft_.element)
        place = QStringLiteral("element:") + *draft_.element;
    else if (draft_.row)
        place = QStringLiteral("row:") + *draft_.row;
}

const ControlCardField* CardButtonFormModel::element() const {
    if (!place.startsWith(QStringLiteral("element:"))) return nullptr;
    const QString id = place.mid(8);
    for (const auto& e : input_.elements)
        if (e.id == id) return &e;
    return nullptr;
}

bool CardButtonFormModel::dangerous() const {
    if (!quick()) return draft_.dangerous;
    return cardCommandDangerous(command->text(), catalog.get());
}

QString CardButtonFormModel::requiredInput() const {
    const ControlCardField* e = element();
    if (!e) return {};
    return e->kind == u"input" ? QStringLiteral("text") : QStringLiteral("value");
}

bool CardButtonFormModel::inputMet() const {
    const QString need = requiredInput();
    if (need.isEmpty()) return true;
    return quick() ? quickButtonFields(command->text()).contains(need) : draft_.inputs.contains(need);
}

std::vector<std::pair<QString, QString>> CardButtonFormModel::placeOptions(const i18n::Translator& tr) const {
    std::vector<std::pair<QString, QString>> out{{QString(), tr.t("controlCard.editor.button.rowNone")}};
    for (const auto& t : input_.tables)
        out.push_back(
            {QStringLiteral("row:") + t.id, tr.t("controlCard.editor.button.rowOf", {{"name", t.label}})});
    for (const auto& e : input_.elements) {
        const QString value = QStringLiteral("element:") + e.id;
        if (input_.takenElements.contains(e.id) && value != place) continue;
        out.push_back({value, tr.t("controlCard.editor.button.elementOf", {{"name", e.label}})});
    }
    return out;
}

void CardButtonFormModel::setPlace(const QString& value, const i18n::Translator& tr) {
    place = value;
    if (const ControlCardField* e = element(); e && label->text().trimmed().isEmpty())
        label->setText(cardElementButtonLabel(tr, *e));
}

bool CardButtonFormModel::mayFinish() const {
    if (label->text().trimmed().isEmpty()) return false;
    if (quick()) {
        if (command->text().trimmed().isEmpty()) return false;
        if (answer == CardButtonAnswer::channel && !input_.channelId) return false;
    }
    return inputMet();
}

bool CardButtonFormModel::regenerates() const {
    if (!quick()) return false;
    return input_.fresh || command->text().trimmed() != draft_.command.value_or(QString()) ||
           answer != draft_.answer || draft_.graph != nullptr;
}

bool CardButtonFormModel::replacesEdits(const i18n::Translator& tr) const {
    if (!regenerates() || !draft_.stored || draft_.graph || !draft_.command) return false;
    const Json was = cardQuickGraph(tr, input_.channelId, input_.channelName, *draft_.command, draft_.answer,
                                    draft_.scenarioName.isEmpty() ? draft_.label : draft_.scenarioName);
    const auto shape = [](const Json& g) {
        // Node types and values and the wires say what runs; positions and names do not.
        Json out = Json::array();
        for (const Json& n : g.value("nodes", Json::array()))
            out.push_back(Json{{"type", n.value("type", Json())}, {"values", n.value("values", Json())}});
        return Json{{"nodes", out}, {"wires", g.value("wires", Json::array())}};
    };
    return !draft_.stored->is_object() || shape(*draft_.stored) != shape(was);
}

CardButtonDraft CardButtonFormModel::finished(const i18n::Translator& tr) const {
    CardButtonDraft d = draft_;
    const bool danger = dangerous();
    d.label = label->text().trimmed();
    d.audience = danger ? QStringLiteral("buttons") : audience;
    d.confirm = confirm || danger;
    const QString cons = consequence->text().trimmed();
    d.consequence = cons.isEmpty() ? std::nullopt : std::optional<QString>(cons);
    d.row = place.startsWith(QStringLiteral("row:")) ? std::optional<QString>(place.mid(4)) : std::nullopt;
    const ControlCardField* e = element();
    d.element = e ? std::optional<QString>(e->id) : std::nullopt;
    d.dangerous = danger;
    if (quick()) {
        const bool again = regenerates();
        d.command = command->text().trimmed();
        d.answer = answer;
        d.scenarioName = d.label;
        if (again)
            d.graph = std::make_shared<const Json>(
                cardQuickGraph(tr, input_.channelId, input_.channelName, *d.command, answer, d.label));
        else
            d.graph.reset();
    }
    return d;
}

}  // namespace talemo::control
