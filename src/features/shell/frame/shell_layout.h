#pragma once

// The column arithmetic of the desktop shell: the rail, the channel sidebar, the content column and the
// right panel, which is docked as a column when the window is wide enough and otherwise shown as an
// overlay over the content. Pure functions; the shell screen and the title bar's panel toggles call them.

#include <optional>

namespace talemo::shell {

inline constexpr int kRailColumnWidth = 72;
inline constexpr int kSidebarMin = 240;
inline constexpr int kSidebarMax = 480;
inline constexpr int kContentMin = 480;
inline constexpr int kResizeSeam = 6;
inline constexpr int kSeamLine = 2;
inline constexpr int kVoiceChatMinWidth = 320;

enum class RightPanelPlacement { none, column, overlay };

// The panels that can sit in the right slot, in this order.
enum class RightPanelKind { none, members, dmProfile, voiceChat, friendsNow };

// The kind's width when nothing overrides it: 0, 260, 300, 320, 300.
int defaultPanelWidth(RightPanelKind kind);
// Only the voice chat panel takes its width from a stored setting and gets a resize seam.
bool panelResizable(RightPanelKind kind);
const char* rightPanelKindName(RightPanelKind kind);

// `none` for a panel width not above 0; `column` when the window keeps room for the rail, the smallest
// sidebar, the panel and the smallest content and the panel is remembered (`none` when it is not);
// otherwise `overlay` when the overlay is open, else `none`.
RightPanelPlacement rightPanelPlacement(bool overlay, bool remembered, double panelWidth, double windowWidth);

struct ShellLayout {
    double sidebarWidth = 0;  // 0 when the sidebar is not shown
    RightPanelPlacement placement = RightPanelPlacement::none;
    double panelWidth = 0;   // the panel's nominal width
    double columnWidth = 0;  // the width the panel takes as a column; 0 otherwise
    bool operator==(const ShellLayout&) const = default;
};

struct ShellLayoutInputs {
    bool overlay = false;
    // The stored width of a resizable panel's column; absent for the other kinds.
    std::optional<double> storedColumnWidth = std::nullopt;
    bool remembered = false;
    bool sidebarVisible = true;
    double panelWidth = 0;
    double storedSidebarWidth = 300;
    // The window's width, always counting a rail of 72 (also in guest mode, where no rail is drawn).
    double windowWidth = 0;
};

ShellLayout layoutShell(const ShellLayoutInputs& in);

// The sidebar seam's maximum for a box of `boxWidth` (the rail excluded): the room the content and a
// docked panel leave, within 240..480.
double sidebarSeamMax(double boxWidth, const ShellLayout& layout);
// The voice chat seam's maximum: the larger of the panel width and the room the sidebar and the smallest
// content leave.
double panelSeamMax(double boxWidth, double panelWidth, bool sidebarVisible, double storedSidebarWidth);
// True when an open overlay would now fit as a column (the shell then closes it after the frame).
bool overlayNowFits(bool overlay, double panelWidth, double boxWidth);

}  // namespace talemo::shell
