#include "single_instance.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "run_task.h"

namespace talemo::runner {
namespace {

using test::spinUntil;

class SingleInstanceTest : public ::testing::Test {
protected:
    // Starts a second process that hands `arguments` over to the instance named `name`.
    std::unique_ptr<QProcess> startSecond(const QString& name, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(QStringLiteral(TALEMO_HOST_PROBE),
                       QStringList{"forward", dir.path(), name} + arguments);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }
    static int finish(QProcess& process) {
        EXPECT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir dir;
    std::vector<QStringList> received;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsLinkToTheRunningInstance) {
    SingleInstance first(SingleInstance::instanceName(std::nullopt), dir.path());
    ASSERT_TRUE(first.isFirst());
    first.startServing();
    first.setReceiver([&](const QStringList& arguments) { received.push_back(arguments); });

    const QStringList link{QStringLiteral("talemo://invite/Ab-9"), QStringLiteral("ещё 😀")};
    auto second = startSecond(SingleInstance::instanceName(std::nullopt), link);
    EXPECT_EQ(finish(*second), 0);
    ASSERT_TRUE(spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<QStringList>{link});
}

TEST_F(SingleInstanceTest, ALinkArrivingWhileTheFirstIsStartingIsQueued) {
    SingleInstance first(SingleInstance::instanceName(QStringLiteral("work")), dir.path());
    ASSERT_TRUE(first.isFirst());
    auto second =
        startSecond(SingleInstance::instanceName(QStringLiteral("work")), {QStringLiteral("talemo://a")});
    // The first instance is not serving yet: the second waits for it.
    spinUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(second->state(), QProcess::Running);
    first.startServing();
    EXPECT_EQ(finish(*second), 0);
    // Hand-overs before a receiver exists are kept for it.
    spinUntil([] { return false; }, std::chrono::milliseconds(50));
    first.setReceiver([&](const QStringList& arguments) { received.push_back(arguments); });
    EXPECT_EQ(received, std::vector<QStringList>{{QStringLiteral("talemo://a")}});
}

TEST_F(SingleInstanceTest, AnotherProfileIsAFirstInstanceOfItsOwn) {
    SingleInstance first(SingleInstance::instanceName(std::nullopt), dir.path());
    first.startServing();
    first.setReceiver([&](const QStringList& arguments) { received.push_back(arguments); });
    SingleInstance work(SingleInstance::instanceName(QStringLiteral("work")), dir.path());
    EXPECT_TRUE(work.isFirst());
    work.startServing();

    auto other = startSecond(SingleInstance::instanceName(QStringLiteral("home")), {QStringLiteral("x")});
    EXPECT_EQ(finish(*other), 3);  // it became the first instance of "home"
    auto same = startSecond(SingleInstance::instanceName(QStringLiteral("work")), {QStringLiteral("y")});
    EXPECT_EQ(finish(*same), 0);
    spinUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(received.empty());  // the default profile heard from neither
}

TEST(HandOverFrame, IsReadOnlyWhenCompleteAndRefusedWhenTooLong) {
    const QByteArray frame = encodeHandOver({QStringLiteral("a"), QStringLiteral("б")});
    QByteArray partial = frame.left(frame.size() - 1);
    EXPECT_EQ(decodeHandOver(partial), std::nullopt);
    QByteArray whole = frame + "rest";
    EXPECT_EQ(decodeHandOver(whole), (QStringList{QStringLiteral("a"), QStringLiteral("б")}));
    EXPECT_EQ(whole, QByteArray("rest"));
    QByteArray huge = QByteArray::fromHex("7fffffff");
    EXPECT_THROW(decodeHandOver(huge), std::runtime_error);
}

}  // namespace
}  // namespace talemo::runner
