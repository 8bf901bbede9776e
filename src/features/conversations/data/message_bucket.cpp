#include "features/conversations/data/message_bucket.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace talemo::conversations {

using contracts::AttachmentPayload;
using contracts::MessagePayload;

namespace {

QString stripZeros(const QString& digits) {
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == u'0') ++i;
    return i == 0 ? digits : digits.mid(i);
}

// A row is first of its run when a control or webhook posted it, else when its author differs.
bool firstAgainst(const UiMessage& row, const std::optional<QString>& prevAuthorId) {
    if (row.controlName() || row.webhookName()) return true;
    return !prevAuthorId || *prevAuthorId != row.authorId;
}

template <class O>
auto shareOf(const O& value) {
    using T = std::decay_t<decltype(*value)>;
    return value ? SharedPart<T>(std::make_shared<const T>(*value)) : SharedPart<T>();
}

}  // namespace

QString toString(MessageSendState state) {
    switch (state) {
        case MessageSendState::sending:
            return QStringLiteral("MessageSendState.sending");
        case MessageSendState::sent:
            return QStringLiteral("MessageSendState.sent");
        case MessageSendState::failed:
            return QStringLiteral("MessageSendState.failed");
    }
    return {};
}

bool UiMessage::isVideoNote() const {
    if (sticker() || attachments.size() != 1) return false;
    const AttachmentPayload& a = attachments[0];
    return a.round && a.type.startsWith(QStringLiteral("video/")) && content.trimmed().isEmpty();
}

bool isDecimalId(const QString& id) {
    if (id.isEmpty()) return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::strong_ordering compareIds(const QString& a, const QString& b) {
    if (!isDecimalId(a) || !isDecimalId(b))
        throw std::invalid_argument("messages: an id is not a decimal integer");
    const QString x = stripZeros(a);
    const QString y = stripZeros(b);
    if (x.size() != y.size()) return x.size() <=> y.size();
    const int t = QString::compare(x, y);
    return t < 0   ? std::strong_ordering::less
           : t > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

QString idAfter(const QString& id) {
    if (!isDecimalId(id)) throw std::invalid_argument("messages: an id is not a decimal integer");
    QString out = stripZeros(id);
    qsizetype i = out.size() - 1;
    for (; i >= 0; --i) {
        if (out[i] == u'9') {
            out[i] = u'0';
            continue;
        }
        out[i] = QChar(out[i].unicode() + 1);
        break;
    }
    if (i < 0) out.prepend(u'1');
    return out;
}

bool createdBefore(const UiMessage& a, const UiMessage& b) {
    const QDateTime x = QDateTime::fromString(a.createdAt, Qt::ISODateWithMs);
    const QDateTime y = QDateTime::fromString(b.createdAt, Qt::ISODateWithMs);
    if (x.isValid() && y.isValid() && x != y) return x < y;
    if (x.isValid() != y.isValid()) return x.isValid();  // a readable time sorts before none
    if (isDecimalId(a.id) && isDecimalId(b.id)) return compareIds(a.id, b.id) < 0;
    return isDecimalId(a.id) && !isDecimalId(b.id);
}

state::Plug<std::optional<QString>(const QString& conversationId, const QString& text)> sealedTextReader;
state::Plug<json::List<AttachmentPayload>(const QString& conversationId, const QString& text,
                                          const json::List<AttachmentPayload>& attachments)>
    sealedAttachmentReader;

QString readContent(const QString& conversationId, const QString& text) {
    if (auto opened = sealedTextReader(conversationId, text)) return *opened;
    return text;
}

json::List<AttachmentPayload> readAttachments(const QString& conversationId, const QString& text,
                                              const json::List<AttachmentPayload>& list) {
    // Every list goes to the reader: in an open safe, a file that is not sealed is withheld.
    if (sealedAttachmentReader && !list.empty()) return sealedAttachmentReader(conversationId, text, list);
    return list;
}

std::optional<contracts::ReplyPreviewPayload> readReplyPreview(
    const QString& conversationId, const std::optional<contracts::ReplyPreviewPayload>& preview) {
    if (!preview || !sealedTextReader) return preview;
    const QString opened = readContent(conversationId, preview->content);
    if (opened == preview->content) return preview;
    return preview->copyWith({.content = replyPreviewText(opened)});
}

QString replyPreviewText(const QString& text) {
    return text.size() <= 120 ? text : text.left(120);
}

std::optional<contracts::MessageMentions> mentionsForContent(const QString& text) {
    std::vector<QString> users;
    std::vector<QString> roles;
    QSet<QString> seenUsers;
    QSet<QString> seenRoles;
    for (qsizetype at = text.indexOf(QStringLiteral("<@")); at >= 0;
         at = text.indexOf(QStringLiteral("<@"), at + 2)) {
        qsizetype i = at + 2;
        const bool role = i < text.size() && text[i] == u'&';
        if (role) ++i;
        const qsizetype start = i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i;
        if (i == start || i >= text.size() || text[i] != u'>') continue;
        const QString id = text.mid(start, i - start);
        if (role) {
            if (!seenRoles.contains(id)) roles.push_back(id), seenRoles.insert(id);
        } else if (!seenUsers.contains(id)) {
            users.push_back(id), seenUsers.insert(id);
        }
    }
    if (users.empty() && roles.empty()) return std::nullopt;
    return contracts::MessageMentions{.users = json::List<QString>(std::move(users)),
                                      .roles = json::List<QString>(std::move(roles))};
}

json::Optional<contracts::MessageMentions> mentionsForPayload(const MessagePayload& payload) {
    if (payload.mentions) return payload.mentions;
    return mentionsForContent(payload.content);
}

UiMessage uiMessageFromPayload(const MessagePayload& p, const QString& conversationId,
                               const std::optional<QString>& prevAuthorId) {
    UiMessage m;
    m.id = p.id;
    m.conversationId = conversationId;
    // The author record is shared by the rows of the same author across pages: its id is the one copy.
    m.authorId = p.author && p.author->id == p.authorId ? p.author->id : QString(p.authorId);
    if (p.author) {
        if (!p.author->username.isEmpty()) {
            m.authorDisplayName = p.author->username;
            m.authorUsername = p.author->username;
        }
        m.authorDiscriminator = p.author->discriminator;
        m.authorAvatarId = p.author->avatarId;
        m.authorIsBot = p.author->isBot;
        m.authorDeleted = p.author->deleted;
        m.authorSystem = p.author->system;
        m.authorGuest = p.author->guest;
    }
    const json::List<AttachmentPayload> attachments = p.attachments.value_or(json::List<AttachmentPayload>{});
    if (sealedTextReader || sealedAttachmentReader) {
        const QString text = p.content;
        m.content = readContent(conversationId, text);
        m.attachments = readAttachments(conversationId, text, attachments);
    } else {
        // No safe is open: the row shares the payload's texts as they are.
        m.content = p.content;
        m.attachments = attachments;
    }
    m.createdAt = p.createdAt;
    m.editedAt = p.editedAt;
    m.reactions = p.reactions.value_or(json::List<contracts::ReactionSummaryPayload>{});
    m.mentions = mentionsForPayload(p);
    m.pinned = p.pinned;
    m.kind = p.kind;
    m.sendState = MessageSendState::sent;
    // The rare parts take a block only when the message has one of them.
    if ((p.embeds && !p.embeds->empty()) || p.replyTo || p.sticker || p.color || p.aiSource || p.clientId ||
        p.forwardedFrom || p.listened || p.notice || p.control || p.webhook || p.card) {
        UiMessageRare& r = m.editRare();
        r.embeds = p.embeds.value_or(json::List<contracts::EmbedPayload>{});
        r.replyTo = shareOf(readReplyPreview(conversationId, p.replyTo));
        r.sticker = shareOf(p.sticker);
        r.color = p.color;
        r.aiSource = p.aiSource;
        r.clientId = p.clientId;
        r.forwardedFrom = shareOf(p.forwardedFrom);
        r.listened = p.listened;
        r.notice = shareOf(p.notice);
        if (p.control) r.controlId = p.control->id, r.controlName = p.control->name;
        if (p.webhook) r.webhookId = p.webhook->id, r.webhookName = p.webhook->name;
        r.card = shareOf(p.card);
    }
    m.isFirst = (p.control || p.webhook) ? true : !(prevAuthorId && *prevAuthorId == p.authorId);
    return m;
}

MessagePayload payloadOfRow(const UiMessage& m) {
    MessagePayload p{.id = m.id,
                     .conversationId = m.conversationId,
                     .authorId = m.authorId,
                     .content = m.content,
                     .kind = m.kind,
                     .attachments = m.attachments,
                     .createdAt = m.createdAt,
                     .clientId = m.clientId()};
    if (m.sticker()) p.sticker = *m.sticker();
    p.color = m.color();
    return p;
}

std::vector<UiMessage> mapPage(const std::vector<MessagePayload>& page, const QString& conversationId) {
    std::vector<UiMessage> rows;
    rows.reserve(page.size());
    std::optional<QString> prev;
    for (const auto& p : page) {
        rows.push_back(uiMessageFromPayload(p, conversationId, prev));
        prev = p.authorId;
    }
    return rows;
}

MessagePayload withArrivalListenMark(MessagePayload payload, const std::optional<QString>& ownUserId) {
    if (payload.listened || !ownUserId || payload.authorId == *ownUserId || !payload.attachments)
        return payload;
    const auto& list = *payload.attachments;
    if (std::any_of(list.begin(), list.end(), [](const AttachmentPayload& a) { return a.voice || a.round; }))
        payload.listened = false;
    return payload;
}

// ---- MessageBucket

MessageBucket::MessageBucket() {
    order_ = &store_.makeOrder([this](const UiMessage& m) { return keyOf(m.id); });
}

MessageOrderKey MessageOrderKey::ofDecimal(QStringView digits) {
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == u'0') ++i;
    const QStringView significant = digits.sliced(i);
    MessageOrderKey k;
    if (significant.size() <= 18) {
        std::uint64_t value = 0;
        for (const QChar c : significant) value = value * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
        k.word_ = kShort | value;
    } else {
        k.word_ = kLong | static_cast<std::uint64_t>(significant.size());
        k.digits_ = json::Text(significant);
    }
    return k;
}

MessageOrderKey MessageBucket::keyOf(const QString& id) {
    if (isDecimalId(id)) return MessageOrderKey::ofDecimal(id);
    auto [it, fresh] = arrivalOf_.try_emplace(id, arrivals_);
    if (fresh) ++arrivals_;
    return MessageOrderKey::ofArrival(it->second);
}

const UiMessage* MessageBucket::first() const {
    return order_->size() == 0 ? nullptr : store_.find(order_->at(0));
}

const UiMessage* MessageBucket::last() const {
    return order_->size() == 0 ? nullptr : store_.find(order_->at(order_->size() - 1));
}

std::vector<UiMessage> MessageBucket::rows() const {
    std::vector<UiMessage> out;
    out.reserve(store_.size());
    order_->forRange(0, order_->size(), [&](const QString& key) { out.push_back(store_.at(key)); });
    return out;
}

void MessageBucket::replaceAll(std::vector<UiMessage> rows) {
    store_.clear();
    arrivalOf_.clear();
    std::vector<std::pair<QString, UiMessage>> items;
    items.reserve(rows.size());
    for (auto& row : rows) {
        QString key = row.id;
        items.emplace_back(std::move(key), std::move(row));
    }
    store_.insertRange(std::move(items));
}

void MessageBucket::replaceWithNewestPage(std::vector<UiMessage> rows) {
    std::optional<QString> newest;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (isDecimalId(it->id)) {
            newest = it->id;
            break;
        }
    std::unordered_set<QString> inPage;
    inPage.reserve(rows.size());
    for (const auto& row : rows) inPage.insert(row.id);
    std::vector<UiMessage> arrived;
    for (std::size_t i = 0; i < order_->size(); ++i) {
        const QString& id = order_->at(i);
        if (!isDecimalId(id) || inPage.count(id)) continue;
        if (newest && compareIds(id, *newest) <= 0) continue;
        arrived.push_back(store_.at(id));
    }
    const std::optional<QString> pageLast = rows.empty() ? std::nullopt : std::optional(rows.back().id);
    rows.insert(rows.end(), std::make_move_iterator(arrived.begin()), std::make_move_iterator(arrived.end()));
    replaceAll(std::move(rows));
    if (pageLast && !arrived.empty()) regroupAfter(*pageLast);
}

const UiMessage* MessageBucket::neighbour(const QString& id, int step) const {
    const auto at = order_->indexOf(id);
    if (!at) return nullptr;
    if (step < 0 && *at == 0) return nullptr;
    const std::size_t next = step < 0 ? *at - 1 : *at + 1;
    if (next >= order_->size()) return nullptr;
    return store_.find(order_->at(next));
}

void MessageBucket::regroupAfter(const QString& id) {
    const UiMessage* row = store_.find(id);
    const UiMessage* after = neighbour(id, 1);
    if (!row || !after) return;
    const bool first = firstAgainst(*after, row->authorId);
    if (after->isFirst == first) return;
    const QString key = after->id;
    store_.patch(
        key,
        [first](const UiMessage& m) {
            UiMessage next = m;
            next.isFirst = first;
            return next;
        },
        kMessageGrouping);
}

bool MessageBucket::insertStored(const MessagePayload& payload, const QString& conversationId, bool hasMore) {
    if (store_.contains(payload.id)) return false;
    if (isDecimalId(payload.id) && hasMore) {
        const UiMessage* head = first();
        if (head && isDecimalId(head->id) && compareIds(payload.id, head->id) < 0) return false;
    }
    // Where the row goes: after the last row whose id is not greater (or does not parse).
    std::optional<QString> prevAuthor;
    if (!isDecimalId(payload.id)) {
        if (const UiMessage* tail = last()) prevAuthor = tail->authorId;
    } else {
        const MessageOrderKey key = keyOf(payload.id);
        // Binary search over the order for the last key below the new one.
        std::size_t lo = 0;
        std::size_t hi = order_->size();
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (keyOf(order_->at(mid)) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo > 0) prevAuthor = store_.at(order_->at(lo - 1)).authorId;
    }
    UiMessage row = uiMessageFromPayload(payload, conversationId, prevAuthor);
    const QString key = row.id;
    store_.upsert(key, std::move(row));
    regroupAfter(key);
    return true;
}

void MessageBucket::insertPage(std::vector<std::pair<QString, UiMessage>> rows) {
    // A page goes in key by key: the store's arrays then grow geometrically instead of being moved whole
    // for every page.
    for (auto& [key, row] : rows) store_.upsert(std::move(key), std::move(row));
}

bool MessageBucket::dropOldest(std::size_t keep) {
    if (order_->size() <= keep) return false;
    std::vector<QString> older;
    older.reserve(order_->size() - keep);
    order_->forRange(0, order_->size() - keep, [&](const QString& key) { older.push_back(key); });
    for (const QString& id : older) {
        store_.erase(id);
        arrivalOf_.erase(id);
    }
    return true;
}

bool MessageBucket::remove(const QString& id) {
    return store_.erase(id);
}

bool MessageBucket::patch(const QString& id, const std::function<UiMessage(const UiMessage&)>& edit,
                          state::ChangeFlags flags) {
    return store_.patch(id, edit, flags);
}

bool MessageBucket::edit(const MessagePayload& p) {
    return store_.patch(
        p.id,
        [&](const UiMessage& m) {
            UiMessage next = m;
            next.content = readContent(m.conversationId, p.content);
            next.editedAt = p.editedAt;
            next.attachments = readAttachments(m.conversationId, p.content,
                                               p.attachments.value_or(json::List<AttachmentPayload>{}));
            next.reactions = p.reactions.value_or(json::List<contracts::ReactionSummaryPayload>{});
            next.mentions = mentionsForPayload(p);
            // An edit that brings no link previews or colour to a row without them adds no block.
            if ((p.embeds && !p.embeds->empty()) || p.color || !next.embeds().empty() || next.color()) {
                UiMessageRare& r = next.editRare();
                r.embeds = p.embeds.value_or(json::List<contracts::EmbedPayload>{});
                r.color = p.color;
            }
            return next;
        },
        kMessageEdited | kMessageReactions);
}

bool MessageBucket::updateReplyPreviews(const MessagePayload& p) {
    std::vector<QString> quoting;
    store_.forEach([&](const QString& key, const UiMessage& m) {
        if (m.replyTo() && m.replyTo()->id == p.id) quoting.push_back(key);
    });
    if (quoting.empty()) return false;
    const QString text = replyPreviewText(readContent(p.conversationId, p.content));
    for (const QString& key : quoting) {
        store_.patch(
            key,
            [&](const UiMessage& m) {
                UiMessage next = m;
                next.editRare().replyTo = std::make_shared<const contracts::ReplyPreviewPayload>(
                    m.replyTo()->copyWith({.content = text}));
                return next;
            },
            kMessageReplyPreview);
    }
    return true;
}

bool MessageBucket::updateAuthor(const contracts::UserPayload& user) {
    std::vector<QString> keys;
    store_.forEach([&](const QString& key, const UiMessage& m) {
        if (m.authorId == user.id) keys.push_back(key);
    });
    for (const QString& key : keys) {
        store_.patch(
            key,
            [&](const UiMessage& m) {
                UiMessage next = m;
                next.authorUsername = user.username;
                next.authorDisplayName = user.username;
                next.authorDiscriminator = user.discriminator;
                next.authorAvatarId = user.avatarId;
                return next;
            },
            kMessageAuthor);
    }
    return !keys.empty();
}

bool MessageBucket::markListened(const QString& id) {
    const UiMessage* m = store_.find(id);
    if (!m || m->listened() != std::optional<bool>(false)) return false;
    return store_.patch(
        id,
        [](const UiMessage& row) {
            UiMessage next = row;
            next.editRare().listened = true;
            return next;
        },
        kMessageListened);
}

bool MessageBucket::updateReaction(const QString& id, const contracts::ReactionSummaryPayload& summary) {
    return store_.patch(
        id,
        [&](const UiMessage& m) {
            std::vector<contracts::ReactionSummaryPayload> list(m.reactions.begin(), m.reactions.end());
            auto found = std::find_if(
                list.begin(), list.end(),
                [&](const contracts::ReactionSummaryPayload& r) { return r.emoji == summary.emoji; });
            if (found == list.end()) {
                if (summary.count > 0) list.push_back(summary);
            } else if (summary.count > 0) {
                *found = summary;
            } else {
                list.erase(found);
            }
            UiMessage next = m;
            next.reactions = json::List<contracts::ReactionSummaryPayload>(std::move(list));
            return next;
        },
        kMessageReactions);
}

bool MessageBucket::setPinned(const QString& id, bool pinned) {
    const UiMessage* m = store_.find(id);
    if (!m || m->pinned == pinned) return false;
    return store_.patch(
        id,
        [pinned](const UiMessage& row) {
            UiMessage next = row;
            next.pinned = pinned;
            return next;
        },
        kMessagePinned);
}

bool MessageBucket::setCard(const QString& id, const contracts::ControlCardPayload& card) {
    return store_.patch(
        id,
        [&](const UiMessage& row) {
            UiMessage next = row;
            next.editRare().card = std::make_shared<const contracts::ControlCardPayload>(card);
            return next;
        },
        kMessageCard);
}

namespace {
// The row under its id as the key: key and row share one copy of the id's text.
void addRow(std::vector<std::pair<QString, UiMessage>>& rows, UiMessage row) {
    QString key = row.id;
    rows.emplace_back(std::move(key), std::move(row));
}
}  // namespace

bool MessageBucket::prepend(const std::vector<MessagePayload>& page, const QString& conversationId) {
    std::vector<std::pair<QString, UiMessage>> fresh;
    std::optional<QString> prev;
    for (const auto& p : page) {
        if (!store_.contains(p.id)) addRow(fresh, uiMessageFromPayload(p, conversationId, prev));
        prev = p.authorId;
    }
    insertPage(std::move(fresh));
    return static_cast<int>(page.size()) == kHistoryPageSize;
}

bool MessageBucket::appendNewer(const std::vector<MessagePayload>& page, const QString& conversationId) {
    std::optional<QString> prev;
    if (const UiMessage* tail = last()) prev = tail->authorId;
    std::vector<std::pair<QString, UiMessage>> fresh;
    for (const auto& p : page) {
        if (!store_.contains(p.id)) addRow(fresh, uiMessageFromPayload(p, conversationId, prev));
        prev = p.authorId;
    }
    insertPage(std::move(fresh));
    return static_cast<int>(page.size()) == kHistoryPageSize;
}

void MessageBucket::applyChanges(const QString& conversationId, const std::vector<QString>& deleted,
                                 const std::vector<MessagePayload>& messages, bool hasMoreNewer,
                                 bool hasMore) {
    for (const QString& id : deleted)
        if (!isDecimalId(id)) throw std::invalid_argument("messages: a deleted id is not a decimal integer");
    for (const auto& m : messages)
        if (!isDecimalId(m.id))
            throw std::invalid_argument("messages: a changed id is not a decimal integer");
    for (const QString& id : deleted) store_.erase(id);
    const UiMessage* tail = last();
    const std::optional<QString> newest = tail ? std::optional<QString>(tail->id) : std::nullopt;
    std::vector<MessagePayload> changed;
    std::vector<MessagePayload> added;
    for (const auto& m : messages) {
        if (store_.contains(m.id))
            changed.push_back(m);
        else if (!newest || !isDecimalId(*newest) || compareIds(m.id, *newest) > 0)
            added.push_back(m);
    }
    if (!changed.empty()) mergeSynced(changed, conversationId, hasMore);
    if (!added.empty() && !hasMoreNewer) {
        std::sort(added.begin(), added.end(), [](const MessagePayload& a, const MessagePayload& b) {
            return compareIds(a.id, b.id) < 0;
        });
        for (const auto& m : added) insertStored(m, conversationId, hasMore);
    }
}

void MessageBucket::mergeSynced(const std::vector<MessagePayload>& page, const QString& conversationId,
                                bool hasMore) {
    for (const auto& p : page) {
        const UiMessage* item = store_.find(p.id);
        if (!item) {
            insertStored(p, conversationId, hasMore);
            continue;
        }
        MessagePayload copy = p;
        if (!copy.clientId && item->clientId()) copy.clientId = item->clientId();
        const std::optional<QString> prev =
            item->isFirst ? std::nullopt : std::optional<QString>(item->authorId);
        UiMessage row = uiMessageFromPayload(copy, conversationId, prev);
        if (row == *item) continue;
        store_.upsert(p.id, std::move(row), state::kAllChanges);
    }
}

}  // namespace talemo::conversations
