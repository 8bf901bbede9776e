#include "features/composer/composer_paste.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "core/logging/app_logger.h"
#include "core/platform/native_channels.h"

namespace talemo::composer {

PastedMedia readPastedMedia(const QMimeData& data, bool attachments, bool wire) {
    PastedMedia out;
    if (attachments) {
        if (data.hasUrls()) {
            for (const QUrl& url : data.urls()) {
                if (url.isLocalFile()) {
                    out.paths.push_back(url.toLocalFile());
                } else {
                    logging::AppLogger::root().warning(QStringLiteral("composer paste.badUri scheme=") +
                                                       url.scheme() + QStringLiteral(" not a local file"));
                }
            }
            if (!out.paths.isEmpty()) {
                out.kind = PastedMedia::Kind::files;
                logging::AppLogger::root().info(
                    QStringLiteral("composer paste.files n=%1").arg(out.paths.size()));
                return out;
            }
        }
        logging::AppLogger::root().info(QStringLiteral("composer paste.formats ") + data.formats().join('|'));
        static const struct {
            const char* mime;
            const char* extension;
        } formats[] = {
            {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}, {"image/webp", "webp"}};
        for (const auto& f : formats) {
            const QString mime = QString::fromLatin1(f.mime);
            if (!data.hasFormat(mime)) continue;
            const QByteArray bytes = data.data(mime);
            if (bytes.isEmpty()) continue;
            out.kind = PastedMedia::Kind::image;
            out.bytes = bytes;
            out.extension = QString::fromLatin1(f.extension);
            out.mimeType = mime;
            return out;
        }
        if (data.hasImage()) {
            const QImage image = qvariant_cast<QImage>(data.imageData());
            QByteArray png;
            QBuffer buffer(&png);
            if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG")) {
                out.kind = PastedMedia::Kind::image;
                out.bytes = png;
                out.extension = QStringLiteral("png");
                out.mimeType = QStringLiteral("image/png");
                return out;
            }
        }
    }
    if (wire && data.hasFormat(QString::fromLatin1(messageWireFormat))) {
        const QString text = QString::fromUtf8(data.data(QString::fromLatin1(messageWireFormat)));
        if (!text.isEmpty()) {
            out.kind = PastedMedia::Kind::message;
            out.text = text;
            return out;
        }
    }
    if (data.hasText() && !data.text().isEmpty()) {
        out.kind = PastedMedia::Kind::text;
        out.text = data.text();
    }
    return out;
}

bool clipboardOffersMedia(const QMimeData* data) {
    if (!data) return false;
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) return true;
    }
    for (const char* mime : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"})
        if (data->hasFormat(QString::fromLatin1(mime))) return true;
    return data->hasImage();
}

const state::Provider<ClipboardHasMedia> clipboardHasMediaProvider(
    "clipboardHasMediaProvider", [](state::Ref&) -> ClipboardHasMedia {
        return []() -> QCoro::Task<std::optional<bool>> {
            auto asking = platform::NativeChannels::instance().call(QStringLiteral("talemo/clipboard"),
                                                                    QStringLiteral("hasMedia"));
            const platform::ChannelReply reply = co_await std::move(asking);
            if (!reply.isValue() || reply.value().typeId() != QMetaType::Bool) co_return std::nullopt;
            co_return reply.value().toBool();
        };
    });

}  // namespace talemo::composer
