// The program's own code pages: its files are found (the program, the library holding the client's code
// when there is one), their unchanged pages go back to the system, and the code runs on after.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>

#include "core/platform/file_pages.h"

using namespace talemo;

TEST(FilePagesTest, TheProgramGivesItsCodePagesBackAndRunsOn) {
    const std::vector<std::string> files = platform::programFiles();
    const std::string self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toStdString();
    EXPECT_TRUE(std::binary_search(files.begin(), files.end(), self)) << self;

    const platform::FileResidence held = platform::fileResidence(files);
    EXPECT_GT(held.releasable, 0u);
    EXPECT_GE(held.resident, held.releasable);
    EXPECT_GT(platform::releaseFilePages(files), 0u);
    EXPECT_LT(platform::fileResidence(files).resident, held.resident);
    // The code that runs now (this test, the checks) reads back from the file.
    EXPECT_EQ(platform::programFiles(), files);
    EXPECT_EQ(platform::releaseFilePages({}), 0u) << "no file, nothing given";
}
