#include "features/shell/frame/shell_layout.h"

#include <algorithm>

#include "features/shell/frame/frame_metrics.h"

namespace talemo::shell {

int defaultPanelWidth(RightPanelKind kind) {
    switch (kind) {
        case RightPanelKind::none:
            return 0;
        case RightPanelKind::members:
            return RightPanelMetrics::members;
        case RightPanelKind::dmProfile:
            return RightPanelMetrics::dmProfile;
        case RightPanelKind::voiceChat:
            return RightPanelMetrics::voiceChat;
        case RightPanelKind::friendsNow:
            return RightPanelMetrics::friendsNow;
    }
    return 0;
}

bool panelResizable(RightPanelKind kind) {
    return kind == RightPanelKind::voiceChat;
}

const char* rightPanelKindName(RightPanelKind kind) {
    switch (kind) {
        case RightPanelKind::none:
            return "none";
        case RightPanelKind::members:
            return "members";
        case RightPanelKind::dmProfile:
            return "dmProfile";
        case RightPanelKind::voiceChat:
            return "voiceChat";
        case RightPanelKind::friendsNow:
            return "friendsNow";
    }
    return "none";
}

RightPanelPlacement rightPanelPlacement(bool overlay, bool remembered, double panelWidth,
                                        double windowWidth) {
    if (!(panelWidth > 0)) return RightPanelPlacement::none;
    if (windowWidth - kRailColumnWidth - kSidebarMin - panelWidth >= kContentMin) {
        return remembered ? RightPanelPlacement::column : RightPanelPlacement::none;
    }
    return overlay ? RightPanelPlacement::overlay : RightPanelPlacement::none;
}

ShellLayout layoutShell(const ShellLayoutInputs& in) {
    ShellLayout out;
    out.placement = rightPanelPlacement(in.overlay, in.remembered, in.panelWidth, in.windowWidth);
    out.panelWidth = in.panelWidth;
    const double available = in.windowWidth - kRailColumnWidth;
    if (out.placement == RightPanelPlacement::column) {
        const double sidebar = in.sidebarVisible ? in.storedSidebarWidth : 0;
        const double upper = std::max(in.panelWidth, available - sidebar - kContentMin);
        double column = in.storedColumnWidth.value_or(in.panelWidth);
        column = std::max(column, in.panelWidth);
        out.columnWidth = std::min(column, upper);
    }
    if (in.sidebarVisible) {
        const double room =
            std::clamp(available - kContentMin - out.columnWidth, double(kSidebarMin), double(kSidebarMax));
        out.sidebarWidth = std::min(in.storedSidebarWidth, room);
    }
    return out;
}

double sidebarSeamMax(double boxWidth, const ShellLayout& layout) {
    const double panel = layout.placement == RightPanelPlacement::column ? layout.panelWidth : 0;
    return std::clamp(boxWidth - kContentMin - panel, double(kSidebarMin), double(kSidebarMax));
}

double panelSeamMax(double boxWidth, double panelWidth, bool sidebarVisible, double storedSidebarWidth) {
    return std::max(panelWidth, boxWidth - (sidebarVisible ? storedSidebarWidth : 0) - kContentMin);
}

bool overlayNowFits(bool overlay, double panelWidth, double boxWidth) {
    return overlay && panelWidth > 0 && boxWidth - kSidebarMin - panelWidth >= kContentMin;
}

}  // namespace talemo::shell
