#pragma once

// Which panel belongs in the shell's right slot, whether it is wanted as a docked column or open as an
// overlay, and how wide it is: computed from the view state, the remembered right-panel settings and the
// open channel or direct chat. The shell lays it out; the title bar's panel toggles read it.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <map>
#include <optional>
#include <set>

#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "features/shell/frame/shell_layout.h"
#include "features/view/view_state.h"

namespace talemo::shell {

struct RightPanelInputs {
    RightPanelKind kind = RightPanelKind::none;
    std::optional<double> width = std::nullopt;  // absent: the kind's default width
    bool remembered = false;  // wanted as a docked column whenever the window is wide enough
    bool overlay = false;     // open as an overlay now
    bool plaque = false;      // the title bar's member-list toggle is active for this panel
    bool voiceSlot = false;   // chosen through the voice view's right slot

    bool operator==(const RightPanelInputs&) const = default;
    std::size_t hash() const;
    QString toString() const;
    // The inputs' width, or the kind's default.
    double panelWidth() const { return width.value_or(defaultPanelWidth(kind)); }
};

// What the open view's data says about the open channel or direct chat.
struct RightPanelFacts {
    bool controlChannel = false;
    bool voiceChannel = false;
    bool dmOpen = false;
    // A safe, a notes-to-self chat or a chat with a system account: no profile panel.
    bool profilelessDm = false;
};

struct RightPanelRemembered {
    bool server = true;
    bool dm = true;
    bool voiceChat = true;
};

using RightPanelWidths = std::map<RightPanelKind, double>;
using RightPanelDrawn = std::set<RightPanelKind>;

RightPanelInputs resolveRightPanel(const view::ViewState& view, const RightPanelFacts& facts,
                                   const RightPanelRemembered& remembered, const RightPanelDrawn& drawn,
                                   const RightPanelWidths& widths);

// Width overrides by kind; empty by default.
extern const state::Provider<RightPanelWidths> rightPanelWidthsProvider;
// The kinds that may be drawn; all four panels by default.
extern const state::Provider<RightPanelDrawn> rightPanelDrawnProvider;
extern const state::Provider<RightPanelInputs> rightPanelInputsProvider;

// The focus target handed back when an overlay that held the focus closes.
class RightPanelFocusReturn {
public:
    // Remembers the focused widget (none when a focus scope holds it); the toggles call it on press.
    void notePointerDown();
    QWidget* takeTarget();
    void setTarget(QWidget* target) { target_ = target; }

private:
    QPointer<QWidget> target_;
};
extern const state::Provider<std::shared_ptr<RightPanelFocusReturn>> rightPanelFocusReturnProvider;

}  // namespace talemo::shell
