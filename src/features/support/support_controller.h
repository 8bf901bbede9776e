#pragma once

// The signed-in user's support tickets: the list (loaded with each bootstrap and again whenever the server
// announces a change with "support:updated"), one ticket with its thread, new tickets and replies (either may
// carry an uploaded log bundle). A ticket the user has seen or written to is merged back into the list in
// its place; a new one goes first. Guests have no tickets.

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/support.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::net {
class GatewayFeature;
}  // namespace talemo::net

namespace talemo::support {

struct SupportState {
    // In the server's order, changed only by merges (see SupportController).
    std::vector<contracts::SupportTicketPayload> tickets;
    // A list or a ticket has arrived once.
    bool loaded = false;
    // Raised by one for every "support:updated" event.
    int updateSeq = 0;
    std::optional<contracts::SupportUpdatedPayload> lastUpdate;
    // Raised by requestOpen: the shell opens the support screen whenever it rises.
    int openRequestSeq = 0;

    // Unseen answers over all tickets (a ticket without a count counts one when it is unread).
    std::int64_t unreadCount() const;
    bool operator==(const SupportState&) const = default;
};

class SupportController : public state::Notifier<SupportState> {
public:
    SupportController();
    ~SupportController() override;

    SupportState build() override;

    // Reloads the list; false when it failed (never throws). Only the newest of overlapping reloads is
    // applied.
    QCoro::Task<bool> refresh();
    // Loads one ticket and merges its summary in its place; throws on failure.
    QCoro::Task<contracts::SupportTicketDetailPayload> open(QString id);
    // Opens a ticket and puts it first; throws on failure.
    QCoro::Task<contracts::SupportTicketDetailPayload> create(QString category, QString subject, QString body,
                                                              std::optional<QString> logId = std::nullopt);
    // Sends a reply and merges the ticket in its place; throws on failure.
    QCoro::Task<contracts::SupportTicketDetailPayload> reply(QString id, QString body,
                                                             std::optional<QString> logId = std::nullopt);
    void requestOpen();
    // The id of a ticket's staff-reply toast: "support-" and the ticket id.
    static QString toastIdOf(const QString& ticketId);

private:
    QCoro::Task<> refreshThenTell(contracts::SupportUpdatedPayload update);
    void toast(const QString& ticketId);
    void runBootstrap();
    void onUpdated(const contracts::SupportUpdatedPayload& update);
    void patch(const contracts::SupportTicketDetailPayload& detail, bool prepend);

    std::unique_ptr<net::GatewayFeature> gateway_;
    // Grows with every reload started; an answer is applied only while it is the newest.
    std::uint64_t refreshes_ = 0;
};

extern const state::NotifierProvider<SupportController> supportControllerProvider;

// One line of a message body: runs of white space become one blank, the ends trimmed, at most 140 code
// points.
QString supportPreviewOf(const QString& text);
// The translation key of a failed support operation, by the words of the error's text.
QString supportErrorKey(const QString& errorText);

}  // namespace talemo::support
