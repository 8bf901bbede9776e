#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/state/provider.h"

namespace talemo::state {
class Clock;
class ClockTimer;
}  // namespace talemo::state

namespace talemo::media {

// Signed attachment links: knows when a link ("/api/media/attachments/" with an "ex" expiry in hexadecimal
// seconds and an "hm" signature) is about to expire and gets a fresh one from the gateway, batching the
// links asked for within 16 ms into one operation of at most 50 links and remembering the answers.
class AttachmentLinks {
public:
    using RefreshOp = std::function<QCoro::Task<std::vector<std::optional<QString>>>(QStringList)>;
    // Gives the gateway's refresh operation, or none when it cannot be used now (not connected, or the
    // server does not offer it). Asked at every refresh decision.
    using Refresher = std::function<std::optional<RefreshOp>()>;

    explicit AttachmentLinks(Refresher refresher, state::Clock* clock = nullptr);
    ~AttachmentLinks();
    AttachmentLinks(const AttachmentLinks&) = delete;
    AttachmentLinks& operator=(const AttachmentLinks&) = delete;

    // The expiry in seconds since the epoch, or none (not an attachment link, no valid "ex").
    static std::optional<std::int64_t> expiryOf(const QString& link);
    // Whether the link expires within the hour (or has expired).
    bool stale(const QString& link) const;
    // The link to use: the given one, or the given one with a fresher "ex" and "hm". Never fails.
    QCoro::Task<QString> fresh(QString link, bool force = false);
    // Ends batching and hands every waiter its own link back.
    void dispose();

    // The caller's link with "ex" and "hm" of the fresh one (kept in place, or appended).
    static QString merge(const QString& link, const QString& freshLink);

private:
    struct State;
    static QCoro::Task<> send(std::shared_ptr<State> state);
    void startTimer();

    std::shared_ptr<State> state_;
};

// The container's attachment links, refreshed through its gateway; disposed with the container.
extern const state::Provider<std::shared_ptr<AttachmentLinks>> attachmentLinksProvider;

}  // namespace talemo::media
