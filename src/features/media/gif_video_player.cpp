#include "features/media/gif_video_player.h"

#include <QPointer>

#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/expressions/gifs/gif_video.h"
#include "features/media/attachment_actions.h"
#include "features/media/video_handle.h"

namespace talemo::media_ui {

namespace {

class HandleGifPlayer final : public expressions::GifVideoPlayer {
public:
    HandleGifPlayer(std::unique_ptr<MediaVideoHandle> handle, state::ProviderContainer* container,
                    contracts::AttachmentPayload video)
        : handle_(std::move(handle)), container_(container), video_(std::move(video)) {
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
        handle_->setLoop(true);
        state::spawn(open(QPointer<MediaVideoHandle>(handle_.get()), container_, video_, wanted_),
                     QStringLiteral("gif video open"));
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
    // A pause asked for while the link was renewed holds once the video opens.
    static QCoro::Task<> open(QPointer<MediaVideoHandle> handle, state::ProviderContainer* container,
                              contracts::AttachmentPayload video, std::shared_ptr<bool> wanted) {
        auto link = attachmentLink(container, video);
        const QString address = co_await std::move(link);
        if (!handle || handle->disposed()) co_return;
        handle->open(address, *wanted);
    }

    std::unique_ptr<MediaVideoHandle> handle_;
    state::ProviderContainer* container_;
    contracts::AttachmentPayload video_;
    QSize frameSize_;
    bool opened_ = false;
    std::shared_ptr<bool> wanted_ = std::make_shared<bool>(false);
};

}  // namespace

expressions::GifVideoMaker gifVideoMaker(state::ProviderContainer* container,
                                         contracts::AttachmentPayload attachment) {
    const QString videoUrl = attachment.videoUrl.value_or(QString());
    if (videoUrl.isEmpty()) return nullptr;
    contracts::AttachmentPayload video = attachment;
    video.url = videoUrl;
    return [container, video]() -> std::unique_ptr<expressions::GifVideoPlayer> {
        try {
            const MediaVideoFactory factory = container->read(mediaVideoFactoryProvider);
            if (auto handle = factory ? factory() : nullptr)
                return std::make_unique<HandleGifPlayer>(std::move(handle), container, video);
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("media.gif video: ") +
                                               QString::fromUtf8(e.what()));
        }
        return nullptr;
    };
}

}  // namespace talemo::media_ui
