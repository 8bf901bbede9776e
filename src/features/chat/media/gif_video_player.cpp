#include "features/chat/media/gif_video_player.h"

#include <QPointer>

#include "core/logging/app_logger.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/chat/media/attachment_actions.h"
#include "features/chat/media/video_handle.h"
#include "features/expressions/gifs/gif_video.h"

namespace talemo::chat {

namespace {

// Opens the video in a handle once, starting playback when `wanted` still holds then.
using VideoOpener = std::function<void(QPointer<MediaVideoHandle> handle, std::shared_ptr<bool> wanted)>;

class HandleGifPlayer final : public expressions::GifVideoPlayer {
public:
    HandleGifPlayer(std::unique_ptr<MediaVideoHandle> handle, VideoOpener opener, bool loop)
        : handle_(std::move(handle)), opener_(std::move(opener)), loop_(loop) {
        QObject::connect(handle_.get(), &MediaVideoHandle::stateChanged, [this] { changed(); });
        QObject::connect(handle_.get(), &MediaVideoHandle::frameChanged, [this] { changed(); });
    }
    ~HandleGifPlayer() override {
        QObject::disconnect(handle_.get(), nullptr, nullptr, nullptr);
        handle_->dispose();
    }
    void play() override {
        *wanted_ = true;
        if (opened_) {
            handle_->play();
            return;
        }
        opened_ = true;
        handle_->setMuted(true);
        handle_->setLoop(loop_);
        opener_(QPointer<MediaVideoHandle>(handle_.get()), wanted_);
    }
    void pause() override {
        *wanted_ = false;
        handle_->pause();
    }
    bool playing() const override { return *wanted_; }
    bool started() const override { return handle_->state().started; }
    bool failed() const override { return handle_->state().failed; }
    QImage frame() const override { return handle_->frame(); }
    void setFrameSize(QSize size) override {
        if (size == frameSize_) return;
        frameSize_ = size;
        handle_->setFrameSize(size);
    }

private:
    void changed() {
        if (onChange) onChange();
    }

    std::unique_ptr<MediaVideoHandle> handle_;
    VideoOpener opener_;
    bool loop_;
    QSize frameSize_;
    bool opened_ = false;
    std::shared_ptr<bool> wanted_ = std::make_shared<bool>(false);
};

// A pause asked for while the link was renewed holds once the video opens.
QCoro::Task<> openLink(QPointer<MediaVideoHandle> handle, state::ProviderContainer* container,
                       contracts::AttachmentPayload video, std::shared_ptr<bool> wanted) {
    auto link = attachmentLink(container, video);
    const QString address = co_await std::move(link);
    if (!handle || handle->disposed()) co_return;
    handle->open(address, *wanted);
}

// The sticker's file comes from the media cache or the authorised media fetch, and plays from memory.
QCoro::Task<> openFile(QPointer<MediaVideoHandle> handle, expressions::StickerFile file,
                       std::shared_ptr<bool> wanted) {
    QByteArray bytes;
    try {
        auto read = file();
        bytes = co_await std::move(read);
    } catch (const std::exception& e) {
        // The still of its first frame stays.
        logging::AppLogger::root().warning(QStringLiteral("sticker webm.fetch.failed: ") +
                                           QString::fromUtf8(e.what()));
        co_return;
    }
    if (!handle || handle->disposed()) co_return;
    handle->openBytes(bytes, *wanted);
}

std::unique_ptr<MediaVideoHandle> newHandle(const MediaVideoFactory& factory, const char* what) {
    try {
        if (auto handle = factory ? factory() : nullptr) return handle;
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QString::fromLatin1(what) + QStringLiteral(" video: ") +
                                           QString::fromUtf8(e.what()));
    }
    return nullptr;
}

}  // namespace

expressions::GifVideoMaker gifVideoMaker(state::ProviderContainer* container,
                                         contracts::AttachmentPayload attachment) {
    const QString videoUrl = attachment.videoUrl.value_or(QString());
    if (videoUrl.isEmpty()) return nullptr;
    contracts::AttachmentPayload video = attachment;
    video.url = videoUrl;
    return [container, video]() -> std::unique_ptr<expressions::GifVideoPlayer> {
        MediaVideoFactory factory;
        try {
            factory = container->read(mediaVideoFactoryProvider);
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("media.gif video: ") +
                                               QString::fromUtf8(e.what()));
        }
        auto handle = newHandle(factory, "media.gif");
        if (!handle) return nullptr;
        VideoOpener opener = [container, video](QPointer<MediaVideoHandle> h, std::shared_ptr<bool> wanted) {
            // The opening is the player's: it ends with its handle.
            const state::Owner owner(h.data());
            state::spawnFor(owner)(openLink(std::move(h), container, video, std::move(wanted)),
                                   QStringLiteral("gif video open"));
        };
        return std::make_unique<HandleGifPlayer>(std::move(handle), std::move(opener), true);
    };
}

expressions::StickerVideoMaker stickerVideoMaker(MediaVideoFactory factory) {
    return
        [factory](expressions::StickerFile file, bool loop) -> std::unique_ptr<expressions::GifVideoPlayer> {
            auto handle = newHandle(factory, "sticker webm");
            if (!handle) return nullptr;
            handle->preferHardwareDecoding();
            VideoOpener opener = [file](QPointer<MediaVideoHandle> h, std::shared_ptr<bool> wanted) {
                const state::Owner owner(h.data());
                state::spawnFor(owner)(openFile(std::move(h), file, std::move(wanted)),
                                       QStringLiteral("sticker webm open"));
            };
            return std::make_unique<HandleGifPlayer>(std::move(handle), std::move(opener), loop);
        };
}

}  // namespace talemo::chat
