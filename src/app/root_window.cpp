#include "app/root_window.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <exception>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/app_session_host.h"
#include "features/preferences/settings_controller.h"
#include "features/shell/chrome/desktop_window_chrome.h"
#include "shared/widgets/avatar_motion.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::app {

namespace {

// Keeps `container` alive until `object` is destroyed (a widget of that container deleted later).
void keepUntilGone(QObject* object, std::shared_ptr<state::ProviderContainer> container) {
    QObject::connect(object, &QObject::destroyed, [container = std::move(container)] {});
}

// One avatar picture from the container's media cache (downloaded on a miss), its first frame decoded off
// the UI thread at the size that covers the avatar's pixels: every avatar of the picture at that size shares
// the one decode kept in the picture memory, and the window's thread has no scaling left to do (bar a
// picture smaller than the avatar). A picture that cannot be loaded answers with a null image, on which the
// avatar shows its letters.
QCoro::Task<> loadAvatarPicture(media::CachedMediaImage image, int pixels, std::function<void(QImage)> done) {
    const media::CachedMediaImage sized = image.coveringDecode(QSize(pixels, pixels));
    std::shared_ptr<const media::DecodedMedia> decoded;
    try {
        decoded = co_await sized.resolve();
    } catch (const std::exception&) {
        done(QImage());
        co_return;
    }
    if (!decoded || decoded->frames.empty()) {
        done(QImage());
        co_return;
    }
    const QImage& first = decoded->frames.front();
    done(first.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
}

// The frames of an animated avatar or server picture, decoded off the UI thread at the size that covers the
// tile. A still picture (known from its first load) or one that cannot be loaded answers none.
QCoro::Task<> loadAvatarAnimation(media::CachedMediaImage image, int pixels,
                                  std::function<void(std::shared_ptr<const ui::AvatarAnimation>)> done) {
    if (media::CachedMediaImage::isStill(image.cacheKey())) {
        done(nullptr);
        co_return;
    }
    media::MediaDecodeLimits limits;
    limits.totalMb = 32;
    // Every tile of this picture at this size shares one decode, kept in the process's picture memory.
    const media::CachedMediaImage sized = image.coveringDecode(QSize(pixels, pixels));
    std::shared_ptr<const media::DecodedMedia> decoded;
    try {
        decoded = co_await sized.resolve(limits);
    } catch (const std::exception&) {
        done(nullptr);
        co_return;
    }
    if (!decoded || decoded->frames.size() < 2) {
        done(nullptr);
        co_return;
    }
    // The frames are shared with the memory's copy, not copied.
    auto animation = std::make_shared<ui::AvatarAnimation>();
    animation->frames = decoded->frames;
    animation->delaysMs = decoded->delaysMs;
    animation->loopCount = decoded->loopCount;
    done(std::move(animation));
}

// Avatars take their pictures from the account graph the window follows; the loader holds the graph weakly,
// so a picture asked for after a swap or a sign-out loads from the new graph or not at all.
void useAvatarPicturesOf(const std::shared_ptr<state::ProviderContainer>& container) {
    if (!container) {
        ui::avatarPictureLoader.reset();
        ui::avatarAnimationLoader.reset();
        return;
    }
    ui::avatarAnimationLoader.set([weak = std::weak_ptr<state::ProviderContainer>(container)](
                                      const QString& url, int pixels,
                                      std::function<void(std::shared_ptr<const ui::AvatarAnimation>)> done) {
        const auto graph = weak.lock();
        if (!graph) {
            done(nullptr);
            return;
        }
        media::CachedMediaImage image(graph->read(media::mediaCacheProvider),
                                      graph->read(media::mediaFetchProvider), url);
        state::spawn(loadAvatarAnimation(std::move(image), pixels, std::move(done)),
                     QStringLiteral("avatar animation"));
    });
    ui::avatarPictureLoader.set([weak = std::weak_ptr<state::ProviderContainer>(container)](
                                    const QString& url, int pixels, std::function<void(QImage)> done) {
        const auto graph = weak.lock();
        // The graph is gone (a swap or a sign-out under way): no picture, so the letters stand in.
        if (!graph) {
            done(QImage());
            return;
        }
        media::CachedMediaImage image(graph->read(media::mediaCacheProvider),
                                      graph->read(media::mediaFetchProvider), url, std::nullopt, false);
        state::spawn(loadAvatarPicture(std::move(image), pixels, std::move(done)),
                     QStringLiteral("avatar picture"));
    });
}

}  // namespace

RootWindow::RootWindow(QWidget* frame) {
    setObjectName(QStringLiteral("RootWindow"));
    if (frame) {
        auto* fill = new QVBoxLayout(frame);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(this);
    } else {
        setWindowFlag(Qt::FramelessWindowHint);
    }
    ui::installEnv(window());
}

RootWindow::~RootWindow() {
    // The widgets of the container go before it: the toasts, the open layers, then the root view.
    releaseContainer();
    delete window()->findChild<ui::LayerHost*>(QString(), Qt::FindDirectChildrenOnly);
    delete view_;
    // A frame outlives the root window: the env it carried goes now.
    if (window() != this) delete window()->findChild<ui::Env*>(QString(), Qt::FindDirectChildrenOnly);
}

void RootWindow::firstFramePainted() {
    if (window() != this) window()->setProperty("clientPainted", true);
}

void RootWindow::setSessionHost(accounts::AppSessionHost* host) {
    setRootView(host);
    host->setGraphObserver(
        [this](const std::shared_ptr<state::ProviderContainer>& container) { useContainer(container); });
}

void RootWindow::releaseContainer() {
    for (const auto& subscription : subscriptions_) subscription.close();
    subscriptions_.clear();
    // A swap may run inside a handler of a toast or a layer (an action that switches the account), so they
    // are deleted from the event loop, and their container lives until they are gone.
    if (toastHost_) {
        toastHost_->hide();
        keepUntilGone(toastHost_, container_);
        toastHost_->deleteLater();
        toastHost_ = nullptr;
    }
    if (auto* layers = window()->findChild<ui::LayerHost*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (ui::Layer* layer : layers->layers()) {
            keepUntilGone(layer, container_);
            layer->close();
        }
    }
    container_.reset();
}

void RootWindow::useContainer(std::shared_ptr<state::ProviderContainer> container) {
    if (container == container_) return;
    releaseContainer();
    container_ = std::move(container);
    ui::Env& env = ui::installEnv(window());
    env.setContainer(container_.get());
    useAvatarPicturesOf(container_);
    if (!container_) {
        env.setTranslator(nullptr);
        env.setSelfUserId({});
        return;
    }
    // Avatars compare their ids with the signed-in user's.
    subscriptions_.push_back(container_->listen(
        accounts::selfUserIdProvider,
        [this](const std::optional<QString>*, const std::optional<QString>& id) {
            ui::installEnv(window()).setSelfUserId(id.value_or(QString()));
        },
        true));
    // Animated avatars and server icons play while the user lets them.
    subscriptions_.push_back(container_->listen(
        state::select(preferences::settingsControllerProvider,
                      [](const preferences::SettingsState& s) { return s.animateAvatars; }),
        [](const bool*, const bool& on) { ui::setAvatarsAnimate(on); }, true));
    // The account graph's translator; a language change gives a new one, and the window repaints its texts.
    subscriptions_.push_back(container_->listen(
        i18n::translatorProvider,
        [this](const i18n::Translator*, const i18n::Translator& next) {
            translator_ = next;
            ui::installEnv(window()).setTranslator(&translator_);
            window()->update();
            for (QWidget* child : window()->findChildren<QWidget*>()) child->update();
        },
        true));
    // Toasts sit 52 below the window chrome's title bar (shown in the desktop shell without a simulated
    // safe area).
    const bool titleBar =
        !platform::simulatedSafeArea() && platform::kShellMode == platform::ShellMode::desktop;
    toastHost_ = new ui::StatusToastHost(window(), *container_, shell::chromeToastTop(titleBar));
}

void RootWindow::setRootView(QWidget* view) {
    delete view_;
    view_ = view;
    if (!view) return;
    view->setParent(this);
    view->setGeometry(rect());
    view->show();
}

bool RootWindow::focusNextPrevChild(bool next) {
    if (ui::passHiddenFocus(this, next)) return true;
    return QWidget::focusNextPrevChild(next);
}

void RootWindow::resizeEvent(QResizeEvent*) {
    if (view_) view_->setGeometry(rect());
}

QString startupFailureText(const QString& error, const std::optional<QString>& logFile,
                           const QString& language) {
    // The tables are built into the program; should they be unreadable, the texts fall back to the keys.
    std::shared_ptr<const i18n::I18nData> tables;
    try {
        tables = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    } catch (const std::exception&) {
    }
    const i18n::Translator tr(tables, language);
    const QString body = logFile ? tr.t("startup.failed.body", {{QStringLiteral("path"), *logFile}})
                                 : tr.t("startup.failed.noLog");
    return tr.t("startup.failed.title") + QStringLiteral("\n\n") + error + QStringLiteral("\n\n") + body;
}

void RootWindow::showFailure(const QString& error, const std::optional<QString>& logFile,
                             const QString& language) {
    failed_ = true;
    QWidget* top = window();
    top->setWindowFlag(Qt::FramelessWindowHint, false);  // the failure view draws no title bar of its own
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("startup-failure"));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    label->setMargin(32);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(startupFailureText(error, logFile, language));
    // Its own ground in the palette its text is drawn with, so that it reads over whatever the window
    // painted before; the program's backdrop stops painting its logos under it.
    label->setAutoFillBackground(true);
    top->setProperty("clientPainted", true);
    setRootView(label);
    if (top == this && (size().isEmpty() || !testAttribute(Qt::WA_Resized))) resize(720, 360);
    if (top != this) top->resize(720, 360);
    show();
    top->show();
    top->raise();
    top->activateWindow();
}

}  // namespace talemo::app
