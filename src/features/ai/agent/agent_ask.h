#pragma once

// What the confirmation card says before a tool changes something: the action in plain words, with the
// names the client knows in place of the model's ids (servers, channels, roles, people, direct chats).

#include <QHash>
#include <QHashSeed>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/server.gen.h"
#include "core/contracts/social.gen.h"
#include "core/contracts/user.gen.h"
#include "core/state/provider.h"

namespace talemo::i18n {
class Translator;
}  // namespace talemo::i18n

namespace talemo::ai {

struct AgentAsk {
    QString title;
    QStringList details;
    std::optional<QString> quote;
    // An id has no known name, or an argument is missing or malformed: the card shows the raw call too.
    bool raw = false;

    // The title without a closing "?".
    QString label() const;
    bool operator==(const AgentAsk&) const = default;
};

struct AgentChannel {
    QString name;
    QString serverId;
    bool operator==(const AgentChannel&) const = default;
};

// Records of one list found by id, for the names of a detail with thousands of channels: made in one pass
// with no allocation per record. An open-addressed table at most half full holds each id's hash beside its
// record's place, so making it and looking up compare ids only where the hashes agree. A repeated id finds
// its last record. The hash is a short multiply-mix over the id's UTF-16 units, eight bytes at a time, with
// the process's hash seed. insert() only after reset().
template <class Record>
class AgentIdIndex {
public:
    // Empties the index and makes room for `count` ids.
    void reset(std::size_t count) {
        entries_.clear();
        entries_.reserve(count);
        std::size_t capacity = 8;
        while (capacity < count * 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        seed_ = QHashSeed::globalSeed();
    }
    // Adds `key` (a view into `record`, which outlives the index); a known key now finds `record`. At most
    // the count given to reset().
    void insert(QStringView key, const Record* record) {
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t hash = hashOf(key, seed_);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.at == 0) {
                entries_.push_back(Entry{key, record});
                slot = Slot{hash, static_cast<std::uint32_t>(entries_.size())};
                return;
            }
            if (slot.hash == hash && entries_[slot.at - 1].key == key) {
                entries_[slot.at - 1].record = record;
                return;
            }
        }
    }
    const Record* find(QStringView key) const {
        if (entries_.empty()) return nullptr;
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t hash = hashOf(key, seed_);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.at == 0) return nullptr;
            if (slot.hash == hash && entries_[slot.at - 1].key == key) return entries_[slot.at - 1].record;
        }
    }
    // The number of distinct ids.
    qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        // One past the entry's place; 0 is an empty slot.
        std::uint32_t at = 0;
    };
    struct Entry {
        QStringView key;
        const Record* record;
    };
    static std::uint32_t hashOf(QStringView key, std::uint64_t seed) {
        constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
        std::uint64_t h = seed ^ (static_cast<std::uint64_t>(key.size()) * kMul);
        const char16_t* p = key.utf16();
        qsizetype left = key.size();
        for (; left >= 4; left -= 4, p += 4) {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            h = (h ^ v) * kMul;
            h ^= h >> 29;
        }
        std::uint64_t tail = 0;
        for (qsizetype i = 0; i < left; ++i) tail |= static_cast<std::uint64_t>(p[i]) << (16 * i);
        h = (h ^ tail) * kMul;
        h ^= h >> 32;
        h *= 0xFF51AFD7ED558CCDULL;
        h ^= h >> 29;
        return static_cast<std::uint32_t>(h);
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::uint64_t seed_ = 0;
};

// The names one server detail gives (its channels, their conversations, roles and members), made once
// per detail and shared by every names value made while the detail stays the same. The block holds the
// detail's lists and looks into them: its indexes point at the listed records, keyed by views of their ids.
struct AgentNamesBlock {
    QString serverId;
    json::List<contracts::ChannelPayload> channelList;
    json::List<contracts::RolePayload> roleList;
    json::List<contracts::ServerMemberPayload> memberList;
    AgentIdIndex<contracts::ChannelPayload> channels;
    // A text channel's conversation id to its channel.
    AgentIdIndex<contracts::ChannelPayload> conversations;
    AgentIdIndex<contracts::RolePayload> roles;
    AgentIdIndex<contracts::ServerMemberPayload> users;
};

struct AgentNames {
    QHash<QString, QString> servers;
    QHash<QString, AgentChannel> channels;
    // A text channel's conversation id to its channel.
    QHash<QString, AgentChannel> conversations;
    QHash<QString, QString> roles;
    QHash<QString, QString> users;
    QHash<QString, contracts::DmPayload> dms;
    std::optional<QString> selfId;
    std::optional<QString> voiceChannel;
    // The details' names, the later ones winning over the earlier and over the maps above.
    std::vector<std::shared_ptr<const AgentNamesBlock>> blocks;

    std::optional<AgentChannel> channel(const QString& id) const;
    std::optional<AgentChannel> conversation(const QString& id) const;
    std::optional<QString> role(const QString& id) const;
    std::optional<QString> user(const QString& id) const;
    std::optional<QString> server(const QString& id) const;
};

AgentAsk agentAskFor(const QString& tool, const QString& argsJson, const AgentNames& names,
                     const i18n::Translator& tr);

// Recomputed whenever the servers, the fetched details, the voice directory, the friends, the voice
// channel or the signed-in user change. Shared and never changed in place: a new value is a new object, so
// watchers tell a change by identity instead of comparing thousands of names.
using AgentNamesPtr = std::shared_ptr<const AgentNames>;
extern const state::Provider<AgentNamesPtr> agentNamesProvider;

}  // namespace talemo::ai
