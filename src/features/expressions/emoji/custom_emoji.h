#pragma once

// What a custom emoji token stands for: first from the packs the client has loaded (the local index), else
// from the server, asked in batches of at most 100 ids gathered over one pass of the event loop.

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/contracts/sticker.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::state {
class ClockTimer;
}

namespace talemo::expressions {

using contracts::ResolvedEmoji;
using ResolvedEmojiMap = QHash<QString, ResolvedEmoji>;

// The token of a sticker record, and a sticker record the sticker view can draw for a token.
QString customEmojiMarkup(const contracts::StickerPayload& sticker);
contracts::StickerPayload customEmojiPayload(const QString& mediaId, const QString& format);

class CustomEmojiResolver : public state::Notifier<ResolvedEmojiMap> {
public:
    static constexpr int kBatch = 100;

    CustomEmojiResolver();
    ~CustomEmojiResolver() override;
    ResolvedEmojiMap build() override;
    void request(const QString& mediaId);

private:
    void schedule();
    void ask();
    static QCoro::Task<> askBatch(CustomEmojiResolver* self, state::AliveToken alive, QStringList ids);

    QStringList pending_;  // insertion order
    QSet<QString> pendingSet_;
    QSet<QString> asked_;
    std::unique_ptr<state::ClockTimer> timer_;
};

// The media ids of the loaded packs: the user's packs, then each server's emoji packs and sticker packs;
// an emoji pack's entry wins over another kind's.
ResolvedEmojiMap localEmojiIndexOf(const json::List<contracts::StickerPackPayload>& packs,
                                   const std::vector<contracts::ServerExpressionsPayload>& servers);

extern const state::NotifierProvider<CustomEmojiResolver> customEmojiResolverProvider;
extern const state::Provider<std::shared_ptr<const ResolvedEmojiMap>> localEmojiIndexProvider;
// One id's answer (local index, else the resolver); none asks the resolver and loads the sticker state.
extern const state::ProviderFamily<std::optional<ResolvedEmoji>, QString> customEmojiInfoProvider;
// The tokens of every item of a server's own emoji packs, as the stickers state knows them, watched through
// `ref` (the reaction gate's source of a server's custom emoji).
QSet<QString> serverEmojiTokens(state::Ref& ref, const QString& serverId);
// Read without watching and without asking the server.
std::optional<ResolvedEmoji> knownCustomEmoji(state::ProviderContainer& container, const QString& mediaId);

}  // namespace talemo::expressions
