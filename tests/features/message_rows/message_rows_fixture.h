#pragma once

// Messages, rows and environments for the row item tests, the list test and the review pictures.

#include <nlohmann/json.hpp>

#include <memory>

#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "features/chat/list/rows/message_row_item.h"

namespace talemo::chat::test {

inline const std::shared_ptr<const i18n::I18nData>& i18nTables() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return data;
}

inline conversations::UiMessage textMessage(const QString& id, const QString& author, const QString& text,
                                            const QString& at = QStringLiteral("2026-03-05T10:15:00.000Z")) {
    conversations::UiMessage m;
    m.id = id;
    m.conversationId = QStringLiteral("conv-1");
    m.authorId = author;
    m.authorDisplayName =
        author == QStringLiteral("me") ? QStringLiteral("Anna") : QStringLiteral("Boris Petrov");
    m.content = text;
    m.createdAt = at;
    return m;
}

inline contracts::AttachmentPayload attachment(const char* jsonText) {
    return contracts::AttachmentPayload::fromJson(Json::parse(jsonText));
}

// A render row with the message it shows.
struct ShownRow {
    MessageRow row;
    conversations::UiMessage message;
};

inline ShownRow rowOf(const conversations::UiMessage& m,
                      std::optional<BubbleGroup> group = BubbleGroup::single, bool headsRun = true,
                      bool endsRun = true) {
    MessageRow row;
    row.key =
        m.clientId() && m.authorId == QStringLiteral("me") ? QStringLiteral("c:") + *m.clientId() : m.id;
    row.group = group;
    row.headsRun = headsRun;
    row.endsRun = endsRun;
    return {row, m};
}

inline std::shared_ptr<MessageRowEnv> envFor(const BubbleFeed& feed,
                                             const QString& language = QStringLiteral("en")) {
    auto env = std::make_shared<MessageRowEnv>();
    env->myUserId = QStringLiteral("me");
    env->language = language;
    env->feed = feed;
    env->tr = i18n::Translator(i18nTables(), language);
    return env;
}

inline std::unique_ptr<MessageListItem> itemFor(const ShownRow& shown, const BubbleFeed& feed,
                                                std::shared_ptr<const MessageRowEnv> env = {}) {
    if (!env) env = envFor(feed);
    return makeMessageRowItem(shown.row, shown.message, MessageBubbleSpec::of(shown.row, feed, false), env);
}

}  // namespace talemo::chat::test
