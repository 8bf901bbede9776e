#include "features/safes/safes_order.h"

#include <QDateTime>
#include <algorithm>

#include "core/record_helpers/title_line.h"

namespace talemo::safes {
namespace {

std::int64_t millisOf(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return 0;
    QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(*text, Qt::ISODate);
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

}  // namespace

json::List<contracts::DmPayload> orderSafes(const json::List<contracts::DmPayload>& safes,
                                            const SafePendingTime& pending) {
    struct Row {
        const contracts::DmPayload* safe;
        std::int64_t fresh;
        QString title;
    };
    std::vector<Row> rows;
    rows.reserve(safes.size());
    for (const contracts::DmPayload& safe : safes) {
        std::int64_t fresh = std::max(millisOf(safe.lastMessageAt), millisOf(safe.createdAt));
        if (pending) fresh = std::max(fresh, millisOf(pending(safe.conversationId)));
        rows.push_back({&safe, fresh, safe.title ? QString(*safe.title).toLower() : QString()});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const auto& pa = a.safe->pinPosition;
        const auto& pb = b.safe->pinPosition;
        if (pa.has_value() != pb.has_value()) return pa.has_value();
        if (pa && pb && *pa != *pb) return *pa < *pb;
        if (a.fresh != b.fresh) return a.fresh > b.fresh;
        if (a.title != b.title) return a.title < b.title;
        return QString(a.safe->conversationId) < QString(b.safe->conversationId);
    });
    std::vector<contracts::DmPayload> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(*row.safe);
    return json::List<contracts::DmPayload>(std::move(out));
}

QString normalizeSafeName(const QString& name) {
    return titles::oneLineTitle(name);
}

std::vector<SafeFormIssue> safeFormIssues(const QString& password, const QString& name,
                                          const QString& repeat) {
    std::vector<SafeFormIssue> issues;
    if (normalizeSafeName(name).isEmpty()) issues.push_back(SafeFormIssue::name);
    if (password.size() < kSafeMinPasswordLength) {
        issues.push_back(SafeFormIssue::tooShort);
    } else if (repeat != password) {
        issues.push_back(SafeFormIssue::mismatch);
    }
    return issues;
}

}  // namespace talemo::safes
