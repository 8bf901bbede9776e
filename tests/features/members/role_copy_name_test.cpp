#include "features/members/roles/role_copy_name.h"

#include <gtest/gtest.h>

#include "shared/widgets/kit/text.h"

namespace talemo::members {
namespace {

QString suffix(const QString& base) {
    return base + QStringLiteral(" (copy)");
}
QString numbered(const QString& base, const QString& n) {
    return base + QStringLiteral(" (copy ") + n + QLatin1Char(')');
}

TEST(RoleCopyName, NamesCopiesWithoutPilingUpSuffixes) {
    const QString emoji = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one family cluster
    struct Case {
        const char* why;
        QString name;
        QStringList taken;
        QString expected;
    };
    const std::vector<Case> cases{
        {"first copy", "Mods", {"Mods"}, "Mods (copy)"},
        {"surrounding space", "  Mods  ", {}, "Mods (copy)"},
        {"suffix taken", "Mods", {"Mods", "Mods (copy)"}, "Mods (copy 2)"},
        {"copy of a copy", "Mods (copy)", {"Mods", "Mods (copy)"}, "Mods (copy 2)"},
        {"copy of a copy, 2 taken", "Mods (copy)", {"Mods (copy)", "Mods (copy 2)"}, "Mods (copy 3)"},
        {"numbered source, suffix free", "Mods (copy 7)", {"Mods (copy 7)"}, "Mods (copy)"},
        {"marking alone is no base", " (copy)", {}, "(copy) (copy)"},
        {"case matters", "Mods", {"mods (copy)"}, "Mods (copy)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copyRoleName(c.name, c.taken, numbered, suffix), c.expected) << c.why;

    // Long names: the base is cut (and right-trimmed) so the copy keeps to 100 characters, counting
    // grapheme clusters, never splitting one.
    const QString longName = QString(93, QLatin1Char('a')) + QStringLiteral(" ") + emoji + emoji + emoji +
                             emoji + emoji + emoji;  // 100 characters
    const QString copy = copyRoleName(longName, {}, numbered, suffix);
    EXPECT_EQ(ui::graphemeCount(copy), 100);
    EXPECT_TRUE(copy.endsWith(QStringLiteral(" (copy)")));
    EXPECT_TRUE(copy.startsWith(QString(93, QLatin1Char('a'))));
    // A form whose fixed text alone is longer than the limit stays uncut.
    const QString huge(120, QLatin1Char('x'));
    const auto hugeSuffix = [&huge](const QString& base) { return base + huge; };
    EXPECT_EQ(copyRoleName(QStringLiteral("R"), {}, numbered, hugeSuffix), QStringLiteral("R") + huge);
    // Forms without the placeholders leave the name alone: the copy is the suffix form of the whole name.
    const auto plain = [](const QString&) { return QStringLiteral("Copy"); };
    const auto plainN = [](const QString&, const QString&) { return QStringLiteral("Copy N"); };
    EXPECT_EQ(copyRoleName(QStringLiteral("Mods"), {}, plainN, plain), QStringLiteral("Copy"));
}

}  // namespace
}  // namespace talemo::members
