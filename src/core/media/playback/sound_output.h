#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <variant>

namespace talemo::media {

class MpvPlayer;

// A sound file of the application's assets ("sounds/<file>"), or a whole audio file in memory.
struct AssetSoundSource {
    QString path;
};
struct BytesSoundSource {
    QByteArray bytes;
};
using SoundSource = std::variant<AssetSoundSource, BytesSoundSource>;

// The folder of the application's assets: $TALEMO_ASSET_DIR, else "assets" beside the program, else the
// checkout's assets folder (development builds and tests).
QString assetFolder();

// One player that plays one source at a time. Every operation may throw; the handlers run on the thread
// that made it, never from inside one of its calls.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual void setHandlers(std::function<void(const QString& error)> onError,
                             std::function<void(bool completed)> onCompleted) = 0;
    // Loads the source and starts playing it at once.
    virtual void open(const SoundSource& source) = 0;
    virtual void setVolume(double percent) = 0;  // 0..100
    virtual void setLooping(bool looping) = 0;
    // The output device by libmpv's name ("auto", "pulse/<sink>", ...).
    virtual void setDevice(const QString& device) = 0;
    virtual void stop() = 0;
    virtual void dispose() = 0;
    virtual QStringList deviceNames() = 0;
    // The device names, handed to `done` on this output's thread (at once here; later where the player
    // lives on another thread), never after the output is gone.
    virtual void listDevices(std::function<void(const QStringList& names)> done) {
        const QStringList names = deviceNames();
        if (done) done(names);
    }
};

// A SoundOutput over one libmpv player.
class MpvSoundOutput : public SoundOutput {
public:
    // `audioOutput` is libmpv's "ao" option; empty keeps the library's choice.
    explicit MpvSoundOutput(const QString& audioOutput = {});
    ~MpvSoundOutput() override;

    void setHandlers(std::function<void(const QString&)> onError,
                     std::function<void(bool)> onCompleted) override;
    void open(const SoundSource& source) override;
    void setVolume(double percent) override;
    void setLooping(bool looping) override;
    void setDevice(const QString& device) override;
    void stop() override;
    void dispose() override;
    QStringList deviceNames() override;

    MpvPlayer& player() { return *player_; }

private:
    std::unique_ptr<MpvPlayer> player_;
};

// The output of interface sounds: the client's own WAV sounds go straight to the sound server; anything
// else (and everything when $TALEMO_SOUND_AO names a libmpv audio output) to a ThreadedSoundOutput, a
// libmpv player on the sound thread, which opens libmpv there before its first player.
std::unique_ptr<SoundOutput> defaultSoundOutput();

// Destroys an output from the event loop, so that it may be let go from inside one of its own handlers.
void releaseOutputLater(std::unique_ptr<SoundOutput> output);

}  // namespace talemo::media
