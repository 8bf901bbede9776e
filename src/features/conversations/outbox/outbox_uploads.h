#pragma once

// The uploads the outbox asks for before it sends an item: a queued local file, or a recorded voice or
// round video note, each sent to the REST endpoint's media upload and turned into the attachment the
// message carries. A refusal for good (the file is gone, or the server answers 4xx other than 408 and 429)
// is an OutboxUploadRefused; any other failure passes on, for the engine's retry rules.

#include <QCoroTask>
#include <QString>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "core/contracts/message.gen.h"
#include "core/state/notifier.h"
#include "features/conversations/outbox/outbox_records.h"

namespace talemo::net {
class CancelToken;
class RestClient;
}  // namespace talemo::net

namespace talemo::conversations {

// The cancel token of the running upload of each queued file (by file key). A token is replaced and
// removed by identity, so the end of an older upload never removes a newer one.
class OutboxUploadCancels {
public:
    std::shared_ptr<net::CancelToken> start(const QString& fileKey);
    void finish(const QString& fileKey, const std::shared_ptr<net::CancelToken>& token);
    // Cancels the running upload of the file, when there is one.
    void abort(const QString& fileKey);

private:
    std::map<QString, std::shared_ptr<net::CancelToken>> tokens_;
};

// The upload progress of one queued file (by file key): the fraction sent (0 to 1) while it uploads, none
// when unknown or done. A pending attachment watches its file's entry.
class OutboxFileProgress : public state::Notifier<std::optional<double>> {
public:
    explicit OutboxFileProgress(const QString&) {}
    std::optional<double> build() override { return std::nullopt; }
    // A fraction outside 0..1 is taken as the nearer end.
    void set(std::optional<double> fraction) {
        setState(fraction ? std::optional<double>(std::clamp(*fraction, 0.0, 1.0)) : std::nullopt);
    }
};
extern const state::NotifierProviderFamily<OutboxFileProgress, QString> outboxFileProgressProvider;
// The same for voice and video notes, by the outbox item's client id; the note views draw it.
extern const state::NotifierProviderFamily<OutboxFileProgress, QString> voiceUploadProgressProvider;

// `rest` may be null (no REST client in this container): the upload then fails as a retryable error.
QCoro::Task<contracts::AttachmentPayload> uploadOutboxFile(std::shared_ptr<net::RestClient> rest,
                                                           std::shared_ptr<OutboxUploadCancels> cancels,
                                                           OutboxFile file,
                                                           std::function<void(double)> progress);
QCoro::Task<contracts::AttachmentPayload> uploadOutboxVoice(std::shared_ptr<net::RestClient> rest,
                                                            OutboxVoice voice,
                                                            std::function<void(double)> progress);

}  // namespace talemo::conversations
