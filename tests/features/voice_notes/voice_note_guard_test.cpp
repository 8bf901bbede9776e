// Remote voice notes through the fetch guard: the note's player opens no address itself; a note from the
// https server plays, one behind a redirect to the private target, a rebinding name, an endless body or of
// the wrong type fails; another user's note never names a local file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QFile>

#include "core/contracts/message.gen.h"
#include "core/contracts/voice_note_track.h"
#include "core/media/fetch/media_http.h"
#include "core/state/provider_container.h"
#include "features/chat/voice_notes/voice_note_player.h"
#include "outside_servers.h"
#include "run_task.h"

namespace talemo::chat {
namespace {

using std::chrono::milliseconds;

struct Heard {
    std::optional<milliseconds> duration;
    std::optional<QString> error;
};

std::unique_ptr<VoiceNoteEngine> engineHearing(state::ProviderContainer& container, Heard& heard) {
    auto engine = container.read(voiceNoteEngineFactoryProvider)();
    VoiceNoteEngine::Events events;
    events.duration = [&heard](milliseconds d) { heard.duration = d; };
    events.error = [&heard](QString e) { heard.error = e; };
    engine->setEvents(std::move(events));
    return engine;
}

TEST(VoiceNoteGuard, RemoteNotesPlayOnlyThroughTheFetchGuard) {
    const QString sample =
        qEnvironmentVariable("TALEMO_SOURCE_DIR") + QStringLiteral("/devserver/sample_media/voice.ogg");
    if (!QFile::exists(sample)) GTEST_SKIP() << "no sample media";
    qputenv("TALEMO_DISABLE_SOUND", "1");
    test::OutsideServers servers;
    if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
    media::ScopedOutsideFetchRules rules(servers.rules());
    QFile note(sample);
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    servers.answerBody("/voice.ogg", "audio/ogg", note.readAll());
    servers.redirect("/to-private", servers.privateUrl("/voice.ogg"));
    servers.endless("/endless", "audio/ogg");
    servers.answerBody("/page.ogg", "text/html", "<html><body>not a voice note</body></html>");
    state::ProviderContainer container;
    {
        Heard heard;
        auto engine = engineHearing(container, heard);
        engine->open(servers.url("media.example.test", "/voice.ogg"), milliseconds(0));
        engine->play();
        ASSERT_TRUE(test::spinUntil([&] { return heard.duration || heard.error; }, std::chrono::seconds(20)));
        EXPECT_FALSE(heard.error) << heard.error->toStdString();
        engine->stop();
    }
    servers.answerBody("/warm", "text/plain", "x");
    ASSERT_NO_THROW(test::runTask(media::MediaHttp().get(servers.url("rebind.example.test", "/warm"))));
    for (const QString& address :
         {servers.url("media.example.test", "/to-private"), servers.url("rebind.example.test", "/voice.ogg"),
          servers.privateUrl("/voice.ogg"), servers.url("media.example.test", "/endless"),
          servers.url("media.example.test", "/page.ogg")}) {
        Heard heard;
        auto engine = engineHearing(container, heard);
        engine->open(address, milliseconds(0));
        engine->play();
        EXPECT_TRUE(test::spinUntil([&] { return heard.error.has_value(); }, std::chrono::seconds(60)))
            << address.toStdString();
        EXPECT_FALSE(heard.duration);
        engine->stop();
    }
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
}

TEST(VoiceNoteGuard, AnotherUsersNoteNeverNamesALocalFile) {
    const auto attachment = contracts::AttachmentPayload::fromJson(
        nlohmann::ordered_json{{"id", "a1"},
                               {"url", "file:///home/anna/.ssh/id_ed25519"},
                               {"filename", "v.ogg"},
                               {"type", "audio/ogg"},
                               {"size", 10}});
    EXPECT_FALSE(contracts::VoiceNoteTrack::of(nullptr, attachment, "m1", false, false));
    // The user's own note delivered by the server (sent from another device of the account) neither.
    EXPECT_FALSE(contracts::VoiceNoteTrack::of(nullptr, attachment, "m1", true, false));
    // Only the user's own pending item plays its local file.
    const auto own = contracts::VoiceNoteTrack::of(nullptr, attachment, "c:1", true, true);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->source, QStringLiteral("/home/anna/.ssh/id_ed25519"));
}

}  // namespace
}  // namespace talemo::chat
