// The voice room's audio over the development media server on loopback. `BM_JoinToFirstAudio`: from the
// start of a join to the first decoded audio of a sine bot already playing in the room (wall time, each
// join a new room object). `BM_FiveRemoteTracks`: the client process's CPU while five bots play, as the share
// of one core (the media server and the bots' encoders are other processes). `BM_MouthToEar`: a tone
// switched on at a virtual microphone until the listener's level of the track rises (its time; counter
// `decoded_ms`) and until the listener's output plays it (counter `ear_ms`, read back from the sound
// server's monitor of the output). Needs PulseAudio (a private daemon is started) and the GStreamer
// plug-ins of the client.

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "features/voice/media/livekit_room.h"
#include "features/voice/media/media_pipeline.h"
#include "features/voice/media/signal_types.h"
#include "media_bench_support.h"
#include "media_test_support.h"
#include "run_task.h"

namespace {

using namespace talemo;
using Json = nlohmann::ordered_json;

// The shared set-up with a sine bot publisher.
struct AudioBench : bench::MediaBench {
    QString bot(const QString& room, const QString& identity, int frequency) {
        const auto answer =
            server->control(QStringLiteral("/media/bot"), Json{{"room", room.toStdString()},
                                                               {"identity", identity.toStdString()},
                                                               {"frequency", frequency},
                                                               {"volume", 0.1}});
        return QString::fromStdString(answer.at("trackSids").at(0).get<std::string>());
    }
};

void BM_JoinToFirstAudio(benchmark::State& state) {
    AudioBench bench;
    if (!bench.start(state)) return;
    const QString room = QStringLiteral("bench-join");
    const QString track = bench.bot(room, QStringLiteral("200"), 440);
    // The bot encodes only while someone is in the room: a participant without media stays, so that each
    // join meets a bot already playing.
    voice::media::LiveKitRoom keeper(voice::media::RoomOptions{.media = false});
    test::runTask(keeper.connect(test::mediaUrl(*bench.server), test::mediaToken(QStringLiteral("7"), room)));
    test::idleFor(std::chrono::seconds(1));
    int n = 0;
    double joined = 0;
    double playing = 0;
    for (auto _ : state) {
        QElapsedTimer watch;
        watch.start();
        auto viewer = std::make_unique<voice::media::LiveKitRoom>(
            voice::media::RoomOptions{.media = true, .loopbackOnly = true});
        test::runTask(viewer->connect(test::mediaUrl(*bench.server),
                                      test::mediaToken(QStringLiteral("4%1").arg(++n), room)));
        joined += double(watch.nsecsElapsed()) / 1e6;
        if (!test::spinUntil([&] { return viewer->playingTracks().contains(track); },
                             std::chrono::seconds(10))) {
            state.SkipWithError("the track never plays");
            return;
        }
        playing += double(watch.nsecsElapsed()) / 1e6;
        if (!test::spinUntil([&] { return viewer->trackLevelDb(track).value_or(-200) > -40; },
                             std::chrono::seconds(10))) {
            state.SkipWithError("no decoded audio");
            return;
        }
        state.SetIterationTime(double(watch.nsecsElapsed()) / 1e9);
        viewer->disconnect();
        viewer.reset();
        test::idleFor(std::chrono::milliseconds(300));
    }
    // Where the time goes: the join answered, the track's decoder linked (its first packet decoded).
    state.counters["joined_ms"] = joined / double(state.iterations());
    state.counters["playing_ms"] = playing / double(state.iterations());
}
BENCHMARK(BM_JoinToFirstAudio)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_FiveRemoteTracks(benchmark::State& state) {
    AudioBench bench;
    if (!bench.start(state)) return;
    const QString room = QStringLiteral("bench-five");
    QStringList tracks;
    for (int i = 0; i < 5; ++i) tracks << bench.bot(room, QStringLiteral("20%1").arg(i), 300 + 110 * i);
    voice::media::LiveKitRoom viewer(voice::media::RoomOptions{.media = true, .loopbackOnly = true});
    test::runTask(
        viewer.connect(test::mediaUrl(*bench.server), test::mediaToken(QStringLiteral("42"), room)));
    const auto allPlaying = [&] {
        for (const auto& t : tracks)
            if (!viewer.trackLevelDb(t)) return false;
        return true;
    };
    if (!test::spinUntil(allPlaying, std::chrono::seconds(15))) {
        state.SkipWithError("not every bot plays");
        return;
    }
    const double share = bench::cpuShareWhileIdle(state, std::chrono::seconds(5));
    state.counters["playing"] = double(viewer.playingTracks().size());
    state.counters["cpu_pct_of_core"] = share;
    viewer.disconnect();
}
BENCHMARK(BM_FiveRemoteTracks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MouthToEar(benchmark::State& state) {
    AudioBench bench;
    if (!bench.start(state)) return;
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                          QStringLiteral("sink_name=mic")});
    // Without the null sink the speaker's capture has no device and sends nothing.
    if (!pactl.waitForFinished(10000) || pactl.exitStatus() != QProcess::NormalExit ||
        pactl.exitCode() != 0) {
        const std::string why =
            "no virtual microphone: " + pactl.readAllStandardError().trimmed().toStdString();
        state.SkipWithError(why.c_str());
        return;
    }
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* tone = gst_parse_launch(
        "audiotestsrc is-live=true wave=sine freq=440 samplesperbuffer=240 ! volume name=v volume=0 ! "
        "pulsesink device=mic buffer-time=20000 latency-time=5000",
        &error);
    if (!tone) {
        state.SkipWithError("no tone pipeline");
        if (error) g_error_free(error);
        return;
    }
    GstElement* volume = gst_bin_get_by_name(GST_BIN(tone), "v");
    gst_element_set_state(tone, GST_STATE_PLAYING);
    // The ear: what the listener's output device plays, read back from the sound server's monitor of it in
    // 5 ms fragments (the daemon's default sink is "nul"), as the loudest sample of each fragment.
    GstElement* ear = gst_parse_launch(
        "pulsesrc device=nul.monitor buffer-time=20000 latency-time=5000 ! "
        "audio/x-raw,format=S16LE,rate=48000,channels=1 ! fakesink name=e sync=false async=false",
        &error);
    if (!ear) {
        state.SkipWithError("no monitor of the output");
        if (error) g_error_free(error);
        gst_element_set_state(tone, GST_STATE_NULL);
        gst_object_unref(volume);
        gst_object_unref(tone);
        return;
    }
    std::atomic<int> earPeak{0};
    GstElement* earSink = gst_bin_get_by_name(GST_BIN(ear), "e");
    GstPad* earPad = gst_element_get_static_pad(earSink, "sink");
    gst_pad_add_probe(
        earPad, GST_PAD_PROBE_TYPE_BUFFER,
        +[](GstPad*, GstPadProbeInfo* info, gpointer data) {
            GstMapInfo map;
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
            int peak = 0;
            const auto* samples = reinterpret_cast<const gint16*>(map.data);
            for (size_t i = 0; i < map.size / sizeof(gint16); ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
            gst_buffer_unmap(buffer, &map);
            static_cast<std::atomic<int>*>(data)->store(peak, std::memory_order_relaxed);
            return GST_PAD_PROBE_OK;
        },
        &earPeak, nullptr);
    gst_object_unref(earPad);
    gst_object_unref(earSink);
    gst_element_set_state(ear, GST_STATE_PLAYING);
    // Loud at the ear: a sample above -30 dBFS.
    const auto heard = [&] { return earPeak.load(std::memory_order_relaxed) > 1036; };
    const QString room = QStringLiteral("bench-latency");
    voice::media::LiveKitRoom listener(voice::media::RoomOptions{.media = true, .loopbackOnly = true});
    voice::media::LiveKitRoom speaker(voice::media::RoomOptions{.media = true, .loopbackOnly = true});
    test::runTask(
        listener.connect(test::mediaUrl(*bench.server), test::mediaToken(QStringLiteral("7"), room)));
    test::runTask(
        speaker.connect(test::mediaUrl(*bench.server), test::mediaToken(QStringLiteral("42"), room)));
    const QString sid = test::runTask(speaker.publishMicrophone({.deviceId = QStringLiteral("mic.monitor"),
                                                                 .echoCancellation = false,
                                                                 .noiseSuppression = false,
                                                                 .autoGainControl = false},
                                                                false));
    const auto level = [&] { return listener.trackLevelDb(sid).value_or(-200); };
    if (!test::spinUntil([&] { return listener.trackLevelDb(sid).has_value(); }, std::chrono::seconds(10))) {
        // Where the audio stopped: at the speaker's connection, at the server, or at the listener's.
        const auto sent = test::serverParticipant(*bench.server, room, QStringLiteral("42"));
        const auto seat = test::serverParticipant(*bench.server, room, QStringLiteral("7"));
        const auto* media = listener.media();
        const std::string why =
            "the listener receives nothing: the server got " +
            std::to_string(sent.at("tracks").empty() ? 0 : sent.at("tracks").at(0).value("packets", 0)) +
            " packets of the speaker, forwarded " +
            std::to_string(seat.at("received").value(sid.toStdString(), 0)) +
            "; the listener's subscriber connection is " +
            (media && media->isConnected(voice::media::SignalTargetKind::subscriber) ? "up" : "down") +
            ", playing " + std::to_string(listener.playingTracks().size()) + " tracks";
        state.SkipWithError(why.c_str());
    } else {
        double decoded = 0;
        double atEar = 0;
        int heardTimes = 0;
        for (auto _ : state) {
            g_object_set(volume, "volume", 0.0, nullptr);
            test::spinUntil([&] { return level() < -60 && !heard(); }, std::chrono::seconds(5));
            test::idleFor(std::chrono::milliseconds(500));
            QElapsedTimer watch;
            watch.start();
            g_object_set(volume, "volume", 0.5, nullptr);
            // Decoded: the listener's level of the track (a level every 50 ms of audio, so up to 50 ms late).
            // At the ear: the first loud fragment the output plays.
            double earMs = -1;
            if (!test::spinUntil(
                    [&] {
                        if (earMs < 0 && heard()) earMs = double(watch.nsecsElapsed()) / 1e6;
                        return level() > -30;
                    },
                    std::chrono::seconds(5))) {
                state.SkipWithError("the tone never arrives");
                break;
            }
            const double decodedMs = double(watch.nsecsElapsed()) / 1e6;
            if (earMs < 0 && test::spinUntil(heard, std::chrono::seconds(2)))
                earMs = double(watch.nsecsElapsed()) / 1e6;
            state.SetIterationTime(decodedMs / 1e3);
            decoded += decodedMs;
            if (earMs >= 0) {
                atEar += earMs;
                ++heardTimes;
            }
        }
        state.counters["decoded_ms"] = decoded / double(std::max<int64_t>(1, state.iterations()));
        state.counters["ear_ms"] = heardTimes > 0 ? atEar / heardTimes : -1;
    }
    gst_element_set_state(ear, GST_STATE_NULL);
    gst_object_unref(ear);
    speaker.disconnect();
    listener.disconnect();
    gst_element_set_state(tone, GST_STATE_NULL);
    gst_object_unref(volume);
    gst_object_unref(tone);
}
BENCHMARK(BM_MouthToEar)->Iterations(8)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
