#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/media/playback/sound_output.h"

class QObject;

namespace talemo::media {

// A SoundOutput whose player lives on the process's sound thread. Every call returns at once: the player is
// taken from the thread's stock (made there when none is idle: making a libmpv player initialises the
// library's core, which takes milliseconds, and the process's first one opens libmpv itself), driven there in
// the order of the calls, and given back to the stock when this output is disposed or destroyed, so the next
// sound plays on the same player. The handlers run on the thread that made this output, never after it is
// gone. A failure on the sound thread comes back through the error handler; no call throws.
class ThreadedSoundOutput final : public SoundOutput {
public:
    ThreadedSoundOutput();
    ~ThreadedSoundOutput() override;
    ThreadedSoundOutput(const ThreadedSoundOutput&) = delete;
    ThreadedSoundOutput& operator=(const ThreadedSoundOutput&) = delete;

    void setHandlers(std::function<void(const QString& error)> onError,
                     std::function<void(bool completed)> onCompleted) override;
    void open(const SoundSource& source) override;
    void setVolume(double percent) override;
    void setLooping(bool looping) override;
    void setDevice(const QString& device) override;
    void stop() override;
    void dispose() override;
    // The names the player listed when it last did (empty before): the list is read on the sound thread.
    QStringList deviceNames() override;
    void listDevices(std::function<void(const QStringList& names)> done) override;

    struct Core;

private:
    void post(std::function<void(SoundOutput&)> step);

    std::shared_ptr<Core> core_;
    std::unique_ptr<QObject> context_;  // the handlers' deliveries on the owning thread
    std::function<void(const QString&)> onError_;
    std::function<void(bool)> onCompleted_;
    bool disposed_ = false;
};

// What the sound thread makes its players with, on that thread. Empty: libmpv players whose audio output
// is $TALEMO_SOUND_AO when set (defaultSoundOutput's choice). Tests set their own.
using SoundPlayerMaker = std::function<std::unique_ptr<SoundOutput>()>;
void setSoundPlayerMaker(SoundPlayerMaker maker);

// The idle players the sound thread keeps at most; one more sound at once plays on a player made for it,
// which ends once that sound does.
inline constexpr int kIdleSoundPlayers = 2;

}  // namespace talemo::media
