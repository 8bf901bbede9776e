#include "features/safes/safe_media_store.h"

#include <QIODevice>
#include <QImageReader>
#include <QPixmapCache>
#include <QWidget>

#include "core/logging/app_logger.h"
#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_http.h"
#include "core/media/media_cache.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_media_platform.h"
#include "features/safes/safe_video_server.h"
#include "features/safes/sealed_file.h"

namespace talemo::safes {

namespace {

const logging::Logger& storeLog() {
    return logging::AppLogger::root();
}

}  // namespace

SafeMediaStore::SafeMediaStore(std::shared_ptr<media::MediaCache> cache, media::MediaFetch fetch,
                               AbsoluteUrl absoluteUrl, SafeKeyring* keyring,
                               std::shared_ptr<media::AttachmentLinks> links)
    : cache_(std::move(cache)),
      fetch_(std::move(fetch)),
      absoluteUrl_(std::move(absoluteUrl)),
      keyring_(keyring),
      keyringAlive_(keyring ? keyring->aliveToken() : state::AliveToken()),
      links_(std::move(links)) {}

SafeMediaStore::~SafeMediaStore() {
    life_.end();
    wipe();
}

QCoro::Task<std::optional<QByteArray>> SafeMediaStore::plainOf(contracts::AttachmentPayload attachment) {
    if (!attachment.id) co_return std::nullopt;
    const QString id = *attachment.id;
    if (const auto hit = plain_.constFind(id); hit != plain_.constEnd()) {
        order_.remove(id);
        order_.push_back(id);
        co_return *hit;
    }
    auto& flight = pending_[id];
    if (!flight) flight = std::make_shared<state::SingleFlight<std::optional<QByteArray>>>();
    auto keep = flight;  // the flight outlives a wipe that drops it from the map
    auto running = keep->run([this, attachment, id] { return open(attachment, id); });
    co_return co_await std::move(running);
}

QCoro::Task<std::optional<QByteArray>> SafeMediaStore::open(contracts::AttachmentPayload attachment,
                                                            QString id) {
    const auto entry = keyring() ? keyring()->entryOf(id) : std::nullopt;
    if (!entry) co_return std::nullopt;
    const std::uint64_t generation = generation_;
    std::optional<QByteArray> plain;
    // A cached copy that does not open (left by another world of the same addresses, or damaged on disk) is
    // fetched again once; what the server sends then is the answer.
    for (bool fromNetwork = false;; fromNetwork = true) {
        auto fetching = state::owned(life_.token(), sealedLogged(attachment.url, fromNetwork, id));
        Sealed sealed = co_await fetching;
        if (generation != generation_ || !keyring()) co_return std::nullopt;
        auto sealer = keyring()->ensureSealer();
        if (!sealer) co_return std::nullopt;
        // A video is megabytes: it is opened on a worker, which owns the cipher and disposes it.
        std::shared_ptr<SafeChunkCipher> cipher = sealer->chunkCipher(entry->file.key);
        auto opening = state::owned(
            life_.token(), state::runInWorker([bytes = sealed.bytes, ad = safeFileAd(entry->conversationId),
                                               cipher]() -> std::optional<QByteArray> {
                try {
                    auto opened = openSafeBytes(bytes, ad, *cipher);
                    cipher->dispose();
                    return opened;
                } catch (...) {
                    cipher->dispose();
                    throw;
                }
            }));
        plain = co_await opening;
        if (plain || !sealed.cached) break;
        storeLog().info(QStringLiteral("safe.media.cache.stale id=") + id);
    }
    if (!plain) {
        storeLog().warning(QStringLiteral("safe.media.unreadable id=") + id);
        co_return std::nullopt;
    }
    if (generation != generation_) {
        zeroBytes(*plain);
        co_return std::nullopt;
    }
    keep(id, *plain);
    co_return plain;
}

QCoro::Task<SafeMediaStore::Sealed> SafeMediaStore::sealedLogged(QString url, bool fromNetwork, QString id) {
    try {
        auto fetching = state::owned(life_.token(), sealedOf(std::move(url), fromNetwork));
        co_return co_await fetching;
    } catch (const std::exception& e) {
        storeLog().warning(QStringLiteral("safe.media.fetch.failed id=") + id + QStringLiteral(": ") +
                           QString::fromUtf8(e.what()));
        throw;
    }
}

QCoro::Task<SafeMediaStore::Sealed> SafeMediaStore::sealedOf(QString url, bool fromNetwork) {
    const QString absolute = absoluteUrl_ ? absoluteUrl_(url) : url;
    const QString key = media::CachedMediaImage::keyForUrl(absolute);
    auto cache = cache_;
    if (cache && !fromNetwork) {
        auto reading = state::owned(life_.token(), cache->get(key));
        if (auto hit = co_await reading) co_return Sealed{*hit, true};
    }
    auto fetching = state::owned(life_.token(), fetch_(absolute));
    QByteArray bytes = co_await fetching;
    if (cache) {
        try {
            auto storing = state::owned(life_.token(), cache->put(key, bytes));
            co_await storing;
        } catch (const std::exception& e) {
            storeLog().warning(QStringLiteral("mediaCache.store.failed: ") + QString::fromUtf8(e.what()));
        }
    }
    co_return Sealed{std::move(bytes), false};
}

void SafeMediaStore::keep(const QString& id, const QByteArray& bytes) {
    if (bytes.size() > kBudget) return;
    if (plain_.contains(id)) {
        total_ -= plain_.value(id).size();
        order_.remove(id);
    }
    plain_.insert(id, bytes);
    order_.push_back(id);
    total_ += bytes.size();
    while (total_ > kBudget && !order_.empty()) {
        const QString oldest = order_.front();
        order_.pop_front();
        QByteArray gone = plain_.take(oldest);
        total_ -= gone.size();
        zeroBytes(gone);
    }
}

SafeMediaStore::Picture SafeMediaStore::picture(const contracts::AttachmentPayload& attachment, QSize cover,
                                                QWidget* requester) {
    if (!attachment.id) return {Picture::Status::failed, {}};
    // The whole picture (the viewer's) is decoded apart from the chat's smaller one.
    const QString key = cover.isValid() ? *attachment.id : *attachment.id + QStringLiteral("\nwhole");
    auto it = pictures_.find(key);
    if (it == pictures_.end()) {
        it = pictures_.insert(key, PictureEntry{});
        if (!cover.isValid()) {
            // Whole pictures are large: the viewer's last few are kept.
            wholeOrder_.push_back(key);
            while (wholeOrder_.size() > kWholePictures) {
                pictures_.remove(wholeOrder_.front());
                wholeOrder_.pop_front();
            }
            it = pictures_.find(key);
        }
        state::spawnFor(opened_.token())(loadPicture(attachment, key, cover), QStringLiteral("safe picture"));
    }
    if (it->picture.status == Picture::Status::loading && requester) it->requesters.emplace_back(requester);
    return it->picture;
}

QCoro::Task<> SafeMediaStore::loadPicture(contracts::AttachmentPayload attachment, QString key, QSize cover) {
    const std::uint64_t generation = generation_;
    Picture result{Picture::Status::failed, {}};
    try {
        auto opening = state::owned(life_.token(), plainOf(attachment));
        std::optional<QByteArray> plain = co_await opening;
        if (plain) {
            media::MediaDecodeLimits limits;
            limits.cover = cover;
            auto decoding = state::owned(life_.token(), media::decodeMedia(*plain, false, limits));
            media::DecodedMedia decoded = co_await decoding;
            if (!decoded.frames.empty())
                result = {Picture::Status::ready,
                          std::make_shared<const media::DecodedMedia>(std::move(decoded))};
        }
    } catch (const std::exception& e) {
        storeLog().info(QStringLiteral("safe.media.picture.failed id=") + key + QStringLiteral(": ") +
                        QString::fromUtf8(e.what()));
    }
    if (generation != generation_) co_return;
    auto it = pictures_.find(key);
    if (it == pictures_.end()) co_return;
    it->picture = result;
    const auto requesters = std::move(it->requesters);
    it->requesters.clear();
    for (const auto& w : requesters)
        if (w) w->update();
}

QCoro::Task<bool> SafeMediaStore::openWith(contracts::AttachmentPayload attachment) {
    const auto entry = keyring() ? keyring()->entryOf(attachment.id) : std::nullopt;
    if (!entry || !attachment.id) co_return false;
    const QString id = *attachment.id;
    const std::uint64_t generation = generation_;
    const QByteArray ad = safeFileAd(entry->conversationId);
    // The sealed bytes are opened chunk by chunk into the copy as it is written, never whole in memory. A
    // cached copy that does not open is fetched again once, as for the pictures.
    for (bool fromNetwork = false;; fromNetwork = true) {
        Sealed sealed;
        try {
            auto fetching = state::owned(life_.token(), sealedLogged(attachment.url, fromNetwork, id));
            sealed = co_await fetching;
        } catch (const std::exception&) {
            co_return false;
        }
        if (generation != generation_ || !keyring()) co_return false;
        auto sealer = keyring()->ensureSealer();
        if (!sealer) co_return false;
        std::shared_ptr<SafeChunkCipher> cipher = sealer->chunkCipher(entry->file.key);
        // The copy is written on as long as the store lives and no wipe came.
        auto copying = openSafeSealedWith(
            std::move(sealed.bytes), ad, cipher, entry->file.name,
            [this, alive = life_.token(), generation] { return alive && generation == generation_; });
        auto handing = state::owned(life_.token(), std::move(copying));
        const SafeCopyResult result = co_await handing;
        if (result != SafeCopyResult::unreadable || fromNetwork || !sealed.cached ||
            generation != generation_)
            co_return result == SafeCopyResult::opened;
        storeLog().info(QStringLiteral("safe.media.cache.stale id=") + id);
    }
}

// ---- videos

// One sealed video served over loopback: its chunk cipher (disposed once, when the session closes), where
// its sealed bytes are, and the sealed blocks downloaded last (4 at most).
struct SafeMediaStore::Video {
    std::unique_ptr<SafeChunkCipher> cipher;
    QByteArray ad;
    QString url;
    qint64 sealedLength = 0;
    qint64 plainLength = 0;
    QByteArray prefix;  // the nonce prefix, once the header was read
    std::list<std::pair<qint64, QByteArray>> blocks;
    QHash<qint64, std::shared_ptr<state::SingleFlight<QByteArray>>> loading;
    QString address;  // the loopback URL
    bool disposed = false;
    void dispose() {
        if (disposed) return;
        disposed = true;
        if (cipher) cipher->dispose();
    }
};

namespace {

constexpr qint64 kBlock = 32 * kSafeChunkSealed;  // 2,097,664 bytes: 32 sealed chunks
constexpr std::size_t kBlocksKept = 4;

// Takes the body of a block's answer as it arrives and keeps what the block may need: its first bytes (a
// partial answer, which holds only the block) and bytes [from, to) of the stream (a whole-file answer).
class BlockSink final : public QIODevice {
public:
    BlockSink(qint64 from, qint64 to) : from_(from), to_(to) { open(QIODevice::WriteOnly); }
    QByteArray head, slice;
    qint64 total = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        const QByteArrayView bytes(data, size);
        const qint64 length = to_ - from_;
        if (head.size() < length) head.append(bytes.first(std::min<qint64>(size, length - head.size())));
        const qint64 keepFrom = std::max(total, from_), keepTo = std::min(total + size, to_);
        if (keepTo > keepFrom) slice.append(bytes.sliced(keepFrom - total, keepTo - keepFrom));
        total += size;
        return size;
    }

private:
    qint64 from_, to_;
};

// GETs the sealed bytes [from, to) of `url` through the fetch service, with the limits of a video. A
// server that ignores the range answers 200 with the whole file: that body is read only as far as `to`
// and the block cut out of it; a 200 body of another length is taken as the block itself (its chunks then
// do not open). Fails with "HTTP " and the status (401 and 403 let the caller renew the link), or with the
// fetch service's refusal.
QCoro::Task<QByteArray> getRange(QString url, qint64 from, qint64 to, qint64 sealedLength) {
    auto options = media::MediaHttp::Options::forKind(media::FetchKind::video);
    options.range = "bytes=" + QByteArray::number(from) + '-' + QByteArray::number(to - 1);
    options.sinkStopAt = to;
    const media::MediaHttp http(options);
    auto sink = std::make_shared<BlockSink>(from, to);
    media::MediaHttpResponse response;
    try {
        auto getting = http.get(url, nullptr, nullptr, sink.get());
        response = co_await std::move(getting);
    } catch (const media::MediaHttpFailure& failure) {
        throw std::runtime_error("HTTP " + std::to_string(failure.response().status));
    }
    if (response.status != 200) co_return sink->head;
    // The whole body's length: announced, or counted when it ended before `to`.
    std::optional<qint64> length;
    if (const auto announced = response.header("content-length")) {
        bool ok = false;
        const qint64 n = announced->trimmed().toLongLong(&ok);
        if (ok) length = n;
    }
    if (!length && sink->total < to) length = sink->total;
    if (!length || *length == sealedLength) co_return sink->slice;
    co_return sink->head;
}

}  // namespace

int SafeMediaStore::openVideos() const {
    return static_cast<int>(videos_.size());
}

qint64 SafeMediaStore::videoBlockBytes() const {
    qint64 total = 0;
    for (const auto& video : videos_)
        for (const auto& block : video->blocks) total += block.second.size();
    return total;
}

QCoro::Task<std::optional<QString>> SafeMediaStore::videoUrlOf(contracts::AttachmentPayload attachment) {
    const auto entry = keyring() ? keyring()->entryOf(attachment.id) : std::nullopt;
    if (!entry || !attachment.id) co_return std::nullopt;
    const QString id = *attachment.id;
    // Copies: QCoro's co_return moves from a non-const lvalue, which would empty the kept value.
    if (const auto known = videos_.value(id); known && !known->disposed) co_return QString(known->address);
    auto sealer = keyring()->ensureSealer();
    if (!sealer) co_return std::nullopt;
    auto video = std::make_shared<Video>();
    video->cipher = sealer->chunkCipher(entry->file.key);
    video->ad = safeFileAd(entry->conversationId);
    video->url = absoluteUrl_ ? absoluteUrl_(attachment.url) : QString(attachment.url);
    video->plainLength = entry->file.size;
    video->sealedLength = safeSealedLength(entry->file.size);
    if (links_) {
        auto fresh = state::owned(opened_.token(), links_->fresh(video->url));
        try {
            video->url = co_await fresh;
        } catch (const state::OwnerGone&) {
            // Locked (or the store went) while the link was renewed: no open safe describes it now.
            video->dispose();
            co_return std::nullopt;
        }
    }
    if (!videoServer_) videoServer_ = std::make_unique<SafeVideoServer>();
    auto links = links_;
    std::weak_ptr<Video> weak = video;
    // One sealed block, downloaded once for the readers that want it at once; an expired link is renewed
    // once and the block asked for again.
    auto block = [links, weak](qint64 index) -> QCoro::Task<QByteArray> {
        auto v = weak.lock();
        if (!v) co_return QByteArray();
        for (auto it = v->blocks.begin(); it != v->blocks.end(); ++it) {
            if (it->first != index) continue;
            v->blocks.splice(v->blocks.end(), v->blocks, it);
            co_return QByteArray(v->blocks.back().second);  // a copy: the block stays kept
        }
        auto& flight = v->loading[index];
        if (!flight) flight = std::make_shared<state::SingleFlight<QByteArray>>();
        auto keep = flight;
        auto running = keep->run([links, weak, index]() -> QCoro::Task<QByteArray> {
            auto v = weak.lock();
            if (!v) co_return QByteArray();
            const qint64 from = index * kBlock;
            const qint64 to = std::min(from + kBlock, v->sealedLength);
            QString url = v->url;
            QByteArray bytes;
            bool renew = false;
            try {
                auto getting = getRange(url, from, to, v->sealedLength);
                bytes = co_await std::move(getting);
            } catch (const std::exception& e) {
                const std::string why = e.what();
                if (!links || (why != "HTTP 401" && why != "HTTP 403")) throw;
                renew = true;
            }
            if (renew) {
                auto fresh = links->fresh(url, true);
                url = co_await std::move(fresh);
                auto again = getRange(url, from, to, v->sealedLength);
                bytes = co_await std::move(again);
            }
            if (auto still = weak.lock()) {
                still->url = url;
                // A short answer (a body cut off or of the wrong length) is not kept: the chunks read from it
                // fail now, and the next read asks for the block again.
                if (bytes.size() == to - from) {
                    still->blocks.emplace_back(index, bytes);
                    while (still->blocks.size() > kBlocksKept) still->blocks.pop_front();
                }
                still->loading.remove(index);
            }
            co_return bytes;
        });
        co_return co_await std::move(running);
    };
    // The sealed bytes [start, end), possibly fewer when a block is short.
    auto sealedRange = [block](qint64 start, qint64 end) -> QCoro::Task<QByteArray> {
        QByteArray out;
        while (start < end) {
            const qint64 index = start / kBlock;
            auto getting = block(index);
            const QByteArray bytes = co_await std::move(getting);
            const qint64 blockStart = index * kBlock;
            const qint64 want = std::clamp<qint64>(end - blockStart, 0, bytes.size());
            const qint64 offset = start - blockStart;
            if (offset >= want) break;
            out.append(bytes.mid(offset, want - offset));
            start = blockStart + want;
        }
        co_return out;
    };
    auto range = [weak, sealedRange](qint64 start, qint64 end) -> QCoro::Task<std::optional<QByteArray>> {
        auto v = weak.lock();
        if (!v || v->disposed) co_return std::nullopt;
        if (v->prefix.isEmpty()) {
            auto heading = sealedRange(0, kSafeFileHeader);
            const QByteArray head = co_await std::move(heading);
            v = weak.lock();
            if (!v || v->disposed) co_return std::nullopt;
            if (head.size() < kSafeFileHeader || !hasSafeFileMagic(head)) co_return std::nullopt;
            v->prefix = head.mid(4, 16);
        }
        start = std::clamp<qint64>(start, 0, v->plainLength);
        end = std::clamp<qint64>(end, start, v->plainLength);
        QByteArray out;
        if (start == end) co_return out;
        const qint64 last = safeLastChunk(v->plainLength);
        for (qint64 i = start / kSafeChunkPlain; i <= (end - 1) / kSafeChunkPlain; ++i) {
            const qint64 from = kSafeFileHeader + i * kSafeChunkSealed;
            const qint64 to = i == last ? v->sealedLength : from + kSafeChunkSealed;
            auto reading = sealedRange(from, to);
            const QByteArray sealed = co_await std::move(reading);
            v = weak.lock();
            if (!v || v->disposed || sealed.size() != to - from) co_return std::nullopt;
            const auto chunk = v->cipher->open(
                safeChunkNonce(v->prefix, static_cast<std::uint64_t>(i), i == last), sealed, v->ad);
            if (!chunk) co_return std::nullopt;
            const qint64 base = i * kSafeChunkPlain;
            out.append(
                chunk->mid(std::max<qint64>(start - base, 0),
                           std::min<qint64>(end - base, chunk->size()) - std::max<qint64>(start - base, 0)));
        }
        co_return out;
    };
    const auto address =
        videoServer_->add(entry->file.name, entry->file.size, entry->file.type, range, [weak] {
            if (auto v = weak.lock()) v->dispose();
        });
    if (!address) {
        video->dispose();
        storeLog().warning(QStringLiteral("safe.media.video.failed id=") + id +
                           QStringLiteral(": no server"));
        co_return std::nullopt;
    }
    video->address = *address;
    videos_.insert(id, video);
    co_return address;
}

void SafeMediaStore::wipe() {
    ++generation_;
    opened_.renew();
    for (auto& bytes : plain_) zeroBytes(bytes);
    plain_.clear();
    order_.clear();
    total_ = 0;
    pending_.clear();
    pictures_.clear();
    wholeOrder_.clear();
    // Every video stops, and its cipher goes with its session.
    if (videoServer_) videoServer_->closeAll();
    for (const auto& video : videos_) video->dispose();
    videos_.clear();
    QPixmapCache::clear();
    wipeSafeTempFiles();
    if (life_.alive()) storeLog().info(QStringLiteral("safe.media.wiped"));
}

const state::Provider<std::shared_ptr<SafeMediaStore>> safeMediaStoreProvider(
    "safeMediaStoreProvider", [](state::Ref& ref) -> std::shared_ptr<SafeMediaStore> {
        std::weak_ptr<net::RestClient> rest =
            std::dynamic_pointer_cast<net::RestClient>(ref.watch(net::restClientProvider));
        auto store = std::make_shared<SafeMediaStore>(
            ref.watch(media::mediaCacheProvider),
            ref.watch(media::mediaFetchOfKindProvider)(media::FetchKind::picture),
            [rest](const QString& url) {
                const auto client = rest.lock();
                return client ? client->absoluteUrl(url) : url;
            },
            &ref.read(safeKeyringProvider.notifier()), ref.watch(media::attachmentLinksProvider));
        std::weak_ptr<SafeMediaStore> weak = store;
        // A key that disappears (a lock, a sign-out, another account) takes every opened byte along.
        ref.listen(safeKeyringProvider, [weak](const SafeKeys* previous, const SafeKeys& next) {
            if (!previous) return;
            for (auto it = previous->keys.cbegin(); it != previous->keys.cend(); ++it) {
                if (next.keys.contains(it.key())) continue;
                if (auto s = weak.lock()) s->wipe();
                return;
            }
        });
        return store;
    });

}  // namespace talemo::safes
