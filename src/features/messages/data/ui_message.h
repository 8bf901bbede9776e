#pragma once

// UiMessage: one message of one conversation as every row, bubble, menu and list computation reads it,
// stored by the server or still pending in the outbox. Immutable by use: a change makes a copy with
// copyWith. MessageSendState: where the message stands in sending.

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/message.gen.h"
#include "core/contracts/sticker.gen.h"
#include "core/json/compact_text.h"
#include "core/json/list.h"

namespace talemo::messages {

enum class MessageSendState { sending, sent, failed };

// "MessageSendState." and the value's name.
QString toString(MessageSendState state);

// The parts of a row that few messages carry are held once, shared by the copies of the row (a row of the
// store then stays small: 100,000 rows of an open conversation). One word in the row: an absent part (the
// usual case) is a null pointer, a present one a small shared box around the shared value it was given.
// Reads like the std::shared_ptr<const T> it is made from; two parts are equal when they hold the same
// object.
template <class T>
class SharedPart {
public:
    SharedPart() noexcept = default;
    SharedPart(std::nullptr_t) noexcept {}
    SharedPart(std::shared_ptr<const T> value) {
        if (value) box_ = new Box{{1}, std::move(value)};
    }
    SharedPart(std::shared_ptr<T> value) : SharedPart(std::shared_ptr<const T>(std::move(value))) {}
    SharedPart(const SharedPart& other) noexcept : box_(other.box_) {
        if (box_) box_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedPart(SharedPart&& other) noexcept : box_(std::exchange(other.box_, nullptr)) {}
    SharedPart& operator=(const SharedPart& other) noexcept {
        SharedPart(other).swap(*this);
        return *this;
    }
    SharedPart& operator=(SharedPart&& other) noexcept {
        SharedPart(std::move(other)).swap(*this);
        return *this;
    }
    ~SharedPart() { reset(); }

    void swap(SharedPart& other) noexcept { std::swap(box_, other.box_); }
    void reset() noexcept {
        if (box_ && box_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete box_;
        box_ = nullptr;
    }

    const T* get() const noexcept { return box_ ? box_->value.get() : nullptr; }
    const T& operator*() const noexcept { return *get(); }
    const T* operator->() const noexcept { return get(); }
    explicit operator bool() const noexcept { return box_ != nullptr; }
    // The shared value itself, for code that keeps it beyond the row.
    std::shared_ptr<const T> shared() const { return box_ ? box_->value : nullptr; }

    friend bool operator==(const SharedPart& a, const SharedPart& b) noexcept { return a.get() == b.get(); }
    friend bool operator==(const SharedPart& a, std::nullptr_t) noexcept { return !a; }

private:
    struct Box {
        std::atomic<std::uint32_t> refs;
        std::shared_ptr<const T> value;
    };
    Box* box_ = nullptr;
};

class UiMessage {
public:
    // A long chat holds many rows: texts that differ from row to row (ids, times, the text itself, the
    // optional texts) are compact texts (`json::Text`, `json::OptionalText`), which read like the QString
    // and std::optional<QString> they stand for; the id, the conversation and the author's id and names
    // are QStrings shared with the store's key and the other rows (and looked up by name tables as they
    // are). The flags sit together.
    QString id;  // decimal snowflake; "c:" and the client id for a pending outbox item
    QString conversationId;
    QString authorId;
    QString authorDisplayName = QStringLiteral("User");
    QString authorUsername = QStringLiteral("user");
    QString authorDiscriminator = QStringLiteral("0000");
    json::OptionalText authorAvatarId;
    json::Text content;
    json::Text createdAt;  // ISO-8601 as received
    json::OptionalText editedAt;
    json::List<contracts::AttachmentPayload> attachments;
    json::List<contracts::ReactionSummaryPayload> reactions;
    std::optional<contracts::MessageMentions> mentions;
    json::List<contracts::EmbedPayload> embeds;
    SharedPart<contracts::ReplyPreviewPayload> replyTo;
    SharedPart<contracts::StickerPayload> sticker;
    json::OptionalText color;
    std::int64_t kind = 0;
    json::OptionalText aiSource;
    json::OptionalText clientId;
    SharedPart<contracts::ForwardedFromPayload> forwardedFrom;
    SharedPart<contracts::ServiceNotice> notice;
    json::OptionalText controlId;
    json::OptionalText controlName;
    json::OptionalText webhookId;
    json::OptionalText webhookName;
    SharedPart<contracts::ControlCardPayload> card;
    MessageSendState sendState = MessageSendState::sent;
    std::optional<bool> listened;
    bool isFirst = true;
    bool authorIsBot = false;
    bool pinned = false;
    bool authorDeleted = false;
    bool authorSystem = false;
    bool authorGuest = false;

    UiMessage() = default;
    UiMessage(const UiMessage&) = default;
    // Rows move without throwing, so the store's arrays grow by moving them.
    UiMessage(UiMessage&&) noexcept = default;
    UiMessage& operator=(const UiMessage&) = default;
    UiMessage& operator=(UiMessage&&) noexcept = default;

    // Equal fields; the shared parts count as equal when they are the same object.
    bool operator==(const UiMessage&) const = default;

    // A round video note alone: no sticker, one round "video/" attachment and no text.
    bool isVideoNote() const;
};

}  // namespace talemo::messages
