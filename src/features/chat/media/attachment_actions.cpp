#include "features/chat/media/attachment_actions.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <QtEndian>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/cached_media_image.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/net/net_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/platform/file_picker.h"
#include "core/platform/system_share.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "core/state/worker.h"
#include "features/chat/media/viewer_items.h"
#include "features/safes/safe_media_store.h"
#include "features/safes/sealed_upload.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::chat {

namespace {

// Downloads shorter than this end before a progress line would help.
constexpr qint64 kProgressFromBytes = qint64(4) << 20;

state::ProviderContainer* containerOf(QWidget* context) {
    return context ? ui::envOf(context).container() : nullptr;
}

QString textOf(QWidget* context, const char* key) {
    try {
        if (auto* c = containerOf(context)) return c->read(i18n::translatorProvider).t(key);
    } catch (const std::exception&) {
        // No translations in this container: the key stands for itself.
    }
    return QString::fromUtf8(key);
}

void failed(QWidget* context, const QString& logLine, const char* toastKey) {
    logging::AppLogger::root().warning(withoutLinkQueries(logLine));
    if (!context) return;
    try {
        ui::showStatusToast(context, textOf(context, toastKey));
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("attachment toast: ") +
                                           QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QByteArray> downloadAttachment(state::ProviderContainer* container, QString link) {
    if (!container) throw std::runtime_error("no account");
    const media::MediaFetch fetch = container->read(media::mediaFetchProvider);
    if (!fetch) throw std::runtime_error("no media fetch");
    auto task = fetch(link);
    QByteArray bytes = co_await std::move(task);
    co_return bytes;
}

// The attachment written into the file at `path` as it downloads (a large file is never held in memory),
// with its progress in a toast when it is large enough to take a while.
QCoro::Task<qint64> downloadIntoFile(QWidget* context, QString link, QString path, QString name) {
    state::ProviderContainer* container = containerOf(context);
    if (!container) throw std::runtime_error("no account");
    const media::MediaFileDownload download = container->read(media::mediaFileDownloadProvider);
    if (!download) throw std::runtime_error("no media download");
    QPointer<QWidget> guard(context);
    auto shownTenth = std::make_shared<int>(-1);
    // The progress line needs the account's texts; without them (a test's account) the file downloads
    // all the same.
    std::optional<i18n::Translator> texts;
    try {
        texts = container->read(i18n::translatorProvider);
    } catch (const std::exception&) {
    }
    media::MediaHttp::Progress progress = [guard, shownTenth, texts, name](qint64 received, qint64 total) {
        if (!guard || !texts || total < kProgressFromBytes || received >= total) return;
        const int percent = int(received * 100 / total);
        if (percent / 10 == *shownTenth) return;
        *shownTenth = percent / 10;
        ui::ToastOptions options;
        options.kind = ui::StatusToastKind::notice;
        ui::showStatusToast(
            guard,
            texts->t("attachment.downloadProgress", {{"name", name}, {"percent", QString::number(percent)}}),
            options);
    };
    auto task = download(link, path, progress);
    const qint64 size = co_await std::move(task);
    co_return size;
}

SystemShare& systemShareSlot() {
    static SystemShare share;
    return share;
}

// Reveals the file in the file manager (the freedesktop FileManager1 interface), else opens its folder.
QCoro::Task<bool> revealFile(QString path, QString, QRectF) {
    const QString uri = QUrl::fromLocalFile(path).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();
    auto watcher =
        std::make_unique<QDBusPendingCallWatcher>(QDBusConnection::sessionBus().asyncCall(call, 3000));
    if (!watcher->isFinished()) {
        auto finished = qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        co_await std::move(finished);
    }
    if (!watcher->isError()) co_return true;
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// Bytes the media cache holds for the attachment's absolute address, if any.
QCoro::Task<std::optional<QByteArray>> cachedBytes(state::ProviderContainer* container, QString url) {
    if (!container) co_return std::nullopt;
    std::shared_ptr<media::MediaCache> cache;
    try {
        cache = container->read(media::mediaCacheProvider);
    } catch (const std::exception&) {
    }
    if (!cache) co_return std::nullopt;
    auto read = cache->get(media::mediaKeyForUrl(url));
    std::optional<QByteArray> bytes = co_await std::move(read);
    co_return bytes;
}

bool makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    return QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

QString shareFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/share");
}

void sweepShareFolder() {
    QDir folder(shareFolder());
    if (folder.exists() && !folder.removeRecursively())
        logging::AppLogger::root().warning(QStringLiteral("attachment share: the share folder stays"));
}

QString shareSubfolder(const contracts::AttachmentPayload& attachment) {
    if (attachment.id && !attachment.id->isEmpty()) return safeFileName(*attachment.id);
    const QByteArray digest = QCryptographicHash::hash(attachment.url.toUtf8(), QCryptographicHash::Sha256);
    return QString::number(qFromBigEndian<quint64>(digest.constData()));
}

void setSystemShare(SystemShare share) {
    systemShareSlot() = std::move(share);
}

SystemShareBusy& SystemShareBusy::instance() {
    static SystemShareBusy* busy = new SystemShareBusy;  // lives as long as the process
    return *busy;
}

void SystemShareBusy::set(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    Q_EMIT changed(busy);
}

QCoro::Task<bool> shareAttachment(QWidget* context, contracts::AttachmentPayload attachment, QRectF anchor) {
    if (SystemShareBusy::instance().busy()) {
        logging::AppLogger::root().info(QStringLiteral("attachment share: a sheet is on its way"));
        co_return false;
    }
    SystemShareBusy::instance().set(true);
    struct Done {
        ~Done() { SystemShareBusy::instance().set(false); }
    } done;
    QPointer<QWidget> guard(context);
    try {
        const QString folder = shareFolder();
        const QString own = folder + QLatin1Char('/') + shareSubfolder(attachment);
        if (!makePrivateFolder(folder) || !makePrivateFolder(own))
            throw std::runtime_error("cannot make the share folder");
        const QString target = own + QLatin1Char('/') + safeFileName(attachment.filename);
        QString absolute = attachment.url;
        if (auto* container = containerOf(context)) {
            try {
                if (const auto rest =
                        std::dynamic_pointer_cast<net::RestClient>(container->read(net::restClientProvider)))
                    absolute = rest->absoluteUrl(absolute);
            } catch (const std::exception&) {
            }
        }
        auto fromCache = cachedBytes(containerOf(context), absolute);
        std::optional<QByteArray> bytes = co_await std::move(fromCache);
        if (!guard) co_return false;
        if (bytes) {
            logging::AppLogger::root().info(QStringLiteral("attachment share: from the cache, ") +
                                            QString::number(bytes->size()) + QStringLiteral(" B"));
            QString error;
            if (!writeFileReplacing(target, *bytes, &error)) throw std::runtime_error(error.toStdString());
        } else {
            auto linkTask = attachmentLink(containerOf(guard), attachment);
            const QString link = co_await std::move(linkTask);
            if (!guard) co_return false;
            auto download = downloadIntoFile(guard, link, target, safeFileName(attachment.filename));
            co_await std::move(download);
            if (!guard) co_return false;
        }
        SystemShare share = systemShareSlot() ? systemShareSlot() : SystemShare(&revealFile);
        auto shown = share(target, attachment.type, anchor);
        const bool ok = co_await std::move(shown);
        if (!ok) throw std::runtime_error("the desktop took no file");
        co_return true;
    } catch (const std::exception& e) {
        failed(guard, QStringLiteral("attachment share.error: ") + QString::fromUtf8(e.what()),
               i18n::trKey("attachment.shareFailed"));
        co_return false;
    }
}

QCoro::Task<> shareAttachmentFromBelow(QWidget* context, contracts::AttachmentPayload attachment) {
    const QRect screen = context->window()->geometry();
    const QRectF anchor(screen.width() / 2.0 - 0.5, screen.height() * 0.75 - 0.5, 1, 1);
    auto task = shareAttachment(context, std::move(attachment), anchor);
    co_await std::move(task);
}

QCoro::Task<QString> attachmentLink(state::ProviderContainer* container,
                                    contracts::AttachmentPayload attachment) {
    QString url = attachment.url;
    if (!container) co_return url;
    // A sealed video plays from the safe's loopback server, decrypted as it is read; a player never gets
    // the sealed bytes.
    if (attachment.sealed && safes::isSafeInlineVideo(attachment.type)) {
        auto store = container->read(safes::safeMediaStoreProvider);
        if (!store) co_return QString();
        // Served for the account whose safe holds it, while that account lasts.
        auto opening = state::owned(container->ownerToken(), store->videoUrlOf(attachment));
        const std::optional<QString> served = co_await opening;
        co_return served.value_or(QString());
    }
    try {
        if (const auto rest =
                std::dynamic_pointer_cast<net::RestClient>(container->read(net::restClientProvider)))
            url = rest->absoluteUrl(url);
    } catch (const std::exception&) {
        // No REST client in this container: the address stays as given.
    }
    std::shared_ptr<media::AttachmentLinks> links;
    try {
        links = container->read(media::attachmentLinksProvider);
    } catch (const std::exception&) {
    }
    if (!links) co_return url;
    auto fresh = links->fresh(url);
    QString renewed = co_await std::move(fresh);
    co_return renewed;
}

bool writeFileReplacing(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

QCoro::Task<> openAttachment(QWidget* context, contracts::AttachmentPayload attachment) {
    QPointer<QWidget> guard(context);
    auto linkTask = attachmentLink(containerOf(context), attachment);
    const QString link = co_await std::move(linkTask);
    const QUrl url(link);
    const QString scheme = url.scheme().toLower();
    // A received address opens only as a web link, never as a local file or a handler scheme.
    if (scheme != u"https" && scheme != u"http") {
        failed(guard, QStringLiteral("attachment open.error: refused scheme ") + scheme,
               i18n::trKey("attachment.openFailed"));
        co_return;
    }
    if (!QDesktopServices::openUrl(url))
        failed(guard, QStringLiteral("attachment open.error: no application took ") + link,
               i18n::trKey("attachment.openFailed"));
}

QCoro::Task<bool> saveAttachmentTo(QWidget* context, contracts::AttachmentPayload attachment, QString path) {
    QPointer<QWidget> guard(context);
    state::ProviderContainer* container = containerOf(context);
    try {
        auto linkTask = attachmentLink(container, attachment);
        const QString link = co_await std::move(linkTask);
        if (!guard) co_return false;
        auto download = downloadIntoFile(guard, link, path, safeFileName(attachment.filename));
        const qint64 size = co_await std::move(download);
        logging::AppLogger::root().info(QStringLiteral("attachment save: ") + QString::number(size) +
                                        QStringLiteral(" B"));
        co_return true;
    } catch (const std::exception& e) {
        failed(guard, QStringLiteral("attachment save.error: ") + QString::fromUtf8(e.what()),
               i18n::trKey("attachment.saveFailed"));
        co_return false;
    }
}

QCoro::Task<> saveAttachmentAs(QWidget* context, contracts::AttachmentPayload attachment) {
    QPointer<QWidget> guard(context);
    auto pick = platform::FilePicker::getSaveLocation(safeFileName(attachment.filename));
    const std::optional<platform::SaveLocation> where = co_await std::move(pick);
    if (!where || where->path.isEmpty() || !guard) co_return;
    auto save = saveAttachmentTo(guard, attachment, where->path);
    co_await std::move(save);
}

state::Plug<void()> copyImageHook;

QCoro::Task<> copyAttachmentImage(QWidget* context, contracts::AttachmentPayload attachment) {
    QPointer<QWidget> guard(context);
    try {
        auto linkTask = attachmentLink(containerOf(context), attachment);
        const QString link = co_await std::move(linkTask);
        if (!guard) co_return;
        auto download = downloadAttachment(containerOf(guard), link);
        const QByteArray bytes = co_await std::move(download);
        if (bytes.isEmpty()) throw std::runtime_error("empty body");
        auto decode = media::decodeMedia(bytes, false);
        const media::DecodedMedia decoded = co_await std::move(decode);
        if (!guard) co_return;
        if (decoded.frames.empty()) throw std::runtime_error("no frame");
        // A camera photo takes a good while to encode: a worker does it.
        auto encode = state::runInWorker([frame = decoded.frames.front(), hook = copyImageHook.registered()] {
            if (hook) hook();
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!frame.save(&buffer, "PNG")) throw std::runtime_error("PNG encoding failed");
            return png;
        });
        const QByteArray png = co_await std::move(encode);
        if (!guard) co_return;
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), png);
        data->setText(attachment.url);
        QGuiApplication::clipboard()->setMimeData(data);
    } catch (const std::exception& e) {
        failed(guard, QStringLiteral("attachment copyImage.error: ") + QString::fromUtf8(e.what()),
               i18n::trKey("attachment.copyFailed"));
    }
}

QCoro::Task<> openSafeFileWith(QWidget* context, contracts::AttachmentPayload attachment) {
    QPointer<QWidget> guard(context);
    auto* graph = containerOf(context);
    if (!graph) co_return;
    auto opened = std::make_shared<bool>(true);
    try {
        auto store = graph->read(safes::safeMediaStoreProvider);
        auto share = graph->read(platform::systemShareProvider);
        if (!store || !share) throw std::runtime_error("no safe media store");
        // One hand-off at a time: a second one while the first runs is refused and says nothing.
        auto running = share->runOver([store, attachment, opened]() -> QCoro::Task<> {
            auto handing = store->openWith(attachment);
            *opened = co_await std::move(handing);
        });
        co_await std::move(running);
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("safe.openWith.failed: ") +
                                           QString::fromUtf8(e.what()));
        *opened = false;
    }
    if (!*opened && guard) ui::showStatusToast(guard, textOf(guard, i18n::trKey("safe.file.openFailed")));
}

QCoro::Task<> copyAttachmentAddress(QWidget* context, contracts::AttachmentPayload attachment) {
    QPointer<QWidget> guard(context);
    auto linkTask = attachmentLink(containerOf(context), attachment);
    const QString link = co_await std::move(linkTask);
    QGuiApplication::clipboard()->setText(link);
}

void showAttachmentContextMenu(QWidget* context, const contracts::AttachmentPayload& attachment,
                               std::optional<QRectF> anchorRect, std::optional<QPointF> globalPosition,
                               std::function<void()> onOpen) {
    // A sealed file this device cannot read has no menu: nothing of it can be opened, saved or copied.
    if (!context) return;
    if (attachment.sealed) {
        auto* graph = containerOf(context);
        if (!graph || isUnreadableSafeFile(*graph, attachment)) return;
    }
    QPointer<QWidget> guard(context);
    const bool image = attachment.type.startsWith(QStringLiteral("image/"));
    ui::MenuRows rows = [guard, attachment, image, onOpen](ui::Layer& menu) {
        QPointer<ui::Layer> layer(&menu);
        auto run = [guard, layer](std::function<QCoro::Task<>(QWidget*)> action, QString name) {
            return [guard, layer, action = std::move(action), name = std::move(name)] {
                if (layer) layer->close();
                if (guard) {
                    const state::Owner owner(guard.data());
                    state::spawnFor(owner)(action(guard), name);
                }
            };
        };
        std::vector<QWidget*> out;
        QWidget* host = guard;
        if (attachment.sealed) {
            // A file of a safe: opened in the client when it is inline media, else by another application.
            if (onOpen && isViewableMedia(attachment))
                out.push_back(ui::contextMenuItem({.label = textOf(host, i18n::trKey("safe.file.open")),
                                                   .onTap =
                                                       [layer, onOpen] {
                                                           if (layer) layer->close();
                                                           onOpen();
                                                       },
                                                   .key = QStringLiteral("safe-file-open")}));
            out.push_back(ui::contextMenuItem(
                {.label = textOf(host, i18n::trKey("safe.file.openWith")),
                 .onTap = run([attachment](QWidget* w) { return openSafeFileWith(w, attachment); },
                              QStringLiteral("attachment openWith")),
                 .key = QStringLiteral("safe-file-open-with")}));
            return out;
        }
        out.push_back(ui::contextMenuItem(
            {.label = textOf(
                 host, image ? i18n::trKey("message.cm.openImage") : i18n::trKey("message.cm.openFile")),
             .onTap = run([attachment](QWidget* w) { return openAttachment(w, attachment); },
                          QStringLiteral("attachment open")),
             .icon = ui::AppIconName::arrowSquareOut,
             .key = QStringLiteral("attachment-open")}));
        if (platform::isMobileShell(host)) {
            out.push_back(ui::contextMenuItem(
                {.label = textOf(host, i18n::trKey("attachment.saveShare")),
                 .onTap = run([attachment](QWidget* w) { return shareAttachmentFromBelow(w, attachment); },
                              QStringLiteral("attachment share")),
                 .icon = ui::AppIconName::export_,
                 .key = QStringLiteral("attachment-save-share")}));
        } else {
            out.push_back(ui::contextMenuItem(
                {.label = textOf(host, i18n::trKey("attachment.saveAs")),
                 .onTap = run([attachment](QWidget* w) { return saveAttachmentAs(w, attachment); },
                              QStringLiteral("attachment save")),
                 .icon = ui::AppIconName::downloadSimple,
                 .key = QStringLiteral("attachment-save-as")}));
        }
        out.push_back(ui::contextMenuSeparator());
        if (image)
            out.push_back(ui::contextMenuItem(
                {.label = textOf(host, i18n::trKey("message.cm.copyImage")),
                 .onTap = run([attachment](QWidget* w) { return copyAttachmentImage(w, attachment); },
                              QStringLiteral("attachment copyImage")),
                 .icon = ui::AppIconName::copy,
                 .key = QStringLiteral("attachment-copy-image")}));
        out.push_back(ui::contextMenuItem(
            {.label = textOf(host, image ? i18n::trKey("message.cm.copyImageAddress")
                                         : i18n::trKey("message.cm.copyLink")),
             .onTap = run([attachment](QWidget* w) { return copyAttachmentAddress(w, attachment); },
                          QStringLiteral("attachment copyAddress")),
             .icon = ui::AppIconName::link,
             .key = QStringLiteral("attachment-copy-address")}));
        return out;
    };
    ui::MenuOptions options;
    options.anchorRect = anchorRect;
    if (!anchorRect) options.globalPosition = globalPosition;
    options.width = 240;
    options.sheetTitle = attachment.filename;
    ui::openAdaptiveMenu(context, std::move(rows), options);
}

}  // namespace talemo::chat
