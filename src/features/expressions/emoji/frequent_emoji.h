#pragma once

// The emoji each signed-in user sends and reacts with, and how often: counted per account, stored in the
// preferences under "classic.frequentEmoji.v1" for every user of the profile, read once, and ordered for
// the picker's frequent section and the quick reactions.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::expressions {

class EmojiCatalog;

struct EmojiUse {
    QString emoji;  // a Unicode emoji sequence as written, or a whole custom emoji token
    int count = 1;
    std::int64_t lastUse = 0;
    bool operator==(const EmojiUse&) const = default;
    QString toString() const;
};

struct AccountEmojiUses {
    std::vector<EmojiUse> uses;  // order of first use (rank order after a cut)
    std::int64_t counter = 0;
    bool operator==(const AccountEmojiUses&) const = default;
};

struct FrequentEmojiState {
    QHash<QString, AccountEmojiUses> byAccount;
    bool hydrated = false;
    std::vector<EmojiUse> usesOf(const std::optional<QString>& userId) const;
    bool operator==(const FrequentEmojiState&) const = default;
};

// The stored text of every user's uses. `read` throws when the store cannot be read (the memory then stays
// read-only and tries again); `setAside` keeps a text that could not be decoded.
class FrequentEmojiStore {
public:
    virtual ~FrequentEmojiStore();
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString text) = 0;
    virtual QCoro::Task<> setAside(QString text) = 0;
};

inline constexpr char kFrequentEmojiKey[] = "classic.frequentEmoji.v1";

// The emoji of a sent text: its distinct emoji sequences (with a catalog), then its custom emoji tokens.
QStringList emojiOfSentText(const QString& text, const EmojiCatalog* catalog);
// Counts one use of each emoji of the list (halving at 100, keeping the best 300).
AccountEmojiUses noteEmojiUses(const AccountEmojiUses& account, const QStringList& emoji);
// U+1F44D, U+1F44E, U+2764 U+FE0F, U+1F525, U+1F389, U+1F929.
QStringList defaultFrequentFill();
// The most used emoji that pass `accepts`, topped up from `fill`; at most `limit`.
QStringList frequentEmojiOrder(const std::vector<EmojiUse>& uses,
                               const std::function<bool(const QString&)>& accepts, int limit,
                               const QStringList& fill = defaultFrequentFill());

// The stored format, tolerant on reading: users and uses that do not read are dropped.
QHash<QString, AccountEmojiUses> readFrequentEmoji(
    const QString& text);  // throws on a text that is no object
QString writeFrequentEmoji(const QHash<QString, AccountEmojiUses>& byAccount);

class FrequentEmojiMemory : public state::Notifier<FrequentEmojiState> {
public:
    static constexpr auto retryDelay = std::chrono::seconds(5);

    FrequentEmojiMemory();
    ~FrequentEmojiMemory() override;
    FrequentEmojiState build() override;

    void noteSent(const QString& text, const EmojiCatalog* catalog);
    void noteReaction(const QString& emoji);

private:
    void note(const QStringList& emoji);
    void persist(const QString& userId);
    void startHydrate();
    static QCoro::Task<> hydrate(FrequentEmojiMemory* self, state::AliveToken alive,
                                 std::shared_ptr<FrequentEmojiStore> store);
    static QCoro::Task<> writeOwn(std::shared_ptr<FrequentEmojiStore> store, QString userId,
                                  AccountEmojiUses uses);

    std::vector<std::pair<QString, QStringList>> queued_;
    std::unique_ptr<state::ClockTimer> retry_;
    bool reading_ = false;
};

extern const state::Provider<std::shared_ptr<FrequentEmojiStore>> frequentEmojiStoreProvider;
extern const state::NotifierProvider<FrequentEmojiMemory> frequentEmojiProvider;

}  // namespace talemo::expressions
