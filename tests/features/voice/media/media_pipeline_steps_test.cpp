// The SDP steps of the media pipeline are answered from the event loop: while webrtcbin takes its time over
// one, the thread that asked goes on with its events. Two pipelines on loopback, without a server: one
// offers a test picture, the other answers.

#include <gtest/gtest.h>

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/state/spawn.h"
#include "features/voice/media/media_pipeline.h"
#include "features/voice/media/signal_types.h"
#include "features/voice/transport/video_frame_source.h"
#include "run_task.h"

namespace talemo::voice::media {
namespace {

// Holds webrtcbin's own thread inside a step until the test lets it go (or 20 s have passed).
struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> held{0};

    void wait() {
        ++held;
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return released; });
    }
    void release() {
        {
            std::lock_guard guard(lock);
            released = true;
        }
        changed.notify_all();
    }
};

QString offerOfATestPicture(MediaPipeline& offerer) {
    offerer.start({}, false);
    offerer.addVideo(QStringLiteral("picture"),
                     VideoCaptureSpec{.source = VideoCaptureSpec::Source::test, .width = 320, .height = 180},
                     std::make_shared<VideoFrameSource>());
    return test::runTask(offerer.createPublisherOffer());
}

// The size a received picture is converted to for the boxes that show it.
TEST(MediaPipelineSteps, AReceivedPictureIsMadeAtTheSizeTheLargestScreenNeeds) {
    const QSize hd(1280, 720);
    struct Case {
        const char* what;
        QSize source;
        double pixelAspect;
        std::vector<ShownBox> shown;
        QSize current;
        QSize want;
    };
    const std::vector<Case> cases = {
        {"shown nowhere yet", hd, 1.0, {}, {}, hd},
        {"shown nowhere any more keeps its size", hd, 1.0, {}, QSize(320, 180), QSize(320, 180)},
        {"fitted in a small tile, with room to grow",
         hd,
         1.0,
         {{QSize(240, 240), false}},
         {},
         QSize(276, 156)},
        {"filling the same tile (cropped)", hd, 1.0, {{QSize(240, 240), true}}, {}, QSize(490, 276)},
        {"the largest of two screens",
         hd,
         1.0,
         {{QSize(240, 135), false}, {QSize(640, 360), false}},
         {},
         QSize(736, 414)},
        {"a screen larger than the picture", hd, 1.0, {{QSize(1920, 1080), false}}, {}, hd},
        {"never larger than the picture", hd, 1.0, {{QSize(1200, 675), false}}, {}, hd},
        {"a little larger keeps the size",
         hd,
         1.0,
         {{QSize(250, 141), false}},
         QSize(276, 156),
         QSize(276, 156)},
        {"larger than the size in use",
         hd,
         1.0,
         {{QSize(300, 169), false}},
         QSize(276, 156),
         QSize(346, 194)},
        {"much smaller than the size in use", hd, 1.0, {{QSize(240, 135), false}}, hd, QSize(276, 156)},
        {"wide pixels made square", QSize(640, 720), 2.0, {{QSize(240, 135), false}}, {}, QSize(276, 156)},
        {"wide pixels, whole", QSize(640, 720), 2.0, {}, {}, hd},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shownVideoSize(c.source, c.pixelAspect, c.shown, c.current), c.want) << c.what;
}

TEST(MediaPipelineSteps, TheEventLoopGoesOnWhileAnAnswerIsMade) {
    MediaPipeline offerer(true);
    const QString offer = offerOfATestPicture(offerer);
    ASSERT_TRUE(offer.contains(u"m=video"));

    MediaPipeline answerer(true);
    answerer.start({}, false);
    // The new transceiver of the offered line is made on webrtcbin's thread while it sets the offer.
    Hold hold;
    g_signal_connect(answerer.webrtcElement(SignalTargetKind::subscriber), "on-new-transceiver",
                     G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver*, gpointer data) {
                         static_cast<Hold*>(data)->wait();
                     }),
                     &hold);

    bool answered = false;
    QString answer;
    auto answering = [](MediaPipeline* pipeline, QString offer, QString* out, bool* done) -> QCoro::Task<> {
        auto step = pipeline->answerSubscriberOffer(offer);
        *out = co_await std::move(step);
        *done = true;
    };
    state::spawn(answering(&answerer, offer, &answer, &answered), QStringLiteral("test.answer"));
    // An event of the loop while webrtcbin still holds the step: it runs, and only then the step goes on.
    bool ranBeforeTheAnswer = false;
    QTimer::singleShot(0, [&] {
        ranBeforeTheAnswer = !answered;
        hold.release();
    });
    ASSERT_TRUE(test::spinUntil([&] { return answered; }, std::chrono::seconds(30)));
    EXPECT_GE(hold.held.load(), 1) << "the step went through webrtcbin's thread";
    EXPECT_TRUE(ranBeforeTheAnswer) << "the event loop waited for the step";
    EXPECT_TRUE(answer.startsWith(u"v=0"));
    EXPECT_TRUE(answer.contains(u"a=recvonly"));
    EXPECT_TRUE(answer.contains(u"a=setup:passive"));
}

// Going to PLAYING (which opens the sound server's output) is not done on the asking thread: the start
// returns to the event loop at once, the loop runs, and the pipeline plays afterwards. A pipeline stopped
// while it starts fails its start and does not play.
TEST(MediaPipelineSteps, ThePipelineStartsPlayingWhileTheEventLoopRuns) {
    MediaPipeline pipeline(true);
    bool done = false;
    std::exception_ptr failure;
    auto starting = [](MediaPipeline* p, bool* out, std::exception_ptr* failed) -> QCoro::Task<> {
        try {
            auto start = p->startPlaying({}, false);
            co_await std::move(start);
        } catch (...) {
            *failed = std::current_exception();
        }
        *out = true;
    };
    // The tick is posted before the start: it comes before anything the worker posts when it is done.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = !done; });
    state::spawn(starting(&pipeline, &done, &failure), QStringLiteral("test.start"));
    EXPECT_FALSE(done) << "the state change was made on the asking thread";
    ASSERT_TRUE(test::spinUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_TRUE(ticked) << "the event loop waited for the state change";
    ASSERT_FALSE(failure);
    GstElement* bin =
        GST_ELEMENT(gst_element_get_parent(pipeline.webrtcElement(SignalTargetKind::subscriber)));
    ASSERT_TRUE(bin);
    GstState current = GST_STATE_NULL;
    gst_element_get_state(bin, &current, nullptr, 5 * GST_SECOND);
    EXPECT_EQ(current, GST_STATE_PLAYING);
    gst_object_unref(bin);

    MediaPipeline stopping(true);
    done = false;
    failure = nullptr;
    state::spawn(starting(&stopping, &done, &failure), QStringLiteral("test.start"));
    stopping.stop();
    ASSERT_TRUE(test::spinUntil([&] { return done; }, std::chrono::seconds(30)));
    EXPECT_TRUE(failure) << "a start whose pipeline stopped meanwhile does not succeed";
}

// A sound server that takes the connection and never answers: the output of a pipeline going to PLAYING
// waits for its greeting until the test lets it go (or 20 s have passed; then `gaveUp`). The test reads
// whether the client has left meanwhile (`clientLeft`).
class SilentSoundServer {
public:
    SilentSoundServer() {
        path_ = dir_.filePath(QStringLiteral("native")).toStdString();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 4) != 0)
            ADD_FAILURE() << "the silent sound server does not listen";
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentSoundServer() {
        release();
        thread_.join();
        ::close(listener_);
    }
    QString address() const { return QStringLiteral("unix:") + QString::fromStdString(path_); }
    bool taken() const { return taken_; }
    bool clientLeft() const { return clientLeft_; }
    bool gaveUp() const { return gaveUp_; }
    void release() {
        {
            std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    void serve() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        taken_ = true;
        // Reads (and drops) what the client says, so that its leaving is seen.
        std::thread reader([this, client] {
            char buffer[4096];
            while (::recv(client, buffer, sizeof(buffer), 0) > 0) {
            }
            clientLeft_ = true;
        });
        {
            std::unique_lock guard(lock_);
            gaveUp_ = !changed_.wait_for(guard, std::chrono::seconds(20), [&] { return released_; });
        }
        ::shutdown(client, SHUT_RDWR);
        reader.join();
        ::close(client);
    }

    QTemporaryDir dir_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool released_ = false;
    std::atomic<bool> taken_{false};
    std::atomic<bool> clientLeft_{false};
    std::atomic<bool> gaveUp_{false};
};

// Notes the thread on which an object is freed.
struct FreedOn {
    std::atomic<bool> freed{false};
    std::atomic<bool> onTheCallersThread{false};
    Qt::HANDLE caller = QThread::currentThreadId();
};

// A stop while the start still waits for the sound server returns at once: the state change to NULL
// (which can only come after the start's own) and the pipeline's last reference are made on a worker, and
// the pipeline ends there once the start gives up.
TEST(MediaPipelineSteps, AStopDuringAStartThatWaitsForTheSoundServerDoesNotWaitForIt) {
    SilentSoundServer server;
    const QByteArray before = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.address().toUtf8());
    FreedOn freed;
    bool done = false;
    std::exception_ptr failure;
    {
        MediaPipeline pipeline(true);
        auto starting = [](MediaPipeline* p, bool* out, std::exception_ptr* failed) -> QCoro::Task<> {
            try {
                auto start = p->startPlaying({}, true);
                co_await std::move(start);
            } catch (...) {
                *failed = std::current_exception();
            }
            *out = true;
        };
        state::spawn(starting(&pipeline, &done, &failure), QStringLiteral("test.start"));
        ASSERT_TRUE(test::spinUntil([&] { return server.taken(); }, std::chrono::seconds(30)))
            << "the output never asked the sound server";
        GstObject* bin = gst_element_get_parent(pipeline.webrtcElement(SignalTargetKind::subscriber));
        ASSERT_TRUE(bin);
        g_object_weak_ref(
            G_OBJECT(bin),
            +[](gpointer data, GObject*) {
                auto* f = static_cast<FreedOn*>(data);
                f->onTheCallersThread = QThread::currentThreadId() == f->caller;
                f->freed = true;
            },
            &freed);
        gst_object_unref(bin);

        pipeline.stop();
        EXPECT_FALSE(server.clientLeft() || server.gaveUp()) << "the stop waited for the sound server";
        EXPECT_FALSE(done);
        EXPECT_FALSE(freed.freed);
        // The pipeline's owner goes too while the start still waits.
    }
    EXPECT_FALSE(server.clientLeft() || server.gaveUp()) << "the owner's end waited for the sound server";
    server.release();
    ASSERT_TRUE(test::spinUntil([&] { return done && freed.freed.load(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(failure) << "a start whose pipeline stopped meanwhile does not succeed";
    EXPECT_FALSE(freed.onTheCallersThread) << "the pipeline ended on the caller's thread";
    if (before.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", before);
}

// Steps asked for one after the other are made in that order, each on the result of the one before, and a
// step of a pipeline that stops meanwhile fails instead of answering.
TEST(MediaPipelineSteps, StepsRunInTheirOrderAndAStoppedPipelineAnswersNothing) {
    MediaPipeline offerer(true);
    const QString offer = offerOfATestPicture(offerer);
    MediaPipeline answerer(true);
    answerer.start({}, false);
    auto first = answerer.answerSubscriberOffer(offer);
    auto second = answerer.answerSubscriberOffer(offer);  // the same offer again: a renegotiation
    const QString one = test::runTask(std::move(first));
    const QString two = test::runTask(std::move(second));
    EXPECT_TRUE(one.contains(u"m=video"));
    EXPECT_TRUE(two.contains(u"m=video"));

    // A step that webrtcbin still holds when its pipeline stops.
    MediaPipeline stopping(true);
    stopping.start({}, false);
    Hold hold;
    g_signal_connect(stopping.webrtcElement(SignalTargetKind::subscriber), "on-new-transceiver",
                     G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver*, gpointer data) {
                         static_cast<Hold*>(data)->wait();
                     }),
                     &hold);
    auto late = stopping.answerSubscriberOffer(offer);
    ASSERT_TRUE(test::spinUntil([&] { return hold.held.load() > 0; }));
    // Its answer comes through the event loop, which runs only after the stop.
    hold.release();
    stopping.stop();
    EXPECT_THROW(test::runTask(std::move(late)), std::runtime_error);
}

}  // namespace
}  // namespace talemo::voice::media
