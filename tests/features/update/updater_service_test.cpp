// The updater on a scripted feed with a manual clock: the manifest chosen per channel, the signature and
// digest checks, the download with its progress, "pending.json", a failed check beside a ready update and
// the start-up cleanup.
#include <gtest/gtest.h>
#include <sodium.h>

#include <qcorotimer.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <map>
#include <mutex>

#include "features/update/updater_service.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "run_task.h"
#include "update_key_pair.h"

using namespace talemo;
using namespace talemo::update;

namespace {

using Signer = test::UpdateKeyPair;

QString sha512Of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha512).toBase64());
}

// The feed: answers per address, and files that arrive in chunks, the clock moving 100 ms a chunk.
class FakeFeed final : public UpdateFeedPort {
public:
    explicit FakeFeed(test::ManualClock& clock) : clock_(clock) {}
    std::map<QString, Answer> answers;
    std::map<QString, QByteArray> files;
    QStringList asked;
    int chunks = 10;
    bool yield = false;  // answers from the event loop, as the network does

    QCoro::Task<Answer> get(QString url) override {
        asked << url;
        if (yield) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const auto it = answers.find(url);
        co_return it == answers.end() ? Answer{404, {}} : it->second;
    }
    QCoro::Task<> download(QString url, QString path, std::function<void(qint64, qint64)> progress) override {
        asked << url;
        const auto it = files.find(url);
        if (it == files.end()) throw std::runtime_error("HTTP 404");
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write");
        const QByteArray& bytes = it->second;
        const qint64 step = std::max<qint64>(1, bytes.size() / chunks);
        for (qint64 at = 0; at < bytes.size(); at += step) {
            out.write(bytes.mid(at, step));
            clock_.advance(std::chrono::milliseconds(100));
            progress(std::min<qint64>(at + step, bytes.size()), bytes.size());
        }
        co_return;
    }

private:
    test::ManualClock& clock_;
};

class UpdaterServiceTest : public ::testing::Test {
protected:
    static constexpr const char* kBase = "http://127.0.0.1:8838/talemo/updates";
    QString base() const { return QString::fromLatin1(kBase); }

    void SetUp() override { installer = QByteArray(4096, 'i') + "#!/bin/sh\n"; }

    std::unique_ptr<UpdaterService> make(UpdateChannel channel = UpdateChannel::stable) {
        UpdaterService::Options options;
        options.beforeInstall = [this]() -> QCoro::Task<> {
            steps << QStringLiteral("before");
            co_return;
        };
        options.afterInstall = [this] { steps << QStringLiteral("after"); };
        options.launch = [this](const PendingMarker& marker, const QString& path) -> std::optional<QString> {
            // Runs on a worker: only the arguments are kept.
            launched = {marker.version, path, QString::number(marker.size), marker.sha512};
            return launchFailure;
        };
        options.feedBase = base();
        options.updatesDir = dir.filePath(QStringLiteral("updates"));
        options.currentVersion = QStringLiteral("0.1.0");
        options.keys = {signer.key()};
        options.channel = [this] { return channel_; };
        options.onState = [this](const DesktopUpdateState& s) { published.push_back(s); };
        options.clock = &clock;
        options.hash = [this](const QString& path) {
            {
                const std::lock_guard lock(hashMutex);
                hashThreads.push_back(QThread::currentThread());
            }
            return UpdaterService::fileSha512(path);
        };
        channel_ = channel;
        return std::make_unique<UpdaterService>(options, feed);
    }
    void serve(const QString& file, const QString& channel, const QString& version, QString url = {},
               bool sign = true, std::optional<QString> sha = std::nullopt) {
        if (url.isEmpty()) url = QStringLiteral("talemo-") + version + QStringLiteral("-linux.run");
        const QString digest = sha.value_or(sha512Of(installer));
        QJsonObject m{{"version", version}, {"url", url}, {"sha512", digest}, {"releaseDate", "2027-01-01"}};
        if (sign) m.insert("sig", signer.sign(channel, version, url, digest));
        feed.answers[base() + QLatin1Char('/') + file] = {200, QJsonDocument(m).toJson()};
        feed.files[QUrl(base() + QLatin1Char('/')).resolved(QUrl(url)).toString()] = installer;
    }
    QString updates() const { return dir.filePath(QStringLiteral("updates")); }

    QTemporaryDir dir;
    test::ManualClock clock;
    FakeFeed feed{clock};
    Signer signer;
    QByteArray installer;
    std::vector<DesktopUpdateState> published;
    UpdateChannel channel_ = UpdateChannel::stable;
    QStringList steps;
    QStringList launched;
    std::optional<QString> launchFailure;
    std::mutex hashMutex;
    std::vector<QThread*> hashThreads;
    // Whether packages were hashed, none of them on the UI thread.
    bool hashedOffTheUiThread() {
        const std::lock_guard lock(hashMutex);
        return !hashThreads.empty() && std::ranges::none_of(hashThreads, [](QThread* t) {
            return t == QCoreApplication::instance()->thread();
        });
    }
};

}  // namespace

TEST_F(UpdaterServiceTest, DownloadsAVerifiedBuildAndRecordsItForTheNextStart) {
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"));
    auto service = make();
    const DesktopUpdateState s = test::runTask(service->check());
    ASSERT_EQ(s.status, DesktopUpdateStatus::ready) << s.error.value_or(QString()).toStdString();
    EXPECT_EQ(s.version, QStringLiteral("0.1.1"));
    const QString file = QDir(updates()).filePath(QStringLiteral("talemo-0.1.1-linux.run"));
    EXPECT_EQ(s.readyFile, file);
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".part")));
    QFile marker(QDir(updates()).filePath(QStringLiteral("pending.json")));
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    const QByteArray text = marker.readAll();
    EXPECT_TRUE(text.startsWith(R"({"version":"0.1.1","file":"talemo-0.1.1-linux.run","size":)"))
        << text.toStdString();
    const QJsonObject m = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(m.value("version").toString(), QStringLiteral("0.1.1"));
    EXPECT_EQ(m.value("file").toString(), QStringLiteral("talemo-0.1.1-linux.run"));
    EXPECT_EQ(m.value("size").toInteger(), installer.size());
    EXPECT_EQ(m.value("sha512").toString(), sha512Of(installer));
    EXPECT_TRUE(QFile::exists(QDir(updates()).filePath(QStringLiteral("signed-feed"))));
    // The package can be started, by its owner alone.
    EXPECT_EQ(
        QFile::permissions(file) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::WriteOther),
        QFile::ExeOwner);
    // Ten chunks 100 ms apart: progress at most every 300 ms, and the last one.
    std::vector<qint64> received;
    for (const auto& p : published) {
        if (p.status == DesktopUpdateStatus::downloading) received.push_back(p.progress->receivedBytes);
    }
    ASSERT_FALSE(received.empty());
    EXPECT_LE(received.size(), 4u);
    EXPECT_EQ(received.back(), installer.size());
    EXPECT_TRUE(hashedOffTheUiThread()) << "the downloaded package is hashed on a worker";
    // Found again: ready without a second download.
    feed.asked.clear();
    EXPECT_EQ(test::runTask(service->check()).status, DesktopUpdateStatus::ready);
    EXPECT_EQ(feed.asked, QStringList{base() + QStringLiteral("/latest-linux.json")});
}

TEST_F(UpdaterServiceTest, BetaFeedAnswers) {
    test::LogCapture logs;
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"));
    feed.answers[base() + QStringLiteral("/latest-beta-linux.json")] = {403, {}};
    auto service = make(UpdateChannel::beta);
    EXPECT_EQ(test::runTask(service->check()).status, DesktopUpdateStatus::ready);
    EXPECT_FALSE(logs.contains(QStringLiteral("updater.beta.failed")));  // 403: no beta build, not logged

    feed.answers[base() + QStringLiteral("/latest-beta-linux.json")] = {500, {}};
    auto second = make(UpdateChannel::beta);
    EXPECT_EQ(test::runTask(second->check()).status, DesktopUpdateStatus::ready);
    EXPECT_TRUE(logs.contains(QStringLiteral("updater.beta.failed error=update feed returned HTTP 500")));

    // The stable file failing, the beta one is used (signed for the beta line).
    feed.answers[base() + QStringLiteral("/latest-linux.json")] = {500, {}};
    serve(QStringLiteral("latest-beta-linux.json"), QStringLiteral("beta"), QStringLiteral("0.2.0-beta.1"));
    QDir(updates()).removeRecursively();
    auto third = make(UpdateChannel::beta);
    const DesktopUpdateState s = test::runTask(third->check());
    EXPECT_EQ(s.status, DesktopUpdateStatus::ready) << s.error.value_or(QString()).toStdString();
    EXPECT_EQ(s.version, QStringLiteral("0.2.0-beta.1"));
    EXPECT_TRUE(logs.contains(QStringLiteral("updater.stable.failed")));
}

TEST_F(UpdaterServiceTest, AChannelChangeChecksAgainOrOnceMoreAfterTheRunningCheck) {
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.0"));
    serve(QStringLiteral("latest-beta-linux.json"), QStringLiteral("beta"), QStringLiteral("0.2.0-beta.1"));
    auto service = make();
    EXPECT_EQ(test::runTask(service->check()).status, DesktopUpdateStatus::notAvailable);
    EXPECT_EQ(service->state().version, QStringLiteral("0.1.0"))
        << "the check's answer leaves the state whole";
    // Idle: the change checks at once, on the new channel.
    channel_ = UpdateChannel::beta;
    service->channelChanged();
    ASSERT_TRUE(test::spinUntil([&] { return service->state().status == DesktopUpdateStatus::ready; }))
        << service->state().error.value_or(QString()).toStdString();
    EXPECT_EQ(service->state().version, QStringLiteral("0.2.0-beta.1"));
    // During a check: one more check once it ends, on the channel chosen meanwhile.
    channel_ = UpdateChannel::stable;
    feed.asked.clear();
    feed.yield = true;
    auto running = service->check();
    service->channelChanged();
    service->channelChanged();
    test::runTask(std::move(running));
    EXPECT_EQ(feed.asked.count(base() + QStringLiteral("/latest-linux.json")), 2);
    EXPECT_EQ(service->state().status, DesktopUpdateStatus::notAvailable);
}

TEST_F(UpdaterServiceTest, RefusalsAndADigestMismatch) {
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"), {}, false);
    auto service = make();
    DesktopUpdateState s = test::runTask(service->check());
    EXPECT_EQ(s.status, DesktopUpdateStatus::error);
    EXPECT_EQ(s.error, QStringLiteral("update not signed"));
    EXPECT_FALSE(QDir(updates()).exists(QStringLiteral("talemo-0.1.1-linux.run")));

    // Signed for the beta line but served as stable.
    const QString url = QStringLiteral("talemo-0.1.1-linux.run");
    QJsonObject m{
        {"version", "0.1.1"},
        {"url", url},
        {"sha512", sha512Of(installer)},
        {"sig", signer.sign(QStringLiteral("beta"), QStringLiteral("0.1.1"), url, sha512Of(installer))}};
    feed.answers[base() + QStringLiteral("/latest-linux.json")] = {200, QJsonDocument(m).toJson()};
    EXPECT_EQ(test::runTask(service->check()).error, QStringLiteral("update signature invalid"));

    // A signed digest that the file does not have: the ".part" file goes.
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"), {}, true,
          sha512Of("other bytes"));
    s = test::runTask(service->check());
    EXPECT_EQ(s.status, DesktopUpdateStatus::error);
    EXPECT_EQ(s.error, QStringLiteral("update artifact sha512 mismatch"));
    EXPECT_TRUE(QDir(updates()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(updates()).filePath(QStringLiteral("pending.json"))));
}

TEST_F(UpdaterServiceTest, AFailedCheckKeepsAReadyUpdateInstallable) {
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"));
    auto service = make();
    ASSERT_EQ(test::runTask(service->check()).status, DesktopUpdateStatus::ready);
    feed.answers[base() + QStringLiteral("/latest-linux.json")] = {500, {}};
    const DesktopUpdateState s = test::runTask(service->check());
    EXPECT_EQ(s.status, DesktopUpdateStatus::ready);
    EXPECT_EQ(s.error, QStringLiteral("update feed returned HTTP 500"));
    EXPECT_TRUE(s.readyFile && QFile::exists(*s.readyFile));
}

TEST_F(UpdaterServiceTest, InstallerNamesAreOneBareSegment) {
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"),
          QStringLiteral("builds/"));
    auto service = make();
    DesktopUpdateState s = test::runTask(service->check());
    ASSERT_EQ(s.status, DesktopUpdateStatus::ready) << s.error.value_or(QString()).toStdString();
    EXPECT_EQ(QFileInfo(*s.readyFile).fileName(), QStringLiteral("talemo-0.1.1-update.bin"));
    EXPECT_EQ(QFileInfo(*s.readyFile).absolutePath(), QDir(updates()).absolutePath());

    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.2"),
          QStringLiteral("file:///etc/passwd"));
    s = test::runTask(service->check());
    EXPECT_EQ(s.error, QStringLiteral("update artifact url is not http(s)"));
}

TEST_F(UpdaterServiceTest, StartUpKeepsAValidMarkerAndRemovesTheRest) {
    QDir().mkpath(updates());
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(QDir(updates()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("talemo-0.1.1-linux.run"), installer);
    write(QStringLiteral("old.run.part"), "partial");
    write(QStringLiteral("signed-feed"), "signed feed seen");
    write(QStringLiteral("install.log"), "install.done\n");
    QJsonObject m{{"version", "0.1.1"},
                  {"file", "talemo-0.1.1-linux.run"},
                  {"size", installer.size()},
                  {"sha512", sha512Of(installer)}};
    write(QStringLiteral("pending.json"), QJsonDocument(m).toJson(QJsonDocument::Compact));
    auto service = make();
    test::runTask(service->resumePending());
    EXPECT_TRUE(hashedOffTheUiThread()) << "the earlier run's package is hashed on a worker";
    QStringList left = QDir(updates()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"install.log", "pending.json", "signed-feed", "talemo-0.1.1-linux.run"}));

    // A marker whose digest does not match is dropped with its installer.
    m.insert("sha512", sha512Of("other"));
    write(QStringLiteral("pending.json"), QJsonDocument(m).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(UpdaterService::readValidMarker(updates()));
    auto next = make();
    test::runTask(next->resumePending());
    EXPECT_EQ(QDir(updates()).entryList(QDir::Files), (QStringList{"install.log", "signed-feed"}));
    m.insert("file", "../escape.run");
    write(QStringLiteral("pending.json"), QJsonDocument(m).toJson(QJsonDocument::Compact));
    EXPECT_FALSE(UpdaterService::readValidMarker(updates()));
}

#include "features/update/updater_controller.h"

TEST(UpdaterController, SelfUpdateNeedsTheProgramAndItsLibraryInAFolderOfTheUsers) {
    QTemporaryDir dir;
    EXPECT_FALSE(UpdaterController::selfUpdateSupported(dir.path()));
    for (const char* name : {"talemo", "libtalemo_app.so"}) {
        QFile f(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(UpdaterController::selfUpdateSupported(dir.path()));
    EXPECT_FALSE(UpdaterController::selfUpdateSupported(QStringLiteral("/usr/bin")));
    QFile(QDir(dir.path()).filePath(QStringLiteral("libtalemo_app.so"))).remove();
    EXPECT_FALSE(UpdaterController::selfUpdateSupported(dir.path()));
    // The trusted keys are the build's: whatever starts the program cannot add one.
    const QStringList built = UpdaterController::configuredKeys();
    qputenv("TALEMO_UPDATE_KEYS", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    EXPECT_EQ(UpdaterController::configuredKeys(), built);
    qunsetenv("TALEMO_UPDATE_KEYS");
}

TEST_F(UpdaterServiceTest, AHandOverThatDidNotTakeIsNotOfferedAgain) {
    test::LogCapture logs;
    QDir().mkpath(updates());
    {
        QFile f(QDir(updates()).filePath(QStringLiteral("launched.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"version":"0.1.1"})");
    }
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"));
    auto service = make();
    test::runTask(service->resumePending());
    EXPECT_TRUE(logs.contains(QStringLiteral("updater.install.noEffect version=0.1.1 current=0.1.0")));
    const DesktopUpdateState refused = test::runTask(service->check());
    EXPECT_EQ(refused.status, DesktopUpdateStatus::notAvailable);
    EXPECT_EQ(refused.notTaken, QStringLiteral("0.1.1"));
    EXPECT_FALSE(QFile::exists(QDir(updates()).filePath(QStringLiteral("pending.json"))));
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.2"));
    const DesktopUpdateState offered = test::runTask(service->check());
    EXPECT_EQ(offered.status, DesktopUpdateStatus::ready);
    EXPECT_FALSE(offered.notTaken);

    // Once the program runs the handed-over version, the record goes at the next start.
    UpdaterService::Options options;
    options.feedBase = base();
    options.updatesDir = updates();
    options.currentVersion = QStringLiteral("0.1.1");
    UpdaterService newer(options, feed);
    test::runTask(newer.resumePending());
    EXPECT_FALSE(QFile::exists(QDir(updates()).filePath(QStringLiteral("launched.json"))));
}

TEST_F(UpdaterServiceTest, InstallingStartsTheVerifiedInstallerAfterTheShutdownAndKeepsItForTheNextStart) {
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"));
    auto service = make();
    // Nothing to install before an update is ready.
    EXPECT_EQ(test::runTask(service->install()).status, DesktopUpdateStatus::idle);
    EXPECT_TRUE(launched.isEmpty());
    ASSERT_EQ(test::runTask(service->check()).status, DesktopUpdateStatus::ready);
    const QString file = QDir(updates()).filePath(QStringLiteral("talemo-0.1.1-linux.run"));
    test::runTask(service->install());
    EXPECT_EQ(steps, (QStringList{"before", "after"}));
    EXPECT_EQ(launched, (QStringList{"0.1.1", file, QString::number(installer.size()), sha512Of(installer)}));
    EXPECT_FALSE(QFile::exists(QDir(updates()).filePath(QStringLiteral("pending.json"))));
    // The package script still reads its file: it goes with the next start's cleanup.
    EXPECT_TRUE(QFile::exists(file));
    QFile handed(QDir(updates()).filePath(QStringLiteral("launched.json")));
    ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
    EXPECT_EQ(handed.readAll(), QByteArray(R"({"version":"0.1.1"})"));
}

TEST_F(UpdaterServiceTest, AnInstallerThatDoesNotStartIsAnErrorAndTheWindowStays) {
    serve(QStringLiteral("latest-linux.json"), QStringLiteral("stable"), QStringLiteral("0.1.1"));
    auto service = make();
    ASSERT_EQ(test::runTask(service->check()).status, DesktopUpdateStatus::ready);
    launchFailure = QStringLiteral("installer did not start: denied");
    const DesktopUpdateState s = test::runTask(service->install());
    EXPECT_EQ(s.status, DesktopUpdateStatus::error);
    EXPECT_EQ(s.error, QStringLiteral("installer did not start: denied"));
    EXPECT_EQ(steps, (QStringList{"before"}));
    EXPECT_TRUE(QFile::exists(QDir(updates()).filePath(QStringLiteral("pending.json"))));
}
