#include "features/servers/dialogs/server_icon_pick.h"
#include "features/servers/dialogs/dialog_metrics.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <memory>

#include "core/i18n/i18n_providers.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/file_picker.h"
#include "core/platform/native_modal.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/servers/dialogs/avatar_crop_modal.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

namespace talemo::servers::dialogs {

using IS = ServerIconSlotMetrics;

namespace {

QCoro::Task<std::optional<QString>> pickImageFile() {
    auto picked = platform::NativeModal::run([] { return platform::FilePicker::openImage(); });
    const std::optional<platform::PickedFile> file = co_await std::move(picked);
    if (!file) co_return std::nullopt;
    co_return file->path;
}

QCoro::Task<std::optional<IconChoice>> pickAndCrop(QPointer<QWidget> context) {
    if (!context) co_return std::nullopt;
    state::ProviderContainer* container = ui::envOf(context).container();
    if (!container) co_return std::nullopt;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    const QString title = tr.t(i18n::trKey("createServer"));
    auto picking = pickImageFile();
    const std::optional<QString> file = co_await std::move(picking);
    if (!file || !context) co_return std::nullopt;
    auto stored = std::make_shared<std::optional<contracts::AvatarCrop>>();
    auto shown =
        showAvatarCropModal(context, tr, *file, title, [stored](contracts::AvatarCrop crop) -> QCoro::Task<> {
            *stored = crop;
            co_return;
        });
    co_await std::move(shown);
    if (!*stored) co_return std::nullopt;
    co_return IconChoice{.crop = **stored, .file = *file};
}

}  // namespace

const state::Provider<IconPick> serverIconPickProvider("serverIconPickProvider", [](state::Ref&) -> IconPick {
    return [](QPointer<QWidget> context) { return pickAndCrop(std::move(context)); };
});

QCoro::Task<> showServerIconPicker(QPointer<QWidget> context, state::ProviderContainer* container,
                                   QString serverId) {
    if (!context || !container) co_return;
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    // The icon is the account's: the pick and the upload end when its container goes; the screen is
    // checked on its own.
    const state::OwnerToken account = container->ownerToken();
    auto picking = state::owned(account, pickImageFile());
    const std::optional<QString> file = co_await picking;
    if (!file || !context) co_return;
    auto rest = container->read(accounts::sharedRestClientProvider);
    auto& servers = container->read(serversControllerProvider.notifier());
    auto shown = showAvatarCropModal(
        context, tr, *file, tr.t(i18n::trKey("server.icon.change")),
        [rest, &servers, account, serverId, path = *file](contracts::AvatarCrop crop) -> QCoro::Task<> {
            auto upload = state::owned(account, rest->uploadServerIcon(serverId, path, crop));
            const contracts::AvatarUploadResult uploaded = co_await upload;
            auto update = state::owned(account, servers.updateServerIcon(serverId, uploaded.id));
            co_await update;
        });
    co_await std::move(shown);
}

CroppedIcon::CroppedIcon(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("create-server-icon-picture"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CroppedIcon::setChoice(const IconChoice& choice) {
    const bool newFile = !choice_ || choice_->file != choice.file;
    choice_ = choice;
    if (newFile) {
        image_ = QImage();
        state::spawnFor(this)(decode(QPointer<CroppedIcon>(this), choice.file),
                              QStringLiteral("createServer icon.preview"));
    }
    update();
}

// The picked file is read and decoded on a worker thread, under the limits of pictures from outside (the
// user may pick any file); the picture shows once it has decoded, if the choice is still that file.
QCoro::Task<> CroppedIcon::decode(QPointer<CroppedIcon> self, QString file) {
    std::optional<QImage> image;
    QString error;
    try {
        auto decoding = media::decodeMediaFile(file, false);
        media::DecodedMedia decoded = co_await std::move(decoding);
        image = std::move(decoded.frames.front());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!image) {
        logging::AppLogger::root().warning(QStringLiteral("createServer icon.preview.error: ") + error);
        co_return;
    }
    if (!self || !self->choice_ || self->choice_->file != file) co_return;
    self->image_ = std::move(*image);
    self->update();
}

void CroppedIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), IS::radius, IS::radius);
    p.setClipPath(clip);
    p.fillRect(rect(), ui::tokensOf(this).surface);
    if (image_.isNull() || !choice_) return;
    const auto& c = choice_->crop;
    p.drawImage(QRectF(rect()), image_, QRectF(c.x, c.y, c.width, c.height));
}

ServerIconSlot::ServerIconSlot(const QString& label, QWidget* parent) : ChromeButton(parent) {
    setObjectName(QStringLiteral("create-server-icon"));
    setFixedSize(IS::size, IS::size);
    setRadius(IS::radius);
    auto* stack = contentLayout();
    stack->setContentsMargins(0, 0, 0, 0);
    empty_ = new QWidget;
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(empty_);
    column->setContentsMargins(IS::side, 0, IS::side, 0);
    column->setSpacing(IS::spacing);
    column->addStretch();
    auto* camera = new ui::AppIcon(ui::AppIconName::cameraPlus, IS::camera);
    column->addWidget(camera, 0, Qt::AlignHCenter);
    column->addWidget(new ui::TextBox(
        label, ui::TextStyle::of(IS::labelText).ink(ui::Ink::n400).aligned(Qt::AlignHCenter)));
    column->addStretch();
    stack->addWidget(empty_);
    picture_ = new CroppedIcon;
    stack->addWidget(picture_);
    picture_->hide();
    setOnState([this, camera](const ui::ChromeState& s) {
        const ui::Tokens& t = ui::tokensOf(this);
        camera->setColor(s.enabled && (s.hovered || s.focused) && !s.pressed ? t.text : t.step(400));
    });
}

void ServerIconSlot::setIcon(const std::optional<IconChoice>& icon) {
    hasIcon_ = icon.has_value();
    empty_->setVisible(!hasIcon_);
    picture_->setVisible(hasIcon_);
    if (icon) picture_->setChoice(*icon);
    update();
}

void ServerIconSlot::paintEvent(QPaintEvent* event) {
    ChromeButton::paintEvent(event);
    if (hasIcon_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ui::tokensOf(this).step(700), 1);
    pen.setDashPattern({IS::dash, IS::dashGap});
    p.setPen(pen);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), IS::radius, IS::radius);
}

}  // namespace talemo::servers::dialogs
