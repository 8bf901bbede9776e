#pragma once

// A PulseAudio daemon of a test's own, on a private socket.
#include <sys/prctl.h>

#include <csignal>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

#include "run_task.h"

namespace talemo::runner {

// A PulseAudio daemon with a null sink "nul" and a 440 Hz sine source "sine" (the defaults), listening on
// "native" in `folder`; started again on the same socket after a stop.
class Daemon {
public:
    explicit Daemon(QString folder) : folder_(std::move(folder)) {}
    ~Daemon() { stop(); }

    bool start() {
        QFile script(folder_ + "/test.pa");
        if (!script.open(QIODevice::WriteOnly)) return false;
        script.write(
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(socket()) +
            "\nload-module module-null-sink sink_name=nul"
            "\nload-module module-sine-source source_name=sine frequency=440 rate=48000"
            "\nset-default-source sine\nset-default-sink nul\n");
        script.close();
        process_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A private runtime folder and home: no user daemon, no cookie, no D-Bus (also when run as root).
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME"}) {
            env.insert(QString::fromLatin1(name), folder_);
        }
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        process_->setProcessEnvironment(env);
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The daemon ends with the test process, also when it crashes: left behind it would hold the test's
        // output open, and the test runner would wait for it until the test's time-out.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        process_->start("pulseaudio",
                        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                         "--use-pid-file=false", "--log-level=error", "-F", folder_ + "/test.pa"});
        if (!process_->waitForStarted()) return false;
        return test::spinUntil([&] { return QFile::exists(socket()); }, std::chrono::seconds(60));
    }
    // Ends the daemon at once, as a crash of the sound server does.
    void kill() {
        if (!process_) return;
        process_->kill();
        process_->waitForFinished(30000);
        process_.reset();
        QFile::remove(socket());
    }
    void stop() {
        if (!process_) return;
        process_->terminate();
        process_->waitForFinished(30000);
        process_.reset();
    }
    QString socket() const { return folder_ + "/native"; }
    QString server() const { return "unix:" + socket(); }

private:
    QString folder_;
    std::unique_ptr<QProcess> process_;
};

}  // namespace talemo::runner
