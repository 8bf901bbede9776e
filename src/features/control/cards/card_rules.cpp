#include "features/control/cards/card_rules.h"

#include <QRegularExpression>
#include <algorithm>

#include "core/contracts/control/control_rights.h"

namespace talemo::control {

bool cardMayPress(const contracts::ControlCardButton& button, const std::optional<QString>& level,
                  const QSet<QString>* pressable) {
    if (pressable && pressable->contains(button.scenarioId)) return true;
    if (!pressable && level && contracts::controlLevelAtLeast(*level, QStringLiteral("buttons"))) return true;
    return button.audience == QStringLiteral("channel") && !button.dangerous && !button.off;
}

std::vector<contracts::ControlCardButton> cardButtonsFor(const contracts::ControlCardPayload& card,
                                                         const std::optional<QString>& level,
                                                         const QSet<QString>* pressable,
                                                         const std::optional<QString>& row) {
    std::vector<contracts::ControlCardButton> out;
    for (const auto& b : card.buttons) {
        if (b.row != row || b.element) continue;
        if (cardMayPress(b, level, pressable)) out.push_back(b);
    }
    return out;
}

std::optional<contracts::ControlCardButton> cardElementButton(const contracts::ControlCardPayload& card,
                                                              const std::optional<QString>& level,
                                                              const QString& fieldId,
                                                              const QSet<QString>* pressable) {
    for (const auto& b : card.buttons) {
        if (b.element != fieldId) continue;
        if (cardMayPress(b, level, pressable)) return b;
        return std::nullopt;
    }
    return std::nullopt;
}

std::map<QString, QString> cardRowInputs(const contracts::ControlCardField& field,
                                         const contracts::ControlCardButton& button,
                                         const QStringList& cells) {
    std::map<QString, QString> out;
    std::vector<contracts::ControlCardColumn> columns;
    if (field.columns) columns = field.columns->toVector();
    static const QRegularExpression split(QStringLiteral("[.\\[\\]]"));
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    for (const auto& input : button.inputs) {
        const QString name = input.name.toLower();
        for (std::size_t j = 0; j < columns.size() && j < static_cast<std::size_t>(cells.size()); ++j) {
            QStringList pieces = columns[j].path.split(split, Qt::SkipEmptyParts);
            pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                        [](const QString& p) { return digits.match(p).hasMatch(); }),
                         pieces.end());
            const bool byPath = !pieces.isEmpty() && pieces.last().toLower() == name;
            const bool byLabel = columns[j].label.trimmed().toLower() == name;
            if (byPath || byLabel) {
                out[input.name] = cells[static_cast<qsizetype>(j)];
                break;
            }
        }
    }
    return out;
}

bool cardButtonNeedsRights(const contracts::ControlCardButton& button) {
    return !(button.audience == QStringLiteral("channel") && !button.dangerous);
}

RunFormLook cardButtonLook(const i18n::Translator& tr, const contracts::ControlCardPayload& card,
                           const contracts::ControlCardButton& button, const QStringList& cells,
                           const std::map<QString, QString>& preset) {
    RunFormLook look;
    const std::optional<QString> first =
        cells.isEmpty() ? std::nullopt : std::optional<QString>(cells.first());
    if (first)
        look.title = tr.t("controlCard.confirm.row",
                          {{QStringLiteral("label"), button.label}, {QStringLiteral("name"), *first}});
    else if (button.dangerous)
        look.title = tr.t("controlCard.confirm.danger", {{QStringLiteral("label"), button.label},
                                                         {QStringLiteral("control"), card.controlName}});
    else
        look.title = button.label;
    if (button.dangerous)
        look.body = tr.t("controlCard.confirm.dangerOf", {{QStringLiteral("scenario"), button.scenarioName}});
    else if (!first)
        look.body = tr.t("controlCard.confirm.of", {{QStringLiteral("scenario"), button.scenarioName},
                                                    {QStringLiteral("control"), card.controlName}});
    else
        look.body = tr.t("controlCard.confirm.rowOf", {{QStringLiteral("scenario"), button.scenarioName}});
    look.label = button.label;
    look.consequence = button.consequence;
    look.danger = button.dangerous;
    look.preset = preset;
    return look;
}

RunFormLook cardElementLook(const i18n::Translator& tr, const contracts::ControlCardPayload& card,
                            const contracts::ControlCardField& field,
                            const contracts::ControlCardButton& button, const QString& shown) {
    RunFormLook look;
    look.title = tr.t("controlCard.confirm.element",
                      {{QStringLiteral("label"), field.label}, {QStringLiteral("value"), shown}});
    look.body =
        button.dangerous
            ? tr.t("controlCard.confirm.dangerOf", {{QStringLiteral("scenario"), button.scenarioName}})
            : tr.t("controlCard.confirm.of", {{QStringLiteral("scenario"), button.scenarioName},
                                              {QStringLiteral("control"), card.controlName}});
    look.label = button.label;
    look.consequence = button.consequence;
    look.danger = button.dangerous;
    return look;
}

std::vector<std::vector<CardCell>> cardCellRows(const std::vector<int>& widths) {
    std::vector<std::vector<CardCell>> rows;
    std::vector<CardCell> current;
    int sum = 0;
    const auto close = [&] {
        if (current.empty()) return;
        current.back().flex += 6 - sum;
        rows.push_back(std::move(current));
        current.clear();
        sum = 0;
    };
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const int w = std::clamp(widths[i], 1, 6);
        if (sum + w > 6) close();
        current.push_back({w, static_cast<int>(i)});
        sum += w;
    }
    close();
    return rows;
}

int cardFieldUnits(const contracts::ControlCardField& field, bool phone) {
    if (phone) {
        if (field.kind == QStringLiteral("select")) return 6;
        return field.width == QStringLiteral("third") ? 3 : 6;
    }
    if (field.width == QStringLiteral("third")) return 2;
    if (field.width == QStringLiteral("half")) return 3;
    return 6;
}

std::vector<CardCellSpan> cardCellSpans(const std::vector<int>& flexes, double width) {
    std::vector<CardCellSpan> out;
    const std::size_t n = flexes.size();
    if (n == 0) return out;
    double total = 0;
    for (int f : flexes) total += f;
    const double room = width - static_cast<double>(n - 1);
    double x = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = i + 1 == n ? width - x : flexes[i] * room / total;
        out.push_back({x, w});
        x += w + 1;
    }
    return out;
}

}  // namespace talemo::control
