#pragma once

// A virtual microphone for tests: a PulseAudio daemon of the test's own with the null sink "nul" and the
// source "mic" remapped from its monitor (the default source), which hears what a player feeds the sink.
// Every PulseAudio client of the process talks to it once started.

#include <gst/gst.h>

#include <sys/prctl.h>

#include <csignal>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <memory>

#include "run_task.h"

namespace talemo::test {

using namespace std::chrono_literals;

// PulseAudio with the null sink "nul" and the source "mic" remapped from its monitor (the default source).
class VirtualMicrophone {
public:
    explicit VirtualMicrophone(QString folder) : folder_(std::move(folder)) {}
    ~VirtualMicrophone() {
        if (feed_) {
            gst_element_set_state(feed_, GST_STATE_NULL);
            gst_object_unref(feed_);
        }
        if (daemon_) {
            daemon_->terminate();
            daemon_->waitForFinished(30000);
        }
    }
    bool start() {
        QFile script(folder_ + "/test.pa");
        if (!script.open(QIODevice::WriteOnly)) return false;
        script.write(
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(socket()) +
            "\nload-module module-null-sink sink_name=nul rate=48000"
            "\nload-module module-remap-source source_name=mic master=nul.monitor"
            "\nset-default-source mic\nset-default-sink nul\n");
        script.close();
        daemon_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME"})
            env.insert(QString::fromLatin1(name), folder_);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        daemon_->setProcessEnvironment(env);
        daemon_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The daemon ends with the test process, also when it crashes: left behind it would hold the test's
        // output open, and the test runner would wait for it until the test's time-out.
        daemon_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon_->start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                        "--use-pid-file=false", "--log-level=error", "-F", folder_ + "/test.pa"});
        if (!daemon_->waitForStarted()) return false;
        if (!test::spinUntil([&] { return QFile::exists(socket()); }, 60s)) return false;
        // Every PulseAudio client of this process talks to this daemon.
        qputenv("PULSE_SERVER", ("unix:" + socket()).toUtf8());
        return true;
    }
    // Plays a sine of the given amplitude into the null sink, which the microphone hears.
    bool feed(double volume) {
        gst_init(nullptr, nullptr);  // waits for an initialisation another thread is making
        const QByteArray line = QStringLiteral(
                                    "audiotestsrc wave=sine freq=440 is-live=true volume=%1 ! audioconvert ! "
                                    "audio/x-raw,rate=48000,channels=1 ! pulsesink device=nul")
                                    .arg(volume)
                                    .toUtf8();
        GError* error = nullptr;
        feed_ = gst_parse_launch(line.constData(), &error);
        if (error) g_error_free(error);
        return feed_ && gst_element_set_state(feed_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    QString socket() const { return folder_ + "/native"; }

private:
    QString folder_;
    std::unique_ptr<QProcess> daemon_;
    GstElement* feed_ = nullptr;
};

// Whether a PulseAudio daemon can be started here.
inline bool pulseAvailable() {
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty();
}

}  // namespace talemo::test
