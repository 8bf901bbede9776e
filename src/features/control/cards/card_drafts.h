#pragma once

// The editable forms of a card's fields and buttons inside the card editor. A field draft keeps the
// settings of every kind at once (so a kind switch loses nothing) and gives the saved field of its current
// kind through toField(); ready() tells whether it may be saved. Texts are TextControllers, which the
// field row and the field panel observe together.

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/json/json_fwd.h"

namespace talemo::control {

// An editable text several inputs share: each set tells every listener but the one that set it.
class TextController {
public:
    explicit TextController(QString text = {}) : text_(std::move(text)) {}
    TextController(const TextController&) = delete;
    TextController& operator=(const TextController&) = delete;

    const QString& text() const { return text_; }
    // `from`: the listener that made the change (not told again), or 0.
    void setText(const QString& text, int from = 0);
    // A listener id for removeListener.
    int addListener(std::function<void(const QString&)> listener);
    void removeListener(int id);

private:
    QString text_;
    int next_ = 1;
    std::map<int, std::function<void(const QString&)>> listeners_;
};
using TextRef = std::shared_ptr<TextController>;
TextRef makeText(const QString& text = {});

// The kinds in the order the editor offers them.
const QStringList& cardFieldKinds();
bool cardKindConditioned(const QString& kind);
bool cardKindReduces(const QString& kind);
bool cardKindListed(const QString& kind);

struct CondDraft {
    QString op;
    TextRef value;
    QString level;
    // "on" or "off": a lamp's state.
    QString lamp;
    CondDraft(QString op, const QString& value, QString level);
};

struct ColumnDraft {
    QString path;
    TextRef label;
};

class FieldDraft {
public:
    struct Extra {
        bool header = false;
        std::optional<QString> of, max, on, off, time;
        std::optional<contracts::ControlCardReduce> reduce;
        std::vector<contracts::ControlCardColumn> columns;
        std::optional<QString> item;
        std::map<QString, QString> colors;
        std::vector<contracts::ControlCardCondition> conditions;
        std::optional<contracts::ControlCardCompare> when;
        bool reveal = false;
        std::optional<contracts::ControlCardSend> send;
        std::optional<QString> options;
        QStringList choices;
        std::optional<QString> placeholder;
    };
    FieldDraft(QString id, QString kind, const QString& label, const QString& path, QString width,
               const Extra& extra);
    FieldDraft(QString id, QString kind, const QString& label, const QString& path, QString width)
        : FieldDraft(std::move(id), std::move(kind), label, path, std::move(width), Extra{}) {}
    static std::unique_ptr<FieldDraft> of(const contracts::ControlCardField& field);

    TextRef ofText;
    QString id;
    TextRef label;
    TextRef path;
    QString kind;
    QString width;
    bool header = false;
    TextRef max, on, off;
    std::optional<QString> time;
    std::optional<contracts::ControlCardReduce> reduce;
    TextRef whereValue, first;
    std::vector<ColumnDraft> columns;
    std::optional<QString> item;
    std::map<QString, QString> colors;
    std::vector<CondDraft> conditions;
    std::optional<QString> whenOp;
    TextRef whenValue;
    bool reveal = false;
    TextRef sendOn, sendOff;
    std::optional<QString> options;
    bool choicesListed = false;
    std::vector<TextRef> choices;
    TextRef placeholder;

    contracts::ControlCardField toField() const;
    bool ready() const;
    bool reduces() const { return cardKindReduces(kind); }
    bool conditioned() const { return cardKindConditioned(kind); }
    bool listKind() const { return cardKindListed(kind); }
    // The field uses a setting of the field panel (the gear shows in the accent tone).
    bool usesPanel() const;

private:
    std::optional<contracts::ControlCardReduce> reduceOut() const;
    bool optionsReady() const;
    bool sendReady() const;
};

// Ordering operators need a number; every other operator compares anything.
bool cardComparable(const QString& op, const QString& value);

// Where the answer of an own button's scenario goes.
enum class CardButtonAnswer { presser, channel, feed };

struct CardButtonDraft {
    QString id;
    QString label;
    QString audience = QStringLiteral("buttons");
    bool confirm = false;
    std::optional<QString> consequence;
    std::optional<QString> row;
    std::optional<QString> element;
    std::optional<QString> scenarioId;
    QString scenarioName;
    QStringList inputs;
    bool own = false;
    std::optional<QString> command;
    CardButtonAnswer answer = CardButtonAnswer::channel;
    std::shared_ptr<const Json> graph;
    // The own button's scenario graph as it was read (never sent): a graph made again replaces it.
    std::shared_ptr<const Json> stored;
    bool dangerous = false;

    static CardButtonDraft of(const contracts::ControlCardButton& button);
    Json toJson() const;
    // Fills `command` and `answer` from the scenario graph of an own button.
    void readGraph(const Json& graph);
    // The button as the preview card shows it.
    contracts::ControlCardButton toButton() const;
};

// "f" and the number in base 36: 1 -> f1, 10 -> fa, 36 -> f10.
QString cardFieldId(int number);
// The kind a picked sample value suggests.
QString cardKindFor(const Json* value);
// The key most likely to name a list item: name, nick, nickname, player, username, else the first.
std::optional<QString> cardNameKey(const QStringList& keys);

}  // namespace talemo::control
