#pragma once

// The reaction picker: a panel of the emoji a conversation allows (its selected reactions, else the emoji
// panel with the custom emoji the gate allows), passing on only picks that are reactions the conversation's
// gate accepts;
// and the layer that shows it beside a message's hover bar with a barrier behind it.

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/state/clock.h"
#include "core/state/provider_container.h"
#include "features/conversations/controller/reactions.h"
#include "shared/widgets/kit/layers.h"

class QLineEdit;
class QPainter;
class QScrollArea;

namespace talemo::expressions {
class EmojiCatalog;
}
namespace talemo::expressions {
class EmojiPanel;
}

namespace talemo::chat {

class EmojiGridView;

// Whether a text is one plain emoji reaction: at most 32 UTF-16 units of pictographs, regional
// indicators, variation selectors, joiners, keycaps, skin tones, digits, "#" and "*", with at least one
// pictograph, regional indicator or keycap.
bool isReactionEmoji(const QString& text);

// The picture key of an emoji in the application's emoji picture set: its code points, without the
// variation selector outside joined sequences (the set's naming).
QString reactionPictureKey(const QString& emoji);
// Draws a reaction value in a box: the emoji's picture, else the text itself.
void paintReactionGlyph(QPainter& painter, const QRectF& box, const QString& emoji, const QColor& ink);

// The emoji the picker lists for a gate (before any search): the selected reactions in their order in
// "selected" mode, else every catalog emoji in catalog order; none while reactions are off.
QStringList pickerEmoji(const conversations::ReactionGate& gate, const expressions::EmojiCatalog* catalog);

// The line under the picker once the user has put three reactions on a message: "reactions.limitHint"
// with the user's first reaction on the message drawn in place of its emoji (asked of the server once;
// without an answer the line shows no glyph). Keyed "reaction-limit-line".
class ReactionLimitLine final : public QWidget {
public:
    ReactionLimitLine(QString hint, QWidget* parent = nullptr);
    // The user's first reaction on the message, once known.
    void setFirst(const QString& emoji);
    const QString& first() const { return first_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString before_, after_, first_;
};

// Asks the server for the user's reactions on the message and shows the first on the line.
void askFirstReaction(ReactionLimitLine* line, QWidget* context, QString conversationId, QString messageId);

class ReactionPickerGrid final : public QWidget {
public:
    ReactionPickerGrid(conversations::ReactionGate gate,
                       std::shared_ptr<const expressions::EmojiCatalog> catalog,
                       std::function<void(const QString&)> onPick, QWidget* parent = nullptr);
    ~ReactionPickerGrid() override;
    // A pick as from a tap: passed on only when it is a reaction the gate accepts; answers whether it was.
    bool pick(const QString& emoji);
    // The reactions listed in the "selected" mode (empty in the others, which offer the whole panel).
    QStringList shown() const;
    // The cell of a listed reaction in the grid's coordinates (tests), empty when not listed.
    QRect cellRect(const QString& emoji) const;
    // The painted grid: the selected reactions', else the emoji panel's.
    QWidget* grid() const;
    // The emoji panel (none while the conversation takes no reactions).
    expressions::EmojiPanel* emojiPanel() const { return panel_; }
    // A line under the grid (the reaction limit line); the panel grows by its height. It is hidden while
    // the conversation takes no reactions.
    void setFooter(QWidget* footer);
    // Inside a phone sheet: no card of the panel's own, the large search field, and the sheet's size.
    void setBare(int height);
    // Follows the conversation's reaction rules while shown: a change of them (the channel's mode, its
    // selected reactions, custom reactions allowed) rebuilds the grid in place.
    void follow(const QString& conversationId);
    const conversations::ReactionGate& gate() const { return gate_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void makePanel();
    void fit();
    void setGate(const conversations::ReactionGate& gate);

    conversations::ReactionGate gate_;
    bool wantsPanel_ = false;
    bool bare_ = false;
    int bareHeight_ = 0;
    QString following_;
    state::ProviderSubscription gateSub_;
    bool gateBound_ = false;
    QWidget* footer_ = nullptr;
    std::shared_ptr<const expressions::EmojiCatalog> catalog_;
    std::function<void(const QString&)> onPick_;
    expressions::EmojiPanel* panel_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    EmojiGridView* view_ = nullptr;
};

// The reaction panel over the window: a barrier (key "hover-popup-barrier") that closes the panel on a
// press and passes wheel turns to the feed, and the panel placed above or below the bar.
class ReactionPanelLayer final : public ui::Layer {
public:
    // `bar` and `bounds` in global coordinates.
    ReactionPanelLayer(ReactionPickerGrid* panel, QRect bar, QRect bounds,
                       std::function<void(QWheelEvent*)> forward);
    ReactionPickerGrid* panel() const { return panel_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The panel changing its size (its conversation's rules changed) is placed again.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    ReactionPickerGrid* panel_;
    bool placing_ = false;
    QRect bar_, bounds_;
    std::function<void(QWheelEvent*)> forward_;
};

// Opens the panel on the window of `context`; `onClosed` runs when it goes.
ReactionPanelLayer* openReactionPanel(QWidget* context, ReactionPickerGrid* panel, QRect barGlobal,
                                      QRect boundsGlobal, std::function<void(QWheelEvent*)> forward,
                                      std::function<void()> onClosed);

// The phone's reaction sheet for one message (key "reaction-sheet", 0.55 of the window's height within
// 320..456): the picker of the conversation's gate; an accepted pick closes the sheet, then runs `onPick`.
// With `mine` at 3 or more the limit line shows under the grid. Answers the sheet's layer (none when the
// window has no account).
ui::Layer* showReactionSheet(QWidget* context, const QString& conversationId, const QString& messageId,
                             std::function<void(const QString&)> onPick, int mine = 0);

}  // namespace talemo::chat
