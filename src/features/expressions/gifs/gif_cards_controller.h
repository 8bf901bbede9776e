#pragma once

// The catalog cards of the account: one per message of the user whose GIF has just entered the shared GIF
// catalog and still waits for search words. Pushed by "gifs:catalog-added", listed by "gifs:catalog-pending"
// at every readiness; nothing is stored on the device.

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/contracts/gif.gen.h"
#include "core/state/notifier.h"

namespace talemo::gifs {

using contracts::GifCatalogCardPayload;

struct GifCardsState {
    QHash<QString, GifCatalogCardPayload> cards;  // by message id
    bool operator==(const GifCardsState&) const = default;
};

class GifCardsController : public state::Notifier<GifCardsState> {
public:
    GifCardsController();
    ~GifCardsController() override;
    GifCardsState build() override;

    void dismissCard(const QString& messageId);
    // Each dismisses the card before its request goes out. A refused or failed request puts the card
    // back (unless a newer card for the message arrived meanwhile) and reaches the caller, who says so.
    QCoro::Task<> finishCard(GifCatalogCardPayload card, QStringList tags);
    QCoro::Task<> hideCardAuthor(GifCatalogCardPayload card);
    QCoro::Task<> removeCardFromCatalog(GifCatalogCardPayload card);

private:
    QCoro::Task<> loadPending();
    void putBack(const GifCatalogCardPayload& card);
    bool served() const;

    std::vector<std::function<void()>> subscriptions_;
};

extern const state::NotifierProvider<GifCardsController> gifCardsControllerProvider;

// At most 20 distinct tags, each trimmed, lower-cased, cut to 32 characters; blanks and repeats dropped.
QStringList gifCardTags(const QStringList& tags);

}  // namespace talemo::gifs
