#pragma once

// The readability check of a colour scheme, shown by the custom scheme editor as warnings.

#include <QString>
#include <utility>
#include <vector>

namespace talemo::theme {

struct SchemeSpec;
struct SchemeSteps;

enum class SchemeReadabilityIssue {
    lightMismatch,
    textOnGround,
    mutedOnGround,
    ownBubble,
    accentIsDanger,
    accentOnGround
};

// The finding's name as its translation key ends ("settings.appearance.schemeReadability." + name); the key
// of accentOnGround takes the placeholder "ratio".
QString schemeReadabilityName(SchemeReadabilityIssue issue);

// Contrast ratio of the accent against the background.
double accentGroundRatio(const SchemeSpec& scheme);
// A light-flagged scheme whose text is lighter than its background, or a dark one whose text is darker.
bool lightFlagMismatch(const SchemeSpec& scheme);
// The contrast of each ink ("text", "n100", "accent100", "accent200", "accent300") on the own bubble.
std::vector<std::pair<QString, double>> ownBubbleInks(const SchemeSteps& steps);
// The findings in the order of checking.
std::vector<SchemeReadabilityIssue> schemeReadability(const SchemeSpec& scheme);

}  // namespace talemo::theme
