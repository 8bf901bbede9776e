#pragma once

// Who is typing, or recording a voice or video note, in each conversation: announced by the other members'
// clients ("typing:start" / "typing:stop"), each announcement lapsing after eight seconds, a typist dropped
// as soon as a message of theirs arrives. The sentence that names the typists is `typingWords`.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/notification.gen.h"
#include "core/json/json_fwd.h"
#include "core/state/notifier.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::conversations {

// How long a typing announcement holds without being renewed.
inline constexpr std::chrono::milliseconds typingLapse{8000};

struct TypingEntry {
    QDateTime expiresAt;  // wall clock, UTC
    contracts::TypingKind kind = contracts::TypingKind::text;
    bool operator==(const TypingEntry&) const = default;
};

struct TypingState {
    // Conversation id -> user id -> entry, users in the order they started; a conversation is present
    // only while it has an entry.
    std::map<QString, std::vector<std::pair<QString, TypingEntry>>> byConversation = {};

    // The kind of the user's announcement while it has not lapsed at `now`.
    std::optional<contracts::TypingKind> kindOf(const QString& conversationId, const QString& userId,
                                                const QDateTime& now) const;
    // The users whose announcements have not lapsed at `now`, in the order they started.
    QStringList typistsFor(const QString& conversationId, const QDateTime& now) const;
    // The one kind of all the given users; text when they differ or some has none.
    contracts::TypingKind sharedKindOf(const QString& conversationId, const QStringList& userIds,
                                       const QDateTime& now) const;
    bool operator==(const TypingState&) const = default;
};

// The typing sentence split so that the names can be cut before the verb: `who` runs up to and with the
// last name, `doing` is the rest.
struct TypingWords {
    QString doing;
    QString who;
    bool operator==(const TypingWords&) const = default;
};

// The sentence for the names (one, two, or "several people" from three on); none for no names.
std::optional<TypingWords> typingWords(const i18n::Translator& tr, contracts::TypingKind kind,
                                       const QStringList& names);

class TypingController : public state::Notifier<TypingState> {
public:
    TypingController() = default;
    ~TypingController() override;

    TypingState build() override;
    // Drops the lapsed announcements (the sweep timer runs it every 2 s while someone types).
    void prune();

private:
    void onStart(const Json& payload);
    void onStop(const Json& payload);
    void onMessage(const Json& payload);
    void remove(const QString& conversationId, const QString& userId);
    void set(std::map<QString, std::vector<std::pair<QString, TypingEntry>>> next);
    void syncTimer();
    QDateTime now() const;

    std::vector<std::function<void()>> subscriptions_;
    std::unique_ptr<state::ClockTimer> sweep_;
};

// One controller per account container, kept while the container lives.
extern const state::NotifierProvider<TypingController> typingControllerProvider;

}  // namespace talemo::conversations
