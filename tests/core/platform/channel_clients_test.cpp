// Every application-side channel client over the five outcomes of a call: a value, a platform error, a
// method the host does not know, no handler, and a handler that drops its reply.
#include <gtest/gtest.h>

#include <QStringList>
#include <array>
#include <functional>

#include "core/platform/audio_devices.h"
#include "core/platform/file_picker.h"
#include "core/platform/mic_level.h"
#include "core/platform/spell_check.h"
#include "core/platform/taskbar.h"
#include "core/platform/window_state.h"
#include "log_capture.h"
#include "run_task.h"
#include "scripted_host.h"

using namespace talemo::platform;
using talemo::logging::Level;
using talemo::test::LogCapture;
using talemo::test::runTask;
using talemo::test::ScriptedHost;

namespace {

enum Outcome { kValue, kError, kNotImplemented, kNoHandler, kDropped };
constexpr std::array<const char*, 5> kOutcomeNames = {"value", "platform error", "not implemented",
                                                      "no handler", "dropped reply"};

QString opt(const std::optional<QString>& v) {
    return v.value_or(QStringLiteral("none"));
}

struct ClientCase {
    const char* name;
    QString channel;
    QString method;
    QVariant answer;
    std::function<QString()> run;
    // The client's result for each outcome, in the order of Outcome.
    std::array<QString, 5> expected;
    // The start of the WARNING line for a platform error and a dropped reply; empty: no line at all.
    QString warning;
};

template <class T>
T run(QCoro::Task<T> task) {
    return runTask(std::move(task));
}

std::vector<ClientCase> clientCases() {
    const QString none = QStringLiteral("none");
    return {
        {"AudioDefaults.query",
         "talemo/audio_defaults",
         "query",
         QVariantMap{{"captureId", "c1"}, {"captureName", ""}, {"renderName", "Speakers"}},
         [] {
             const auto d = run(AudioDefaults::query());
             return d ? opt(d->captureId) + "|" + opt(d->captureName) + "|" + opt(d->renderName)
                      : QString("none");
         },
         {"c1|none|Speakers", none, none, none, none},
         "audio.defaults.query.failed: "},
        {"CaptureCapabilities.rawProcessing",
         "talemo/capture_caps",
         "query",
         QVariantMap{{"rawProcessing", "yes"}, {"deviceName", "Mic"}},
         [] { return rawProcessingSupportName(run(CaptureCapabilities::rawProcessing())); },
         {"supported", "unknown", "unknown", "unknown", "unknown"},
         "voice.captureCaps.failed: "},
        {"RawCaptureStatus.read",
         "talemo/raw_capture",
         "status",
         QVariantMap{{"rawUnsupported", 2}},
         [] {
             const auto r = run(RawCaptureStatus::read());
             return r ? QString("%1/%2").arg(r->rawUnsupported).arg(r->taggedCaptures) : QString("none");
         },
         {"2/0", none, none, none, none},
         "voice.rawCapture.readFailed: "},
        {"RawCaptureStatus.log",
         "talemo/raw_capture",
         "status",
         QVariantMap{{"lastResult", -1}},
         [] {
             run(RawCaptureStatus::log("startup"));
             return QString("done");
         },
         {"done", "done", "done", "done", "done"},
         "voice.rawCapture.statusFailed: "},
        {"ComGuard.read",
         "talemo/com_guard",
         "status",
         QVariantMap{{"hooked", 5}, {"uninitHooked", true}, {"kept", qlonglong(3)}, {"apartment", "sta"}},
         [] {
             const auto r = run(ComGuard::read());
             return r ? QString("%1 %2 %3 %4")
                            .arg(r->hooked)
                            .arg(r->uninitHooked)
                            .arg(r->kept)
                            .arg(r->apartment)
                      : QString("none");
         },
         {"5 1 3 sta", none, none, none, none},
         "platform.comGuard.readFailed: "},
        {"TaskWindowGuard.read",
         "talemo/task_window_guard",
         "status",
         QVariantMap{{"hooked", true}, {"asked", 4}, {"foreignFirst", 1}},
         [] {
             const auto r = run(TaskWindowGuard::read());
             return r ? QString("%1 %2 %3").arg(r->hooked).arg(r->asked).arg(r->foreignFirst)
                      : QString("none");
         },
         {"1 4 1", none, none, none, none},
         "platform.taskWindowGuard.readFailed: "},
        {"CaptureCursor.set",
         "talemo/capture_cursor",
         "set",
         QVariantMap{{"hooked", true}, {"hide", true}},
         [] { return QString(run(CaptureCursor::set(true)) ? "true" : "false"); },
         {"true", "false", "false", "false", "false"},
         "voice.screenShare.cursorHook.error: "},
        {"MicMonitor.start",
         "talemo/mic_monitor",
         "start",
         true,
         [] {
             try {
                 run(MicMonitor::start(std::nullopt, true));
                 return QString("ok");
             } catch (const MicMonitorException& e) {
                 return e.toString();
             }
         },
         {"ok", "MicMonitorException(boom: It broke)", "MicMonitorException(unsupported)",
          "MicMonitorException(unsupported)",
          "MicMonitorException(dropped: talemo/mic_monitor.start: the handler did not answer)"},
         {}},
        {"TaskbarBadge.apply",
         "talemo/taskbar_badge",
         "set",
         QVariant(),
         [] {
             TaskbarBadge::resetForTests();
             run(TaskbarBadge::apply(3, false));
             return QString("done");
         },
         {"done", "done", "done", "done", "done"},
         "taskbarBadge.error: "},
        {"ThumbBar.set",
         "talemo/thumb_bar",
         "set",
         QVariantMap{{"ok", true}, {"pending", false}},
         [] {
             run(ThumbBar::set({ThumbBarButton{0, QByteArray(16, '\x7f'), 2, "Mute", true}}, " muted=false"));
             return QString("done");
         },
         {"done", "done", "done", "done", "done"},
         "thumbBar.set.error: "},
        {"ThumbBar.style",
         "talemo/thumb_bar",
         "style",
         QVariantMap{{"inkDark", true}, {"size", 24}},
         [] {
             const auto s = run(ThumbBar::style());
             return s ? QString("%1 %2").arg(s->inkDark).arg(s->size) : QString("none");
         },
         {"1 24", none, none, none, none},
         "thumbBar.style.error: "},
        {"SchemeIconChannel.applyIcon",
         "talemo/scheme_icon",
         "applyIcon",
         QVariantMap{{"seen", 2}, {"changed", 1}, {"window", true}},
         [] {
             const auto m = run(SchemeIconChannel::applyIcon("talemo", "/tmp/icon.ico"));
             return m ? QString::number(m->value("changed").toInt()) : QString("none");
         },
         {"1", none, none, none, none},
         "schemeIcon.applyIcon.error: "},
        {"SpellChecker.check",
         "talemo/spellcheck",
         "check",
         QVariantList{QVariantMap{{"start", 0}, {"length", 4}, {"suggestions", QVariantList{"hello", 7}}},
                      QVariantMap{{"start", 5}, {"length", 2}}},
         [] {
             ChannelSpellChecker checker;
             QStringList out;
             for (const auto& i : run(checker.check("helo wrld", "composer:1"))) {
                 out << QString("%1-%2 %3").arg(i.start).arg(i.end).arg(i.suggestions.join(","));
             }
             return out.join(";");
         },
         {"0-4 hello", "", "", "", ""},
         "spellcheck.check.error: "},
        {"SpellChecker.suggest",
         "talemo/spellcheck",
         "suggest",
         QVariantList{"hello", 7, "help"},
         [] {
             ChannelSpellChecker checker;
             return run(checker.suggest("helo")).join(",");
         },
         {"hello,help", "", "", "", ""},
         "spellcheck.suggest.error: "},
        {"SpellChecker.languages",
         "talemo/spellcheck",
         "languages",
         QVariantList{"en-US", 3, "ru-RU"},
         [] {
             ChannelSpellChecker checker;
             const auto tags = run(checker.languages());
             return tags ? tags->join(",") : QString("none");
         },
         {"en-US,ru-RU", none, none, none, none},
         "spellcheck.languages.error: "},
        {"FilePicker.openFile",
         "talemo/file_picker",
         "open",
         QVariantList{"/home/a.txt"},
         [] {
             const auto f = run(FilePicker::openFile({FileTypeGroup::json()}));
             return f ? f->path : QString("none");
         },
         {"/home/a.txt", none, "/fallback/one.json", "/fallback/one.json", none},
         "filePicker.native.readFailed[openFile]: "},
        {"FilePicker.openFiles",
         "talemo/file_picker",
         "open",
         QVariantList{"/a", 5, "", "/b"},
         [] {
             QStringList out;
             for (const auto& f : run(FilePicker::openFiles())) out << f.path;
             return out.join(",");
         },
         {"/a,/b", "", "/fallback/x,/fallback/y", "/fallback/x,/fallback/y", ""},
         "filePicker.native.readFailed[openFiles]: "},
        {"FilePicker.getSaveLocation",
         "talemo/file_picker",
         "save",
         "/home/save.txt",
         [] {
             const auto f = run(FilePicker::getSaveLocation(QString("save.txt")));
             return f ? f->path : QString("none");
         },
         {"/home/save.txt", none, "/fallback/save.txt", "/fallback/save.txt", none},
         "filePicker.save.failed: "},
        {"ScreenEdges.cutoutSide",
         "talemo/screen_edges",
         "interfaceOrientation",
         "landscapeLeft",
         [] {
             const CutoutSide side = run(ScreenEdges::cutoutSide());
             return QString(side == CutoutSide::right  ? "right"
                            : side == CutoutSide::left ? "left"
                                                       : "unknown");
         },
         {"right", "unknown", "unknown", "unknown", "unknown"},
         {}},
    };
}

void script(ScriptedHost& host, const ClientCase& c, Outcome outcome) {
    switch (outcome) {
        case kValue:
            host.reply(c.channel, c.method, c.answer);
            break;
        case kError:
            host.fail(c.channel, c.method, "boom", "It broke");
            break;
        case kNotImplemented:
            host.refuse(c.channel, c.method);
            break;
        case kNoHandler:
            break;
        case kDropped:
            host.drop(c.channel, c.method);
            break;
    }
}

}  // namespace

TEST(ChannelClients, EveryClientKeepsTheFiveOutcomesApart) {
    FilePicker::setFallback(FilePicker::Fallback{[](const QList<FileTypeGroup>&) {
                                                     return QStringList{"/fallback/x", "", "/fallback/y"};
                                                 },
                                                 [](const QList<FileTypeGroup>& groups) {
                                                     EXPECT_EQ(groups.size(), 1);
                                                     if (!groups.isEmpty()) {
                                                         EXPECT_EQ(groups.first().extensions,
                                                                   QStringList{"json"});
                                                     }
                                                     return QString("/fallback/one.json");
                                                 },
                                                 [](const QString& name) { return "/fallback/" + name; }});
    for (const auto& c : clientCases()) {
        for (int o = kValue; o <= kDropped; ++o) {
            SCOPED_TRACE(std::string(c.name) + ", " + kOutcomeNames[o]);
            ScriptedHost host;
            script(host, c, Outcome(o));
            LogCapture logs;
            EXPECT_EQ(c.run(), c.expected[o]);
            QStringList warnings;
            for (const auto& r : logs.records) {
                if (r.level >= Level::warning) warnings << r.message;
            }
            const bool failed = o == kError || o == kDropped;
            if (failed && !c.warning.isEmpty()) {
                ASSERT_EQ(warnings.size(), 1) << warnings.join(" | ").toStdString();
                EXPECT_TRUE(warnings[0].startsWith(c.warning)) << warnings[0].toStdString();
            } else {
                EXPECT_TRUE(warnings.isEmpty()) << warnings.join(" | ").toStdString();
            }
        }
    }
    FilePicker::setFallback(std::nullopt);
}

TEST(ChannelClients, ASpellCheckTheHostDroppedGivesNothingQuietly) {
    ScriptedHost host;
    host.fail("talemo/spellcheck", "check", "superseded", "a later check of the field replaced this one");
    host.reply("talemo/spellcheck", "cancel");
    LogCapture logs;
    ChannelSpellChecker checker;
    EXPECT_TRUE(run(checker.check("helo", "composer:7")).isEmpty());
    checker.cancel("composer:7");
    ASSERT_TRUE(
        talemo::test::spinUntil([&] { return host.callsTo("talemo/spellcheck", "cancel").size() == 1; }));
    EXPECT_EQ(host.callsTo("talemo/spellcheck", "check").front().argumentMap().value("field"), "composer:7");
    EXPECT_EQ(host.callsTo("talemo/spellcheck", "cancel").front().argumentMap().value("field"), "composer:7");
    for (const auto& r : logs.records) EXPECT_LT(r.level, Level::warning) << r.message.toStdString();
}
