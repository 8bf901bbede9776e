#include "features/chat/list/rows/message_row_item.h"
#include "features/chat/list/rows/withheld_attachment_line.h"

#include <QAccessible>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "core/record_helpers/session_label.h"
#include "core/state/clock.h"
#include "core/theme/color.h"
#include "features/accounts/profile/pending_profile.h"
#include "features/accounts/profile/profile_links.h"
#include "features/calls/rooms/call_room_links.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/chat/list/rows/bubble_metrics.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/conversations/data/sealed_text.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/emoji/twemoji_image.h"
#include "features/expressions/expression_pictures.h"
#include "features/invites/invite_links.h"
#include "shared/markdown/markdown_flatten.h"
#include "shared/markdown/message_color_palette.h"
#include "shared/markdown/message_tokens.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/markdown_view/message_code_block.h"
#include "shared/markdown_view/preview_spans.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/shapes.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/surfaces.h"

namespace talemo::messages {

namespace {

using ui::AppIconName;
using ui::TextStyle;

// The key a note's upload progress is reported under: the outbox item of the user's own message that is
// not sent yet.
std::optional<QString> uploadKeyOf(const UiMessage& m, bool mine) {
    if (!mine || m.sendState == MessageSendState::sent || !m.clientId()) return std::nullopt;
    return m.clientId();
}

// The colour roles of the bubble rows, drawn from the scheme.
struct BubbleInks {
    QColor ownFill, peerFill, text, link, accentInk, ownIcon, dim, muted, secondary, quoteOwn, quotePeer,
        faint, danger, ring, scrim, glass, accent, line, online, surface;
    // The text selection in own bubbles and in others' (readable over the peer fill).
    QColor ownSelection, peerSelection;

    static BubbleInks of(const ui::Tokens& t) {
        BubbleInks k;
        const theme::SchemeSteps& s = t.steps();
        k.ownFill = s.accentBubble ? QColor::fromRgba(s.accentBubble) : ui::over(t.accent, t.bg, 0.34);
        k.peerFill = t.surface;
        k.text = t.text;
        k.link = t.accent300.isValid() && t.accent300.alpha() ? t.accent300 : t.accent;
        k.accentInk = t.accent200.isValid() && t.accent200.alpha() ? t.accent200 : t.accent;
        k.ownIcon = t.accent100.isValid() && t.accent100.alpha() ? t.accent100 : t.accent;
        k.dim = t.step(300);
        k.muted = t.step(500);
        k.secondary = t.step(400);
        k.quoteOwn = t.step(100);
        k.quotePeer = t.step(200);
        k.faint = t.step(800);
        k.danger = t.danger;
        k.ring = ui::tint(t.accent, 0.6);
        k.scrim = QColor(0, 0, 0, 128);
        k.glass = ui::tint(t.surface, 0.92);
        k.accent = t.accent;
        k.line = t.divider;
        k.online = t.online;
        k.surface = t.surface;
        k.ownSelection = ui::over(t.accent, t.bg, 0.18);
        k.peerSelection = peerBubbleSelection(t.accent, k.peerFill, k.text, ui::tint(t.accent, 0.15));
        return k;
    }
};

// A video note's time plaque: 8 beside the disc, lifted by 4 at rest and by 8 (6 on the phone) when the
// disc has grown to its sounding size (332, 292 on the phone), in step with the disc.
constexpr int kRingSpread = 2;  // the highlight ring outside the bubble
constexpr int kNoteMetaGap = 8;
int noteMetaLift(int diameter, bool phone) {
    const double resting = 200, grown = phone ? 292 : 332, lifted = phone ? 6 : 8;
    const double t = std::clamp((diameter - resting) / (grown - resting), 0.0, 1.0);
    return int(std::lround(4 + t * (lifted - 4)));
}

QPainterPath roundedPath(const QRectF& r, const BubbleCorners& c) {
    return ui::roundedRectPath(r, c.topLeft, c.topRight, c.bottomLeft, c.bottomRight);
}

QSize textSize(const QString& text, const TextStyle& style, int width = 0) {
    return measureText(text, style, width).toSize();
}

// "m:ss" under an hour, "h:mm:ss" from an hour on.
QString callDurationText(std::int64_t seconds) {
    const std::int64_t h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
    const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0) return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
    return QString::number(m) + QLatin1Char(':') + two(s);
}

const TextStyle kMetaTime = TextStyle::of(11.5, 400, 1.0).lines(1);
const TextStyle kMetaEdited = TextStyle::of(11, 400, 1.0).lines(1);
const TextStyle kAuthor = TextStyle::of(13, 600, 1.38).lines(1);
const TextStyle kAuthorNarrow = TextStyle::of(12.5, 600, 1.38).lines(1);
const TextStyle kTag = TextStyle::of(10, 600, 1.2).spacing(0.4).lines(1);
// The guest chip after a guest author's name: the kit's neutral chip (20 high, 7 at the sides).
const TextStyle kGuestChip = TextStyle::of(11, 500, 1.0).spacing(0.22).lines(1);
const TextStyle kForwarded = TextStyle::of(12.5, 500).lines(1);
const TextStyle kAiLabel = TextStyle::of(12).lines(1);
const TextStyle kQuoteName = TextStyle::of(12.5, 500, 1.38).lines(1);
const TextStyle kQuoteBody = TextStyle::of(13, 400, 1.38).lines(1);
const TextStyle kFileName = TextStyle::of(14.5).lines(1);
const TextStyle kFileSize = TextStyle::of(12).lines(1);
const TextStyle kChipEmoji = TextStyle::of(14, 400, 1.0).lines(1);
constexpr int kChipPicture = 14;
const TextStyle kChipCount = TextStyle::of(12.5, 400, 1.0).lines(1).figures();
const TextStyle kNotSent = TextStyle::of(12).lines(1);
const TextStyle kRetry = TextStyle::of(12, 500).lines(1);
const TextStyle kCallText = TextStyle::of(12.5, 400, 1.55).lines(1);
const TextStyle kNoticeTitle = TextStyle::of(15.5, 500).lines(2);
const TextStyle kNoticeFact = TextStyle::of(13.5).lines(1);  // one line, elided
const TextStyle kNoticeAdvice = TextStyle::of(13, 400, 1.5);
const TextStyle kNoticeTime = TextStyle::of(11.5).lines(1);
const TextStyle kButton = TextStyle::of(13.5, 500).lines(1);

// The emoji of a reaction chip: a custom emoji token takes a 16 square, an emoji the emoji set has a picture
// for a 14 square (its picture key given), anything else its text.
struct ChipEmoji {
    QString pictureKey;
    QSize size;
};
ChipEmoji chipEmoji(const QString& emoji) {
    if (expressions::isCustomEmojiToken(emoji)) return {{}, {16, 16}};
    const QString key = messages::reactionPictureKey(emoji);
    if (emoji::hasTwemoji(key)) return {key, {kChipPicture, kChipPicture}};
    return {{}, textSize(emoji, kChipEmoji)};
}

// The time line of a bubble: edited mark, time, tick.
struct Meta {
    QString time;
    QString edited;
    BubbleTicks ticks = BubbleTicks::none;
    std::optional<QColor> tint;
    QString label;
    QSize size;
    QSize editedSize, timeSize;

    void measure() {
        // Line height 1.0: the line boxes are as high as the type sizes.
        timeSize = QSize(textSize(time, kMetaTime).width(), 12);
        editedSize = edited.isEmpty() ? QSize() : QSize(textSize(edited, kMetaEdited).width(), 11);
        int w = timeSize.width();
        int h = std::max(timeSize.height(), 12);
        if (!edited.isEmpty()) w += editedSize.width() + 3, h = std::max(h, editedSize.height());
        if (hasTick()) w += 3 + 14, h = std::max(h, 14);
        size = QSize(w, h);
    }
    bool hasTick() const {
        return ticks == BubbleTicks::sent || ticks == BubbleTicks::read || ticks == BubbleTicks::sending;
    }
};

QString tickName(BubbleTicks t) {
    switch (t) {
        case BubbleTicks::none:
            return QStringLiteral("none");
        case BubbleTicks::sending:
            return QStringLiteral("sending");
        case BubbleTicks::sent:
            return QStringLiteral("sent");
        case BubbleTicks::read:
            return QStringLiteral("read");
        case BubbleTicks::failed:
            return QStringLiteral("failed");
    }
    return {};
}

// The application's own tables, for a list that hands the rows no translator of its own.
const i18n::Translator& builtInTranslator(const QString& language) {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    static const i18n::Translator ru(data, QStringLiteral("ru"));
    static const i18n::Translator en(data, QStringLiteral("en"));
    return language == QStringLiteral("en") ? en : ru;
}

struct Element {
    QString key;
    QRect rect;
};

// One child of the bubble column.
struct Child {
    enum Kind {
        author,
        forwarded,
        ai,
        reply,
        mediaTile,
        textBlock,
        unavailable,
        file,
        voice,
        metaRow,
        embed,
        reactions
    };
    Child(Kind k, QMargins m, int i = -1) : kind(k), insets(m), index(i) {}
    Kind kind;
    QMargins insets;
    int index = -1;  // attachment, file or embed index
    bool stretch = false, media = false, text = false;
    QRect rect;  // in column coordinates, insets included
    bool carriesMeta = false;
    std::shared_ptr<PlaceholderBlock> block;
};

class BubbleRowItem final : public MessageListItem {
public:
    BubbleRowItem(MessageRow row, UiMessage message, MessageBubbleSpec spec,
                  std::shared_ptr<const MessageRowEnv> env)
        : row_(std::move(row)),
          message_(std::move(message)),
          spec_(std::move(spec)),
          env_(std::move(env)),
          tokens_(ui::Tokens::dark()) {}

    int layout(int width) override;
    void forgetLayout() override { width_ = -1; }
    void paint(QPainter& painter, const QRect& rect, const ui::ItemState& state,
               const ui::Tokens& tokens) override;
    ui::ItemHit hitTest(QPoint local) const override;
    QString accessibleName() const override;

    int blockCount() const override { return int(blocks_.size()); }
    const ui::RowBlock* block(int index) const override { return blocks_.at(std::size_t(index)).block.get(); }
    QRect blockRect(int index) const override { return blocks_.at(std::size_t(index)).rect; }

    QRect elementRect(const QString& key) const override {
        for (const Element& e : elements_)
            if (e.key == key) return e.rect;
        return {};
    }
    QString elementAt(QPoint local) const override {
        // The innermost element: the last one laid out that holds the point.
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            if (it->rect.contains(local)) return it->key;
        return {};
    }
    std::vector<QString> elementKeys() const override {
        std::vector<QString> keys;
        for (const Element& e : elements_) keys.push_back(e.key);
        return keys;
    }
    // A card row names the pieces its card paints (lamp, plates, pills, replies) with their texts.
    std::vector<Part> parts() const override {
        std::vector<Part> out;
        if (look_ != Look::card || blocks_.empty()) return out;
        for (const ui::RowBlock::Piece& piece : blocks_.front().block->parts())
            out.push_back({piece.key, piece.rect.translated(blocks_.front().rect.topLeft()), piece.text});
        return out;
    }
    std::optional<RowAction> actionAt(QPoint local) const override;
    double hoverGutter() const override { return gutter_; }
    bool hoverQuickRoom() const override { return quickRoom_; }
    std::optional<HoverZone> hoverZone() const override;
    bool quickReactsAt(QPoint local) const override;
    bool textAt(QPoint local) const override;
    std::optional<QRect> textRect() const override;
    // The pointer is over this message: its code blocks show their copy buttons (the next paint of the
    // row clears them again when the pointer has left).
    void pointerOverCode() const {
        if (!text_) return;
        for (int i = 0; i < text_->codeBlockCount(); ++i) text_->codeBlock(i)->setHovered(true);
    }
    bool copyCode(int index) override {
        if (!text_ || index < 0 || index >= text_->codeBlockCount()) return false;
        text_->codeBlock(index)->copy();
        return true;
    }
    int textPositionAt(QPoint local) const override;
    QString readingText() const override { return text_ ? text_->readingText() : QString(); }
    QString selectedText(int start, int end) const override {
        return text_ ? text_->selectedText(start, end) : QString();
    }
    void setTextSelection(int start, int end) override {
        selStart_ = start;
        selEnd_ = end;
    }
    void setMenuOpen(bool open) override { menuOpen_ = open; }

private:
    struct PlacedBlock {
        std::shared_ptr<PlaceholderBlock> block;
        QRect rect;
    };

    const UiMessage& msg() const { return message_; }
    // A file attachment's name and size as painted, made at its first paint (a repaint builds no text).
    const std::pair<QString, QString>& fileLabel(std::size_t index) const {
        if (fileLabels_.size() != message_.attachments.size() || fileLabelsLanguage_ != env_->language) {
            fileLabels_.assign(message_.attachments.size(), {});
            fileLabelsLanguage_ = env_->language;
        }
        auto& label = fileLabels_[index];
        if (label.first.isNull() && label.second.isNull()) {
            const auto& a = message_.attachments[index];
            label = {a.filename, formatBubbleFileSize(a.size, env_->language)};
        }
        return label;
    }
    const i18n::Translator& tr() const {
        return env_->tr.data() ? env_->tr : builtInTranslator(env_->language);
    }
    bool failed() const { return msg().sendState == MessageSendState::failed; }
    BubbleLook bubbleLook() const { return BubbleLook{mine_, failed(), ring_, corners_}; }
    int guestChipWidth() const { return textSize(tr().t("member.guestPill"), kGuestChip).width() + 14; }
    // The guest chip after a name `nameW` wide in the author line's rectangle, centred on the line.
    QRectF guestChipRect(const QRect& line, int nameW) const {
        return QRectF(line.left() + std::max(0, nameW) + 6, line.top() + (line.height() - 20) / 2.0,
                      guestChipWidth(), 20);
    }
    bool sent() const { return msg().sendState == MessageSendState::sent; }
    QString authorName() const;
    QColor authorInk(const BubbleInks& k) const;
    Meta makeMeta(std::optional<QColor> tint, bool withAuthor) const;

    void add(const QString& key, const QRect& rect) { elements_.push_back({key, rect}); }
    QSize layoutBubble(int maxWidth);
    QSize layoutCallPill(int width);
    QSize layoutNotice(int maxWidth);
    QSize measureChild(Child& child, int maxWidth);
    QSize layoutReactions(int width, bool withMeta, std::vector<QRect>* chips, QRect* meta) const;
    // The reply's preview line in `ink`, kept for repaints (it parses the reply's text).
    const std::vector<markdown::PreviewSpan>& replyPreviewSpans(const QColor& ink) const;
    std::vector<markdown::PreviewSpan> buildReplyPreviewSpans(const QColor& ink) const;
    QString replyAuthor() const;
    // A reply to a video note without words carries the note's circle before its lines.
    bool replyNoteCircle() const;

    void paintBubble(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const;
    void paintChild(QPainter& p, const Child& c, QPoint origin, const BubbleInks& k,
                    const ui::Tokens& t) const;
    void paintMeta(QPainter& p, const Meta& m, QPoint at, const BubbleInks& k) const;
    void paintAvatar(QPainter& p, const QRect& box, const BubbleInks& k) const;
    void paintUnsent(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const;
    void paintCallPill(QPainter& p, const BubbleInks& k) const;
    void paintNotice(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const;
    void paintUploadControl(QPainter& p, const QRect& box, int size, const QString& fileKey) const;

    MessageRow row_;
    UiMessage message_;
    mutable std::vector<std::pair<QString, QString>> fileLabels_;
    mutable QString fileLabelsLanguage_;
    MessageBubbleSpec spec_;
    std::shared_ptr<const MessageRowEnv> env_;
    ui::Tokens tokens_;
    mutable std::optional<QString> initials_;      // the avatar's letters, made on the first paint
    mutable std::optional<QColor> replySpansInk_;  // the ink of `replySpans_`, none before the first
    mutable std::vector<markdown::PreviewSpan> replySpans_;

    // Layout results (item coordinates).
    enum class Look { bubble, sticker, videoNote, call, notice, card, contact } look_ = Look::bubble;
    int width_ = -1;
    int height_ = 0;
    BubbleFeedLayout feed_;
    bool mine_ = false, rightSide_ = false, avatarColumn_ = false, ring_ = false, band_ = false;
    double gutter_ = 0;
    bool quickRoom_ = false;
    int topGap_ = 11;
    QRect bubbleRect_;   // the bubble (or the block that stands in for it)
    QRect contentRect_;  // the padded content, the band's extent
    QRect avatarRect_;
    QRect selectRect_;
    QRect badgeRect_, lineRect_, retryRect_;
    QPoint columnOrigin_;
    BubbleCorners corners_;
    std::vector<Child> children_;
    std::unique_ptr<markdown::MarkdownLayout> text_;
    bool paintHovered_ = false;  // the pointer is over the row (the last paint's state)
    int textLaidWidth_ = -1;
    qreal textTrailing_ = -1;
    QRgb textScheme_ = 0;
    QPoint textOrigin_;
    Meta meta_;
    bool hasMeta_ = false;
    MetaPlace place_ = MetaPlace::line;
    QRect metaRect_;
    std::vector<QRect> chipRects_;
    std::vector<PlacedBlock> blocks_;
    QString authorText_;
    QString callText_;
    CallEvent call_;
    std::vector<std::pair<QString, QString>> noticeFacts_;
    std::vector<Element> elements_;
    int selStart_ = -1, selEnd_ = -1;
    bool menuOpen_ = false;
};

QString BubbleRowItem::authorName() const {
    const UiMessage& m = msg();
    if (m.controlName() && !m.controlName()->isEmpty()) return *m.controlName();
    if (m.webhookName() && !m.webhookName()->isEmpty()) return *m.webhookName();
    if (const auto it = env_->userNames.find(m.authorId); it != env_->userNames.end() && !it->isEmpty())
        return *it;
    return m.authorDisplayName;
}

QColor BubbleRowItem::authorInk(const BubbleInks& k) const {
    if (msg().authorDeleted) return k.muted;
    if (const auto it = env_->authorColors.find(msg().authorId);
        it != env_->authorColors.end() && !it->isEmpty())
        return ui::roleTextColor(*it, tokens_);
    return k.text;
}

Meta BubbleRowItem::makeMeta(std::optional<QColor> tint, bool withAuthor) const {
    Meta m;
    m.time = bubbleTimeText(msg().createdAt);
    m.ticks = bubbleTicksFor(msg().id, mine_, spec_.peerLastReadId, spec_.ownFeed, msg().sendState);
    m.tint = tint;
    if (msg().editedAt) m.edited = tr().t("message.editedShort");
    QStringList parts;
    if (withAuthor && !mine_) parts << authorName();
    if (!m.edited.isEmpty()) parts << m.edited;
    parts << m.time;
    switch (m.ticks) {
        case BubbleTicks::sending:
            parts << tr().t("message.status.sending");
            break;
        case BubbleTicks::sent:
            parts << tr().t("message.status.sent");
            break;
        case BubbleTicks::read:
            parts << tr().t("message.status.read");
            break;
        case BubbleTicks::failed:
            parts << tr().t("message.notSent");
            break;
        case BubbleTicks::none:
            break;
    }
    m.label = parts.join(QStringLiteral(", "));
    m.measure();
    return m;
}

QString BubbleRowItem::replyAuthor() const {
    const auto& reply = *msg().replyTo();
    if (const auto it = env_->userNames.find(reply.authorId); it != env_->userNames.end()) return *it;
    if (reply.authorDisplayName && !reply.authorDisplayName->isEmpty()) return *reply.authorDisplayName;
    return tr().t("unknownUser");
}

bool BubbleRowItem::replyNoteCircle() const {
    const auto& reply = *msg().replyTo();
    return reply.round && !reply.hasSticker && markdown::flattenMarkdown(reply.content).trimmed().isEmpty();
}

const std::vector<markdown::PreviewSpan>& BubbleRowItem::replyPreviewSpans(const QColor& ink) const {
    if (!replySpansInk_ || *replySpansInk_ != ink) {
        replySpans_ = buildReplyPreviewSpans(ink);
        replySpansInk_ = ink;
    }
    return replySpans_;
}

std::vector<markdown::PreviewSpan> BubbleRowItem::buildReplyPreviewSpans(const QColor& ink) const {
    const auto& reply = *msg().replyTo();
    const auto lookup = [](const QHash<QString, QString>& names) {
        return [&names](const QString& id) -> std::optional<QString> {
            const auto it = names.find(id);
            if (it == names.end()) return std::nullopt;
            return *it;
        };
    };
    // The reply's text on one line with its mentions and channels named and its emoji as pictures.
    std::vector<markdown::PreviewSpan> spans =
        markdown::previewSpans(reply.content, markdown::installedInlinePictures(), lookup(env_->channelNames),
                               lookup(env_->roleNames), kQuoteBody, tr().t("channel.link.unknown"), 15.0,
                               lookup(env_->userNames), ink);
    if (!markdown::previewPlainText(spans).trimmed().isEmpty()) return spans;
    QString label;
    if (reply.hasSticker)
        label = tr().t("message.replySticker");
    else if (reply.round)
        label = tr().t("videoMsg.name");
    else if (reply.attachmentCount < 1)
        label = tr().t("message.replyDeleted");
    else
        label = tr().t("message.replyAttachment");
    return {{label, 0, nullptr}};
}

QSize BubbleRowItem::layoutReactions(int width, bool withMeta, std::vector<QRect>* chips, QRect* meta) const {
    // Chips wrap with 4 px both ways; the time line stands at the right end of the last run, 8 px after
    // the chips at the least.
    const int metaW = withMeta ? meta_.size.width() + 8 : 0;
    const int avail = std::max(1, width - metaW);
    int x = 0, y = 0, widest = 0;
    for (const auto& reaction : msg().reactions) {
        const int w = 9 + chipEmoji(reaction.emoji).size.width() + 5 +
                      textSize(QString::number(reaction.count), kChipCount).width() + 9;
        if (x > 0 && x + w > avail) x = 0, y += 26 + 4;
        if (chips) chips->emplace_back(x, y, w, 26);
        x += w + 4;
        widest = std::max(widest, x - 4);
    }
    const int height = msg().reactions.empty() ? 0 : y + 26;
    const int h = std::max(height, withMeta ? meta_.size.height() : 0);
    if (meta && withMeta)
        *meta = QRect(QPoint(std::max(widest + 8, width - meta_.size.width()), h - meta_.size.height()),
                      meta_.size);
    return {widest + metaW, h};
}

QSize BubbleRowItem::measureChild(Child& c, int maxWidth) {
    const int inner = std::max(0, maxWidth - c.insets.left() - c.insets.right());
    QSize s;
    switch (c.kind) {
        case Child::author: {
            const QSize name = textSize(authorText_, spec_.voiceChat ? kAuthorNarrow : kAuthor);
            int w = name.width();
            int h = name.height();
            if (msg().controlName() || msg().webhookName()) {
                const QString tag =
                    msg().controlName() ? QStringLiteral("CONTROL") : tr().t("message.webhookTag");
                w += 6 + textSize(tag, kTag).width() + 10;
            } else if (msg().authorGuest) {
                w += 6 + guestChipWidth();
                h = std::max(h, 20);
            }
            s = QSize(std::min(w, inner), h);
            break;
        }
        case Child::forwarded: {
            const QString t = tr().t("message.forwardedFrom", {{"name", msg().forwardedFrom()->name}});
            const QSize ts = textSize(t, kForwarded);
            s = QSize(std::min(13 + 4 + ts.width(), inner), std::max(ts.height(), 13));
            break;
        }
        case Child::ai: {
            const QString label = msg().aiSource() ? tr().t("message.fromAi") : QStringLiteral("/pim");
            const QSize ts = textSize(label, kAiLabel);
            s = QSize(std::min(12 + 4 + ts.width(), inner), std::max(ts.height(), 12));
            break;
        }
        case Child::reply: {
            const QSize name = textSize(replyAuthor(), kQuoteName);
            const QSize body = markdown::previewLineSize(replyPreviewSpans({}), kQuoteBody).toSize();
            const int circle = replyNoteCircle() ? 20 + 8 : 0;
            const int w = std::max(13 + 5 + name.width(), body.width()) + 18 + circle;
            s = QSize(std::min(w, inner), std::max(name.height() + 1 + body.height(), circle ? 20 : 0) + 12);
            break;
        }
        case Child::mediaTile:
            s = c.block->sizeFor(inner);
            break;
        case Child::textBlock: {
            const qreal trailing = place_ == MetaPlace::text && hasMeta_ ? meta_.size.width() + 10 : 0;
            // A width between the text's own width and the width it was laid out for breaks the lines the
            // same way (every line fitted, none could take more): the layout stands.
            const bool same = textLaidWidth_ > 0 && trailing == textTrailing_ && inner <= textLaidWidth_ &&
                              inner >= int(std::ceil(text_->contentWidth()));
            if (!same) {
                text_->setTrailingSpace(trailing);
                text_->layout(std::max(1, inner), tokens_);
                textLaidWidth_ = std::max(1, inner);
                textTrailing_ = trailing;
            }
            const int h = int(std::ceil(text_->size().height()));
            int height = h;
            if (place_ == MetaPlace::text && hasMeta_ && text_->trailingOnOwnLine()) {
                // The time line stands on a line of its own: the bubble ends 3 px under it, not a whole text
                // line below.
                const qreal lineHeight = 15 * 1.38;
                const qreal lastLineTop = std::max<qreal>(0, text_->size().height() - lineHeight);
                height = int(std::ceil(lastLineTop + 6 + meta_.size.height() - 3));
            }
            s = QSize(int(std::ceil(text_->contentWidth())), height);
            break;
        }
        case Child::unavailable:
            s = QSize(std::min(96, inner), 96);
            break;
        case Child::file:
            if (msg().attachments[std::size_t(c.index)].withheld)
                s = WithheldAttachmentLine::size(tr().t("guest.withheld"), inner);
            else
                s = QSize(std::min(std::max(260, inner), inner), 40);
            break;
        case Child::voice:
            s = c.block->sizeFor(std::min(inner, 252));
            break;
        case Child::metaRow:
            s = meta_.size;
            break;
        case Child::embed:
            s = c.block->sizeFor(std::min(inner, 400));
            break;
        case Child::reactions:
            s = layoutReactions(inner, hasMeta_, nullptr, nullptr);
            break;
    }
    return {s.width() + c.insets.left() + c.insets.right(), s.height() + c.insets.top() + c.insets.bottom()};
}

QSize BubbleRowItem::layoutBubble(int maxWidth) {
    const UiMessage& m = msg();
    // A safe message that did not open reads as a notice, in italics.
    QString content = isSealedUnreadable(m.content)
                          ? QStringLiteral("*") + tr().t("safe.message.unreadable") + QStringLiteral("*")
                          : QString(m.content);
    bool fromAi = m.aiSource() == QStringLiteral("chat") || m.aiSource() == QStringLiteral("agent");
    if (content.startsWith(QStringLiteral("/pim "))) {
        content = content.mid(5);
        while (!content.isEmpty() && content.front().isSpace()) content.remove(0, 1);
        fromAi = true;
    }
    const bool hasText = !content.trimmed().isEmpty();
    std::vector<int> media, files;
    for (int i = 0; i < int(m.attachments.size()); ++i)
        (isViewableMedia(m.attachments[std::size_t(i)]) ? media : files).push_back(i);
    const bool showAuthor = spec_.channel && !mine_ && spec_.headsRun;
    place_ = metaPlaceFor(!m.reactions.empty(), hasText, !files.empty(), !m.embeds().empty(), !media.empty());
    hasMeta_ = !failed();
    const bool metaOnMedia = place_ == MetaPlace::media && hasMeta_;
    meta_ = makeMeta(
        place_ == MetaPlace::media ? std::optional<QColor>(QColor(255, 255, 255, 235)) : std::nullopt, true);
    const bool mediaFirst = !media.empty() && !fromAi && !showAuthor && !m.forwardedFrom() && !m.replyTo();
    corners_ = bubbleCorners(spec_.group, rightSide_);
    const BubbleCorners inner = bubbleInnerRadius(corners_);
    authorText_ = authorName();

    children_.clear();
    using In = BubbleColumnInsets;
    const QMargins line(In::lineLeft, 0, In::lineRight, 0);
    if (showAuthor) children_.push_back({Child::author, line + QMargins(0, 0, 0, In::authorBelow)});
    if (m.forwardedFrom()) children_.push_back({Child::forwarded, line + QMargins(0, 0, 0, In::markBelow)});
    if (fromAi) children_.push_back({Child::ai, line + QMargins(0, 0, 0, In::markBelow)});
    if (m.replyTo()) {
        Child c{Child::reply, QMargins(In::replySide, In::replyAbove, In::replySide, In::replyBelow)};
        c.stretch = true;
        children_.push_back(c);
    }
    for (std::size_t i = 0; i < media.size(); ++i) {
        const auto& a = m.attachments[std::size_t(media[i])];
        const bool last = i + 1 == media.size();
        Child c{Child::mediaTile,
                QMargins(In::mediaSide, 0, In::mediaSide,
                         last ? (metaOnMedia ? 0 : In::mediaLastBelow) : In::mediaBetween),
                media[i]};
        c.media = true;
        c.carriesMeta = last && metaOnMedia;
        const bool pending = !sent() && a.url.startsWith(QStringLiteral("local:"));
        PlaceholderBlock::Kind kind = a.gif     ? PlaceholderBlock::Kind::gif
                                      : pending ? PlaceholderBlock::Kind::pending
                                      : a.type.startsWith(QStringLiteral("image/"))
                                          ? PlaceholderBlock::Kind::image
                                          : PlaceholderBlock::Kind::video;
        if (!sent() && !pending) kind = PlaceholderBlock::Kind::pending;
        const QString id = a.id ? *a.id : QString(a.url);
        // A pending upload shows the picture from the device's own bytes ("local:") while they are there.
        const QString key = kind != PlaceholderBlock::Kind::pending ? QStringLiteral("feed-media:") + id
                            : pending                               ? QStringLiteral("attachment-local:") + id
                                      : QStringLiteral("attachment-pending:") + id;
        std::optional<double> w, h;
        if (a.width) w = double(*a.width);
        if (a.height) h = double(*a.height);
        RowBlockSpec spec{.kind = kind,
                          .key = key,
                          .width = w,
                          .height = h,
                          .mime = a.type,
                          .messageId = m.id,
                          .conversationId = m.conversationId,
                          .attachment = a};
        spec.radii[0] = (i == 0 && mediaFirst) ? inner.topLeft : In::mediaRadius;
        spec.radii[1] = (i == 0 && mediaFirst) ? inner.topRight : In::mediaRadius;
        spec.radii[2] = c.carriesMeta ? inner.bottomLeft : In::mediaRadius;
        spec.radii[3] = c.carriesMeta ? inner.bottomRight : In::mediaRadius;
        c.block = makeRowBlock(spec);
        children_.push_back(c);
    }
    // The parsed text is kept across widths; a scheme change makes it again (its inks are in its style).
    const QRgb scheme = tokens_.text.rgba() ^ (tokens_.accent.rgba() << 1) ^ tokens_.bg.rgba();
    if (!hasText || textScheme_ != scheme) text_.reset();
    textLaidWidth_ = -1;
    if (hasText) {
        textScheme_ = scheme;
        markdown::MarkdownStyle style = markdown::MarkdownStyle::messageRow();
        const BubbleInks k = BubbleInks::of(tokens_);
        style.textColor = failed() ? k.dim : k.text;
        style.linkColor = k.link;
        // A role's colour in a mention is brought to a lightness the scheme's ground keeps readable.
        style.roleInk = [tokens = tokens_](const QColor& colour) {
            return ui::roleTextColor(colour.name(QColor::HexArgb), tokens);
        };
        style.bigEmoji = env_->bigEmoji;
        style.phone = env_->phone;
        style.codeCopyLabel = tr().t("copy");
        style.codeExpandLabel = tr().t("message.code.expand");
        style.codeCollapseLabel = tr().t("message.code.collapse");
        markdown::MarkdownNames names;
        names.userNames = env_->userNames;
        // A mention of a deleted account shows the name it was last seen with, muted and not tappable.
        for (auto it = env_->deletedPeople.begin(); it != env_->deletedPeople.end(); ++it) {
            names.deletedUserIds.insert(it.key());
            if (!names.userNames.contains(it.key())) names.userNames.insert(it.key(), it.value());
        }
        for (auto it = env_->roleNames.begin(); it != env_->roleNames.end(); ++it)
            names.roles.insert(it.key(),
                               markdown::MarkdownRole{it.value(), env_->roleColors.value(it.key())});
        names.channels = env_->channelNames;
        if (!text_) text_ = std::make_unique<markdown::MarkdownLayout>(content, style, std::move(names));
        // Code blocks the reader unfolded stay unfolded in the row made anew.
        if (env_->codeExpanded)
            text_->setCodeExpanded([expanded = env_->codeExpanded, id = m.id](int index) {
                return expanded(id + QLatin1Char(':') + QString::number(index));
            });
        Child c{Child::textBlock, line};
        c.text = true;
        c.stretch = place_ == MetaPlace::text && hasMeta_;
        children_.push_back(c);
    } else if (m.attachments.empty()) {
        children_.push_back({Child::unavailable, line});
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& a = m.attachments[std::size_t(files[i])];
        const int top = (i == 0 && !hasText) ? 0 : In::fileGap;
        if (a.voice && !a.withheld) {
            Child c{Child::voice, QMargins(In::voiceLeft, top, In::voiceRight, 0), files[i]};
            c.block = makeRowBlock({.kind = PlaceholderBlock::Kind::voiceNote,
                                    .key = QStringLiteral("voice-note:") + (a.id ? *a.id : QString(a.url)),
                                    .messageId = m.id,
                                    .conversationId = m.conversationId,
                                    .attachment = a,
                                    .mine = mine_,
                                    .uploadKey = uploadKeyOf(m, mine_)});
            c.carriesMeta = place_ == MetaPlace::file && hasMeta_ && i + 1 == files.size();
            children_.push_back(c);
        } else {
            children_.push_back({Child::file, QMargins(In::fileLeft, top, In::fileRight, 0), files[i]});
        }
    }
    const bool lastFileVoice = !files.empty() && m.attachments[std::size_t(files.back())].voice;
    if (place_ == MetaPlace::file && hasMeta_ && !lastFileVoice) {
        Child c{Child::metaRow, line + QMargins(0, In::metaRowAbove, 0, 0)};
        c.stretch = true;
        children_.push_back(c);
    }
    for (int i = 0; i < int(m.embeds().size()); ++i) {
        Child c{Child::embed, QMargins(In::embedSide, In::embedAbove, In::embedSide, In::embedBelow), i};
        c.stretch = true;
        c.block = makeRowBlock({.kind = PlaceholderBlock::Kind::linkPreview,
                                .key = QStringLiteral("link-preview:") + QString::number(i),
                                .messageId = m.id,
                                .conversationId = m.conversationId,
                                .embed = m.embeds()[std::size_t(i)],
                                .mine = mine_});
        children_.push_back(c);
    }
    if (!m.reactions.empty()) {
        Child c{Child::reactions, line + QMargins(0, In::reactionsAbove, 0, 0)};
        c.stretch = true;
        children_.push_back(c);
    } else if (place_ == MetaPlace::line && hasMeta_) {
        Child c{Child::metaRow, line + QMargins(0, In::metaLineAbove, 0, 0)};
        c.stretch = true;
        children_.push_back(c);
    }

    // Column paddings.
    const bool startsWithVoice = !files.empty() && m.attachments[std::size_t(files.front())].voice &&
                                 !hasText && media.empty() && !fromAi && !showAuthor && !m.forwardedFrom() &&
                                 !m.replyTo() && place_ == MetaPlace::file;
    const int padTop = mediaFirst ? In::mediaPadTop : startsWithVoice ? In::voicePadTop : In::padTop;
    int padBottom = In::padBottom;
    if (metaOnMedia)
        padBottom = In::metaPadBottom;
    else if (place_ == MetaPlace::file && lastFileVoice)
        padBottom = In::voicePadBottom;
    else if (place_ == MetaPlace::file && hasMeta_)
        padBottom = In::metaPadBottom;
    else if (!m.reactions.empty())
        padBottom = In::reactionsPadBottom;

    std::vector<BubbleColumnChild> column;
    for (Child& c : children_) {
        Child* ptr = &c;
        column.push_back({c.stretch, c.media, c.text, [this, ptr](int w) { return measureChild(*ptr, w); }});
    }
    const BubbleColumnPlaced placed = layoutBubbleColumn(column, maxWidth);
    for (std::size_t i = 0; i < children_.size(); ++i)
        children_[i].rect = placed.rects[i].translated(0, padTop);
    return {placed.width, padTop + placed.height + padBottom};
}

QSize BubbleRowItem::layoutCallPill(int width) {
    call_ = parseCallEvent(msg().content);
    const bool placed = env_->myUserId && msg().authorId == *env_->myUserId;
    const QString time = bubbleTimeText(msg().createdAt);
    switch (call_.kind) {
        case CallEvent::missed:
            callText_ = tr().t("message.callRow",
                               {{"label", tr().t(placed ? i18n::trKey("chat.preview.call.cancelled")
                                                        : i18n::trKey("chat.preview.call.missed"))},
                                {"time", time}});
            break;
        case CallEvent::started:
            callText_ = tr().t("message.callStarted", {{"time", time}});
            break;
        case CallEvent::ended: {
            QString label = tr().t(placed ? i18n::trKey("chat.preview.call.outgoing")
                                          : i18n::trKey("chat.preview.call.incoming"));
            if (call_.seconds > 0)
                label = tr().t("chat.preview.call.duration",
                               {{"label", label}, {"duration", callDurationText(call_.seconds)}});
            callText_ = tr().t("message.callRow", {{"label", label}, {"time", time}});
            break;
        }
    }
    const QSize ts = textSize(callText_, kCallText);
    return {std::min(width, 12 + 14 + 7 + ts.width() + 12), std::max(ts.height(), 14) + 12};
}

QSize BubbleRowItem::layoutNotice(int maxWidth) {
    const auto* notice = msg().notice().get();
    noticeFacts_.clear();
    const sessions::SessionLabel label =
        sessions::sessionLabelFor(notice ? notice->userAgent : std::optional<QString>());
    const QString device = label.text.value_or(tr().t("settings.sessions.unknownDevice"));
    noticeFacts_.emplace_back(QStringLiteral("device"), device);
    // The place and the address come from the server: plain text on one line.
    const QString place = notice && notice->place ? sessions::sessionPlainText(*notice->place) : QString();
    if (!place.isEmpty())
        noticeFacts_.emplace_back(QStringLiteral("place"),
                                  tr().t("serviceChat.login.roughly", {{"place", place}}));
    const QString ip = notice && notice->ip ? sessions::sessionPlainText(*notice->ip) : QString();
    if (!ip.isEmpty()) noticeFacts_.emplace_back(QStringLiteral("ip"), ip);
    const QString at = notice && !notice->at.isEmpty() ? notice->at : QString(msg().createdAt);
    QDateTime when = QDateTime::fromString(at, Qt::ISODateWithMs);
    const QLocale locale(env_->language == QStringLiteral("ru") ? QLocale::Russian : QLocale::English);
    noticeFacts_.emplace_back(
        QStringLiteral("when"),
        when.isValid() ? locale.toString(when.toLocalTime(), QStringLiteral("d MMMM yyyy, HH:mm")) : at);
    const int w = std::min(maxWidth, 420);
    const int inner = w - 32;
    int h = 14 + 36 + 12;
    for (const auto& fact : noticeFacts_)
        h += textSize(fact.second, kNoticeFact, inner - 96 - 12).height() + 6;
    h += -6 + 12 + textSize(tr().t("serviceChat.login.advice"), kNoticeAdvice, inner).height() + 12 + 34 + 12;
    return {w, h};
}

int BubbleRowItem::layout(int width) {
    if (width == width_) return height_;
    width_ = width;
    replySpansInk_.reset();
    elements_.clear();
    blocks_.clear();
    chipRects_.clear();
    const UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    feed_ = BubbleFeedLayout::build(spec_.voiceChat || env.feed.voiceChat, env.phone, !spec_.vault, width);
    mine_ = spec_.ownFeed || (env.myUserId && m.authorId == *env.myUserId);
    rightSide_ = mine_ && !feed_.wide;
    const int side = int(feed_.side);
    const int shift = env.selecting ? 32 : 0;

    // Control cards: the card view alone.
    if (m.kind == 3 && m.card()) {
        look_ = Look::card;
        topGap_ = 8;
        auto block = makeRowBlock({.kind = PlaceholderBlock::Kind::controlCard,
                                   .key = QStringLiteral("bubble-card:") + m.id,
                                   .messageId = m.id,
                                   .conversationId = m.conversationId,
                                   .phone = env.phone,
                                   .card = m.card().shared(),
                                   .pinned = m.pinned,
                                   .states = env.blockStates});
        const QSize s = block->sizeFor(std::max(0, width - 28));
        bubbleRect_ = QRect(14, 8, s.width(), s.height());
        blocks_.push_back({block, bubbleRect_});
        add(QStringLiteral("bubble-card:") + m.id, bubbleRect_);
        // The card's painted pieces are found by their keys, as a row widget's would be.
        for (const ui::RowBlock::Piece& piece : block->parts())
            add(piece.key, piece.rect.translated(bubbleRect_.topLeft()));
        height_ = 8 + s.height() + 4;
        return height_;
    }

    topGap_ = int(bubbleTopGap(spec_, m, env.phone));
    const int left = side + shift;
    const int right = width - side;
    const int room = std::max(0, right - left);

    if (m.kind == 1) {
        look_ = Look::call;
        const QSize s = layoutCallPill(room);
        bubbleRect_ = QRect(left + (room - s.width()) / 2, topGap_, s.width(), s.height());
        const QString key = call_.kind == CallEvent::missed  ? QStringLiteral("call-card-missed")
                            : call_.kind == CallEvent::ended ? QStringLiteral("call-card-ended")
                                                             : QStringLiteral("call-card-started");
        add(key, bubbleRect_);
        if (call_.kind == CallEvent::missed) add(QStringLiteral("call-card-callback"), bubbleRect_);
        height_ = topGap_ + s.height() + (env.phone ? 4 : 6);
        return height_;
    }

    band_ = spec_.channel && mentionsMe(m, env.myUserId, env.myRoleIds, env.defaultRoleId);
    ring_ = spec_.highlighted ||
            (!spec_.channel && mentionsMe(m, env.myUserId, env.myRoleIds, env.defaultRoleId));
    avatarColumn_ = hasAvatarColumn(spec_, mine_, feed_.wide);
    const bool plain = !m.sticker() && !m.isVideoNote();
    if (!sent()) {
        gutter_ = 0, quickRoom_ = false;
    } else if (!env.phone) {
        const auto step = plain             ? feed_.barStepFor(avatarColumn_, mine_)
                          : m.isVideoNote() ? feed_.noteStepFor(avatarColumn_)
                                            : feed_.blockStepFor(avatarColumn_, mine_);
        gutter_ = step.gutter;
        quickRoom_ = step.quickRoom && !spec_.vault;
    }

    const int indent = avatarColumn_ ? int(kAvatarIndent) : 0;
    const bool hasMedia =
        !m.sticker() && std::any_of(m.attachments.begin(), m.attachments.end(),
                                    [](const contracts::AttachmentPayload& a) { return isViewableMedia(a); });
    int maxWidth = 0;
    if (m.isVideoNote())
        maxWidth = int(feed_.roomFor(avatarColumn_) - feed_.noteStepFor(avatarColumn_).gutter);
    else
        maxWidth = int(feed_.capFor(avatarColumn_, hasMedia, mine_));
    maxWidth = std::max(0, std::min(maxWidth, room - indent));

    const bool unsentBlock = failed() && m.clientId();
    const int badge = unsentBlock ? 28 : 0;
    const int blockMax = std::max(0, maxWidth - badge);

    // The block: bubble, sticker, video note, service notice or contact card.
    QSize block;
    const std::optional<QString> contactId =
        accounts::contactOnlyId(m.content, bool(m.sticker()), !m.attachments.empty(), bool(m.replyTo()));
    meta_ = Meta();
    hasMeta_ = false;
    if (m.kind == 2) {
        look_ = Look::notice;
        block = layoutNotice(room - indent);
    } else if (m.sticker() || m.isVideoNote()) {
        look_ = m.sticker() ? Look::sticker : Look::videoNote;
        hasMeta_ = true;
        meta_ = makeMeta(std::nullopt, true);
        authorText_ = authorName();
        const bool showAuthor = spec_.channel && !mine_ && spec_.headsRun;
        int y = 0, w = 0;
        children_.clear();
        if (showAuthor) {
            Child c{Child::author, QMargins(4, 0, 0, 4)};
            c.rect = QRect(QPoint(0, y), measureChild(c, blockMax));
            y += c.rect.height(), w = std::max(w, c.rect.width());
            children_.push_back(c);
        }
        if (m.forwardedFrom()) {
            Child c{Child::forwarded, QMargins(0, 0, 0, 4)};
            c.rect = QRect(QPoint(0, y), measureChild(c, blockMax));
            y += c.rect.height(), w = std::max(w, c.rect.width());
            children_.push_back(c);
        }
        if (m.replyTo()) {
            Child c{Child::reply, QMargins(0, 0, 0, 4)};
            c.rect = QRect(QPoint(0, y), measureChild(c, std::min(blockMax, 240)));
            y += c.rect.height(), w = std::max(w, c.rect.width());
            children_.push_back(c);
        }
        Child c{Child::mediaTile, QMargins()};
        c.media = true;
        if (m.sticker()) {
            c.block = makeRowBlock({.kind = PlaceholderBlock::Kind::sticker,
                                    .key = QStringLiteral("message-sticker-box"),
                                    .messageId = m.id,
                                    .conversationId = m.conversationId,
                                    .sticker = *m.sticker()});
        } else {
            std::optional<contracts::AttachmentPayload> note;
            if (!m.attachments.empty()) note = m.attachments[0];
            c.block = makeRowBlock({.kind = PlaceholderBlock::Kind::videoNote,
                                    .key = QStringLiteral("video-note:") + m.id,
                                    .messageId = m.id,
                                    .conversationId = m.conversationId,
                                    .attachment = note,
                                    .mine = mine_,
                                    .uploadKey = uploadKeyOf(m, mine_),
                                    .phone = env.phone});
        }
        // A video note's time stands beside its disc, 8 apart: the disc takes what is left.
        const int beside = m.sticker() ? 0 : kNoteMetaGap + meta_.size.width() + 16;
        const QSize s = c.block->sizeFor(std::max(0, blockMax - beside));
        c.rect = QRect(0, y, s.width(), s.height());
        c.carriesMeta = true;
        y += s.height(), w = std::max(w, s.width() + beside);
        children_.push_back(c);
        if (!m.reactions.empty()) {
            Child r{Child::reactions, QMargins(0, 6, 0, 0)};
            const bool keep = hasMeta_;
            hasMeta_ = false;  // the time stays on the sticker
            r.rect = QRect(QPoint(0, y), measureChild(r, blockMax));
            hasMeta_ = keep;
            y += r.rect.height(), w = std::max(w, r.rect.width());
            children_.push_back(r);
        }
        // Aligned to the block's side.
        for (Child& child : children_)
            if (rightSide_) child.rect.moveLeft(w - child.rect.width());
        block = QSize(w, y);
    } else if (contactId) {
        look_ = Look::contact;
        auto card = makeRowBlock({.kind = PlaceholderBlock::Kind::contactCard,
                                  .key = QStringLiteral("contact-card:") + *contactId,
                                  .messageId = m.id,
                                  .conversationId = m.conversationId,
                                  .mine = mine_,
                                  .code = *contactId,
                                  .phone = env.phone});
        const QSize s = card->sizeFor(std::min(blockMax, env.phone ? 300 : 380));
        blocks_.push_back({card, QRect(QPoint(), s)});
        block = s;
    } else {
        look_ = Look::bubble;
        block = layoutBubble(blockMax);
    }

    // Under the block: the not-sent line.
    int blockHeight = block.height();
    int lineHeight = 0;
    QSize notSent, retry;
    if (unsentBlock) {
        notSent = textSize(tr().t("message.notSent") + QStringLiteral(" · "), kNotSent);
        retry = textSize(tr().t("message.retry"), kRetry);
        lineHeight = 6 + std::max(notSent.height(), retry.height());
    }
    // Cards below the block: the GIF's catalog card, then one invite card per invite link, one call-room
    // card per call-room link and one contact card per profile link (unless the message is only that
    // link), each 6 below the item above, on the block's side; they may take the row's whole room.
    std::vector<std::pair<PlaceholderBlock::Kind, QString>> cardCodes;
    if (look_ != Look::notice && look_ != Look::contact && env_->gifCards.contains(m.id) && sent())
        cardCodes.emplace_back(PlaceholderBlock::Kind::gifCard, m.id);
    if (look_ == Look::bubble && !m.sticker()) {
        for (const QString& code : invites::inviteCodesIn(m.content))
            cardCodes.emplace_back(PlaceholderBlock::Kind::inviteCard, code);
        for (const QString& code : calls::callRoomCodesIn(m.content))
            cardCodes.emplace_back(PlaceholderBlock::Kind::callRoomCard, code);
        for (const QString& id : accounts::profileIdsIn(m.content))
            cardCodes.emplace_back(PlaceholderBlock::Kind::contactCard, id);
    }
    const int cardRoom = env.phone ? maxWidth : std::max(0, room - indent);
    const int cardWidth = std::min(cardRoom, env.phone ? 300 : 380);
    const int gifCardWidth = std::min(cardRoom, 380);  // the GIF's catalog card, on the phone as well
    const int withLine = std::max(blockHeight, unsentBlock ? 32 : 0) + lineHeight;
    int cardsHeight = 0;
    std::vector<std::pair<std::shared_ptr<PlaceholderBlock>, int>> cards;  // each with its width
    for (const auto& [kind, code] : cardCodes) {
        const QString prefix = kind == PlaceholderBlock::Kind::inviteCard ? QStringLiteral("invite-card:")
                               : kind == PlaceholderBlock::Kind::callRoomCard
                                   ? QStringLiteral("call-room-card:")
                               : kind == PlaceholderBlock::Kind::gifCard ? QStringLiteral("gif-card-block:")
                                                                         : QStringLiteral("contact-card:");
        const int width = kind == PlaceholderBlock::Kind::gifCard ? gifCardWidth : cardWidth;
        cards.emplace_back(makeRowBlock({.kind = kind,
                                         .key = prefix + code,
                                         .messageId = m.id,
                                         .conversationId = m.conversationId,
                                         .mine = mine_,
                                         .code = code,
                                         .phone = env.phone}),
                           width);
        cardsHeight += 6 + cards.back().first->sizeFor(width).height();
    }
    const int unitWidth = block.width() + badge;
    const int unitHeight = withLine + cardsHeight;
    const int x0 = rightSide_ ? right - unitWidth : left + indent;
    const int blockX = rightSide_ ? x0 + badge : x0;
    bubbleRect_ = QRect(blockX, topGap_, block.width(), blockHeight);
    columnOrigin_ = bubbleRect_.topLeft();
    contentRect_ = QRect(left, topGap_, room, unitHeight);
    if (unsentBlock) {
        badgeRect_ =
            QRect(rightSide_ ? x0 : bubbleRect_.right() + 1, topGap_ + (blockHeight - 32) / 2, 28, 32);
        const int ly = topGap_ + std::max(blockHeight, 32) + 6;
        const int lineW = notSent.width() + retry.width();
        const int lx = rightSide_ ? right - lineW : x0;
        lineRect_ = QRect(lx, ly, lineW, lineHeight - 6);
        retryRect_ = QRect(lx + notSent.width(), ly, retry.width(), lineHeight - 6);
    } else {
        badgeRect_ = lineRect_ = retryRect_ = QRect();
    }
    {
        int y = topGap_ + withLine;
        for (const auto& [card, width] : cards) {
            const QSize size = card->sizeFor(width);
            const int x = rightSide_ ? right - size.width() : left + indent;
            blocks_.push_back({card, QRect(QPoint(x, y + 6), size)});
            y += 6 + size.height();
        }
    }
    if (avatarColumn_ && spec_.endsRun)
        avatarRect_ = QRect(left, topGap_ + unitHeight - 36, 36, 36);
    else
        avatarRect_ = QRect();
    selectRect_ = env.selecting && sent() ? QRect(side, topGap_ + (unitHeight - 22) / 2, 22, 22) : QRect();

    // Elements, outer to inner (elementAt takes the last that holds the point).
    if (band_) add(QStringLiteral("bubble-mention-band"), contentRect_);
    if (!avatarRect_.isNull()) {
        add(QStringLiteral("bubble-avatar:") + row_.key, avatarRect_);
        if (m.controlName()) add(QStringLiteral("message-control:") + m.id, avatarRect_);
    }
    if (!selectRect_.isNull()) add(QStringLiteral("select-circle:") + m.id, selectRect_);
    switch (look_) {
        case Look::bubble:
            add(QStringLiteral("bubble:") + row_.key, bubbleRect_);
            if (env_->fades) env_->fades->note(row_.key, bubbleLook());
            break;
        case Look::sticker:
            add(QStringLiteral("bubble-sticker:") + row_.key, bubbleRect_);
            break;
        case Look::videoNote:
            add(QStringLiteral("bubble-note:") + row_.key, bubbleRect_);
            break;
        case Look::notice:
            add(QStringLiteral("service-notice:") + m.id, bubbleRect_);
            break;
        case Look::contact:
            blocks_.back().rect.moveTopLeft(bubbleRect_.topLeft());
            add(blocks_.back().block->key(), blocks_.back().rect);
            break;
        default:
            break;
    }
    if (look_ == Look::notice) {
        int y = bubbleRect_.top() + 14 + 36 + 12;
        const int inner = bubbleRect_.width() - 32;
        for (const auto& fact : noticeFacts_) {
            const int h = textSize(fact.second, kNoticeFact, inner - 108).height();
            add(QStringLiteral("service-notice-") + fact.first + QLatin1Char(':') + m.id,
                QRect(bubbleRect_.left() + 16, y, inner, h));
            y += h + 6;
        }
        add(QStringLiteral("service-notice-not-me:") + m.id,
            QRect(bubbleRect_.left() + 16, bubbleRect_.bottom() - 12 - 34 + 1,
                  textSize(tr().t("serviceChat.login.notMe"), kButton).width() + 32, 34));
    }
    for (Child& c : children_) {
        const QRect r = c.rect.translated(columnOrigin_);
        const QRect inner = r.marginsRemoved(c.insets);
        switch (c.kind) {
            case Child::author:
                add(QStringLiteral("bubble-author:") + row_.key, inner);
                if (m.controlName()) add(QStringLiteral("message-control-tag:") + m.id, inner);
                if (m.authorGuest && !m.controlName() && !m.webhookName()) {
                    const int nameW =
                        std::min(textSize(authorText_, spec_.voiceChat ? kAuthorNarrow : kAuthor).width(),
                                 inner.width() - guestChipWidth() - 6);
                    add(QStringLiteral("bubble-guest:") + row_.key, guestChipRect(inner, nameW).toRect());
                }
                if (m.webhookName() && !m.controlName())
                    add(QStringLiteral("message-webhook-badge:") + m.id, inner);
                break;
            case Child::forwarded:
                add(QStringLiteral("bubble-forwarded:") + row_.key, inner);
                break;
            case Child::ai:
                add(QStringLiteral("bubble-ai:") + row_.key, inner);
                break;
            case Child::reply:
                add(QStringLiteral("bubble-quote"), inner);
                if (replyNoteCircle())
                    add(QStringLiteral("bubble-quote-note"),
                        QRect(inner.left() + 9, inner.top() + (inner.height() - 20) / 2, 20, 20));
                break;
            case Child::mediaTile:
            case Child::voice:
            case Child::embed: {
                const QSize s = c.block->sizeFor(inner.width());
                QRect br(inner.topLeft(), QSize(std::min(s.width(), inner.width()), s.height()));
                if (c.kind == Child::mediaTile && look_ == Look::bubble)
                    br.moveLeft(r.left() + (r.width() - br.width()) / 2);
                blocks_.push_back({c.block, br});
                add(c.block->key(), br);
                const auto& a = c.index >= 0 && c.index < int(m.attachments.size())
                                    ? m.attachments[std::size_t(c.index)]
                                    : contracts::AttachmentPayload{};
                if (c.kind == Child::mediaTile && m.clientId() &&
                    a.url.startsWith(QStringLiteral("local:"))) {
                    const QString fileKey = a.url.mid(6);
                    const QRect control(br.center().x() - 22 + 1, br.center().y() - 22 + 1, 44, 44);
                    add(QStringLiteral("upload-cancel:") + fileKey, control);
                    if (!failed())
                        add(QStringLiteral("upload-ring:") + fileKey, control.adjusted(4, 4, -4, -4));
                }
                if (c.carriesMeta && hasMeta_) {
                    if (c.kind == Child::voice && look_ == Look::bubble) {
                        // A voice note's time and marks end its time line, below the waveform.
                        metaRect_ =
                            QRect(br.right() - meta_.size.width() + 1, br.bottom() - meta_.size.height() + 1,
                                  meta_.size.width(), meta_.size.height());
                    } else if (look_ == Look::bubble) {
                        // On the media scrim, 8 from the tile's right and bottom.
                        const QSize box(meta_.size.width() + 16, meta_.size.height() + 6);
                        metaRect_ = QRect(br.right() - 8 - box.width() + 1,
                                          br.bottom() - 8 - box.height() + 1, box.width(), box.height());
                    } else if (look_ == Look::sticker) {
                        // On glass over the sticker's bottom right corner, 4 out to the right, 4 above the
                        // bottom.
                        const QSize box(meta_.size.width() + 16, meta_.size.height() + 6);
                        metaRect_ = QRect(br.right() + 4 - box.width() + 1,
                                          br.bottom() - 4 - box.height() + 1, box.width(), box.height());
                    } else {
                        // Beside the disc (on its left for the user's own notes), aligned to its bottom and
                        // lifted by 4; a growing note lifts it with its size, to 8 (6 on the phone).
                        const QSize box(meta_.size.width() + 16, meta_.size.height() + 6);
                        const int lift = noteMetaLift(br.height(), env.phone);
                        const int x = rightSide_ ? br.left() - kNoteMetaGap - box.width()
                                                 : br.right() + 1 + kNoteMetaGap;
                        metaRect_ =
                            QRect(x, br.bottom() + 1 - lift - box.height(), box.width(), box.height());
                        add(QStringLiteral("bubble-note-time:") + row_.key, metaRect_);
                    }
                }
                break;
            }
            case Child::textBlock:
                textOrigin_ = inner.topLeft();
                // The text and its code blocks are known by key but never taken for presses (kept outermost:
                // the bubble's own handling reads the text under the pointer).
                for (int i = text_->codeBlockCount() - 1; i >= 0; --i)
                    elements_.insert(elements_.begin(),
                                     Element{QStringLiteral("message-code:") + m.id + QLatin1Char(':') +
                                                 QString::number(i),
                                             text_->codeBlockRect(i).toRect().translated(inner.topLeft())});
                // Custom emoji in the text, by media id (a press on one reads the text under it too).
                {
                    const auto pictures = text_->tappablePictures();
                    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
                        const auto token = emoji::customEmojiRe().match(it->text);
                        if (!token.hasMatch()) continue;
                        elements_.insert(elements_.begin(),
                                         Element{QStringLiteral("message-custom-emoji:") + m.id +
                                                     QLatin1Char(':') + token.captured(1),
                                                 it->rect.translated(inner.topLeft()).toAlignedRect()});
                    }
                }
                elements_.insert(
                    elements_.begin(),
                    Element{QStringLiteral("message-text:") + m.id,
                            QRect(inner.topLeft(),
                                  QSize(inner.width(), int(std::ceil(text_->size().height()))))});
                if (place_ == MetaPlace::text && hasMeta_) {
                    const qreal lastLineTop = std::max<qreal>(0, text_->size().height() - 15 * 1.38);
                    metaRect_ = QRect(
                        QPoint(inner.right() + 1 - meta_.size.width(), inner.top() + int(lastLineTop) + 6),
                        meta_.size);
                }
                break;
            case Child::file: {
                const auto& a = m.attachments[std::size_t(c.index)];
                if (a.withheld) {
                    add(WithheldAttachmentLine::key(a), inner);
                    break;
                }
                const QString id = a.id ? *a.id : QString(a.url);
                add(QStringLiteral("bubble-file:") + id, inner);
                const QRect tile(inner.left(), inner.top(), 40, 40);
                add(QStringLiteral("bubble-file-tile:") + id, tile);
                if (m.clientId() && a.url.startsWith(QStringLiteral("local:"))) {
                    const QString fileKey = a.url.mid(6);
                    const QRect control = tile.adjusted(2, 2, -2, -2);
                    add(QStringLiteral("upload-cancel:") + fileKey, control);
                    if (!failed())
                        add(QStringLiteral("upload-ring:") + fileKey, control.adjusted(4, 4, -4, -4));
                }
                break;
            }
            case Child::metaRow:
                metaRect_ = QRect(QPoint(inner.right() + 1 - meta_.size.width(), inner.top()), meta_.size);
                break;
            case Child::reactions: {
                std::vector<QRect> chips;
                QRect metaBox;
                const bool withMeta = hasMeta_ && look_ == Look::bubble;
                layoutReactions(inner.width(), withMeta, &chips, &metaBox);
                for (std::size_t i = 0; i < chips.size(); ++i) {
                    const QRect chip = chips[i].translated(inner.topLeft());
                    chipRects_.push_back(chip);
                    add(QStringLiteral("reaction-chip:") + m.id + QLatin1Char(':') + m.reactions[i].emoji,
                        chip);
                    if (env_->fades)
                        env_->fades->noteChip(row_.key, m.reactions[i].emoji, m.reactions[i].reactedByMe);
                }
                if (withMeta) metaRect_ = metaBox.translated(inner.topLeft());
                break;
            }
            default:
                break;
        }
    }
    if (hasMeta_ && !metaRect_.isNull()) {
        add(QStringLiteral("bubble-meta:") + row_.key, metaRect_);
        if (meta_.hasTick())
            add(QStringLiteral("bubble-tick:") + tickName(meta_.ticks),
                QRect(metaRect_.right() - 14 - (look_ == Look::bubble && place_ != MetaPlace::media ? 0 : 7) +
                          1,
                      metaRect_.center().y() - 6, 14, 14));
    }
    for (const PlacedBlock& b : blocks_) {
        const PlaceholderBlock::Kind kind = b.block->kind();
        if (look_ == Look::bubble &&
            (kind == PlaceholderBlock::Kind::contactCard || kind == PlaceholderBlock::Kind::inviteCard ||
             kind == PlaceholderBlock::Kind::callRoomCard))
            add(b.block->key(), b.rect);
    }
    if (unsentBlock) {
        add(QStringLiteral("bubble-unsent:") + row_.key, badgeRect_);
        add(QStringLiteral("unsent-glyph"),
            QRect(badgeRect_.center().x() - 9, badgeRect_.center().y() - 9, 20, 20));
        add(QStringLiteral("unsent-line:") + row_.key, lineRect_);
        add(QStringLiteral("unsent-retry:") + row_.key, retryRect_);
    }
    height_ = topGap_ + unitHeight;
    // The highlight ring stands 2 px outside the bubble: the row keeps that room below a bubble that ends it
    // (above it, the top gap is at least 3).
    if (ring_) height_ = std::max(height_, bubbleRect_.bottom() + 1 + kRingSpread);
    return height_;
}

void BubbleRowItem::paintMeta(QPainter& p, const Meta& m, QPoint at, const BubbleInks& k) const {
    const QColor ink = m.tint ? *m.tint : mine_ ? k.accentInk : k.secondary;
    const QColor tickInk = m.tint ? *m.tint : k.link;
    int x = at.x();
    const int h = m.size.height();
    if (!m.edited.isEmpty()) {
        ui::paintText(p,
                      QRectF(x, at.y() + (h - m.editedSize.height()) / 2.0, m.editedSize.width() + 1,
                             m.editedSize.height()),
                      m.edited, kMetaEdited, ink);
        x += m.editedSize.width() + 3;
    }
    ui::paintText(
        p, QRectF(x, at.y() + (h - m.timeSize.height()) / 2.0, m.timeSize.width() + 1, m.timeSize.height()),
        m.time, kMetaTime, ink);
    x += m.timeSize.width();
    if (m.hasTick()) {
        const QRectF box(x + 3, at.y() + (h - 14) / 2.0, 14, 14);
        const AppIconName icon = m.ticks == BubbleTicks::read   ? AppIconName::checks
                                 : m.ticks == BubbleTicks::sent ? AppIconName::check
                                                                : AppIconName::clock;
        ui::paintAppIcon(p, box, icon, m.ticks == BubbleTicks::sending ? 13 : 14, tickInk);
    }
}

void BubbleRowItem::paintAvatar(QPainter& p, const QRect& box, const BubbleInks& k) const {
    const UiMessage& m = msg();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(box));
    if (m.controlName()) {
        p.fillPath(circle, k.faint);
        ui::paintAppIcon(p, box, AppIconName::terminalWindow, 18, k.text);
    } else if (m.authorDeleted) {
        p.fillPath(circle, k.faint);
        ui::paintAvatarInitials(p, box, QStringLiteral("?"), k.faint, k.muted);
    } else if (m.authorSystem) {
        // The service writes under the application's mark, as in its chat's list row and header.
        ui::ServiceChatAvatar::paint(p, QRectF(box), tokens_);
    } else {
        const QString seed = m.webhookName() ? m.webhookId().value_or(m.authorId) : m.authorId;
        p.setClipPath(circle);
        // A webhook's avatar has no picture; a person's shows theirs once it is loaded, letters until then.
        QImage picture;
        if (!m.webhookName() && !m.authorSystem && m.authorAvatarId && !m.authorAvatarId->isEmpty() &&
            env_->avatarPictureOf) {
            const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            picture = env_->avatarPictureOf(*m.authorAvatarId, int(std::ceil(box.width() * ratio)));
        }
        if (!picture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(box), picture);
        } else {
            const ui::AvatarColors colors = ui::avatarColorsFor(seed);
            if (!initials_) initials_ = ui::Avatar::fallbackText(authorName(), 2);
            ui::paintAvatarInitials(p, box, *initials_, colors.bg, colors.fg);
        }
    }
    p.restore();
}

void BubbleRowItem::paintUploadControl(QPainter& p, const QRect& box, int size,
                                       const QString& fileKey) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(box.center().x() - size / 2.0 + 0.5, box.center().y() - size / 2.0 + 0.5, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x99));
    p.drawEllipse(r);
    if (!failed()) {
        const qreal stroke = size >= 36 ? 2.5 : 2;
        const QRectF ring = r.adjusted(4 + stroke / 2, 4 + stroke / 2, -4 - stroke / 2, -4 - stroke / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 61), stroke));
        p.drawEllipse(ring);
        const std::optional<double> progress =
            env_->uploadProgressOf ? env_->uploadProgressOf(fileKey) : std::optional<double>();
        p.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap));
        if (progress)
            p.drawArc(ring, 90 * 16, -int(std::clamp(*progress, 0.0, 1.0) * 360 * 16));
        else
            p.drawArc(ring, 90 * 16, -90 * 16);
    }
    ui::paintAppIcon(p, r, AppIconName::x, size >= 36 ? 16 : 11, Qt::white);
    p.restore();
}

void BubbleRowItem::paintChild(QPainter& p, const Child& c, QPoint origin, const BubbleInks& k,
                               const ui::Tokens& t) const {
    const UiMessage& m = msg();
    const QRect inner = c.rect.translated(origin).marginsRemoved(c.insets);
    switch (c.kind) {
        case Child::author: {
            const TextStyle& style = spec_.voiceChat ? kAuthorNarrow : kAuthor;
            QString tag;
            if (m.controlName())
                tag = QStringLiteral("CONTROL");
            else if (m.webhookName())
                tag = tr().t("message.webhookTag");
            const int tagW = tag.isEmpty() ? 0 : textSize(tag, kTag).width() + 10;
            const bool guest = tag.isEmpty() && m.authorGuest;
            const int chipW = guest ? guestChipWidth() : 0;
            const int nameW = std::min(textSize(authorText_, style).width(),
                                       inner.width() - (tagW ? tagW + 6 : 0) - (chipW ? chipW + 6 : 0));
            const int nameH = textSize(authorText_, style).height();
            ui::paintText(p,
                          QRectF(inner.left(), inner.top() + std::max(0, inner.height() - nameH) / 2.0,
                                 std::max(0, nameW) + 1, nameH),
                          authorText_, style, authorInk(k));
            if (guest) {
                const QRectF chip = guestChipRect(inner, nameW);
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(t.step(800));
                p.drawRoundedRect(chip, 10, 10);
                p.restore();
                ui::paintText(p, QRectF(chip.left() + 7, chip.top() + (20 - 11) / 2.0, chip.width() - 14, 11),
                              tr().t("member.guestPill"), kGuestChip, t.step(200));
            }
            if (tagW) {
                const QRectF box(inner.left() + nameW + 6, inner.top() + (inner.height() - 14) / 2.0, tagW,
                                 14);
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(m.controlName() ? ui::tint(k.text, 0.12) : ui::tint(k.accent, 0.16));
                p.drawRoundedRect(box, 3, 3);
                p.restore();
                ui::paintText(p, box.adjusted(5, 1, -4, -1), tag, kTag, k.text);
            }
            break;
        }
        case Child::forwarded: {
            ui::paintAppIcon(p, QRectF(inner.left(), inner.top() + (inner.height() - 13) / 2.0, 13, 13),
                             AppIconName::shareFat, 13, k.accentInk);
            ui::paintText(p, QRectF(inner.left() + 17, inner.top(), inner.width() - 17, inner.height()),
                          tr().t("message.forwardedFrom", {{"name", m.forwardedFrom()->name}}), kForwarded,
                          k.accentInk);
            break;
        }
        case Child::ai: {
            ui::paintAppIcon(p, QRectF(inner.left(), inner.top() + (inner.height() - 12) / 2.0, 12, 12),
                             AppIconName::sparkleFill, 12, k.accentInk);
            ui::paintText(p, QRectF(inner.left() + 16, inner.top(), inner.width() - 16, inner.height()),
                          m.aiSource() ? tr().t("message.fromAi") : QStringLiteral("/pim"), kAiLabel,
                          k.accentInk);
            break;
        }
        case Child::reply: {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(ui::tint(k.accent, 0.14));
            p.drawRoundedRect(QRectF(inner), 6, 6);
            p.restore();
            QRect box = inner.adjusted(9, 6, -9, -6);
            if (replyNoteCircle()) {
                // The note's circle: the replied note's own picture while it is loaded, else a faint disc
                // with the camera.
                const QRectF circle(box.left(), inner.top() + (inner.height() - 20) / 2.0, 20, 20);
                const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
                const QImage picture =
                    env_->replyNotePictureOf
                        ? env_->replyNotePictureOf(msg().replyTo()->id, int(std::ceil(20 * dpr)))
                        : QImage();
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.setPen(Qt::NoPen);
                if (!picture.isNull()) {
                    QPainterPath round;
                    round.addEllipse(circle);
                    p.setClipPath(round, Qt::IntersectClip);
                    // Cover fit: the middle square of the picture.
                    const int side = std::min(picture.width(), picture.height());
                    p.drawImage(
                        circle, picture,
                        QRectF((picture.width() - side) / 2.0, (picture.height() - side) / 2.0, side, side));
                    p.restore();
                } else {
                    p.setBrush(k.faint);
                    p.drawEllipse(circle);
                    p.restore();
                    ui::paintAppIcon(p, circle, AppIconName::videoCamera, 11, k.dim);
                }
                box.setLeft(box.left() + 20 + 8);
            }
            const QString name = replyAuthor();
            const int nameH = textSize(name, kQuoteName).height();
            ui::paintAppIcon(p, QRectF(box.left(), box.top() + (nameH - 13) / 2.0, 13, 13),
                             AppIconName::arrowBendUpLeft, 13, k.link);
            ui::paintText(p, QRectF(box.left() + 18, box.top(), box.width() - 18, nameH), name, kQuoteName,
                          k.link);
            const QColor ink = mine_ ? k.quoteOwn : k.quotePeer;
            markdown::paintPreviewLine(
                p, QRectF(box.left(), box.top() + nameH + 1, box.width(), box.height() - nameH - 1),
                replyPreviewSpans(ink), kQuoteBody, ink);
            break;
        }
        case Child::textBlock:
            if (text_) {
                // A code block's copy button shows while the pointer is over its message.
                for (int i = 0; i < text_->codeBlockCount(); ++i)
                    text_->codeBlock(i)->setHovered(paintHovered_);
                // The selection takes the bubble's own colour; a failed message's (its fill overridden)
                // keeps the plain one.
                text_->paint(p, QPointF(inner.topLeft()), t, selStart_, selEnd_,
                             failed() ? std::nullopt
                                      : std::optional<QColor>(mine_ ? k.ownSelection : k.peerSelection));
            }
            break;
        case Child::unavailable: {
            ui::paintAppIcon(p, QRectF(inner.left(), inner.top(), 96, 70), AppIconName::sticker, 40,
                             mine_ ? k.accentInk : k.muted);
            ui::paintText(p, QRectF(inner.left(), inner.top() + 72, 96, 24), tr().t("stickers.unavailable"),
                          TextStyle::of(12).lines(1).aligned(Qt::AlignHCenter),
                          mine_ ? k.accentInk : k.muted);
            break;
        }
        case Child::file: {
            const auto& a = m.attachments[std::size_t(c.index)];
            if (a.withheld) {
                WithheldAttachmentLine::paint(p, inner, tr().t("guest.withheld"),
                                              mine_ ? k.accentInk : k.secondary);
                break;
            }
            const QRect tile(inner.left(), inner.top(), 40, 40);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(ui::tint(k.accent, 0.16));
            p.drawRoundedRect(QRectF(tile), 10, 10);
            p.restore();
            if (m.clientId() && a.url.startsWith(QStringLiteral("local:")))
                paintUploadControl(p, tile, 36, a.url.mid(6));
            else
                ui::paintAppIcon(p, tile, AppIconName::file, 19, mine_ ? k.ownIcon : k.link);
            const auto& [name, size] = fileLabel(std::size_t(c.index));
            const QSize nameS = textSize(name, kFileName);
            const QSize sizeS = textSize(size, kFileSize);
            const int colTop = inner.top() + (40 - nameS.height() - 1 - sizeS.height()) / 2;
            const int colX = inner.left() + 50;
            ui::paintText(p, QRectF(colX, colTop, inner.right() + 1 - colX, nameS.height()), name, kFileName,
                          k.text);
            ui::paintText(p,
                          QRectF(colX, colTop + nameS.height() + 1, inner.right() + 1 - colX, sizeS.height()),
                          size, kFileSize, mine_ ? k.accentInk : k.secondary);
            break;
        }
        case Child::reactions: {
            for (std::size_t i = 0; i < chipRects_.size() && i < m.reactions.size(); ++i) {
                const auto& r = m.reactions[i];
                const QRect chip = chipRects_[i];
                // The user's own reaction fills the chip; a plain one is outlined. A change between the
                // two blends over 200 ms (level 0 plain, 1 own).
                const double level =
                    env_->fades ? env_->fades->chipLevel(row_.key, r.emoji, r.reactedByMe) : r.reactedByMe;
                p.save();
                p.setRenderHint(QPainter::Antialiasing);
                if (level > 0) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(ui::tint(k.accent, 0.16 * level));
                    p.drawRoundedRect(QRectF(chip), 13, 13);
                }
                if (level < 1) {
                    QColor line = k.line;
                    line.setAlphaF(line.alphaF() * (1 - level));
                    p.setPen(QPen(line, 1));
                    p.setBrush(Qt::NoBrush);
                    p.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 12.5, 12.5);
                }
                p.restore();
                const QColor plainInk = mine_ ? k.quoteOwn : k.secondary;
                const QColor ink = theme::lerpQColor(plainInk, k.text, level);
                const ChipEmoji glyph = chipEmoji(r.emoji);
                const QSize es = glyph.size;
                const QRectF emojiBox(chip.left() + 9, chip.top() + (26 - es.height()) / 2.0, es.width() + 1,
                                      es.height());
                // A custom emoji is its picture, a plain one the emoji set's; a token or an emoji that cannot
                // be drawn so stays text.
                const QRectF square = emojiBox.adjusted(0, 0, -1, 0);
                const bool drawn =
                    expressions::isCustomEmojiToken(r.emoji)
                        ? expressions::paintCustomEmojiToken(p, square, r.emoji, ink)
                        : !glyph.pictureKey.isEmpty() && emoji::paintTwemoji(p, square, glyph.pictureKey);
                if (!drawn) ui::paintText(p, emojiBox, r.emoji, kChipEmoji, ink);
                const QString count = QString::number(r.count);
                const QSize cs = textSize(count, kChipCount);
                ui::paintText(p,
                              QRectF(chip.left() + 9 + es.width() + 5, chip.top() + (26 - cs.height()) / 2.0,
                                     cs.width() + 1, cs.height()),
                              count, kChipCount, ink);
            }
            break;
        }
        default:
            break;
    }
}

void BubbleRowItem::paintBubble(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const {
    const UiMessage& m = msg();
    const QColor normal = mine_ ? k.ownFill : k.peerFill;
    const BubbleLook look = bubbleLook();
    // While the look changes, the decoration fades from what was shown before.
    const BubbleDecoration d = env_->fades ? env_->fades->shown(row_.key, look, t) : decorationOf(look, t);
    const BubbleCorners corners{d.radii[0], d.radii[1], d.radii[2], d.radii[3]};
    const QRectF r(bubbleRect_);
    const QPainterPath path = roundedPath(r, corners);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (d.ring > 0) {
        // A 2 px ring hugging the shape outside its edge (the row keeps that room, see the layout).
        QColor ring = k.ring;
        ring.setAlphaF(ring.alphaF() * std::clamp(d.ring, 0.0, 1.0));
        constexpr double spread = kRingSpread;
        const BubbleCorners grown{corners.topLeft + spread, corners.topRight + spread,
                                  corners.bottomLeft + spread, corners.bottomRight + spread};
        p.fillPath(roundedPath(r.adjusted(-spread, -spread, spread, spread), grown).subtracted(path), ring);
    }
    p.fillPath(path, d.fill);
    p.restore();
    // Children in order; blocks paint their static look.
    for (const Child& c : children_) paintChild(p, c, columnOrigin_, k, t);
    for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
    for (const Child& c : children_) {
        if (c.kind != Child::mediaTile || !m.clientId()) continue;
        const auto& a = m.attachments[std::size_t(c.index)];
        if (!a.url.startsWith(QStringLiteral("local:"))) continue;
        for (const PlacedBlock& b : blocks_)
            if (b.block == c.block) paintUploadControl(p, b.rect, 44, a.url.mid(6));
    }
    if (const auto outline = markdown::messageBubbleOutline(m.color(), normal)) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        QColor ink = outline->color;
        if (failed()) ink.setAlphaF(ink.alphaF() * 0.55);
        QPen pen(ink, 1.5);
        if (outline->gradient) {
            QLinearGradient g = outline->gradient->forRect(r);
            if (failed()) {
                QGradientStops stops = g.stops();
                for (auto& stop : stops) stop.second.setAlphaF(stop.second.alphaF() * 0.55);
                g.setStops(stops);
            }
            pen.setBrush(g);
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedPath(r.adjusted(0.75, 0.75, -0.75, -0.75), corners_));
        p.restore();
    }
}

void BubbleRowItem::paintUnsent(QPainter& p, const BubbleInks& k, const ui::Tokens&) const {
    if (badgeRect_.isNull()) return;
    ui::paintAppIcon(p, QRectF(badgeRect_), AppIconName::warningCircleFill, 20, k.danger);
    const QString notSent = tr().t("message.notSent");
    const QString dot = QStringLiteral(" · ");
    const int w1 = textSize(notSent, kNotSent).width();
    ui::paintText(p, QRectF(lineRect_.left(), lineRect_.top(), w1 + 1, lineRect_.height()), notSent, kNotSent,
                  k.danger);
    ui::paintText(p,
                  QRectF(lineRect_.left() + w1, lineRect_.top(),
                         retryRect_.left() - lineRect_.left() - w1 + 1, lineRect_.height()),
                  dot, kNotSent, k.muted);
    ui::paintText(p, QRectF(retryRect_).adjusted(0, 0, 1, 0), tr().t("message.retry"), kRetry, k.link);
}

void BubbleRowItem::paintCallPill(QPainter& p, const BubbleInks& k) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tint(k.surface, 0.7));
    p.drawRoundedRect(QRectF(bubbleRect_), 8, 8);
    p.restore();
    const AppIconName icon = call_.kind == CallEvent::missed  ? AppIconName::phoneXFill
                             : call_.kind == CallEvent::ended ? AppIconName::phoneDisconnect
                                                              : AppIconName::phoneCallFill;
    const QColor iconInk = call_.kind == CallEvent::missed  ? k.danger
                           : call_.kind == CallEvent::ended ? k.muted
                                                            : k.online;
    const QRect inner = bubbleRect_.adjusted(12, 6, -12, -6);
    ui::paintAppIcon(p, QRectF(inner.left(), inner.top() + (inner.height() - 14) / 2.0, 14, 14), icon, 14,
                     iconInk);
    ui::paintText(p, QRectF(inner.left() + 21, inner.top(), inner.width() - 21, inner.height()), callText_,
                  kCallText, k.muted);
}

void BubbleRowItem::paintNotice(QPainter& p, const BubbleInks& k, const ui::Tokens&) const {
    const QRect r = bubbleRect_;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedPath(QRectF(r), BubbleCorners{16, 16, 6, 16}), k.peerFill);
    const QRectF icon(r.left() + 16, r.top() + 14, 36, 36);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tint(k.accent, 0.16));
    p.drawRoundedRect(icon, 10, 10);
    p.restore();
    ui::paintAppIcon(p, icon, AppIconName::signIn, 18, k.accent);
    ui::paintText(p, QRectF(r.left() + 62, r.top() + 14, r.width() - 78, 36),
                  tr().t("serviceChat.login.title"), kNoticeTitle.aligned(Qt::AlignVCenter), k.text);
    int y = r.top() + 14 + 36 + 12;
    const int inner = r.width() - 32;
    static const char* const labels[] = {
        i18n::trKey("serviceChat.login.device"), i18n::trKey("serviceChat.login.place"),
        i18n::trKey("serviceChat.login.ip"), i18n::trKey("serviceChat.login.when")};
    for (const auto& fact : noticeFacts_) {
        const char* label = fact.first == QStringLiteral("device")  ? labels[0]
                            : fact.first == QStringLiteral("place") ? labels[1]
                            : fact.first == QStringLiteral("ip")    ? labels[2]
                                                                    : labels[3];
        const int h = textSize(fact.second, kNoticeFact, inner - 108).height();
        ui::paintText(p, QRectF(r.left() + 16, y, 96, h), tr().t(label), kNoticeFact, k.secondary);
        ui::paintText(p, QRectF(r.left() + 16 + 108, y, inner - 108, h), fact.second, kNoticeFact, k.text);
        y += h + 6;
    }
    y += 6;
    const QString advice = tr().t("serviceChat.login.advice");
    const int ah = textSize(advice, kNoticeAdvice, inner).height();
    ui::paintText(p, QRectF(r.left() + 16, y, inner, ah), advice, kNoticeAdvice, k.secondary);
    const QRect button = elementRect(QStringLiteral("service-notice-not-me:") + msg().id);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(k.line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.restore();
    // The label stands in the middle of the button's height.
    const QString notMe = tr().t("serviceChat.login.notMe");
    const QSize ls = textSize(notMe, kButton);
    ui::paintText(p,
                  QRectF(button.left() + 16, button.center().y() + 0.5 - ls.height() / 2.0,
                         button.width() - 31, ls.height()),
                  notMe, kButton, k.text);
    const QString time = bubbleTimeText(msg().createdAt);
    if (!time.isEmpty()) {
        const QSize ts = textSize(time, kNoticeTime);
        ui::paintText(p,
                      QRectF(r.right() - 16 - ts.width(), button.center().y() - ts.height() / 2.0,
                             ts.width() + 1, ts.height()),
                      time, kNoticeTime, k.secondary);
    }
}

void BubbleRowItem::paint(QPainter& p, const QRect& rect, const ui::ItemState& state, const ui::Tokens& t) {
    paintHovered_ = state.hovered;
    if (!(t == tokens_)) {
        // Colours changed: the text keeps its size, only its inks change.
        tokens_ = t;
        const int w = width_;
        width_ = -1;
        layout(w);
    }
    const BubbleInks k = BubbleInks::of(t);
    if (env_->selecting && state.selected) p.fillRect(rect, ui::tint(k.accent, 0.08));
    if (band_) {
        p.fillRect(contentRect_, ui::tint(k.accent, 0.08));
        p.fillRect(QRect(contentRect_.left(), contentRect_.top(), 2, contentRect_.height()), k.accent);
    }
    switch (look_) {
        case Look::card:
        case Look::contact:
            for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
            return;
        case Look::call:
            paintCallPill(p, k);
            return;
        case Look::notice:
            paintNotice(p, k, t);
            break;
        case Look::bubble:
            paintBubble(p, k, t);
            break;
        case Look::sticker:
        case Look::videoNote:
            if (look_ == Look::sticker && menuOpen_) {
                // The sticker's box lights while its menu is open.
                for (const Child& c : children_) {
                    if (c.kind != Child::mediaTile) continue;
                    const QRectF box = QRectF(c.rect.translated(columnOrigin_));
                    p.save();
                    p.setRenderHint(QPainter::Antialiasing);
                    QPainterPath outer;
                    outer.addRoundedRect(box.adjusted(-1, -1, 1, 1), 17, 17);
                    QPainterPath inner;
                    inner.addRoundedRect(box, 16, 16);
                    p.fillPath(outer.subtracted(inner), ui::tint(k.accent, 0.35));
                    p.fillPath(inner, ui::tint(k.accent, 0.08));
                    p.restore();
                }
            }
            for (const Child& c : children_) paintChild(p, c, columnOrigin_, k, t);
            for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
            break;
    }
    if (!avatarRect_.isNull()) paintAvatar(p, avatarRect_, k);
    if (hasMeta_ && !metaRect_.isNull()) {
        const bool boxed = (look_ == Look::bubble && place_ == MetaPlace::media) || look_ == Look::sticker ||
                           look_ == Look::videoNote;
        if (boxed) {
            // Over media the time sits on the scrim; over a sticker or a video note on the glass surface.
            ui::paintGlassSurface(p, QRectF(metaRect_), 10, look_ == Look::bubble ? k.scrim : k.glass);
            Meta m = meta_;
            if (look_ == Look::sticker) m.tint = k.muted;
            if (look_ == Look::videoNote) m.tint = t.step(400);
            paintMeta(p, m, metaRect_.topLeft() + QPoint(8, 3), k);
        } else {
            paintMeta(p, meta_, metaRect_.topLeft(), k);
        }
    }
    paintUnsent(p, k, t);
    if (!selectRect_.isNull()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF c(selectRect_);
        if (state.selected) {
            p.setPen(Qt::NoPen);
            p.setBrush(k.accent);
            p.drawEllipse(c);
            p.restore();
            ui::paintAppIcon(p, c, AppIconName::check, 14, Qt::white);
        } else {
            p.setPen(QPen(k.muted, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c.adjusted(0.75, 0.75, -0.75, -0.75));
            p.restore();
        }
    }
}

ui::ItemHit BubbleRowItem::hitTest(QPoint local) const {
    ui::ItemHit hit;
    pointerOverCode();
    const QString key = elementAt(local);
    if (key.startsWith(QStringLiteral("unsent-retry:")) || key.startsWith(QStringLiteral("upload-cancel:")) ||
        key.startsWith(QStringLiteral("upload-ring:")) || key.startsWith(QStringLiteral("reaction-chip:")) ||
        key == QStringLiteral("bubble-quote") || key == QStringLiteral("call-card-callback") ||
        key.startsWith(QStringLiteral("call-card-ended")) || key.startsWith(QStringLiteral("bubble-file")) ||
        key.startsWith(QStringLiteral("service-notice-not-me:")) ||
        key.startsWith(QStringLiteral("bubble-avatar:")) ||
        (key.startsWith(QStringLiteral("bubble-author:")) && !msg().authorDeleted) ||
        (key.startsWith(QStringLiteral("bubble-forwarded:")) && msg().forwardedFrom() &&
         msg().forwardedFrom()->userId)) {
        hit.cursor = Qt::PointingHandCursor;
    }
    if (key.startsWith(QStringLiteral("bubble-unsent:")) || key == QStringLiteral("unsent-glyph")) {
        hit.cursor = Qt::PointingHandCursor;
        hit.toolTip = tr().t("message.notSent");
    }
    if (key.startsWith(QStringLiteral("upload-cancel:"))) hit.toolTip = tr().t("composer.removeAttachment");
    if (text_ && key.startsWith(QStringLiteral("bubble:"))) {
        const markdown::MarkdownHit mh = text_->hitTest(QPointF(local - textOrigin_));
        if (mh.kind == markdown::MarkdownHitKind::link || mh.kind == markdown::MarkdownHitKind::user ||
            mh.kind == markdown::MarkdownHitKind::channel || mh.kind == markdown::MarkdownHitKind::codeCopy ||
            mh.kind == markdown::MarkdownHitKind::codeToggle || mh.kind == markdown::MarkdownHitKind::picture)
            hit.cursor = Qt::PointingHandCursor;
        else if (mh.kind == markdown::MarkdownHitKind::text)
            hit.cursor = Qt::IBeamCursor;
    }
    // The AI line tells where the answer came from.
    if (key.startsWith(QStringLiteral("bubble-ai:"))) {
        if (msg().aiSource() == QStringLiteral("chat"))
            hit.toolTip = tr().t("message.aiSource.chat.hint");
        else if (msg().aiSource() == QStringLiteral("agent"))
            hit.toolTip = tr().t("message.aiSource.agent.hint");
    }
    if (msg().editedAt && key.startsWith(QStringLiteral("bubble-meta:"))) {
        QDateTime at = QDateTime::fromString(*msg().editedAt, Qt::ISODateWithMs);
        const QLocale locale(env_->language == QStringLiteral("ru") ? QLocale::Russian : QLocale::English);
        hit.toolTip = tr().t("message.editedAt",
                             {{"at", at.isValid() ? locale.toString(at.toLocalTime(), QLocale::ShortFormat)
                                                  : *msg().editedAt}});
    }
    for (int i = 0; i < int(blocks_.size()); ++i)
        if (blocks_[std::size_t(i)].rect.contains(local)) hit.block = i;
    return hit;
}

std::optional<MessageListItem::HoverZone> BubbleRowItem::hoverZone() const {
    if (width_ < 0 || bubbleRect_.isNull()) return std::nullopt;
    if (look_ != Look::bubble && look_ != Look::sticker && look_ != Look::videoNote && look_ != Look::contact)
        return std::nullopt;
    // Messages on the right side of the feed keep the bar's strip on their left.
    return HoverZone{bubbleRect_, rightSide_};
}

bool BubbleRowItem::textAt(QPoint local) const {
    if (!text_ || textOrigin_.isNull()) return false;
    pointerOverCode();
    const markdown::MarkdownHit mh = text_->hitTest(QPointF(local - textOrigin_));
    return mh.kind == markdown::MarkdownHitKind::text;
}

std::optional<QRect> BubbleRowItem::textRect() const {
    if (!text_ || textOrigin_.isNull()) return std::nullopt;
    const QSize size = text_->size().toSize();
    if (size.isEmpty()) return std::nullopt;
    return QRect(textOrigin_, size);
}

int BubbleRowItem::textPositionAt(QPoint local) const {
    if (!text_ || textOrigin_.isNull()) return -1;
    return text_->positionAt(QPointF(local - textOrigin_));
}

bool BubbleRowItem::quickReactsAt(QPoint local) const {
    // The time line reacts; chips and text do not; elsewhere in the block it reacts.
    const QString key = elementAt(local);
    if (key.startsWith(QStringLiteral("bubble-meta:")) || key.startsWith(QStringLiteral("bubble-tick:")) ||
        key.startsWith(QStringLiteral("bubble-note-time:")))
        return true;
    if (key.startsWith(QStringLiteral("reaction-chip:"))) return false;
    if (text_ && !textOrigin_.isNull()) {
        const markdown::MarkdownHit mh = text_->hitTest(QPointF(local - textOrigin_));
        if (mh.kind != markdown::MarkdownHitKind::none) return false;
    }
    return true;
}

std::optional<RowAction> BubbleRowItem::actionAt(QPoint local) const {
    using K = RowAction::Kind;
    pointerOverCode();
    const UiMessage& m = msg();
    const QString key = elementAt(local);
    const auto after = [&](const char* prefix) { return key.mid(QLatin1String(prefix).size()); };
    if (key.startsWith(QStringLiteral("unsent-retry:")) && m.clientId())
        return RowAction{K::retryUnsent, *m.clientId(), {}};
    if ((key.startsWith(QStringLiteral("bubble-unsent:")) || key == QStringLiteral("unsent-glyph")) &&
        m.clientId())
        return RowAction{K::unsentMenu, *m.clientId(), {}};
    if (key.startsWith(QStringLiteral("upload-cancel:")) || key.startsWith(QStringLiteral("upload-ring:"))) {
        if (!m.clientId()) return std::nullopt;
        const QString fileKey =
            key.startsWith(QStringLiteral("upload-ring:")) ? after("upload-ring:") : after("upload-cancel:");
        return RowAction{K::cancelUpload, *m.clientId(), fileKey};
    }
    // Files and media of a message that is not sent cannot be opened yet.
    if (key.startsWith(QStringLiteral("bubble-file")) && sent()) {
        const QString id = key.startsWith(QStringLiteral("bubble-file-tile:")) ? after("bubble-file-tile:")
                                                                               : after("bubble-file:");
        for (const auto& a : m.attachments)
            if ((a.id ? *a.id : QString(a.url)) == id && !a.withheld)
                return RowAction{K::openFile, a.url, {}};
        return std::nullopt;
    }
    if (key.startsWith(QStringLiteral("bubble-sticker:")) && m.sticker() && sent())
        return RowAction{K::openPack, m.sticker()->packId, {}};
    if (key.startsWith(QStringLiteral("feed-media:")) && sent())
        return RowAction{K::openMedia, after("feed-media:"), {}};
    if (key.startsWith(QStringLiteral("reaction-chip:"))) {
        const QString rest = after("reaction-chip:");
        return RowAction{K::toggleReaction, rest.mid(m.id.size() + 1), {}};
    }
    if (key == QStringLiteral("bubble-quote") && m.replyTo())
        return RowAction{K::jumpToReply, m.replyTo()->id, {}};
    if (key.startsWith(QStringLiteral("bubble-avatar:")) ||
        (key.startsWith(QStringLiteral("bubble-author:")) && !m.authorDeleted))
        return RowAction{K::openProfile, m.authorId, {}};
    if (key.startsWith(QStringLiteral("bubble-forwarded:")) && m.forwardedFrom() && m.forwardedFrom()->userId)
        return RowAction{K::openProfile, *m.forwardedFrom()->userId, {}};
    if (key.startsWith(QStringLiteral("contact-card:")))
        return RowAction{K::openContact, after("contact-card:"), {}};
    if (key == QStringLiteral("call-card-callback") || key == QStringLiteral("call-card-ended"))
        return RowAction{K::callBack, m.conversationId, {}};
    if (key.startsWith(QStringLiteral("service-notice-not-me:"))) {
        const auto* notice = m.notice().get();
        return RowAction{K::notMe, notice && notice->sessionId ? *notice->sessionId : QString(), {}};
    }
    if (text_ && key.startsWith(QStringLiteral("bubble:"))) {
        const markdown::MarkdownHit hit = text_->hitTest(QPointF(local - textOrigin_));
        if (hit.kind == markdown::MarkdownHitKind::link) return RowAction{K::openLink, hit.target, {}};
        if (hit.kind == markdown::MarkdownHitKind::channel) return RowAction{K::openChannel, hit.target, {}};
        if (hit.kind == markdown::MarkdownHitKind::user)
            return RowAction{
                K::openProfile, hit.target, {}, hit.rect.translated(textOrigin_).toAlignedRect()};
        if (hit.kind == markdown::MarkdownHitKind::codeCopy)
            return RowAction{K::copyCode, m.id, QString::number(hit.codeBlock)};
        if (hit.kind == markdown::MarkdownHitKind::codeToggle)
            return RowAction{K::toggleCode, m.id, QString::number(hit.codeBlock)};
        if (hit.kind == markdown::MarkdownHitKind::picture) {
            const auto token = emoji::customEmojiRe().match(hit.target);
            if (token.hasMatch() && sent())
                return RowAction{K::openCustomEmoji, token.captured(1), token.captured(2),
                                 hit.rect.translated(textOrigin_).toAlignedRect()};
        }
    }
    return std::nullopt;
}

QString BubbleRowItem::accessibleName() const {
    const UiMessage& m = msg();
    QStringList parts;
    if (m.kind == 1) return callText_;
    // A card reads as its name, lamp word and values, which its view names first among its pieces.
    if (look_ == Look::card && !blocks_.empty())
        for (const ui::RowBlock::Piece& piece : blocks_.front().block->parts())
            if (!piece.text.isEmpty()) return piece.text;
    parts << authorName();
    if (m.editedAt) parts << tr().t("message.editedShort");
    parts << bubbleTimeText(m.createdAt);
    if (text_)
        parts << text_->readingText();
    else if (isSealedUnreadable(m.content))
        parts << tr().t("safe.message.unreadable");
    else if (!m.content.isEmpty())
        parts << markdown::flattenMarkdown(m.content);
    if (failed()) parts << tr().t("message.notSent");
    return parts.join(QStringLiteral(", "));
}

}  // namespace

BubbleDecoration BubbleDecoration::lerp(const BubbleDecoration& a, const BubbleDecoration& b, double t) {
    BubbleDecoration d;
    const auto mix = [t](double x, double y) { return x + (y - x) * t; };
    d.fill = theme::lerpQColor(a.fill, b.fill, t);
    for (int i = 0; i < 4; ++i) d.radii[i] = mix(a.radii[i], b.radii[i]);
    d.ring = mix(a.ring, b.ring);
    return d;
}

BubbleDecoration decorationOf(const BubbleLook& look, const ui::Tokens& tokens) {
    const BubbleInks k = BubbleInks::of(tokens);
    const QColor normal = look.mine ? k.ownFill : k.peerFill;
    BubbleDecoration d;
    d.fill = look.failed ? ui::tint(normal, 0.55) : normal;
    d.radii[0] = look.corners.topLeft;
    d.radii[1] = look.corners.topRight;
    d.radii[2] = look.corners.bottomLeft;
    d.radii[3] = look.corners.bottomRight;
    d.ring = look.ring ? 1.0 : 0.0;
    return d;
}

double BubbleFades::progress(const Entry& e) const {
    const qint64 now = ui::kitClock().monotonicNow().count();
    const double t = std::clamp(double(now - e.startMs) / kDurationMs, 0.0, 1.0);
    return ui::curves::easeOut.valueAt(t);
}

void BubbleFades::note(const QString& key, const BubbleLook& look) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        entries_.emplace(key, Entry{look, std::nullopt, 0});
        return;
    }
    Entry& e = it->second;
    if (e.look == look) return;
    if (ui::reducedMotion() || !tokens_) {
        e = Entry{look, std::nullopt, 0};
        fading_.erase(key);
        return;
    }
    const ui::Tokens& tokens = tokens_();
    const BubbleDecoration old = decorationOf(e.look, tokens);
    const BubbleDecoration from =
        e.from && progress(e) < 1.0 ? BubbleDecoration::lerp(*e.from, old, progress(e)) : old;
    e = Entry{look, from, ui::kitClock().monotonicNow().count()};
    fading_.insert(key);
    if (onStart_) onStart_();
}

BubbleDecoration BubbleFades::shown(const QString& key, const BubbleLook& look,
                                    const ui::Tokens& tokens) const {
    const BubbleDecoration own = decorationOf(look, tokens);
    auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.from || !(it->second.look == look)) return own;
    const double t = progress(it->second);
    return t >= 1.0 ? own : BubbleDecoration::lerp(*it->second.from, own, t);
}

namespace {
QString chipFadeKey(const QString& rowKey, const QString& emoji) {
    return rowKey + QLatin1Char('\n') + emoji;
}
}  // namespace

double BubbleFades::chipProgress(const Chip& c) const {
    const qint64 now = ui::kitClock().monotonicNow().count();
    const double t = std::clamp(double(now - c.startMs) / kDurationMs, 0.0, 1.0);
    return ui::curves::easeOut.valueAt(t);
}

void BubbleFades::noteChip(const QString& rowKey, const QString& emoji, bool reacted) {
    const QString key = chipFadeKey(rowKey, emoji);
    auto it = chips_.find(key);
    if (it == chips_.end()) {
        chips_.emplace(key, Chip{rowKey, reacted, reacted ? 1.0 : 0.0, 0});
        return;
    }
    Chip& c = it->second;
    if (c.reacted == reacted) return;
    const double shown = chipLevel(rowKey, emoji, c.reacted);
    c.reacted = reacted;
    if (ui::reducedMotion()) {
        c.from = reacted ? 1.0 : 0.0;
        c.startMs = 0;
        chipsFading_.erase(key);
        return;
    }
    c.from = shown;
    c.startMs = ui::kitClock().monotonicNow().count();
    chipsFading_.insert(key);
    if (onStart_) onStart_();
}

double BubbleFades::chipLevel(const QString& rowKey, const QString& emoji, bool reacted) const {
    const double own = reacted ? 1.0 : 0.0;
    const auto it = chips_.find(chipFadeKey(rowKey, emoji));
    if (it == chips_.end() || it->second.reacted != reacted || !chipsFading_.count(it->first)) return own;
    const double t = chipProgress(it->second);
    return it->second.from + (own - it->second.from) * t;
}

void BubbleFades::retain(const std::function<bool(const QString& rowKey)>& kept) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (kept(it->first)) {
            ++it;
            continue;
        }
        fading_.erase(it->first);
        it = entries_.erase(it);
    }
    for (auto it = chips_.begin(); it != chips_.end();) {
        if (kept(it->second.rowKey)) {
            ++it;
            continue;
        }
        chipsFading_.erase(it->first);
        it = chips_.erase(it);
    }
}

std::vector<QString> BubbleFades::running() {
    std::vector<QString> keys;
    for (auto f = chipsFading_.begin(); f != chipsFading_.end();) {
        auto it = chips_.find(*f);
        if (it == chips_.end() || chipProgress(it->second) >= 1.0) {
            f = chipsFading_.erase(f);
            continue;
        }
        if (std::find(keys.begin(), keys.end(), it->second.rowKey) == keys.end())
            keys.push_back(it->second.rowKey);
        ++f;
    }
    for (auto f = fading_.begin(); f != fading_.end();) {
        auto it = entries_.find(*f);
        if (it == entries_.end() || !it->second.from || progress(it->second) >= 1.0) {
            if (it != entries_.end()) it->second.from.reset();
            f = fading_.erase(f);
            continue;
        }
        keys.push_back(*f);
        ++f;
    }
    return keys;
}

bool sameRowInputs(const MessageRowEnv& a, const MessageRowEnv& b) {
    return a.myUserId == b.myUserId && a.language == b.language && a.feed == b.feed && a.phone == b.phone &&
           a.serverId == b.serverId && a.tr == b.tr && a.userNames == b.userNames &&
           a.deletedPeople == b.deletedPeople && a.roleNames == b.roleNames && a.roleColors == b.roleColors &&
           a.channelNames == b.channelNames && a.myRoleIds == b.myRoleIds &&
           a.defaultRoleId == b.defaultRoleId && a.authorColors == b.authorColors &&
           a.selecting == b.selecting && a.bigEmoji == b.bigEmoji && a.gifCards == b.gifCards;
}

OpenRoute attachmentOpenRoute(const QString& url) {
    // A path on the REST endpoint, but not a host-relative "//host/..." address.
    if (!url.startsWith(QStringLiteral("//")) && markdown::isTrustedAppLink(url)) return OpenRoute::openNow;
    switch (markdown::classifyExternalLink(url)) {
        case markdown::ExternalLink::open:
            return OpenRoute::confirmFirst;
        case markdown::ExternalLink::inside:
        case markdown::ExternalLink::refused:
            return OpenRoute::refused;
    }
    return OpenRoute::refused;
}

std::unique_ptr<MessageListItem> makeMessageRowItem(const MessageRow& row, const UiMessage& message,
                                                    const MessageBubbleSpec& spec,
                                                    std::shared_ptr<const MessageRowEnv> env) {
    if (!env) env = std::make_shared<const MessageRowEnv>();
    return std::make_unique<BubbleRowItem>(row, message, spec, std::move(env));
}

}  // namespace talemo::messages
