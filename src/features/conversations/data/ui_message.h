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
#include "core/json/optional.h"

namespace talemo::conversations {

enum class MessageSendState { sending, sent, failed };

// "MessageSendState." and the value's name.
QString toString(MessageSendState state);

// A nested part of a row that few messages carry (a reply preview, a sticker, a card) is held once, shared
// by the copies of the row. One word in the row's block of rare parts: an absent part is a null pointer, a
// present one a small shared box around the shared value it was given.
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

// The parts of a row that few messages carry, held in one block (see UiMessage).
struct UiMessageRare {
    json::List<contracts::EmbedPayload> embeds;
    SharedPart<contracts::ReplyPreviewPayload> replyTo;
    SharedPart<contracts::StickerPayload> sticker;
    json::OptionalText color;
    json::OptionalText aiSource;
    json::OptionalText clientId;
    SharedPart<contracts::ForwardedFromPayload> forwardedFrom;
    SharedPart<contracts::ServiceNotice> notice;
    json::OptionalText controlId;
    json::OptionalText controlName;
    json::OptionalText webhookId;
    json::OptionalText webhookName;
    SharedPart<contracts::ControlCardPayload> card;
    std::optional<bool> listened;

    bool operator==(const UiMessageRare&) const = default;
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
    json::Optional<contracts::MessageMentions> mentions;
    std::int64_t kind = 0;
    MessageSendState sendState = MessageSendState::sent;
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

    // The parts few messages carry (link previews, a reply, a sticker, a bubble colour, the AI source, the
    // outbox's client id, a forward's origin, a service notice, the control or webhook that posted it, a
    // control card, the listened mark), read in place; an ordinary row holds none of them.
    const json::List<contracts::EmbedPayload>& embeds() const { return rare().embeds; }
    const SharedPart<contracts::ReplyPreviewPayload>& replyTo() const { return rare().replyTo; }
    const SharedPart<contracts::StickerPayload>& sticker() const { return rare().sticker; }
    const json::OptionalText& color() const { return rare().color; }
    const json::OptionalText& aiSource() const { return rare().aiSource; }
    const json::OptionalText& clientId() const { return rare().clientId; }
    const SharedPart<contracts::ForwardedFromPayload>& forwardedFrom() const { return rare().forwardedFrom; }
    const SharedPart<contracts::ServiceNotice>& notice() const { return rare().notice; }
    const json::OptionalText& controlId() const { return rare().controlId; }
    const json::OptionalText& controlName() const { return rare().controlName; }
    const json::OptionalText& webhookId() const { return rare().webhookId; }
    const json::OptionalText& webhookName() const { return rare().webhookName; }
    const SharedPart<contracts::ControlCardPayload>& card() const { return rare().card; }
    const std::optional<bool>& listened() const { return rare().listened; }

    // Those parts to change: this row's own block (copied first when other rows share it).
    UiMessageRare& editRare() { return rare_.edit(); }

    // A round video note alone: no sticker, one round "video/" attachment and no text.
    bool isVideoNote() const;

private:
    // The rare parts in one block shared by the copies of the row; none while the row holds none of them.
    // Equal when their parts are equal (a block of defaults equals none).
    class RareParts {
    public:
        const UiMessageRare& get() const { return block_ ? *block_ : none(); }
        UiMessageRare& edit() {
            if (!block_) block_ = UiMessageRare{};
            return *block_;
        }
        friend bool operator==(const RareParts& a, const RareParts& b) { return a.get() == b.get(); }

    private:
        static const UiMessageRare& none() {
            static const UiMessageRare empty;
            return empty;
        }
        json::Optional<UiMessageRare> block_;
    };

    const UiMessageRare& rare() const { return rare_.get(); }
    RareParts rare_;
};

}  // namespace talemo::conversations
