#pragma once

// The inline player of a video-site card: an embedded web view on the backend's embed page
// ("<REST origin>/player/yt?v=<id>[&start=<s>]"). It watches that the page arrives (8 s), hands every
// main-frame navigation away from the embed page to the card's link handling and reports a failed or
// stuck load, after which the card falls back to opening the link.
//
// The web view is QtWebEngine, built only with the CMake option TALEMO_WEBENGINE. Without it
// `inlinePlayerSupportedProvider` is false, the builder makes nothing and the card opens the link.

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "core/state/provider.h"

class QWidget;

namespace talemo::chat {

// The embed page's address for a video: `origin`'s scheme, host and port, the path "/player/yt", the query
// "v" and, only when `startSeconds` is above zero, "start".
QUrl inlinePlayerEmbedUri(const QUrl& origin, const QString& videoId, std::optional<int> startSeconds);

// Whether `url` is the embed page: its host and path equal those of `embed` (query and scheme aside).
bool isInlinePlayerEmbed(const QUrl& url, const QUrl& embed);

// What the player does with a navigation of its web view.
enum class InlineNavigation { allow, refuse, external };
InlineNavigation decideInlineNavigation(const QUrl& url, bool mainFrame, const QUrl& embed);

struct InlinePlayerArgs {
    QString videoId;
    std::optional<int> startSeconds;
    std::function<void(QString)> onExternalNavigation;
    std::function<void()> onFailed;
    std::function<void()> onStuck;
};

// Makes the player as a child of `parent` (nullptr where this build has no web view).
using InlinePlayerBuilder = std::function<QWidget*(InlinePlayerArgs args, QWidget* parent)>;

// Whether this build can play a video-site link in place.
extern const state::Provider<bool> inlinePlayerSupportedProvider;
// The card's one way to make the player (`stuckAfter` 8 s).
extern const state::Provider<InlinePlayerBuilder> inlinePlayerBuilderProvider;

// Whether the web view's runtime is installed; the first finished answer stands for the process.
QCoro::Task<bool> inlinePlayerRuntimeAvailable();

// The player view itself, for tests of the build with the web view: `stuckAfter` is the no-page timeout.
QWidget* makeYoutubeInlinePlayer(InlinePlayerArgs args, QWidget* parent,
                                 std::chrono::milliseconds stuckAfter);

}  // namespace talemo::chat
