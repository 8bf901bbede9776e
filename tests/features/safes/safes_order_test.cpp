// The order of the safes list and the new-safe form's issues.
#include <gtest/gtest.h>

#include "features/safes/safes_order.h"

using namespace talemo;
using namespace talemo::safes;

namespace {

contracts::DmPayload safe(const char* id, std::optional<QString> title = std::nullopt,
                          std::optional<QString> last = std::nullopt,
                          std::optional<std::int64_t> pin = std::nullopt) {
    contracts::DmPayload out;
    out.conversationId = QString::fromLatin1(id);
    out.title = title;
    out.lastMessageAt = last;
    out.pinPosition = pin;
    out.kind = QStringLiteral("safe");
    return out;
}

QStringList ids(const json::List<contracts::DmPayload>& list) {
    QStringList out;
    for (const auto& s : list) out << s.conversationId;
    return out;
}

}  // namespace

TEST(SafesOrder, PinnedFirstThenFreshThenTitleThenIdAsText) {
    const json::List<contracts::DmPayload> list({
        safe("9", "Notes"),
        safe("10", "notes"),
        safe("3", "Old", "2026-01-01T00:00:00Z"),
        safe("4", "New", "2026-03-01T00:00:00.500Z"),
        safe("5", "Pinned late", std::nullopt, 3),
        safe("6", "Pinned first", "2020-01-01T00:00:00Z", 0),
        safe("7", "Bad time", "yesterday"),
        safe("8", std::nullopt),
    });
    EXPECT_EQ(ids(orderSafes(list)), (QStringList{"6", "5", "4", "3", "8", "7", "10", "9"}));
    // The friends controller's list itself is never reordered.
    EXPECT_EQ(ids(list).front(), QStringLiteral("9"));
}

TEST(SafesOrder, AnUnsentMessageMovesItsSafeUp) {
    const json::List<contracts::DmPayload> list(
        {safe("1", "A", "2026-03-01T00:00:00Z"), safe("2", "B", "2026-02-01T00:00:00Z")});
    const auto pending = [](const QString& id) -> std::optional<QString> {
        if (id == QStringLiteral("2")) return QStringLiteral("2026-04-01T10:00:00.000Z");
        return std::nullopt;
    };
    EXPECT_EQ(ids(orderSafes(list)), (QStringList{"1", "2"}));
    EXPECT_EQ(ids(orderSafes(list, pending)), (QStringList{"2", "1"}));
}

TEST(SafesForm, IssuesComeInOrderAndThePasswordIsTakenAsTyped) {
    using I = SafeFormIssue;
    struct Case {
        QString password, name, repeat;
        std::vector<I> issues;
    };
    for (const Case& c : std::vector<Case>{
             {"12345678", "Safe", "12345678", {}},
             {"1234567", "Safe", "other", {I::tooShort}},
             {"12345678", "Safe", "12345679", {I::mismatch}},
             {"12345678", "\t\r\n \n", "12345678", {I::name}},
             {"", "", "", {I::name, I::tooShort}},
             {"12345678", "", "x", {I::name, I::mismatch}},
             {" 1234567", "a", " 1234567", {}},
         }) {
        EXPECT_EQ(safeFormIssues(c.password, c.name, c.repeat), c.issues) << c.password.toStdString();
    }
    EXPECT_EQ(normalizeSafeName(QStringLiteral("  My\r\n\tsafe \t")), QStringLiteral("My safe"));
}
