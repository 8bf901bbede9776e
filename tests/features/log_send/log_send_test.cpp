// What sending logs to support stands on: whether the server takes support logs, the bundle of this machine
// (the buffer when the log file is empty, the voice sample, every part scrubbed), packing and the upload.
#include "features/logs/send/log_collector.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/net_providers.h"
#include "core/state/provider_container.h"
#include "fake_rest.h"
#include "features/logs/log_buffer.h"
#include "features/logs/log_zip.h"
#include "log_capture.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::logs;
using talemo::Json;

namespace {

class LogSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{net::restPortProvider.overrideWithValue(rest)});
    }
    void TearDown() override {
        subscriptions.clear();
        container->dispose();
    }
    // The provider's answer once it has one.
    bool available() {
        subscriptions.push_back(container->listen(supportLogsAvailableProvider, [](auto*, auto&) {}));
        EXPECT_TRUE(
            test::spinUntil([&] { return !container->read(supportLogsAvailableProvider).isLoading(); }));
        const auto value = container->read(supportLogsAvailableProvider);
        return value.value() && *value.value();
    }

    test::LogCapture log;
    std::shared_ptr<test::FakeRest> rest = std::make_shared<test::FakeRest>();
    std::unique_ptr<state::ProviderContainer> container;
    std::vector<state::ProviderSubscription> subscriptions;
};

}  // namespace

TEST_F(LogSendTest, SupportLogsAreAvailableOnlyWhenTheServerAnswersAPolicy) {
    rest->reply(QStringLiteral("supportLogPolicy"), Json{{"maxBytes", 1024}});
    EXPECT_TRUE(available());
}

TEST_F(LogSendTest, NoPolicyMeansNoSupportLogs) {
    rest->refuse(QStringLiteral("supportLogPolicy"), 404, QStringLiteral("Not found"));
    EXPECT_FALSE(available());
    EXPECT_FALSE(log.contains(QStringLiteral("logs.send.policy.error")));
}

TEST_F(LogSendTest, AFailedPolicyQuestionIsLoggedAndMeansNoSupportLogs) {
    rest->refuse(QStringLiteral("supportLogPolicy"), 500, QStringLiteral("down"));
    EXPECT_FALSE(available());
    EXPECT_TRUE(log.contains(QStringLiteral("logs.send.policy.error: ")));
}

TEST_F(LogSendTest, WithoutALogFileTheBundleHoldsTheBufferAndTheVoiceSampleScrubbed) {
    LogLine line;
    line.time = QStringLiteral("2027-01-01T08:00:00.000");
    line.logger = QStringLiteral("talemo");
    line.message = QStringLiteral("send.probe anna@demo.talemo.test token=abcdefghijklmnop from 10.1.2.3");
    LogBuffer::instance().add(line);
    DeviceLogCollector collector([]() -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("{\"publisher\": {\"note\": \"boris@demo.talemo.test\"}}");
    });
    const LogBundle bundle =
        test::runTask(collector.collect(QStringLiteral("ru"), QStringLiteral("desktop")));
    EXPECT_TRUE(bundle.app.contains(QStringLiteral("send.probe")));
    EXPECT_FALSE(bundle.app.contains(QStringLiteral("anna@demo.talemo.test")));
    EXPECT_FALSE(bundle.app.contains(QStringLiteral("abcdefghijklmnop")));
    EXPECT_FALSE(bundle.app.contains(QStringLiteral("10.1.2.3")));
    ASSERT_TRUE(bundle.voice);
    EXPECT_TRUE(bundle.voice->contains(QStringLiteral("publisher")));
    EXPECT_FALSE(bundle.voice->contains(QStringLiteral("boris@demo.talemo.test")));
    EXPECT_TRUE(bundle.summary.contains(QStringLiteral("Язык: ru")));
    EXPECT_TRUE(bundle.summary.contains(QStringLiteral("Оболочка: desktop")));
}

TEST_F(LogSendTest, APackedBundleHoldsTheChosenPartsAndIsUploadedUnderItsName) {
    const LogBundle bundle =
        makeLogBundle(QStringLiteral("a line\n"), QStringLiteral("Язык: en"), QStringLiteral("{}"));
    const ZippedBundle zipped = test::runTask(packLogBundle(bundle, true, false));
    const auto entries = unzipEntries(zipped.bytes);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].first, QStringLiteral("summary.txt"));
    EXPECT_EQ((*entries)[1].first, QStringLiteral("app.log"));

    rest->reply(QStringLiteral("uploadSupportLog"),
                Json{{"id", "log-5"}, {"fileName", "x.zip"}, {"sizeBytes", 9}});
    const LogUpload upload = container->read(logUploadProvider);
    const UploadedLog stored =
        test::runTask(upload(zipped.bytes, QStringLiteral("talemo-log-20270101-0800.zip")));
    EXPECT_EQ(stored.id, QStringLiteral("log-5"));
    ASSERT_EQ(rest->received().size(), 1u);
    EXPECT_EQ(rest->received()[0].args["name"], "talemo-log-20270101-0800.zip");
    EXPECT_EQ(rest->received()[0].args["bytes"], zipped.bytes.size());
}
