// The restriction of attachment players: the property table, and the properties as a real libmpv player
// holds them afterwards.
#include <gtest/gtest.h>

#include "core/media/playback/attachment_player.h"
#include "core/media/playback/mpv_player.h"
#include "core/media/playback/sound_output.h"
#include "log_capture.h"
#include "run_task.h"

using namespace talemo::media;

TEST(AttachmentPlayer, PropertiesFollowTheKindAndTheLinksScheme) {
    struct Case {
        AttachmentMediaKind kind;
        std::optional<QString> url;
        QString lavf;
        bool demuxer;
    };
    const Case cases[] = {
        {AttachmentMediaKind::video, "https://cdn.example/a.mp4",
         "strict=experimental,protocol_whitelist=[https,tls,tcp],format_whitelist=[mov,mp4,m4a,matroska,webm,"
         "ogg]",
         true},
        {AttachmentMediaKind::video, "HTTP://cdn.example/a.mp4",
         "strict=experimental,protocol_whitelist=[http,tcp],format_whitelist=[mov,mp4,m4a,matroska,webm,ogg]",
         true},
        {AttachmentMediaKind::voiceNote, "/home/u/note.ogg",
         "strict=experimental,protocol_whitelist=[file],format_whitelist=[mov,mp4,m4a,aac,matroska,webm,ogg]",
         true},
        {AttachmentMediaKind::sticker, std::nullopt,
         "strict=experimental,protocol_whitelist=[file],format_whitelist=[matroska,webm]", true},
        {AttachmentMediaKind::video, "ftp://host/a.mp4",
         "strict=experimental,protocol_whitelist=[file],format_whitelist=[mov,mp4,m4a,matroska,webm,ogg]",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.value_or("(none)").toStdString());
        std::vector<std::pair<QString, QString>> expected = {{"demuxer-lavf-o", c.lavf}};
        if (c.demuxer) expected.emplace_back("demuxer", "lavf");
        expected.emplace_back("load-unsafe-playlists", "no");
        expected.emplace_back("ytdl", "no");
        EXPECT_EQ(attachmentPlayerProperties(c.kind, c.url), expected);
    }
}

TEST(AttachmentPlayer, ARealPlayerIsRestrictedAndEachKindIsLoggedOnce) {
    MpvPlayer player(std::vector<std::pair<QString, QString>>{{"ao", "null"}});
    talemo::test::LogCapture logs;
    EXPECT_TRUE(secureAttachmentPlayer(&player, AttachmentMediaKind::video,
                                       QStringLiteral("https://cdn.example/a.mp4")));
    EXPECT_TRUE(secureAttachmentPlayer(&player, AttachmentMediaKind::video,
                                       QStringLiteral("https://cdn.example/b.mp4")));
    EXPECT_LE(logs.matching("media.secure video ").size(), 1);
    EXPECT_TRUE(logs.matching("refused").isEmpty());
    EXPECT_EQ(player.property("demuxer"), "lavf");
    EXPECT_EQ(player.property("load-unsafe-playlists"), "no");
    EXPECT_EQ(player.property("ytdl"), "no");
    const QString lavf = player.property("demuxer-lavf-o");
    // libmpv reads the brackets as quotes: the lists arrive whole.
    EXPECT_EQ(lavf,
              "strict=experimental,protocol_whitelist=https,tls,tcp,format_whitelist=mov,mp4,m4a,matroska,"
              "webm,ogg");

    // Restricted to https, the player refuses a local file (a WAV, not on the format list either).
    std::optional<QString> error;
    bool ended = false;
    player.setEvents({[&](const QString& e) { error = e; }, [&] { ended = true; }});
    player.load(assetFolder() + "/sounds/ptt-on.wav");
    EXPECT_TRUE(talemo::test::spinUntil([&] { return error || ended; }));
    EXPECT_TRUE(error.has_value());
    EXPECT_FALSE(ended);
    logs.clear();
    silenceAttachmentPlayer(&player, true);
    silenceAttachmentPlayer(&player, true);
    EXPECT_EQ(player.property("aid"), "no");
    EXPECT_LE(logs.matching("media.silence on").size(), 1);
    silenceAttachmentPlayer(&player, false);
    EXPECT_EQ(player.property("aid"), "auto");
    EXPECT_FALSE(
        secureAttachmentPlayer(nullptr, AttachmentMediaKind::sticker));  // no player: nothing to open
}

// An output's error handler disposes of the output, which clears the player's events while the handler still
// runs (the cue player's handler then reads what it captured): the handler is called from a copy.
TEST(MpvPlayer, AHandlerMayClearTheEventsItWasCalledFrom) {
    MpvPlayer player(std::vector<std::pair<QString, QString>>{{"ao", "null"}});
    std::optional<QString> seen;
    const QString note = QStringLiteral("read after the events were cleared");
    player.setEvents({[&player, &seen, note](const QString& error) {
                          player.setEvents({});
                          seen = note + QStringLiteral(": ") + error;
                      },
                      nullptr});
    player.load(QStringLiteral("/nonexistent/talemo-missing.wav"));
    ASSERT_TRUE(talemo::test::spinUntil([&] { return seen.has_value(); }));
    EXPECT_TRUE(seen->startsWith(note));
}
