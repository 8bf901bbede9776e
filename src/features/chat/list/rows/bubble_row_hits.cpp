// What a message row answers about a point: the cursor and tooltip there, what a primary press does, whether
// a double click puts the quick reaction, and the text under it; and what the row reads out. The frame
// answers for its own elements (the not-sent badge and retry, the avatar, the cards below the block); an
// ordinary message answers for its bubble's parts, its sticker and media, and its text.

#include <QDateTime>
#include <QLocale>

#include "features/chat/list/rows/bubble_row_item.h"
#include "features/chat/list/rows/ordinary_row_item.h"
#include "features/conversations/data/sealed_text.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "shared/markdown/markdown_flatten.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/markdown_view/message_code_block.h"

namespace talemo::chat {

ui::ItemHit BubbleRowItem::frameHit(QPoint local) const {
    ui::ItemHit hit;
    const QString key = elementAt(local);
    if (key.startsWith(QStringLiteral("unsent-retry:")) || key.startsWith(QStringLiteral("bubble-avatar:")))
        hit.cursor = Qt::PointingHandCursor;
    if (key.startsWith(QStringLiteral("bubble-unsent:")) || key == QStringLiteral("unsent-glyph")) {
        hit.cursor = Qt::PointingHandCursor;
        hit.toolTip = tr().t("message.notSent");
    }
    for (int i = 0; i < int(blocks_.size()); ++i)
        if (blocks_[std::size_t(i)].rect.contains(local)) hit.block = i;
    return hit;
}

ui::ItemHit BubbleRowItem::hitTest(QPoint local) const {
    ui::ItemHit hit = frameHit(local);
    if (pressOn(elementAt(local))) hit.cursor = Qt::PointingHandCursor;
    return hit;
}

std::optional<RowAction> BubbleRowItem::actionAt(QPoint local) const {
    using K = RowAction::Kind;
    const conversations::UiMessage& m = msg();
    const QString key = elementAt(local);
    if (key.startsWith(QStringLiteral("unsent-retry:")) && m.clientId())
        return RowAction{K::retryUnsent, *m.clientId(), {}};
    if ((key.startsWith(QStringLiteral("bubble-unsent:")) || key == QStringLiteral("unsent-glyph")) &&
        m.clientId())
        return RowAction{K::unsentMenu, *m.clientId(), {}};
    if (key.startsWith(QStringLiteral("bubble-avatar:"))) return RowAction{K::openProfile, m.authorId, {}};
    if (key.startsWith(QStringLiteral("contact-card:")))
        return RowAction{K::openContact, key.mid(QLatin1String("contact-card:").size()), {}};
    return pressOn(key);
}

QString BubbleRowItem::accessibleName() const {
    const conversations::UiMessage& m = msg();
    QStringList parts;
    parts << authorName();
    if (m.editedAt) parts << tr().t("message.editedShort");
    parts << bubbleTimeText(m.createdAt);
    if (const std::optional<QString> reading = textReading())
        parts << *reading;
    else if (conversations::isSealedUnreadable(m.content))
        parts << tr().t("safe.message.unreadable");
    else if (!m.content.isEmpty())
        parts << markdown::flattenMarkdown(m.content);
    if (failed()) parts << tr().t("message.notSent");
    return parts.join(QStringLiteral(", "));
}

void OrdinaryRowItem::pointerOverCode() const {
    if (!text_) return;
    for (int i = 0; i < text_->codeBlockCount(); ++i) text_->codeBlock(i)->setHovered(true);
}

bool OrdinaryRowItem::copyCode(int index) {
    if (!text_ || index < 0 || index >= text_->codeBlockCount()) return false;
    text_->codeBlock(index)->copy();
    return true;
}

QString OrdinaryRowItem::readingText() const {
    return text_ ? text_->readingText() : QString();
}

std::optional<QString> OrdinaryRowItem::textReading() const {
    if (!text_) return std::nullopt;
    return text_->readingText();
}

QString OrdinaryRowItem::selectedText(int start, int end) const {
    return text_ ? text_->selectedText(start, end) : QString();
}

ui::ItemHit OrdinaryRowItem::hitTest(QPoint local) const {
    pointerOverCode();
    ui::ItemHit hit = frameHit(local);
    const conversations::UiMessage& m = msg();
    const QString key = elementAt(local);
    if (key.startsWith(QStringLiteral("upload-cancel:")) || key.startsWith(QStringLiteral("upload-ring:")) ||
        key.startsWith(QStringLiteral("reaction-chip:")) || key == QStringLiteral("bubble-quote") ||
        key.startsWith(QStringLiteral("bubble-file")) ||
        (key.startsWith(QStringLiteral("bubble-author:")) && !m.authorDeleted) ||
        (key.startsWith(QStringLiteral("bubble-forwarded:")) && m.forwardedFrom() &&
         m.forwardedFrom()->userId))
        hit.cursor = Qt::PointingHandCursor;
    if (key.startsWith(QStringLiteral("upload-cancel:"))) hit.toolTip = tr().t("composer.removeAttachment");
    // The AI line tells where the answer came from.
    if (key.startsWith(QStringLiteral("bubble-ai:"))) {
        if (m.aiSource() == QStringLiteral("chat"))
            hit.toolTip = tr().t("message.aiSource.chat.hint");
        else if (m.aiSource() == QStringLiteral("agent"))
            hit.toolTip = tr().t("message.aiSource.agent.hint");
    }
    if (m.editedAt && key.startsWith(QStringLiteral("bubble-meta:"))) {
        QDateTime at = QDateTime::fromString(*m.editedAt, Qt::ISODateWithMs);
        const QLocale locale(env_->language == QStringLiteral("ru") ? QLocale::Russian : QLocale::English);
        hit.toolTip = tr().t(
            "message.editedAt",
            {{"at", at.isValid() ? locale.toString(at.toLocalTime(), QLocale::ShortFormat) : *m.editedAt}});
    }
    if (text_ && key.startsWith(QStringLiteral("bubble:"))) {
        const markdown::MarkdownHit mh = text_->hitTest(QPointF(local - textOrigin_));
        if (mh.kind == markdown::MarkdownHitKind::link || mh.kind == markdown::MarkdownHitKind::user ||
            mh.kind == markdown::MarkdownHitKind::channel || mh.kind == markdown::MarkdownHitKind::codeCopy ||
            mh.kind == markdown::MarkdownHitKind::codeToggle || mh.kind == markdown::MarkdownHitKind::picture)
            hit.cursor = Qt::PointingHandCursor;
        else if (mh.kind == markdown::MarkdownHitKind::text)
            hit.cursor = Qt::IBeamCursor;
    }
    return hit;
}

std::optional<RowAction> OrdinaryRowItem::pressOn(const QString& key) const {
    using K = RowAction::Kind;
    const conversations::UiMessage& m = msg();
    const auto after = [&](const char* prefix) { return key.mid(QLatin1String(prefix).size()); };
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
    if (key.startsWith(QStringLiteral("bubble-author:")) && !m.authorDeleted)
        return RowAction{K::openProfile, m.authorId, {}};
    if (key.startsWith(QStringLiteral("bubble-forwarded:")) && m.forwardedFrom() && m.forwardedFrom()->userId)
        return RowAction{K::openProfile, *m.forwardedFrom()->userId, {}};
    return std::nullopt;
}

bool OrdinaryRowItem::textAt(QPoint local) const {
    if (!text_ || textOrigin_.isNull()) return false;
    pointerOverCode();
    const markdown::MarkdownHit mh = text_->hitTest(QPointF(local - textOrigin_));
    return mh.kind == markdown::MarkdownHitKind::text;
}

std::optional<QRect> OrdinaryRowItem::textRect() const {
    if (!text_ || textOrigin_.isNull()) return std::nullopt;
    const QSize size = text_->size().toSize();
    if (size.isEmpty()) return std::nullopt;
    return QRect(textOrigin_, size);
}

int OrdinaryRowItem::textPositionAt(QPoint local) const {
    if (!text_ || textOrigin_.isNull()) return -1;
    return text_->positionAt(QPointF(local - textOrigin_));
}

bool OrdinaryRowItem::quickReactsAt(QPoint local) const {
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

std::optional<RowAction> OrdinaryRowItem::actionAt(QPoint local) const {
    using K = RowAction::Kind;
    pointerOverCode();
    if (std::optional<RowAction> action = BubbleRowItem::actionAt(local)) return action;
    const conversations::UiMessage& m = msg();
    if (!text_ || !elementAt(local).startsWith(QStringLiteral("bubble:"))) return std::nullopt;
    const markdown::MarkdownHit hit = text_->hitTest(QPointF(local - textOrigin_));
    if (hit.kind == markdown::MarkdownHitKind::link) return RowAction{K::openLink, hit.target, {}};
    if (hit.kind == markdown::MarkdownHitKind::channel) return RowAction{K::openChannel, hit.target, {}};
    if (hit.kind == markdown::MarkdownHitKind::user)
        return RowAction{K::openProfile, hit.target, {}, hit.rect.translated(textOrigin_).toAlignedRect()};
    if (hit.kind == markdown::MarkdownHitKind::codeCopy)
        return RowAction{K::copyCode, m.id, QString::number(hit.codeBlock)};
    if (hit.kind == markdown::MarkdownHitKind::codeToggle)
        return RowAction{K::toggleCode, m.id, QString::number(hit.codeBlock)};
    if (hit.kind == markdown::MarkdownHitKind::picture) {
        const auto token = expressions::customEmojiRe().match(hit.target);
        if (token.hasMatch() && sent())
            return RowAction{K::openCustomEmoji, token.captured(1), token.captured(2),
                             hit.rect.translated(textOrigin_).toAlignedRect()};
    }
    return std::nullopt;
}

}  // namespace talemo::chat
