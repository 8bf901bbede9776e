#pragma once

// The link previews of message rows: one card per link embed of a message, under its bubble. A picture
// link shows the bare picture (a press opens the lightbox), a video-site link a card with the video's cover
// (a press plays it in place where the build has the web view, else opens the link), and any other page
// a text card with the site, title and description and the page's picture. A secondary click opens the
// link menu, which offers removing the previews on the user's own messages.
//
// Preview pictures come from what a page says about itself, so every reader would fetch whatever address
// a page names: a picture is fetched only from the client's own endpoints, or over https from a host
// that is not a loopback, private or link-local address (checked here before any request and again by the
// media fetch on every redirect hop, with its size and decode limits); the video site's still is built
// only from an id of the site's own shape.

#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/state/alive_token.h"

class QWidget;

namespace talemo::state {
class ProviderContainer;
}
namespace talemo::i18n {
class Translator;
}
namespace talemo::ui {
class RowBlock;
}

namespace talemo::chat {

// What the views need of an account: its container, valid while `alive`.
struct LinkPreviewEnv {
    state::ProviderContainer* container = nullptr;
    state::AliveToken alive;
    bool usable() const { return container && alive; }
};

// Below one hour "m:ss", from one hour on "h:mm:ss" (75 gives 1:15, 3725 gives 1:02:05).
QString formatTimecode(int seconds);

// The description line of a card: the embed's description, or the sticker pack's count with its author
// (or the anonymous label first).
QString linkPreviewDescription(const contracts::EmbedPayload& embed, const i18n::Translator& tr);

// Whether a preview picture at this absolute address may be fetched at all: the client's own endpoints,
// else https to a host that is not a literal loopback, private or link-local address nor "localhost".
bool previewImageAllowed(const QString& absoluteUrl);

// The video site's standard still of a video id, or none when the id is not of the site's shape
// (6 to 20 of A-Z, a-z, 0-9, "_" and "-").
std::optional<QString> videoStillUrl(const QString& videoId);

// Where the parts of a card lie for an offered width (card coordinates).
struct LinkPreviewGeometry {
    enum class Look { none, bareImage, bubble };
    Look look = Look::none;
    QSize size;
    QRect siteRect, titleRect, authorRect, descriptionRect;
    QRect mediaRect;  // the video cover (on top) or the page's picture (at the bottom); empty without
    bool smallPicture = false;
};
LinkPreviewGeometry layoutLinkPreview(const contracts::EmbedPayload& embed, const QString& description,
                                      int width);

// The card of one embed as a block of a message row (`messageId` names the message for removing its
// previews, offered only when `mine`).
std::shared_ptr<ui::RowBlock> makeLinkPreviewBlock(contracts::EmbedPayload embed, QString messageId,
                                                   bool mine, LinkPreviewEnv env);

// Installs the link preview views of message rows for the account of `env`, until `env.alive` ends or
// another account installs its own.
void installLinkPreviewViews(LinkPreviewEnv env);

}  // namespace talemo::chat
