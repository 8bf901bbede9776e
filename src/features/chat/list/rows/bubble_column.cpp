// The blocks of a message row that stack their children: the bubble's column (author, marks, quote, media,
// text, files, link previews, reactions and the time line), the sticker and the video note with the lines
// above them, and the contact card; their elements and their paint.

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "features/chat/list/rows/author_line.h"
#include "features/chat/list/rows/file_line.h"
#include "features/chat/list/rows/ordinary_row_item.h"
#include "features/chat/list/rows/reaction_chips.h"
#include "features/conversations/data/sealed_text.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "shared/markdown/message_color_palette.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/markdown_view/message_code_block.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kForwarded = ui::TextStyle::of(12.5, 500).lines(1);
const ui::TextStyle kAiLabel = ui::TextStyle::of(12).lines(1);

using In = BubbleColumnInsets;

// The text a bubble shows of its message, and whether the AI line stands above it: a safe message that
// did not open reads as a notice, in italics; a text sent with "/pim " shows without it, as the AI's.
std::pair<QString, bool> bubbleContent(const conversations::UiMessage& m, const i18n::Translator& tr) {
    QString content = conversations::isSealedUnreadable(m.content)
                          ? QStringLiteral("*") + tr.t("safe.message.unreadable") + QStringLiteral("*")
                          : QString(m.content);
    bool fromAi = m.aiSource() == QStringLiteral("chat") || m.aiSource() == QStringLiteral("agent");
    if (content.startsWith(QStringLiteral("/pim "))) {
        content = content.mid(5);
        while (!content.isEmpty() && content.front().isSpace()) content.remove(0, 1);
        fromAi = true;
    }
    return {content, fromAi};
}

}  // namespace

QSize OrdinaryRowItem::layoutBubble(int maxWidth) {
    const conversations::UiMessage& m = msg();
    const auto [content, fromAi] = bubbleContent(m, tr());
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
    authorText_ = authorName();

    children_.clear();
    addHeadChildren(showAuthor, fromAi, media, mediaFirst, metaOnMedia);
    // The parsed text is kept across widths; a scheme change makes it again (its inks are in its style).
    const QRgb scheme = tokens_.text.rgba() ^ (tokens_.accent.rgba() << 1) ^ tokens_.bg.rgba();
    if (!hasText || textScheme_ != scheme) text_.reset();
    textLaidWidth_ = -1;
    if (hasText) {
        textScheme_ = scheme;
        addTextChild(content);
    } else if (m.attachments.empty()) {
        children_.push_back({Child::unavailable, QMargins(In::lineLeft, 0, In::lineRight, 0)});
    }
    addTailChildren(hasText, files);

    // Column paddings.
    const bool lastFileVoice = !files.empty() && m.attachments[std::size_t(files.back())].voice;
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

void OrdinaryRowItem::addHeadChildren(bool showAuthor, bool fromAi, const std::vector<int>& media,
                                      bool mediaFirst, bool metaOnMedia) {
    const conversations::UiMessage& m = msg();
    const BubbleCorners inner = bubbleInnerRadius(corners_);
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
}

void OrdinaryRowItem::addTextChild(const QString& content) {
    const conversations::UiMessage& m = msg();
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
        names.roles.insert(it.key(), markdown::MarkdownRole{it.value(), env_->roleColors.value(it.key())});
    names.channels = env_->channelNames;
    if (!text_) text_ = std::make_unique<markdown::MarkdownLayout>(content, style, std::move(names));
    // Code blocks the reader unfolded stay unfolded in the row made anew.
    if (env_->codeExpanded)
        text_->setCodeExpanded([expanded = env_->codeExpanded, id = m.id](int index) {
            return expanded(id + QLatin1Char(':') + QString::number(index));
        });
    Child c{Child::textBlock, QMargins(In::lineLeft, 0, In::lineRight, 0)};
    c.text = true;
    c.stretch = place_ == MetaPlace::text && hasMeta_;
    children_.push_back(c);
}

void OrdinaryRowItem::addTailChildren(bool hasText, const std::vector<int>& files) {
    const conversations::UiMessage& m = msg();
    const QMargins line(In::lineLeft, 0, In::lineRight, 0);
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
}

QSize OrdinaryRowItem::layoutStickerOrNote(int blockMax) {
    const conversations::UiMessage& m = msg();
    const MessageRowEnv& env = *env_;
    hasMeta_ = true;
    meta_ = makeMeta(std::nullopt, true);
    authorText_ = authorName();
    const bool showAuthor = spec_.channel && !mine_ && spec_.headsRun;
    int y = 0, w = 0;
    children_.clear();
    const auto stack = [&](Child c, int maxWidth) {
        c.rect = QRect(QPoint(0, y), measureChild(c, maxWidth));
        y += c.rect.height(), w = std::max(w, c.rect.width());
        children_.push_back(c);
    };
    if (showAuthor) stack(Child{Child::author, QMargins(4, 0, 0, 4)}, blockMax);
    if (m.forwardedFrom()) stack(Child{Child::forwarded, QMargins(0, 0, 0, 4)}, blockMax);
    if (m.replyTo()) stack(Child{Child::reply, QMargins(0, 0, 0, 4)}, std::min(blockMax, 240));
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
        const bool keep = hasMeta_;
        hasMeta_ = false;  // the time stays on the sticker
        stack(Child{Child::reactions, QMargins(0, 6, 0, 0)}, blockMax);
        hasMeta_ = keep;
    }
    // Aligned to the block's side.
    for (Child& child : children_)
        if (rightSide_) child.rect.moveLeft(w - child.rect.width());
    return QSize(w, y);
}

QSize OrdinaryRowItem::layoutContact(const std::optional<QString>& contactId, int blockMax) {
    const conversations::UiMessage& m = msg();
    auto card = makeRowBlock({.kind = PlaceholderBlock::Kind::contactCard,
                              .key = QStringLiteral("contact-card:") + *contactId,
                              .messageId = m.id,
                              .conversationId = m.conversationId,
                              .mine = mine_,
                              .code = *contactId,
                              .phone = env_->phone});
    const QSize s = card->sizeFor(std::min(blockMax, env_->phone ? 300 : 380));
    blocks_.push_back({card, QRect(QPoint(), s)});
    return s;
}

QSize OrdinaryRowItem::measureText(int inner) {
    const qreal trailing = place_ == MetaPlace::text && hasMeta_ ? meta_.size.width() + 10 : 0;
    // A width between the text's own width and the width it was laid out for breaks the lines the same way
    // (every line fitted, none could take more): the layout stands.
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
        // The time line stands on a line of its own: the bubble ends 3 px under it, not a whole text line
        // below.
        const qreal lineHeight = 15 * 1.38;
        const qreal lastLineTop = std::max<qreal>(0, text_->size().height() - lineHeight);
        height = int(std::ceil(lastLineTop + 6 + meta_.size.height() - 3));
    }
    return QSize(int(std::ceil(text_->contentWidth())), height);
}

QSize OrdinaryRowItem::measureChild(Child& c, int maxWidth) {
    const int inner = std::max(0, maxWidth - c.insets.left() - c.insets.right());
    const RowFacts f = facts();
    QSize s;
    switch (c.kind) {
        case Child::author:
            s = AuthorLine{f, authorText_, spec_.voiceChat}.measure(inner);
            break;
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
        case Child::reply:
            s = reply_.measure(f, inner);
            break;
        case Child::mediaTile:
            s = c.block->sizeFor(inner);
            break;
        case Child::textBlock:
            s = measureText(inner);
            break;
        case Child::unavailable:
            s = QSize(std::min(96, inner), 96);
            break;
        case Child::file:
            s = FileLine{f, msg().attachments[std::size_t(c.index)]}.measure(inner);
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
            s = ReactionChips::layout(
                msg(), inner, hasMeta_ ? std::optional<QSize>(meta_.size) : std::nullopt, nullptr, nullptr);
            break;
    }
    return {s.width() + c.insets.left() + c.insets.right(), s.height() + c.insets.top() + c.insets.bottom()};
}

void OrdinaryRowItem::addChildElements(const Child& c) {
    const conversations::UiMessage& m = msg();
    const RowFacts f = facts();
    const QRect r = c.rect.translated(columnOrigin());
    const QRect inner = r.marginsRemoved(c.insets);
    switch (c.kind) {
        case Child::author:
            AuthorLine{f, authorText_, spec_.voiceChat}.addElements(elements_, inner, row_.key);
            break;
        case Child::forwarded:
            add(QStringLiteral("bubble-forwarded:") + row_.key, inner);
            break;
        case Child::ai:
            add(QStringLiteral("bubble-ai:") + row_.key, inner);
            break;
        case Child::reply:
            ReplyQuote::addElements(elements_, inner, m);
            break;
        case Child::mediaTile:
        case Child::voice:
        case Child::embed:
            addBlockElements(c, r, inner);
            break;
        case Child::textBlock:
            addTextElements(inner);
            break;
        case Child::file:
            FileLine{f, m.attachments[std::size_t(c.index)]}.addElements(elements_, inner, failed());
            break;
        case Child::metaRow:
            metaRect_ = QRect(QPoint(inner.right() + 1 - meta_.size.width(), inner.top()), meta_.size);
            break;
        case Child::reactions: {
            std::vector<QRect> chips;
            QRect metaBox;
            const bool withMeta = hasMeta_ && look_ == Look::bubble;
            ReactionChips::layout(m, inner.width(),
                                  withMeta ? std::optional<QSize>(meta_.size) : std::nullopt, &chips,
                                  &metaBox);
            for (std::size_t i = 0; i < chips.size(); ++i) {
                const QRect chip = chips[i].translated(inner.topLeft());
                chipRects_.push_back(chip);
                add(QStringLiteral("reaction-chip:") + m.id + QLatin1Char(':') + m.reactions[i].emoji, chip);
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

void OrdinaryRowItem::addBlockElements(const Child& c, const QRect& r, const QRect& inner) {
    const conversations::UiMessage& m = msg();
    const QSize s = c.block->sizeFor(inner.width());
    QRect br(inner.topLeft(), QSize(std::min(s.width(), inner.width()), s.height()));
    if (c.kind == Child::mediaTile && look_ == Look::bubble)
        br.moveLeft(r.left() + (r.width() - br.width()) / 2);
    blocks_.push_back({c.block, br});
    add(c.block->key(), br);
    const auto& a = c.index >= 0 && c.index < int(m.attachments.size()) ? m.attachments[std::size_t(c.index)]
                                                                        : contracts::AttachmentPayload{};
    if (c.kind == Child::mediaTile && m.clientId() && a.url.startsWith(QStringLiteral("local:"))) {
        const QString fileKey = a.url.mid(6);
        const QRect control(br.center().x() - 22 + 1, br.center().y() - 22 + 1, 44, 44);
        add(QStringLiteral("upload-cancel:") + fileKey, control);
        if (!failed()) add(QStringLiteral("upload-ring:") + fileKey, control.adjusted(4, 4, -4, -4));
    }
    if (c.carriesMeta && hasMeta_) placeBlockMeta(c, br);
}

void OrdinaryRowItem::placeBlockMeta(const Child& c, const QRect& br) {
    if (c.kind == Child::voice && look_ == Look::bubble) {
        // A voice note's time and marks end its time line, below the waveform.
        metaRect_ = QRect(br.right() - meta_.size.width() + 1, br.bottom() - meta_.size.height() + 1,
                          meta_.size.width(), meta_.size.height());
    } else if (look_ == Look::bubble) {
        // On the media scrim, 8 from the tile's right and bottom.
        const QSize box(meta_.size.width() + 16, meta_.size.height() + 6);
        metaRect_ = QRect(br.right() - 8 - box.width() + 1, br.bottom() - 8 - box.height() + 1, box.width(),
                          box.height());
    } else if (look_ == Look::sticker) {
        // On glass over the sticker's bottom right corner, 4 out to the right, 4 above the bottom.
        const QSize box(meta_.size.width() + 16, meta_.size.height() + 6);
        metaRect_ = QRect(br.right() + 4 - box.width() + 1, br.bottom() - 4 - box.height() + 1, box.width(),
                          box.height());
    } else {
        // Beside the disc (on its left for the user's own notes), aligned to its bottom and lifted by 4; a
        // growing note lifts it with its size, to 8 (6 on the phone).
        const QSize box(meta_.size.width() + 16, meta_.size.height() + 6);
        const int lift = noteMetaLift(br.height(), env_->phone);
        const int x = rightSide_ ? br.left() - kNoteMetaGap - box.width() : br.right() + 1 + kNoteMetaGap;
        metaRect_ = QRect(x, br.bottom() + 1 - lift - box.height(), box.width(), box.height());
        add(QStringLiteral("bubble-note-time:") + row_.key, metaRect_);
    }
}

void OrdinaryRowItem::addTextElements(const QRect& inner) {
    const conversations::UiMessage& m = msg();
    textOrigin_ = inner.topLeft();
    // The text and its code blocks are known by key but never taken for presses (kept outermost: the
    // bubble's own handling reads the text under the pointer).
    for (int i = text_->codeBlockCount() - 1; i >= 0; --i)
        elements_.insert(
            elements_.begin(),
            Element{QStringLiteral("message-code:") + m.id + QLatin1Char(':') + QString::number(i),
                    text_->codeBlockRect(i).toRect().translated(inner.topLeft())});
    // Custom emoji in the text, by media id (a press on one reads the text under it too).
    const auto pictures = text_->tappablePictures();
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        const auto token = expressions::customEmojiRe().match(it->text);
        if (!token.hasMatch()) continue;
        elements_.insert(elements_.begin(), Element{QStringLiteral("message-custom-emoji:") + m.id +
                                                        QLatin1Char(':') + token.captured(1),
                                                    it->rect.translated(inner.topLeft()).toAlignedRect()});
    }
    elements_.insert(
        elements_.begin(),
        Element{QStringLiteral("message-text:") + m.id,
                QRect(inner.topLeft(), QSize(inner.width(), int(std::ceil(text_->size().height()))))});
    if (place_ == MetaPlace::text && hasMeta_) {
        const qreal lastLineTop = std::max<qreal>(0, text_->size().height() - 15 * 1.38);
        metaRect_ = QRect(QPoint(inner.right() + 1 - meta_.size.width(), inner.top() + int(lastLineTop) + 6),
                          meta_.size);
    }
}

void OrdinaryRowItem::paintChild(QPainter& p, const Child& c, QPoint origin, const BubbleInks& k,
                                 const ui::Tokens& t) const {
    const conversations::UiMessage& m = msg();
    const RowFacts f = facts();
    const QRect inner = c.rect.translated(origin).marginsRemoved(c.insets);
    switch (c.kind) {
        case Child::author:
            AuthorLine{f, authorText_, spec_.voiceChat}.paint(p, inner, AuthorLine::inkOf(f, k, tokens_), k,
                                                              t);
            break;
        case Child::forwarded:
            ui::paintAppIcon(p, QRectF(inner.left(), inner.top() + (inner.height() - 13) / 2.0, 13, 13),
                             ui::AppIconName::shareFat, 13, k.accentInk);
            ui::paintText(p, QRectF(inner.left() + 17, inner.top(), inner.width() - 17, inner.height()),
                          tr().t("message.forwardedFrom", {{"name", m.forwardedFrom()->name}}), kForwarded,
                          k.accentInk);
            break;
        case Child::ai:
            ui::paintAppIcon(p, QRectF(inner.left(), inner.top() + (inner.height() - 12) / 2.0, 12, 12),
                             ui::AppIconName::sparkleFill, 12, k.accentInk);
            ui::paintText(p, QRectF(inner.left() + 16, inner.top(), inner.width() - 16, inner.height()),
                          m.aiSource() ? tr().t("message.fromAi") : QStringLiteral("/pim"), kAiLabel,
                          k.accentInk);
            break;
        case Child::reply:
            reply_.paint(p, inner, f, k, mine_);
            break;
        case Child::textBlock:
            if (text_) {
                // A code block's copy button shows while the pointer is over its message.
                for (int i = 0; i < text_->codeBlockCount(); ++i)
                    text_->codeBlock(i)->setHovered(paintHovered_);
                // The selection takes the bubble's own colour; a failed message's (its fill overridden) keeps
                // the plain one.
                text_->paint(p, QPointF(inner.topLeft()), t, selStart_, selEnd_,
                             failed() ? std::nullopt
                                      : std::optional<QColor>(mine_ ? k.ownSelection : k.peerSelection));
            }
            break;
        case Child::unavailable:
            ui::paintAppIcon(p, QRectF(inner.left(), inner.top(), 96, 70), ui::AppIconName::sticker, 40,
                             mine_ ? k.accentInk : k.muted);
            ui::paintText(p, QRectF(inner.left(), inner.top() + 72, 96, 24), tr().t("stickers.unavailable"),
                          ui::TextStyle::of(12).lines(1).aligned(Qt::AlignHCenter),
                          mine_ ? k.accentInk : k.muted);
            break;
        case Child::file: {
            const auto& a = m.attachments[std::size_t(c.index)];
            const FileLine line{f, a};
            if (a.withheld)
                line.paintWithheld(p, inner, k, mine_);
            else
                line.paint(p, inner, fileLabel(std::size_t(c.index)),
                           line.uploading() ? uploadProgress(a.url.mid(6)) : std::nullopt, failed(), k,
                           mine_);
            break;
        }
        case Child::reactions:
            ReactionChips::paint(p, m, chipRects_, env_->fades.get(), row_.key, k, mine_);
            break;
        default:
            break;
    }
}

void OrdinaryRowItem::paintBubble(QPainter& p, const BubbleInks& k, const ui::Tokens& t) const {
    const conversations::UiMessage& m = msg();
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
    for (const Child& c : children_) paintChild(p, c, columnOrigin(), k, t);
    for (const PlacedBlock& b : blocks_) b.block->paintStatic(p, b.rect, t);
    for (const Child& c : children_) {
        if (c.kind != Child::mediaTile || !m.clientId()) continue;
        const auto& a = m.attachments[std::size_t(c.index)];
        if (!a.url.startsWith(QStringLiteral("local:"))) continue;
        for (const PlacedBlock& b : blocks_)
            if (b.block == c.block) paintUploadControl(p, b.rect, 44, uploadProgress(a.url.mid(6)), failed());
    }
    paintOutline(p, r, normal);
}

void OrdinaryRowItem::paintOutline(QPainter& p, const QRectF& r, const QColor& normal) const {
    const auto outline = markdown::messageBubbleOutline(msg().color(), normal);
    if (!outline) return;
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

}  // namespace talemo::chat
