#include "features/chat/areas/pin_texts.h"

#include "core/i18n/translator.h"
#include "shared/markdown/message_tokens.h"

namespace talemo::chat {

std::optional<int> PinWalk::choose(const std::vector<conversations::UiMessage>& pins) {
    if (pins.empty()) return std::nullopt;
    if (firstId != pins.front().id) {
        firstId = pins.front().id;
        index = 0;
    }
    index = std::clamp(index, 0, static_cast<int>(pins.size()) - 1);
    return index;
}

void PinWalk::advance(int count) {
    if (count <= 0) return;
    index = (index + 1) % count;
}

std::optional<int> pinPosition(int index, int count) {
    if (count < 2) return std::nullopt;
    return count - index;
}

QString pinAuthorName(const conversations::UiMessage& message, const PinNames& names) {
    if (message.controlName() && !message.controlName()->isEmpty()) return *message.controlName();
    if (message.webhookName() && !message.webhookName()->isEmpty()) return *message.webhookName();
    if (!names.directChat) {
        if (const QString* name = names.displayNames.find(message.authorId)) return *name;
    }
    // The nickname given here names the author also where the server's member table does not hold them.
    if (const QString* nick = names.nicknames.find(message.authorId); nick && !nick->isEmpty()) return *nick;
    return message.authorDisplayName;
}

QString pinPreviewText(const conversations::UiMessage& message, const PinNames& names,
                       const i18n::Translator& tr) {
    if (message.isVideoNote()) return tr.t("videoMsg.name");
    const servers::DetailPtr detail = names.detail;
    auto roleName = [detail](const QString& id) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& role : detail->roles)
            if (role.id == id) return role.name;
        return std::nullopt;
    };
    auto channelName = [detail](const QString& id) -> std::optional<QString> {
        if (!detail) return std::nullopt;
        for (const auto& channel : detail->channels)
            if (channel.id == id) return channel.name;
        return std::nullopt;
    };
    const json::Map<QString> people = names.displayNames;
    auto userName = [people](const QString& id) -> std::optional<QString> { return people.value(id); };
    QString text = markdown::resolvePreviewText(message.content, roleName, tr.t("channel.link.unknown"),
                                                userName, channelName);
    // Runs of blanks become one space, and the ends are trimmed.
    text = text.simplified();
    if (!text.isEmpty()) return text;
    return QStringLiteral("📎 ") + QString::number(message.attachments.size());
}

}  // namespace talemo::chat
