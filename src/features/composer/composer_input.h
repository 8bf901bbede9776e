#pragma once

// What the composer does with its field beyond the field's own editing: the keys it takes first (send,
// formats, the suggestions' highlight, Escape's steps, copy and cut with labels), the format bar over a
// settled selection, and the field's menu (spelling suggestions, cut, copy, paste, select all, and on the
// phone the format menu), with the clipboard probe that tells whether files or a picture can be pasted.

#include <QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "core/platform/spell_check.h"

class QKeyEvent;

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::composer {

class Composer;
class ComposerFormatBar;
enum class ComposerFormat;

// The field handling of one composer; lives as long as the composer, its tasks hold it by QPointer. It
// watches the field's viewport (and, while the format bar shows, the application's presses).
class ComposerInput : public QObject {
public:
    explicit ComposerInput(Composer& composer);
    ~ComposerInput() override;

    // A key press in the field before the field's own editing: whether the composer took it.
    bool onKey(QKeyEvent* event);
    // Wraps the selection in a markdown marker ("**", "*", "__", "~~", "`").
    void applyMarker(const QString& marker);
    // A format bar button: the format on the selection, a code block just added taken back in one step.
    void applyFormat(ComposerFormat format);
    // The bar over the selection (none until first wanted).
    ComposerFormatBar* formatBar() const;
    bool formatBarShown() const;
    // The selection or the focus changed: the bar follows (armed a moment after the selection settles).
    void syncFormatBar();
    // The bar moves with the selection's lines (the composer moved or was resized, the field scrolled).
    void placeFormatBar();
    // The field's menu at a global point: spelling suggestions of the word under the caret first, then
    // cut, copy, paste and select all through the composer.
    void openFieldMenu(QPoint globalPos);
    // Copies (or cuts) a selection that holds labels as the readable text with the wire form beside it;
    // false for a selection without labels (the field's own copy does).
    bool copySelection(bool cut);
    // The last answer of the clipboard probe: the clipboard holds files or a picture to paste.
    bool clipboardHasMedia() const { return clipboardHasMedia_; }
    void probeClipboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The field's text and selection.
    struct FieldValue {
        QString text;
        int base = -1;
        int extent = -1;
        bool operator==(const FieldValue&) const = default;
    };

    // Asks the suggestions of the word under the caret, then opens the menu (unless the text moved on).
    static QCoro::Task<> runFieldMenu(QPointer<ComposerInput> self, QPoint globalPos,
                                      platform::SpellIssue issue);
    void showFieldMenu(QPoint globalPos, std::optional<platform::SpellIssue> issue);
    // The phone's format menu above `anchor`: a pick applies its format to the text and selection the
    // field had when the menu opened.
    void showFormatMenu(QPoint anchor);
    static QCoro::Task<> runProbeClipboard(QPointer<ComposerInput> self);
    void armFormatBar(std::chrono::milliseconds delay);
    void applyFormatBar();
    bool formatWanted() const;
    bool selectionLines(QRect& first, QRect& last) const;

    Composer& c_;
    bool clipboardHasMedia_ = false;
    QPointer<ComposerFormatBar> formatBar_;
    std::unique_ptr<state::ClockTimer> formatArmTimer_;
    bool formatArmed_ = false;
    bool pointerInField_ = false;
    bool formatHidden_ = false;
    bool formatApplying_ = false;
    std::pair<int, int> formatSelection_{-1, -1};
    // The last code block added by the bar: the field's text and selection after it and before it.
    std::optional<std::pair<FieldValue, FieldValue>> formattedCache_;
};

}  // namespace talemo::composer
