#pragma once

// The geometry of one card as a list of painted pieces and pressable spots, in logical pixels (qreal,
// rounded only when painting). `layoutCard` is pure: the card, the form, the user's level and pressable
// set, the presses and replies of the card, the refresh wait, the view state, the translator and the time
// in; the pieces out. The row block sizes and paints the card from it, and its live widget places its
// pressables at the spots.

#include <QColor>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/contracts/control/control_card.gen.h"
#include "core/i18n/translator.h"
#include "features/control/cards/cards_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

class QPainter;

namespace talemo::ui {
struct Tokens;
}

namespace talemo::control {

// What a card view remembers across pushes of its message (kept per message id by the list).
struct CardViewState {
    std::set<QString> expanded;           // table or list field ids shown whole
    std::map<QString, int> hovered;       // table field id -> hovered row
    std::map<QString, int> tapped;        // table field id -> tapped row
    std::map<QString, QString> picked;    // select field id -> the option picked, not yet sent
    std::map<QString, QString> input;     // input field id -> the typed text
    std::set<QString> repliesExpanded;    // run ids
    std::map<QString, qreal> replySwipe;  // phone: run id -> how far the finger has moved the reply sideways
    std::map<QString, bool> doneSeen;     // element field id -> its last press had ended "done"
    bool tipShown = false;                // phone: the refresh pill's wait is flashed over it
    bool levelAsked = false;
    std::optional<bool> controlSeen;
    const void* rightsSeen = nullptr;
};

struct CardLayoutInput {
    const contracts::ControlCardPayload* card = nullptr;
    bool phone = false;
    bool preview = false;
    std::optional<QString> level;
    const QSet<QString>* pressable = nullptr;
    const std::map<QString, CardPressState>* presses = nullptr;
    const std::vector<contracts::ControlCardReply>* replies = nullptr;
    // Milliseconds until a refresh is accepted again; none when there is no wait.
    std::optional<std::int64_t> refreshWaitLeftMs;
    const CardViewState* view = nullptr;
    const i18n::Translator* tr = nullptr;
    std::int64_t nowMs = 0;      // wall time (values, moments)
    std::int64_t monoNowMs = 0;  // the controller's clock (presses)
};

// A colour by scheme role, resolved when painting.
struct CardInk {
    enum Role { none, text, ground, surface, accent, accent200, danger, dangerInk, afk, green, step, fixed };
    Role role = none;
    int stepValue = 0;  // for `step`: 100 ... 900
    qreal alpha = 1;
    QColor colour;  // for `fixed`
    static CardInk of(Role r, qreal a = 1) { return {r, 0, a, {}}; }
    static CardInk n(int s, qreal a = 1) { return {step, s, a, {}}; }
    static CardInk rgb(QColor c) { return {fixed, 0, 1, c}; }
    QColor resolve(const ui::Tokens& tokens) const;
};

struct CardPiece {
    enum Kind { kBox, kLine, kText, kIcon, kCircle, kHatch, kDashed, kSpinner };
    Kind kind = kBox;
    QRectF rect;
    CardInk fill;
    CardInk stroke;
    qreal radius = 0;
    QString text;
    ui::TextStyle style;
    ui::AppIconName icon = ui::AppIconName::terminalWindow;
    qreal iconSize = 0;
    qreal dash = 0;  // dashed outlines: dash and gap length
};

// A pressable spot: what the live widget puts there, keyed as the element would be.
struct CardHot {
    enum Kind {
        menu,
        refresh,
        pill,
        rowAction,
        tableRow,
        more,
        switchTrack,
        select,
        go,
        input,
        replyHide,
        replyMore,
        stripAction,
        replyCopy,   // phone: a long press copies the whole reply (`text`)
        replySwipe,  // phone: swiping the reply sideways hides it
        replyText,   // desktop: the reply's shown text (`text`), selectable with the copy menu
        hold,        // phone: a long press on the card box opens the card menu
    };
    Kind kind = pill;
    QString key;
    QRectF rect;
    QString buttonId;
    QString fieldId;
    int row = -1;
    QStringList cells;
    QString toolTip;
    bool enabled = true;
    QString runId;
    QString text;  // an input's placeholder; a strip action's kind
    // Tooltips of parts of the spot (a table row's cells: the column's label), in card coordinates.
    std::vector<std::pair<QRectF, QString>> tips;
};

// A named piece for tests and assistive technology.
struct CardPart {
    QString key;
    QRectF rect;
    QString text;
};

struct CardLayout {
    QSizeF size;
    QRectF box;
    std::vector<CardPiece> pieces;
    std::vector<CardHot> hots;
    std::vector<CardPart> parts;
    QString accessible;
};

// The colour a balance plate draws a group in, by its hue name ("blue", "red", ...; grey otherwise).
QColor cardGroupColour(const QString& hue);

CardLayout layoutCard(const CardLayoutInput& input, qreal width);
// Paints the pieces with `origin` as the card's top-left corner.
void paintCard(QPainter& painter, const CardLayout& layout, const ui::Tokens& tokens, QPointF origin);

// The lamp of a card: its colour, busy flag and word.
struct CardLamp {
    CardInk ink;
    bool busy = false;
    QString word;
};
CardLamp cardLamp(const contracts::ControlCardPayload& card, bool phone, const i18n::Translator& tr);
// The state strip's kind ("off", "held", "disabled", "saver", "source_gone", "scenario", "down", "bad") and
// text; none without a strip.
struct CardStrip {
    QString kind;
    QString text;
    bool warn = false;
    QString action;  // translation of the action label; empty: none
};
std::optional<CardStrip> cardStrip(const contracts::ControlCardPayload& card, bool mayEdit,
                                   const i18n::Translator& tr);

}  // namespace talemo::control
