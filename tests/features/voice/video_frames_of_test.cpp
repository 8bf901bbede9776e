// Which received pictures a call screen shows for a member's camera or screen: the member's own camera or
// screen connection first, a screen shared by the member's voice participant when there is none, and a
// publication known by its track name when its source is not told.

#include <gtest/gtest.h>

#include "fake_voice_transport.h"
#include "features/voice/transport/video_frame_source.h"

namespace talemo::voice {
namespace {

RemotePublication video(const QString& sid, RemoteTrackSource source, const QString& name = {},
                        bool subscribed = true) {
    return RemotePublication{
        .sid = sid, .kind = RemoteTrackKind::video, .source = source, .name = name, .subscribed = subscribed};
}

TEST(VideoFramesOfTest, FindsTheMembersCameraAndScreenOnTheRightConnection) {
    fakes::FakeVoiceTransport transport;
    for (const char* sid : {"TR_cam", "TR_plainScreen", "TR_screen", "TR_named", "TR_unsubscribed"})
        transport.videos[QString::fromLatin1(sid)] = std::make_shared<VideoFrameSource>();
    const auto frames = [&](const char* sid) { return transport.videos.at(QString::fromLatin1(sid)); };
    struct Case {
        const char* name;
        std::vector<RemoteParticipant> room;
        VoiceVideoKind kind;
        const char* expected;  // sid, or null for none
    };
    const std::vector<Case> cases{
        {"the screen connection wins over the voice participant",
         {{.identity = "42", .publications = {video("TR_plainScreen", RemoteTrackSource::screenShare)}},
          {.identity = "42#screen", .publications = {video("TR_screen", RemoteTrackSource::screenShare)}}},
         VoiceVideoKind::screen,
         "TR_screen"},
        {"a screen shared by the voice participant itself",
         {{.identity = "42", .publications = {video("TR_plainScreen", RemoteTrackSource::screenShare)}},
          {.identity = "42#camera", .publications = {video("TR_cam", RemoteTrackSource::camera)}}},
         VoiceVideoKind::screen,
         "TR_plainScreen"},
        {"a camera known only by its track name",
         {{.identity = "42#camera",
           .publications = {video("TR_named", RemoteTrackSource::unknown, "camera")}}},
         VoiceVideoKind::camera,
         "TR_named"},
        {"a screen known only by its track name",
         {{.identity = "42#screen",
           .publications = {video("TR_named", RemoteTrackSource::unknown, "screen-share-video")}}},
         VoiceVideoKind::screen,
         "TR_named"},
        {"another member's camera is not this member's",
         {{.identity = "7#camera", .publications = {video("TR_cam", RemoteTrackSource::camera)}}},
         VoiceVideoKind::camera,
         nullptr},
        {"nothing while the picture is not received",
         {{.identity = "42#camera",
           .publications = {video("TR_unsubscribed", RemoteTrackSource::camera, "camera", false)}}},
         VoiceVideoKind::camera,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.setRemote(c.room);
        const auto found = videoFramesOf(transport, QStringLiteral("42"), c.kind);
        if (c.expected)
            EXPECT_EQ(found, frames(c.expected));
        else
            EXPECT_EQ(found, nullptr);
    }
}

}  // namespace
}  // namespace talemo::voice
