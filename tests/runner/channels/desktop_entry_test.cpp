// The desktop entry hands links to the program and claims its scheme.
#include <gtest/gtest.h>

#include <QFile>

TEST(DesktopEntry, TakesSchemeLinks) {
    QFile file(QStringLiteral(TALEMO_DESKTOP_ENTRY));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=talemo %u")));
    EXPECT_TRUE(lines.contains(QStringLiteral("MimeType=x-scheme-handler/talemo;")));
}
