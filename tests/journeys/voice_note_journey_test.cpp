// Recording a voice note in a direct chat as a user does, on a virtual microphone: a hold on the record
// button, a release, the pending note's upload ring while the backend holds the upload, and the note's
// bubble in the chat with its length once the backend stored it; then a take locked hands-free, stopped
// into its preview, played there and sent.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "features/chat/media/media_pictures.h"
#include "journey_fixture.h"
#include "review_support.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"
#include "virtual_microphone.h"

using namespace talemo;
using namespace talemo::test;

TEST_F(JourneyTest, AVoiceNoteRecordedInADirectChatShowsItsBubble) {
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    ASSERT_TRUE(mic.feed(0.4));
    window()->resize(1400, 900);
    signIn(kAnna);
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-mic")));
    QWidget* button = find(QStringLiteral("composer-mic"));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-row")));
    ASSERT_TRUE(waitText(QStringLiteral("voice-rec-timer"), QStringLiteral("0:02"), 20s));
    // On a loaded machine the release may come a moment after the timer showed 0:02: the take is as long
    // as it was held.
    QElapsedTimer held;
    held.start();
    // The backend holds the upload: the pending note shows its upload ring until it goes on.
    backend().scriptUpload({.paused = true});
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(22, 22));
    const int longest = 3 + static_cast<int>(held.elapsed() / 1000);
    ASSERT_TRUE(waitGone(QStringLiteral("voice-rec-row")));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-note-upload-ring"), 20s));
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("journey_voice_note_uploading"));
    backend().resumeUploads();
    ASSERT_TRUE(waitGone(QStringLiteral("voice-note-upload-ring"), 30s));
    // The bubble of the stored note (its key carries the message id) shows the length recorded.
    const auto bubbleLength = [&]() -> QString {
        for (auto* box : window()->findChildren<ui::TextBox*>()) {
            if (box->objectName().startsWith(QStringLiteral("voice-note-length:")) &&
                !box->objectName().contains(QStringLiteral(":c:")) && box->isVisible())
                return box->text();
        }
        return {};
    };
    const auto seconds = [&] {
        const QString text = bubbleLength();
        return text.startsWith(QStringLiteral("0:")) ? text.mid(2, 2).toInt() : -1;
    };
    ASSERT_TRUE(spinUntil([&] { return seconds() >= 2 && seconds() <= longest; }, 30s))
        << bubbleLength().toStdString() << ", held at most " << longest << " s";
    const auto storedNotes = [&] {
        int n = 0;
        for (auto* w : window()->findChildren<QWidget*>())
            if (w->objectName().startsWith(QStringLiteral("voice-note-play:")) &&
                !w->objectName().contains(QStringLiteral(":c:")) && w->isVisible())
                ++n;
        return n;
    };
    ASSERT_EQ(storedNotes(), 1);

    // A second take, slid up into the lock badge: it records hands-free after the release.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-lock")));
    QTest::mouseMove(button, QPoint(22, -50));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(22, -50));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-stop")));
    ASSERT_TRUE(waitText(QStringLiteral("voice-rec-timer"), QStringLiteral("0:02"), 20s));
    // Stop: the take waits as a preview with its player, between the trash and the send button.
    tap(QStringLiteral("voice-rec-stop"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-play"), 20s));
    EXPECT_TRUE(find(QStringLiteral("voice-rec-trash"))->isVisible());
    tap(QStringLiteral("voice-rec-play"));
    ASSERT_TRUE(spinUntil(
        [&] {
            auto* play = find(QStringLiteral("voice-rec-play"));
            return play && play->accessibleName() == QStringLiteral("Pause voice message");
        },
        10s));
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("journey_voice_note_preview"));
    tap(QStringLiteral("voice-rec-send"));
    ASSERT_TRUE(waitGone(QStringLiteral("voice-rec-preview")));
    ASSERT_TRUE(spinUntil([&] { return storedNotes() == 2; }, 30s)) << storedNotes();
}

// Media that must not play, as Anna meets it in her chat with Boris: his voice note and his video naming a
// second loopback address (the "private" target, which logs every connection) are refused by the fetch
// guard and say so (the note's time line, the video's failure plate) instead of showing as playing; her own
// note delivered with the address of a local file does not open it and says it could not load.
TEST_F(JourneyTest, MediaThatMayNotBeFetchedOrOpenedSaysSoAndPlaysNothing) {
    QTcpServer privateTarget;
    if (!privateTarget.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0)) GTEST_SKIP() << "no 127.0.0.2";
    int reached = 0;
    QObject::connect(&privateTarget, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = privateTarget.nextPendingConnection()) {
            ++reached;
            socket->deleteLater();
        }
    });
    window()->resize(1400, 900);
    signIn(kAnna);
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-mic")));
    const QString target = QStringLiteral("127.0.0.2:%1").arg(privateTarget.serverPort());
    const auto post = [&](const DemoAccount& who, nlohmann::ordered_json attachment) {
        const auto posted =
            backend().control(QStringLiteral("/messages/post"),
                              {{"conversationId", "dm-anna-boris"},
                               {"authorId", who.userId},
                               {"attachments", nlohmann::ordered_json::array({std::move(attachment)})}});
        return posted.contains("id") ? QString::fromStdString(posted["id"].get<std::string>()) : QString();
    };
    const QString note = post(kBoris, {{"id", "j104-voice"},
                                       {"url", ("https://" + target + "/voice.ogg").toStdString()},
                                       {"filename", "voice.ogg"},
                                       {"type", "audio/ogg"},
                                       {"voice", true},
                                       {"durationMs", 3000}});
    const QString video = post(kBoris, {{"id", "j104-video"},
                                        {"url", ("http://" + target + "/clip.mp4").toStdString()},
                                        {"filename", "clip.mp4"},
                                        {"type", "video/mp4"},
                                        {"width", 640},
                                        {"height", 360},
                                        {"durationMs", 5000}});
    const QString own = post(
        kAnna,
        {{"id", "j104-own"},
         {"url",
          QUrl::fromLocalFile(sourceDir() + "/devserver/sample_media/voice.ogg").toString().toStdString()},
         {"filename", "voice.ogg"},
         {"type", "audio/ogg"},
         {"voice", true},
         {"durationMs", 7000}});
    ASSERT_FALSE(note.isEmpty() || video.isEmpty() || own.isEmpty());
    ASSERT_TRUE(waitShown(QStringLiteral("voice-note-play:") + note));
    tap(QStringLiteral("voice-note-play:") + note);
    EXPECT_TRUE(waitText(QStringLiteral("voice-note-length:") + note, QStringLiteral("Could not load")));
    ASSERT_TRUE(waitShown(QStringLiteral("attachment-video-j104-video")));
    tap(QStringLiteral("attachment-video-j104-video"));
    EXPECT_TRUE(waitShown(QStringLiteral("attachment-video-failed-j104-video")));
    EXPECT_FALSE(shown(QStringLiteral("video-play"))) << "no pause button over a refused video";
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("journey_media_refused"));
    // Her own delivered note names a local file: it shows the failed state and its button plays nothing.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-note-play:") + own));
    EXPECT_TRUE(waitText(QStringLiteral("voice-note-length:") + own, QStringLiteral("Could not load")));
    auto* ownPlay = find(QStringLiteral("voice-note-play:") + own);
    ASSERT_TRUE(ownPlay);
    EXPECT_FALSE(ownPlay->isEnabled()) << "the user's own delivered note may play a local file";
    EXPECT_EQ(reached, 0) << "a connection reached the private target";
}

// Media whose address names a file of Anna's machine, as Boris can send it: his voice note, round note,
// picture and GIF each show their failed state (the note's time line says it could not load and its
// button plays nothing, the round note's circle its failure plate, the picture and the GIF the picture's
// failed tile), and none of the addresses is asked of the backend as a path, not even while more rows come.
TEST_F(JourneyTest, LocalFileAddressesFromAnotherUserShowTheFailedStateAndAreNeverFetched) {
    window()->resize(1400, 900);
    signIn(kAnna);
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-mic")));
    const auto post = [&](nlohmann::ordered_json attachment) {
        nlohmann::ordered_json body = {{"conversationId", "dm-anna-boris"}, {"authorId", kBoris.userId}};
        if (attachment.is_null())
            body["content"] = "and another row";
        else
            body["attachments"] = nlohmann::ordered_json::array({std::move(attachment)});
        const auto posted = backend().control(QStringLiteral("/messages/post"), body);
        return posted.contains("id") ? QString::fromStdString(posted["id"].get<std::string>()) : QString();
    };
    const QString picture = post({{"id", "j134-picture"},
                                  {"url", "file:///etc/passwd"},
                                  {"filename", "passwd.png"},
                                  {"type", "image/png"},
                                  {"width", 320},
                                  {"height", 240}});
    const QString gif = post({{"id", "j134-gif"},
                              {"url", "file:///tmp/j134.gif"},
                              {"videoUrl", "file:///tmp/j134.mp4"},
                              {"thumbUrl", "file:///tmp/j134.png"},
                              {"filename", "j134.gif"},
                              {"type", "image/gif"},
                              {"gif", true},
                              {"width", 320},
                              {"height", 240}});
    const QString round = post({{"id", "j134-round"},
                                {"url", "file:///tmp/j134-round.mp4"},
                                {"filename", "round.mp4"},
                                {"type", "video/mp4"},
                                {"round", true},
                                {"width", 400},
                                {"height", 400},
                                {"durationMs", 3000}});
    const QString note = post({{"id", "j134-voice"},
                               {"url", "file:///etc/hostname"},
                               {"filename", "voice.ogg"},
                               {"type", "audio/ogg"},
                               {"voice", true},
                               {"durationMs", 3000}});
    ASSERT_FALSE(picture.isEmpty() || gif.isEmpty() || round.isEmpty() || note.isEmpty());
    // The voice note says so before any tap, and its button plays nothing.
    EXPECT_TRUE(waitText(QStringLiteral("voice-note-length:") + note, QStringLiteral("Could not load")));
    auto* play = find(QStringLiteral("voice-note-play:") + note);
    ASSERT_TRUE(play);
    EXPECT_FALSE(play->isEnabled()) << "a note that cannot play looks playable";
    // The round note shows the failure plate in its circle once tapped.
    ASSERT_TRUE(waitShown(QStringLiteral("video-note:j134-round")));
    tap(QStringLiteral("video-note:j134-round"));
    EXPECT_TRUE(waitShown(QStringLiteral("video-note-failed-j134-round")));
    // The picture and the GIF are the picture's failed tile.
    state::ProviderContainer* graph = ui::envOf(play).container();
    ASSERT_TRUE(graph);
    const auto pictures = graph->read(chat::mediaPicturesProvider);
    ASSERT_TRUE(pictures);
    for (const char* url : {"file:///etc/passwd", "file:///tmp/j134.gif"}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(pictures->absoluteUrl(QString::fromUtf8(url)).isEmpty());
        EXPECT_TRUE(pictures->hasFailed(pictures->absoluteUrl(QString::fromUtf8(url))));
    }
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("journey_media_local_files"));
    // Rows keep arriving for a while: nothing of the local addresses reaches the backend.
    for (int i = 0; i < 6; ++i) {
        ASSERT_FALSE(post(nullptr).isEmpty());
        spinUntil([] { return false; }, 500ms);
    }
    const auto asked = backend().query(QStringLiteral("/asked"));
    ASSERT_TRUE(asked.contains("asked"));
    for (const auto& line : asked["asked"]) {
        const QString text = QString::fromStdString(line.get<std::string>());
        EXPECT_FALSE(text.contains(QStringLiteral("file:"), Qt::CaseInsensitive) ||
                     text.contains(QStringLiteral("/etc/")) || text.contains(QStringLiteral("j134")))
            << text.toStdString();
    }
}

// A round video note as a user records it on the test picture: a click switches the record button to video
// notes, a hold shows the stage with the camera picture, the release sends it, and the chat shows the round
// note once the backend stored it.
TEST_F(JourneyTest, AVideoNoteRecordedInADirectChatShowsInTheList) {
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    qputenv("TALEMO_VIDEO_TEST_SOURCE", "1");
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    ASSERT_TRUE(mic.feed(0.4));
    window()->resize(1400, 900);
    signIn(kAnna);
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-mic")));
    QWidget* button = find(QStringLiteral("composer-mic"));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-mic-hint")));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-mic-icon:video")));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_TRUE(waitShown(QStringLiteral("video-rec-stage")));
    // The stage covers the messages, not the chat's header above them.
    QWidget* stage = find(QStringLiteral("video-rec-stage"));
    QWidget* header = stage->parentWidget()->findChild<QWidget*>(QStringLiteral("selection-header"));
    ASSERT_TRUE(header);
    EXPECT_GE(stage->mapTo(window(), QPoint(0, 0)).y(),
              header->mapTo(window(), QPoint(0, header->height())).y());
    // The camera picture replaces the starting look, and the timer runs.
    ASSERT_TRUE(waitGone(QStringLiteral("video-rec-starting"), 20s));
    ASSERT_TRUE(waitText(QStringLiteral("voice-rec-timer"), QStringLiteral("0:02"), 20s));
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("journey_video_note_stage"));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_TRUE(waitGone(QStringLiteral("video-rec-stage")));
    const auto roundNoteShown = [&] {
        for (auto* w : window()->findChildren<QWidget*>()) {
            if (w->objectName().startsWith(QStringLiteral("video-note:")) && w->isVisible()) return true;
        }
        return false;
    };
    ASSERT_TRUE(spinUntil(roundNoteShown, 30s));
    qunsetenv("TALEMO_VIDEO_TEST_SOURCE");
}
