#include "features/friends/self_chats.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "core/i18n/translator.h"
#include "core/record_helpers/title_line.h"

namespace talemo::friends {

bool isSelfChat(const contracts::DmPayload& dm, const std::optional<QString>& selfId) {
    return selfId && dm.user.id == *selfId;
}

QString selfChatName(const contracts::DmPayload& dm, const i18n::Translator& tr) {
    if (dm.title) return *dm.title;
    return tr.t("favorites.default");
}

QString normalizeSelfChatTitle(const QString& title) {
    return titles::oneLineTitle(title);
}

std::optional<SelfChatTitleIssue> selfChatTitleIssue(const QString& title) {
    const QString normal = normalizeSelfChatTitle(title);
    if (normal.isEmpty()) return SelfChatTitleIssue::empty;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, normal);
    int clusters = 0;
    while (graphemes.toNextBoundary() != -1) ++clusters;
    if (clusters > kSelfChatTitleMax) return SelfChatTitleIssue::tooLong;
    const auto codePoints = normal.toUcs4().size();
    if (codePoints > kSelfChatTitleMax) return SelfChatTitleIssue::tooLong;
    return std::nullopt;
}

json::List<contracts::DmPayload> orderFavorites(const json::List<contracts::DmPayload>& chats,
                                                const PendingLookup& pending) {
    struct Row {
        const contracts::DmPayload* dm;
        std::int64_t freshness;
        QString title;
    };
    std::vector<Row> rows;
    rows.reserve(chats.size());
    for (const auto& dm : chats) {
        std::int64_t fresh = std::max(millisOf(dm.lastMessageAt), millisOf(dm.createdAt));
        if (pending) fresh = std::max(fresh, millisOf(pending(dm.conversationId)));
        rows.push_back({&dm, fresh, dm.title.value_or(QString()).toLower()});
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const bool defaultA = !a.dm->title;
        const bool defaultB = !b.dm->title;
        if (defaultA != defaultB) return defaultA;
        const auto& pa = a.dm->pinPosition;
        const auto& pb = b.dm->pinPosition;
        if (pa.has_value() != pb.has_value()) return pa.has_value();
        if (pa && *pa != *pb) return *pa < *pb;
        if (a.freshness != b.freshness) return a.freshness > b.freshness;
        if (const int c = a.title.compare(b.title); c != 0) return c < 0;
        return a.dm->conversationId < b.dm->conversationId;
    });
    std::vector<contracts::DmPayload> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(*row.dm);
    return json::List<contracts::DmPayload>(std::move(out));
}

}  // namespace talemo::friends
