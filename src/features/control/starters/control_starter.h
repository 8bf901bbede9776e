#pragma once

// Scenario starters: templates of new scenarios built into the application (":/talemo/control/starters/"
// + id + ".json"), each a ready scenario graph with its texts in two languages, the connection kinds it
// needs, hints for its settings and default values per game. A starter is made into a new scenario from a
// short form of its settings.

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/json/value.h"
#include "features/control/scenario_graph.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::contracts {
struct ControlCatalog;
struct ControlPayload;
}  // namespace talemo::contracts

namespace talemo::control {

// One setting a starter asks: a variable of its graph whose "setting" is exactly true.
struct StarterSetting {
    QString name;
    QString type;  // "channel", "boolean", "number" or another type (a text)
    Json value;    // its default in the built graph
};

struct ControlStarter {
    QString id;
    QString title;
    QString description;
    QStringList kinds;
    std::vector<std::pair<QString, QString>> hints;
    // Game id -> variable name -> value.
    std::map<QString, std::vector<std::pair<QString, Json>>> defaults;
    Json en = Json::object();
    Json graph = Json::object();

    // Reads a decoded starter file; a present value of the wrong type fails with std::runtime_error.
    static ControlStarter fromJson(const Json& value);

    QString titleIn(const i18n::Translator& tr) const;
    QString descriptionIn(const i18n::Translator& tr) const;
    std::optional<QString> hintIn(const i18n::Translator& tr, const QString& name) const;
    // The type of the graph's first event node ("on_..."), or "".
    QString event() const;
    // The kinds this starter needs that are not in `have`, in its order.
    QStringList missing(const QSet<QString>& have) const;
    // A new graph from the template: named `name`, each variable's default taken from `answers`, else
    // from the game's defaults, else the template's.
    ScenarioGraph build(const std::optional<QString>& game, const QString& name,
                        const std::vector<std::pair<QString, Json>>& answers = {}) const;
    std::vector<StarterSetting> settingsFor(const std::optional<QString>& game) const;
};

// The starters of the application, in their fixed order.
const QStringList& controlStarterIds();
// Reads them all from the resources; the first file that cannot be read fails the list
// (std::runtime_error naming it).
std::vector<ControlStarter> loadControlStarters();
// Reads one starter file's text: JSON of bounded nesting whose value is an object.
ControlStarter readControlStarter(const QByteArray& text);

// The game behind the control's first RCON connection: the catalog's game for it, else "minecraft",
// "reforger" or "arma3" by its protocol; none without an RCON connection.
std::optional<QString> starterGame(const contracts::ControlCatalog* catalog,
                                   const contracts::ControlPayload& control);
QString starterGameTitle(const contracts::ControlCatalog* catalog, const QString& game);
// The name, or the name with " 2", " 3", ... until it is not among `names`.
QString uniqueScenarioName(const QString& name, const QStringList& names);

// The starting text of a text field: "" for null, a text as it is, any other value as its JSON text.
QString starterFieldText(const Json& value);

// What the settings form holds for one setting.
struct StarterAnswer {
    QString text;                    // text and number settings
    bool flag = false;               // boolean settings
    std::optional<QString> channel;  // channel settings
};
// A number setting whose text reads as no number.
bool starterNumberBad(const StarterSetting& setting, const StarterAnswer& answer);
// Create may be pressed: every channel picked, every text filled, every number a number.
bool starterReady(const std::vector<StarterSetting>& settings,
                  const std::map<QString, StarterAnswer>& answers);
// The value a setting puts into the graph.
Json starterValue(const StarterSetting& setting, const StarterAnswer& answer);

}  // namespace talemo::control
