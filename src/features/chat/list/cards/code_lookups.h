#pragma once

// One lookup per code (an invite code, a call-room code, a user id) and account for the cards of message
// rows: the answer, or a failure, is kept and shared by every card of that code; a refresh asks again while
// the known answer stays shown.

#include <QCoroTask>
#include <QString>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::chat {

template <class T>
class CodeLookups {
public:
    struct Entry {
        bool done = false;
        std::optional<T> value;  // none after a failure
        std::vector<std::function<void()>> waiting;
    };
    using Fetch = std::function<QCoro::Task<T>(QString code)>;

    // The lookups are the account's: `owner` is its lifetime, which ends them.
    CodeLookups(state::Owner owner, Fetch fetch) : owner_(std::move(owner)), fetch_(std::move(fetch)) {}

    const Entry* find(const QString& code) const {
        auto it = entries_.find(code);
        return it == entries_.end() ? nullptr : it->second.get();
    }
    // Starts the lookup of `code` unless one ran or runs; `done` runs when it has an answer (at once when
    // it has one already).
    void request(const QString& code, std::function<void()> done) {
        auto& slot = entries_[code];
        if (!slot) {
            slot = std::make_shared<Entry>();
            if (done) slot->waiting.push_back(std::move(done));
            state::spawnFor(owner_)(run(slot, code), QStringLiteral("messages card lookup"));
            return;
        }
        if (slot->done) {
            if (done) done();
        } else if (done) {
            slot->waiting.push_back(std::move(done));
        }
    }
    // The next request looks the code up again.
    void forget(const QString& code) { entries_.erase(code); }
    // Looks the code up again while the answer known so far stays shown (and stays after a failure).
    void refresh(const QString& code, std::function<void()> done) {
        auto it = entries_.find(code);
        if (it == entries_.end() || !it->second->done) {
            request(code, std::move(done));
            return;
        }
        state::spawnFor(owner_)(again(it->second, code, std::move(done)),
                                QStringLiteral("messages card lookup"));
    }

private:
    QCoro::Task<> run(std::shared_ptr<Entry> entry, QString code) {
        try {
            auto fetching = fetch_(code);
            T value = co_await std::move(fetching);
            entry->value = std::move(value);
        } catch (const std::exception& e) {
            logging::AppLogger::root().info(QStringLiteral("messages card lookup.error: ") +
                                            QString::fromUtf8(e.what()));
        } catch (...) {
            logging::AppLogger::root().info(QStringLiteral("messages card lookup.error: unknown"));
        }
        entry->done = true;
        const auto waiting = std::move(entry->waiting);
        entry->waiting.clear();
        for (const auto& done : waiting) done();
    }

    QCoro::Task<> again(std::shared_ptr<Entry> entry, QString code, std::function<void()> done) {
        try {
            auto fetching = fetch_(code);
            T value = co_await std::move(fetching);
            entry->value = std::move(value);
        } catch (...) {
            // The card keeps what it showed.
        }
        if (done) done();
    }

    state::Owner owner_;
    Fetch fetch_;
    std::map<QString, std::shared_ptr<Entry>> entries_;
};

}  // namespace talemo::chat
