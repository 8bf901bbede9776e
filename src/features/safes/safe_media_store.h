#pragma once

// The plaintext of sealed files of open safes, for the pictures of the chat and the viewer and for opening a
// file with another application. The sealed bytes come through the ordinary media cache (which holds only
// ciphertext); the opened bytes are kept in memory within 64 MiB, and everything opened is forgotten
// whenever a safe key disappears (a lock, a sign-out, another account).

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/media/fetch/media_fetch.h"
#include "core/state/alive_token.h"
#include "core/state/provider.h"
#include "core/state/single_flight.h"

class QWidget;

namespace talemo::media {
class AttachmentLinks;
class MediaCache;
struct DecodedMedia;
}  // namespace talemo::media

namespace talemo::safes {

class SafeKeyring;
class SafeVideoServer;

class SafeMediaStore {
public:
    static constexpr qint64 kBudget = 67108864;
    using AbsoluteUrl = std::function<QString(const QString& url)>;

    SafeMediaStore(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch, AbsoluteUrl absoluteUrl,
                   SafeKeyring* keyring, std::shared_ptr<media::AttachmentLinks> links = {});
    ~SafeMediaStore();

    // The plaintext of a sealed attachment of an open safe; nothing when no open safe describes it or the
    // file does not open. Fails with the fetch error when the sealed bytes cannot be fetched.
    QCoro::Task<std::optional<QByteArray>> plainOf(contracts::AttachmentPayload attachment);

    // A sealed picture of the chat, decoded off the UI thread at a size that covers `cover` device pixels:
    // loading (nothing yet), the picture, or failed. `requester` repaints when it is ready. An invalid
    // `cover` asks for the whole picture (within the media limits), kept apart from the chat's.
    struct Picture {
        enum class Status { loading, ready, failed };
        Status status = Status::loading;
        std::shared_ptr<const media::DecodedMedia> decoded;
    };
    Picture picture(const contracts::AttachmentPayload& attachment, QSize cover, QWidget* requester);

    // Hands the plaintext to the desktop's application for its type (through a private 0600 copy); false
    // when the file belongs to no open safe, does not open or cannot be handed over.
    QCoro::Task<bool> openWith(contracts::AttachmentPayload attachment);

    // The loopback address a player opens a sealed video of an open safe at (one per video while the store
    // lives, closed at a wipe); nothing when no open safe describes it. Only the sealed blocks a range needs
    // are downloaded, 4 of 2 MiB at most per video, and each 64 KiB chunk is decrypted as it is served.
    QCoro::Task<std::optional<QString>> videoUrlOf(contracts::AttachmentPayload attachment);
    int openVideos() const;
    // The sealed video blocks held now, over every open video.
    qint64 videoBlockBytes() const;

    // Forgets every plaintext, decoded picture and open-with copy; loads under way give nothing.
    void wipe();
    qint64 keptBytes() const { return total_; }
    bool holds(const QString& id) const { return plain_.contains(id); }

    struct Video;

private:
    QCoro::Task<std::optional<QByteArray>> open(contracts::AttachmentPayload attachment, QString id);
    struct Sealed {
        QByteArray bytes;
        bool cached = false;  // read from the disk cache
    };
    // The sealed bytes: from the disk cache unless `fromNetwork`, else fetched (and cached).
    QCoro::Task<Sealed> sealedOf(QString url, bool fromNetwork);
    // The same; a failure is logged with the attachment's id and passed on.
    QCoro::Task<Sealed> sealedLogged(QString url, bool fromNetwork, QString id);
    QCoro::Task<> loadPicture(contracts::AttachmentPayload attachment, QString key, QSize cover);
    void keep(const QString& id, const QByteArray& bytes);

    std::shared_ptr<media::MediaCache> cache_;
    media::MediaFetch fetch_;
    AbsoluteUrl absoluteUrl_;
    // The keyring while it lives: the account's keyring can be made anew (a sign-in) while this store
    // still finishes a load; none then.
    SafeKeyring* keyring() const { return keyringAlive_ ? keyring_ : nullptr; }
    SafeKeyring* keyring_;
    state::AliveToken keyringAlive_;
    std::shared_ptr<media::AttachmentLinks> links_;
    std::list<QString> order_;  // oldest first
    QHash<QString, QByteArray> plain_;
    qint64 total_ = 0;
    QHash<QString, std::shared_ptr<state::SingleFlight<std::optional<QByteArray>>>> pending_;
    struct PictureEntry {
        Picture picture;
        std::vector<QPointer<QWidget>> requesters;
    };
    QHash<QString, PictureEntry> pictures_;
    static constexpr std::size_t kWholePictures = 3;
    std::list<QString> wholeOrder_;  // the keys of the whole pictures kept, oldest first
    std::uint64_t generation_ = 0;
    // Ends at each wipe and with the store: the owner of the work that serves what an open safe describes.
    state::Lifetime opened_;
    std::unique_ptr<SafeVideoServer> videoServer_;
    QHash<QString, std::shared_ptr<Video>> videos_;  // attachment id -> its session
    // Ends with the store: the owner of its loads (a wipe makes them give nothing, and they still end).
    state::Lifetime life_;
};

extern const state::Provider<std::shared_ptr<SafeMediaStore>> safeMediaStoreProvider;

}  // namespace talemo::safes
