#pragma once

// What the painted parts of a message row share: the colour roles drawn from the scheme, the facts a part
// reads (the message, the list's environment and its texts), the keyed element rectangles the row records,
// and a few drawing helpers (rounded bubble shapes, measured text, the upload ring).

#include <QColor>
#include <QPainterPath>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

#include "core/i18n/translator.h"
#include "features/chat/list/rows/bubble_metrics.h"
#include "features/chat/list/rows/message_row_item.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

class QPainter;

namespace talemo::chat {

// The colour roles of the bubble rows, drawn from the scheme.
struct BubbleInks {
    QColor ownFill, peerFill, text, link, accentInk, ownIcon, dim, muted, secondary, quoteOwn, quotePeer,
        faint, danger, ring, scrim, glass, accent, line, online, surface;
    // The text selection in own bubbles and in others' (readable over the peer fill).
    QColor ownSelection, peerSelection;

    static BubbleInks of(const ui::Tokens& t);
};

// What a part of a row reads while it lays out and paints.
struct RowFacts {
    const conversations::UiMessage& message;
    const MessageRowEnv& env;
    const i18n::Translator& tr;
};

// A painted element of a row by its key (item coordinates).
struct Element {
    QString key;
    QRect rect;
};
using Elements = std::vector<Element>;

// The highlight ring stands this far outside the bubble.
constexpr int kRingSpread = 2;
// A video note's time plaque stands this far beside the disc.
constexpr int kNoteMetaGap = 8;
// A video note's time plaque: lifted by 4 at rest and by 8 (6 on the phone) when the disc has grown to its
// sounding size (332, 292 on the phone), in step with the disc.
int noteMetaLift(int diameter, bool phone);

// The key a note's upload progress is reported under: the outbox item of the user's own message that is
// not sent yet.
std::optional<QString> uploadKeyOf(const conversations::UiMessage& m, bool mine);

QPainterPath roundedPath(const QRectF& r, const BubbleCorners& c);
QSize textSize(const QString& text, const ui::TextStyle& style, int width = 0);

// The application's own tables, for a list that hands the rows no translator of its own.
const i18n::Translator& builtInTranslator(const QString& language);

// The round cancel control over a pending upload (`size` across, centred in `box`): a dark disc, the
// progress ring (a running quarter while the progress is unknown; none once the send failed) and the x.
void paintUploadControl(QPainter& p, const QRect& box, int size, std::optional<double> progress, bool failed);

}  // namespace talemo::chat
