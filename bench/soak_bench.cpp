// The client's memory over a long session (a benchmark, run by hand: it is not part of the test run). The
// whole application runs in this process on the journey fixture against the development backend and is
// driven as a user would: signed in with #general open and left idle, then rounds of #general paged 2,000
// messages back and down again, twenty chats opened in turn, the media viewer opened and closed, the
// Hangout joined with Bob's screen watched and left, and an account switch there and back. The resident
// memory and the thread count are sampled every 10 s; each step prints them, and the end prints the goals'
// figures: the signed-in idle figure, the highest sample, the process's high-water mark (VmHWM: what the
// samples between miss), the growth of the last 10 minutes (or of the last half of a shorter run, scaled to
// 10 minutes) and the threads after each call against the idle count.
//
// TALEMO_SOAK_MINUTES (default 30) is how long the rounds go on; a shorter run prints the same figures.
// TALEMO_SOAK_DUMP names a folder that gets, at each step, the process's /proc smaps and its threads' names
// (step-NN.smaps, step-NN.threads) and the allocator's own figures (step-NN.malloc: what the program holds
// and what the allocator keeps free), for finding what holds the memory at that moment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

// This process's resident memory (MiB) and thread count, from /proc.
struct Sample {
    double seconds = 0;
    double rssMiB = 0;
    double anonMiB = 0;  // the process's own (RssAnon); the rest is mapped files, the libraries mostly
    double peakMiB = 0;  // the highest resident memory so far (VmHWM): what the samples between miss
    int threads = 0;
};

Sample sampleNow(const QElapsedTimer& clock) {
    Sample s;
    s.seconds = clock.elapsed() / 1000.0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssMiB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            if (line.startsWith("RssAnon:"))
                s.anonMiB = line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024;
            if (line.startsWith("VmHWM:"))
                s.peakMiB = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            if (line.startsWith("Threads:")) s.threads = line.mid(8).trimmed().toInt();
        }
    }
    return s;
}

class MemorySoak : public JourneyTest {
protected:
    void SetUp() override {
        JourneyTest::SetUp();
        clock_.start();
        sampler_ = new QTimer(QCoreApplication::instance());
        sampler_->setInterval(10000);
        QObject::connect(sampler_, &QTimer::timeout, [this] {
            const Sample s = sampleNow(clock_);
            samples_.push_back(s);
            std::printf("soak sample t=%.0fs rss=%.1f MiB anon=%.1f MiB threads=%d\n", s.seconds, s.rssMiB,
                        s.anonMiB, s.threads);
            std::fflush(stdout);
        });
        sampler_->start();
    }
    void TearDown() override {
        delete sampler_;
        JourneyTest::TearDown();
    }

    Sample step(const char* name) {
        const Sample s = sampleNow(clock_);
        samples_.push_back(s);
        std::printf("soak step %-40s t=%.0fs rss=%.1f MiB threads=%d\n", name, s.seconds, s.rssMiB,
                    s.threads);
        std::printf("soak step %-40s high-water mark so far %.1f MiB\n", name, s.peakMiB);
        std::fflush(stdout);
        dump(name);
        return s;
    }
    void dump(const char* name) {
        const QString folder = qEnvironmentVariable("TALEMO_SOAK_DUMP");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        const QString base = folder + QStringLiteral("/step-%1").arg(++dumps_, 2, 10, QChar(u'0'));
        QFile smaps(QStringLiteral("/proc/self/smaps"));
        QFile out(base + QStringLiteral(".smaps"));
        if (smaps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly)) {
            out.write(QByteArray("# ") + name + '\n');
            out.write(smaps.readAll());
        }
#if defined(__GLIBC__)
        QFile allocator(base + QStringLiteral(".malloc"));
        if (allocator.open(QIODevice::WriteOnly)) {
            const struct mallinfo2 m = mallinfo2();
            allocator.write(
                QStringLiteral("# %1\nheld %2 MiB (of it mapped on their own %3 MiB), free in the "
                               "arenas %4 MiB, of it at the heap's top %5 MiB\n")
                    .arg(QString::fromLatin1(name))
                    .arg((m.uordblks + m.hblkhd) / 1048576.0, 0, 'f', 1)
                    .arg(m.hblkhd / 1048576.0, 0, 'f', 1)
                    .arg(m.fordblks / 1048576.0, 0, 'f', 1)
                    .arg(m.keepcost / 1048576.0, 0, 'f', 1)
                    .toUtf8());
        }
#endif
        QFile threads(base + QStringLiteral(".threads"));
        if (!threads.open(QIODevice::WriteOnly)) return;
        threads.write(QByteArray("# ") + name + '\n');
        for (const QString& task :
             QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly)) threads.write(comm.readAll());
        }
    }
    // Runs the event loop for `duration`, as the user leaving the window alone.
    static void idle(std::chrono::milliseconds duration) {
        spinFor(duration);
    }

    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    void wheel(int notches) {
        QWidget* viewport = list()->scroll()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
    }
    void openGeneral() {
        openServer(kBigServer);
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
        tap(QStringLiteral("channel-row:233"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
        ASSERT_TRUE(spinUntil([&] { return list() && !list()->rowKeys().empty(); }, kShowWait));
    }
    // #general paged 2,000 messages back (or to its first), then wheeled down and jumped to the newest.
    void scrollGeneral() {
        ASSERT_NO_FATAL_FAILURE(openGeneral());
        const std::size_t start = list()->rowKeys().size();
        for (int turn = 0; turn < 1500 && list()->rowKeys().size() < start + 2000; ++turn) {
            wheel(8);
            spinFor(std::chrono::milliseconds(15));
        }
        // Counted here: back at the newest end the list keeps only the newest pages.
        const std::size_t furthest = list()->rowKeys().size();
        for (int turn = 0; turn < 300; ++turn) {
            wheel(-8);
            spinFor(std::chrono::milliseconds(15));
        }
        std::printf("soak #general: %zu rows loaded at the furthest\n", furthest);
        if (shown(QStringLiteral("chat-jump-to-latest"))) tap(QStringLiteral("chat-jump-to-latest"));
        idle(std::chrono::milliseconds(1000));
    }
    // The server's text channels and the home list's direct chats, twenty in all.
    void openChats() {
        int opened = 0;
        ASSERT_NO_FATAL_FAILURE(openServer(kBigServer));
        // The big server's text channels (its voice channels would join a call).
        for (const char* id : {"230", "231", "232", "233", "234", "235"}) {
            const QString row = QStringLiteral("channel-row:") + QString::fromLatin1(id);
            if (!shown(row)) continue;
            tap(row);
            idle(std::chrono::milliseconds(400));
            ++opened;
        }
        tap(QStringLiteral("rail-coin"));
        if (!waitShown(QStringLiteral("home-sidebar"))) return;
        for (const QString& row : shownKeys(QStringLiteral("home-row:"))) {
            if (opened >= 20) break;
            if (!shown(row)) continue;
            tap(row);
            idle(std::chrono::milliseconds(400));
            ++opened;
        }
    }
    // The album of #general opened in the media viewer and closed, `times` times.
    void viewMedia(int times) {
        ASSERT_NO_FATAL_FAILURE(openGeneral());
        const QString tile = QStringLiteral("feed-media:seed-10400-0");
        const bool inView = spinUntil(
            [&] {
                const QRect r = list()->elementRect(tile);
                const QRect view = list()->scroll()->viewport()->geometry();
                if (!r.isNull() && view.contains(r)) return true;
                list()->scrollBy(r.isNull() || r.top() < view.top() ? -160 : 160);
                return false;
            },
            kShowWait);
        if (!inView) return;
        for (int i = 0; i < times; ++i) {
            QWidget* viewport = list()->scroll()->viewport();
            QTest::mouseClick(viewport, Qt::LeftButton, {},
                              viewport->mapFrom(list(), list()->elementRect(tile).center()));
            if (!waitShown(QStringLiteral("media-viewer"))) return;
            idle(std::chrono::milliseconds(500));
            QTest::keyClick(find(QStringLiteral("media-viewer")), Qt::Key_Escape);
            if (!waitGone(QStringLiteral("media-viewer"))) return;
        }
    }
    // The Hangout joined, Bob's screen watched for a while, and left; the threads once the call is over.
    int call() {
        // From home: the rail's server button then opens the server afresh.
        tap(QStringLiteral("rail-coin"));
        waitShown(QStringLiteral("home-sidebar"));
        joinHangout();
        if (HasFatalFailure()) return -1;
        if (waitShown(QStringLiteral("watch-stream-center"))) tap(QStringLiteral("watch-stream-center"));
        waitShown(QStringLiteral("voice-stage"));
        idle(std::chrono::seconds(20));
        step("in the call, watching Bob's screen");
        tap(QStringLiteral("call-controls-disconnect"));
        waitGone(QStringLiteral("call-controls-mute"), std::chrono::seconds(20));
        idle(std::chrono::seconds(5));
        return step("left the call").threads;
    }
    // To Boris (signed in on the first turn, switched to later) and back to Anna.
    void switchTo(const DemoAccount& account) {
        tap(QStringLiteral("user-panel-profile"));
        const QString row = QStringLiteral("accounts-row:") + QString::fromLatin1(account.userId);
        if (!spinUntil([&] { return shown(row); }, std::chrono::seconds(5))) {
            tap(QStringLiteral("accounts-add"));
            signIn(account);
            return;
        }
        tap(row);
        if (spinUntil([&] { return shown(QStringLiteral("accounts-switch-confirm-go")); },
                      std::chrono::milliseconds(500)))
            tap(QStringLiteral("accounts-switch-confirm-go"));
        waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(account.username));
    }
    void switchAccounts() {
        switchTo(kBoris);
        idle(std::chrono::seconds(3));
        switchTo(kAnna);
        idle(std::chrono::seconds(3));
    }

    QElapsedTimer clock_;
    QTimer* sampler_ = nullptr;
    std::vector<Sample> samples_;
    int dumps_ = 0;
};

}  // namespace

TEST_F(MemorySoak, MemoryStaysFlatThroughALongSession) {
    const double minutes = qEnvironmentVariableIsSet("TALEMO_SOAK_MINUTES")
                               ? qEnvironmentVariable("TALEMO_SOAK_MINUTES").toDouble()
                               : 30.0;
    window()->resize(1400, 900);
    step("sign-in screen");
    signIn(kAnna);
    ASSERT_NO_FATAL_FAILURE(openGeneral());
    idle(std::chrono::seconds(30));
    const Sample signedIn = step("signed in, #general open, idle 30 s");
    const int idleThreads = signedIn.threads;

    std::vector<int> beforeCalls;
    std::vector<int> afterCalls;
    int round = 0;
    while (clock_.elapsed() < minutes * 60'000) {
        ++round;
        std::printf("soak round %d\n", round);
        ASSERT_NO_FATAL_FAILURE(scrollGeneral());
        step("#general paged back and down");
        ASSERT_NO_FATAL_FAILURE(openChats());
        step("twenty chats opened");
        ASSERT_NO_FATAL_FAILURE(viewMedia(round == 1 ? 20 : 5));
        step("media viewer opened and closed");
        beforeCalls.push_back(sampleNow(clock_).threads);
        afterCalls.push_back(call());
        ASSERT_FALSE(HasFatalFailure());
        if (round <= 2) {
            ASSERT_NO_FATAL_FAILURE(switchAccounts());
            step("accounts switched there and back");
        }
        ASSERT_NO_FATAL_FAILURE(openGeneral());
        idle(std::chrono::seconds(10));
        step("#general open again, idle");
    }
    idle(std::chrono::seconds(30));
    const Sample end = step("end, idle 30 s");

    double peak = 0;
    double peakAnon = 0;
    for (const Sample& s : samples_) {
        peak = std::max(peak, s.rssMiB);
        peakAnon = std::max(peakAnon, s.anonMiB);
    }
    // Growth over the last 10 minutes; a run shorter than 20 minutes takes its second half, scaled.
    const double span = std::min(600.0, end.seconds / 2);
    const Sample* from = &samples_.front();
    for (const Sample& s : samples_)
        if (s.seconds <= end.seconds - span) from = &s;
    const double growth = (end.rssMiB - from->rssMiB) * 600.0 / std::max(1.0, end.seconds - from->seconds);
    std::printf("soak figures: signed in with #general open after 30 s idle %.1f MiB (goal <= 150 MB)\n",
                signedIn.rssMiB);
    std::printf("soak figures: highest sample %.1f MiB, of its own (anonymous) %.1f MiB (goal <= 200 MB)\n",
                peak, peakAnon);
    std::printf(
        "soak figures: the process's high-water mark (VmHWM) %.1f MiB (goal: no transient over 180 MB)\n",
        end.peakMiB);
    std::printf("soak figures: growth over the last %.0f s %.1f MiB, %.1f MiB per 10 minutes (goal < 5 MB)\n",
                end.seconds - from->seconds, end.rssMiB - from->rssMiB, growth);
    std::printf("soak figures: threads signed in %d; before and after each call:", idleThreads);
    for (std::size_t i = 0; i < afterCalls.size(); ++i) std::printf(" %d/%d", beforeCalls[i], afterCalls[i]);
    std::printf(" (goal: back to the count before it +- 4)\n");
    std::printf("soak figures: %d rounds in %.1f minutes\n", round, end.seconds / 60);
}
