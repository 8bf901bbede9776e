#include "features/conversations/outbox/outbox_uploads.h"

#include <QFileInfo>

#include <stdexcept>

#include "core/contracts/argument_error.h"
#include "core/contracts/auth.gen.h"
#include "core/net/cancel_token.h"
#include "core/net/rest/api_exception.h"
#include "core/net/rest/rest_client.h"
#include "features/conversations/outbox/outbox_files.h"

namespace talemo::conversations {

const state::NotifierProviderFamily<OutboxFileProgress, QString> outboxFileProgressProvider(
    "outboxFileProgressProvider");
const state::NotifierProviderFamily<OutboxFileProgress, QString> voiceUploadProgressProvider(
    "voiceUploadProgressProvider");

std::shared_ptr<net::CancelToken> OutboxUploadCancels::start(const QString& fileKey) {
    auto token = net::CancelToken::create();
    tokens_[fileKey] = token;
    return token;
}

void OutboxUploadCancels::finish(const QString& fileKey, const std::shared_ptr<net::CancelToken>& token) {
    const auto it = tokens_.find(fileKey);
    if (it != tokens_.end() && it->second == token) tokens_.erase(it);
}

void OutboxUploadCancels::abort(const QString& fileKey) {
    const auto it = tokens_.find(fileKey);
    if (it == tokens_.end()) return;
    auto token = it->second;
    tokens_.erase(it);
    token->cancel();
}

namespace {

net::ProgressCallback fractions(std::function<void(double)> progress) {
    return [progress = std::move(progress)](qint64 sent, qint64 total) {
        if (progress) progress(total > 0 ? static_cast<double>(sent) / static_cast<double>(total) : 0.0);
    };
}

// A 4xx answer other than a time-out (408) or a flood answer (429) will not change on a resend.
bool refusedForGood(const std::optional<int>& status) {
    return status && *status >= 400 && *status <= 499 && *status != 408 && *status != 429;
}

void requireRest(const std::shared_ptr<net::RestClient>& rest) {
    if (!rest) throw std::runtime_error("outbox: no REST client for uploads");
}

}  // namespace

QCoro::Task<contracts::AttachmentPayload> uploadOutboxFile(std::shared_ptr<net::RestClient> rest,
                                                           std::shared_ptr<OutboxUploadCancels> cancels,
                                                           OutboxFile file,
                                                           std::function<void(double)> progress) {
    // A file whose bytes were only held in memory is gone after a restart; a kept file may have been
    // removed from the disk meanwhile.
    if (!file.path) throw OutboxUploadRefused(QStringLiteral("file:tab"));
    const std::optional<OutboxFileHandle> opened = OutboxFileSource::open(file);
    if (!opened) throw OutboxUploadRefused(QStringLiteral("file:missing"));
    requireRest(rest);
    net::UploadFileOptions options;
    options.filename = file.name;
    std::shared_ptr<net::CancelToken> token;
    if (cancels) {
        token = cancels->start(file.key);
        options.cancel = token;
    }
    std::optional<contracts::UploadResult> result;
    std::exception_ptr failure;
    try {
        auto upload = rest->uploadFile(opened->path, fractions(std::move(progress)), options);
        result = co_await std::move(upload);
    } catch (...) {
        failure = std::current_exception();
    }
    if (cancels && token) cancels->finish(file.key, token);
    if (failure) {
        if (const auto refusal = net::apiRefusal(failure); refusal && refusedForGood(refusal->statusCode))
            throw OutboxUploadRefused(refusal->message);
        std::rethrow_exception(failure);
    }
    contracts::AttachmentPayload a{.id = result->id,
                                   .url = result->url,
                                   .filename = result->originalFilename.value_or(file.name),
                                   .type = result->contentType,
                                   .size = result->sizeBytes};
    a.width = result->width ? result->width : file.width;
    a.height = result->height ? result->height : file.height;
    co_return a;
}

QCoro::Task<contracts::AttachmentPayload> uploadOutboxVoice(std::shared_ptr<net::RestClient> rest,
                                                            OutboxVoice voice,
                                                            std::function<void(double)> progress) {
    if (!QFileInfo(voice.path).isFile()) throw OutboxUploadRefused(QStringLiteral("voice:file-missing"));
    requireRest(rest);
    net::UploadFileOptions options;
    options.filename = voice.filename;
    if (voice.round) {
        options.round = net::VideoNoteUpload{.durationMs = voice.durationMs};
    } else {
        contracts::VoiceNoteUpload note{.durationMs = voice.durationMs, .waveform = {}};
        for (const std::uint8_t level : voice.waveform) note.waveform.push_back(level);
        options.voice = std::move(note);
    }
    std::optional<contracts::UploadResult> result;
    try {
        auto upload = rest->uploadFile(voice.path, fractions(std::move(progress)), options);
        result = co_await std::move(upload);
    } catch (const net::ApiException& e) {
        if (refusedForGood(e.statusCode())) throw OutboxUploadRefused(e.message());
        throw;
    } catch (const contracts::ArgumentError& e) {
        throw OutboxUploadRefused(QStringLiteral("voice:bad-envelope ") + QString::fromUtf8(e.what()));
    }
    contracts::AttachmentPayload a = voice.localAttachment();
    a.id = result->id;
    a.url = result->url;
    a.filename = result->originalFilename.value_or(voice.filename);
    a.type = result->contentType;
    a.size = result->sizeBytes;
    a.durationMs = voice.durationMs;
    co_return a;
}

}  // namespace talemo::conversations
