#pragma once

// Everything the account knows about GIFs: the user's saved GIFs (paged, with the server's total), the
// popular list of the shared catalog (fetched again once older than 60 s), the catalog cards (one per
// message of the user whose GIF has just entered the catalog and waits for search words), and a cache of
// what is known of the GIF of a message (its catalog item, the user's saved entry, whether it is the
// user's own). Every GIF operation goes through here; nothing is stored on the device.

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/contracts/gif.gen.h"
#include "core/state/notifier.h"

namespace talemo::contracts {
struct GifSaveRef;
}
namespace talemo::net {
class GifOps;
}

namespace talemo::state {
class ClockTimer;
}

namespace talemo::expressions {

using contracts::GifCatalogCardPayload;
using contracts::GifOfMessage;
using contracts::GifPayload;

struct GifsState {
    std::vector<GifPayload> saved;  // server order, pages appended
    std::int64_t savedTotal = 0;
    bool savedLoaded = false;   // the first page came at least once
    bool savedLoading = false;  // a first-page or next-page load runs
    std::vector<GifPayload> popular;
    bool popularLoaded = false;
    QHash<QString, GifCatalogCardPayload> cards;  // by message id
    QHash<QString, GifOfMessage> ofMessage;       // by message key

    bool savedHasMore() const { return static_cast<std::int64_t>(saved.size()) < savedTotal; }
    std::optional<QString> savedIdOf(const QString& conversationId, const QString& messageId,
                                     const QString& attachmentId) const;
    bool operator==(const GifsState&) const = default;
};

struct GifSearchPage {
    std::vector<GifPayload> items;
    std::int64_t total = 0;
};

class GifsController : public state::Notifier<GifsState> {
public:
    static constexpr auto popularFreshFor = std::chrono::seconds(60);

    GifsController();
    ~GifsController() override;
    GifsState build() override;

    // The server's feature list holds "gifs".
    bool served() const;
    // The key of a GIF inside a message: conversation, message and attachment ids joined by "/".
    static QString messageKey(const QString& conversationId, const QString& messageId,
                              const QString& attachmentId);

    QCoro::Task<> ensurePopular();
    QCoro::Task<> refreshPopular();
    QCoro::Task<> ensureSaved();
    QCoro::Task<> moreSaved();
    // One page of the catalog search; the state is not touched, failures reach the caller.
    QCoro::Task<GifSearchPage> search(QString query, std::int64_t offset = 0);

    // Save and unsave wait for the server before anything changes; `save` gives the saved id the server
    // dropped to make room, if any.
    QCoro::Task<std::optional<QString>> save(contracts::GifSaveRef ref);
    QCoro::Task<> unsave(QString savedId);
    // The star of a GIF tab tile, and of a GIF in a message. A toggle of the same GIF while one runs is
    // ignored (a double click would otherwise save and unsave, or save twice and evict another GIF).
    QCoro::Task<std::optional<QString>> toggleTile(GifPayload gif);
    QCoro::Task<std::optional<QString>> toggleMessageGif(QString attachmentId, QString conversationId,
                                                         QString messageId);
    // Adds the user's own GIF to the catalog or takes it out.
    QCoro::Task<> toggleCatalog(QString attachmentId, QString conversationId, QString messageId);
    // What is known of a message's GIF: from the cache, else asked once per key at a time (a second
    // caller waits for the first one's answer); none when GIFs are not served or the ask failed.
    QCoro::Task<std::optional<GifOfMessage>> ofMessage(QString attachmentId, QString conversationId,
                                                       QString messageId);
    // Starts `ofMessage` without waiting (hover, a secondary click): the answer lands in the state.
    void learn(const QString& attachmentId, const QString& conversationId, const QString& messageId);
    // Whether a toggle of that key runs now.
    bool toggling(const QString& key) const { return toggling_.contains(key); }

    void dismissCard(const QString& messageId);
    // Each dismisses the card before its request goes out. A refused or failed request puts the card
    // back (unless a newer card for the message arrived meanwhile) and reaches the caller, who says so.
    QCoro::Task<> finishCard(GifCatalogCardPayload card, QStringList tags);
    QCoro::Task<> hideCardAuthor(GifCatalogCardPayload card);
    QCoro::Task<> removeCardFromCatalog(GifCatalogCardPayload card);

    // The catalog changed under the user (a sent GIF was refused "gif_not_found"): popular stale, saved
    // reloaded, cache cleared.
    void catalogChangedElsewhere();

private:
    // Dismisses the card, then runs its request on the card's catalog item; a failure puts it back.
    using CardRequest = std::function<QCoro::Task<>(net::GifOps ops, QString gifItemId)>;
    QCoro::Task<> cardAction(GifCatalogCardPayload card, CardRequest request);
    QCoro::Task<> loadPending();
    QCoro::Task<> loadSaved();
    QCoro::Task<std::optional<GifOfMessage>> askOfMessage(QString key, QString attachmentId,
                                                          QString conversationId, QString messageId);
    void remember(const QString& key, const std::function<void(GifOfMessage&)>& change);
    void forget(const QString& key);
    void putBack(const GifCatalogCardPayload& card);
    void clearOfMessage();
    void markPopularFresh();

    bool served_ = false;
    bool popularFresh_ = false;
    bool popularLoading_ = false;
    // The callers of ensurePopular that wait for the refresh in flight.
    std::shared_ptr<std::vector<std::coroutine_handle<>>> popularWaiters_ =
        std::make_shared<std::vector<std::coroutine_handle<>>>();
    QCoro::Task<> askPopular();
    int savedGeneration_ = 0;
    std::unique_ptr<state::ClockTimer> popularTimer_;
    // Of-message asks in flight, each with the callers that wait for its answer (resumed once it is in).
    using Waiters = std::vector<std::coroutine_handle<>>;
    QHash<QString, std::shared_ptr<Waiters>> inFlight_;
    QSet<QString> toggling_;
    std::vector<std::function<void()>> subscriptions_;
};

extern const state::NotifierProvider<GifsController> gifsControllerProvider;

// At most 20 distinct tags, each trimmed, lower-cased, cut to 32 characters; blanks and repeats dropped.
QStringList gifCardTags(const QStringList& tags);

// A refusal saying the GIF is no longer in the catalog.
bool isGifGone(const QString& errorText);

}  // namespace talemo::expressions
