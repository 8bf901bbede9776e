#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace talemo::state {
class Ref;
}

namespace talemo::accounts {

// The link the program was launched with, and the links delivered while it runs. Several readers look at
// the launch link (the pending invite, the pending profile); each takes it only when it is of its kind, and
// once one took it nobody else sees it, so one launch link is acted on exactly once.
class LaunchLinkSource {
public:
    static LaunchLinkSource& instance();

    // Set by the host from the command line, before the first graph.
    void setInitial(std::optional<QString> link);
    // The launch link when `accepts` takes it (it is then consumed); none otherwise or when taken already.
    std::optional<QString> takeInitial(const std::function<bool(const QString&)>& accepts);

    // A listener takes the links it follows and says whether it took this one.
    using Listener = std::function<bool(const QString&)>;
    std::uint64_t listen(Listener listener);
    void unlisten(std::uint64_t id);
    // A link delivered while running (the single-instance forwarder). One that no listener takes (handed
    // over while the program starts, before the screen that follows it exists) waits for the next listener
    // that accepts it.
    void deliver(const QString& link);
    // The links delivered so far that no listener took and `accepts` takes (they are then consumed), oldest
    // first.
    std::vector<QString> takeUnclaimed(const std::function<bool(const QString&)>& accepts);

    // The link of a command line: its first argument that is not an option ("-..."); none without one.
    static std::optional<QString> linkOf(const QStringList& arguments);
    // Takes the host's stream of command lines that later starts of the program hand over
    // ("talemo/deep_links") and delivers the link of each. Process-wide; a second call listens anew.
    void listenToHost();
    // One event value of that stream: the handed-over command line (a list of texts).
    void deliverHandOver(const QVariant& arguments);

private:
    struct HostStream;
    std::shared_ptr<HostStream> host_;

    std::optional<QString> initial_;
    std::vector<QString> unclaimed_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_ = 1;
};

// What a link left pending for the signed-in shell, mirrored in the preferences under two keys (the value
// and when it was stored, in milliseconds of the wall clock) and void after `keepFor`.
struct StoredPending {
    const char* valueKey;
    const char* atKey;
    std::int64_t keepForMs;
    // The prefix of the warnings of a failed read or write ("profiles pending").
    const char* logPrefix;

    // The stored value when it is `keepForMs` old or younger (and not from the future) and `check` takes
    // it; a void pair is removed.
    std::optional<QString> restore(std::int64_t nowMs,
                                   const std::function<std::optional<QString>(const QString&)>& check) const;
    // Writes the value and the time, or removes both for none.
    void persist(const std::optional<QString>& value, std::int64_t nowMs) const;
    std::optional<QString> stored() const;
};

// For the life of the provider of `ref`: every delivered link goes to `offer`; after the current turn the
// launch link goes to `offer` when `accepts` takes it, else `restore` runs. `alive` guards both.
void followLaunchLinks(const state::Ref& ref, std::function<bool()> alive,
                       std::function<void(const QString&)> offer, std::function<bool(const QString&)> accepts,
                       std::function<void()> restore);

}  // namespace talemo::accounts
