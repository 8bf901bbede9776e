#include "core/theme/scheme_readability.h"

#include <algorithm>

#include "core/theme/color.h"
#include "core/theme/color_schemes.h"
#include "core/theme/talemo_tokens.h"

namespace talemo::theme {

QString schemeReadabilityName(SchemeReadabilityIssue issue) {
    switch (issue) {
        case SchemeReadabilityIssue::lightMismatch:
            return QStringLiteral("lightMismatch");
        case SchemeReadabilityIssue::textOnGround:
            return QStringLiteral("textOnGround");
        case SchemeReadabilityIssue::mutedOnGround:
            return QStringLiteral("mutedOnGround");
        case SchemeReadabilityIssue::ownBubble:
            return QStringLiteral("ownBubble");
        case SchemeReadabilityIssue::accentIsDanger:
            return QStringLiteral("accentIsDanger");
        case SchemeReadabilityIssue::accentOnGround:
            break;
    }
    return QStringLiteral("accentOnGround");
}

double accentGroundRatio(const SchemeSpec& scheme) {
    return contrastRatio(Color::fromArgb(scheme.accent), Color::fromArgb(scheme.bg));
}

bool lightFlagMismatch(const SchemeSpec& scheme) {
    const double text = relativeLuminance(Color::fromArgb(scheme.text));
    const double bg = relativeLuminance(Color::fromArgb(scheme.bg));
    return scheme.light ? text > bg : text < bg;
}

std::vector<std::pair<QString, double>> ownBubbleInks(const SchemeSteps& steps) {
    const Color bubble = Color::fromArgb(steps.accentBubble);
    const auto ratio = [&](QRgb ink) { return contrastRatio(Color::fromArgb(ink), bubble); };
    return {{QStringLiteral("text"), ratio(steps.text)},
            {QStringLiteral("n100"), ratio(steps.n100())},
            {QStringLiteral("accent100"), ratio(steps.accent100)},
            {QStringLiteral("accent200"), ratio(steps.accent200)},
            {QStringLiteral("accent300"), ratio(steps.accent300)}};
}

std::vector<SchemeReadabilityIssue> schemeReadability(const SchemeSpec& scheme) {
    const TalemoTokens tokens = buildSchemeTokens(scheme, 1.0);
    const Color ground = Color::fromArgb(scheme.bg);
    const auto onGround = [&](const QColor& ink) {
        return contrastRatio(alphaBlend(fromQColor(ink), ground), ground);
    };
    std::vector<SchemeReadabilityIssue> issues;
    if (lightFlagMismatch(scheme)) issues.push_back(SchemeReadabilityIssue::lightMismatch);
    if (onGround(tokens.textPrimary) < 4.5) issues.push_back(SchemeReadabilityIssue::textOnGround);
    if (onGround(tokens.textSecondary) < 3.0) issues.push_back(SchemeReadabilityIssue::mutedOnGround);
    const auto inks = ownBubbleInks(tokens.steps);
    if (std::any_of(inks.begin(), inks.end(), [](const auto& ink) { return ink.second < 4.5; })) {
        issues.push_back(SchemeReadabilityIssue::ownBubble);
    }
    if (scheme.accent == scheme.danger) issues.push_back(SchemeReadabilityIssue::accentIsDanger);
    if (accentGroundRatio(scheme) < 3.0) issues.push_back(SchemeReadabilityIssue::accentOnGround);
    return issues;
}

}  // namespace talemo::theme
