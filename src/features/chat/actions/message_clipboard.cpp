#include "features/chat/actions/message_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <exception>

#include "core/logging/app_logger.h"
#include "core/state/provider_container.h"
#include "features/expressions/emoji/custom_emoji.h"

namespace talemo::chat {

QByteArray encodeMessageWire(const QString& text) {
    return text.toUtf8();
}

QString decodeMessageWire(const QByteArray& bytes) {
    // QString::fromUtf8 replaces malformed sequences with U+FFFD.
    return QString::fromUtf8(bytes);
}

QMimeData* messageMimeData(const QString& readable, const QString& wire) {
    auto* data = new QMimeData;
    data->setText(readable);
    if (wire != readable) data->setData(QString::fromLatin1(kMessageMimeType), encodeMessageWire(wire));
    return data;
}

void copyMessageText(const QString& readable, const QString& wire) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    try {
        clipboard->setMimeData(messageMimeData(readable, wire));
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("clipboard message.write.failed: ") +
                                           QString::fromUtf8(e.what()));
        clipboard->setText(readable);
    }
}

std::optional<QString> readMessageWire(const QMimeData* data) {
    try {
        const QString format = QString::fromLatin1(kMessageMimeType);
        if (!data || !data->hasFormat(format)) return std::nullopt;
        return decodeMessageWire(data->data(format));
    } catch (const std::exception& e) {
        logging::AppLogger::root().warning(QStringLiteral("clipboard message.read.failed: ") +
                                           QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

NameResolver recordedEmojiOf(state::ProviderContainer& graph) {
    return [graph = &graph](const QString& id) -> std::optional<QString> {
        const auto info = graph->read(expressions::customEmojiInfoProvider(id));
        if (!info || !info->emoji) return std::nullopt;
        return *info->emoji;
    };
}

QString readableEmoji(const QString& text, const NameResolver& emoji) {
    if (!text.contains(QStringLiteral("<:"))) return text;
    static const QRegularExpression token(QStringLiteral("<:(\\d+):(webp|png|tgs|webm)>"));
    QString out;
    qsizetype last = 0;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.mid(last, match.capturedStart() - last);
        if (emoji) out += emoji(match.captured(1)).value_or(QString());
        last = match.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

void copySelectedText(const QString& text, const NameResolver& emoji) {
    copyMessageText(readableEmoji(text, emoji), text);
}

}  // namespace talemo::chat
