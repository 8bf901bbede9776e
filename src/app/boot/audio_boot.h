#pragma once

// What start-up needs of the voice engine: the audio engine hold started early and the audio stack boot
// that waits for it. The voice engine replaces these with its own full forms; the names and shapes stay.

#include <QCoroTask>
#include <QString>
#include <vector>

namespace talemo::app {

// The result of booting the audio stack: the devices found and whether the stack is ready.
struct AudioStackBootResult {
    std::vector<QString> inputs;
    std::vector<QString> outputs;
    std::vector<QString> cameras;
    bool ready = false;
    bool operator==(const AudioStackBootResult&) const = default;
};

// Starts the audio engine hold once and remembers its completion.
class AudioEngineHold {
public:
    // Returns at once; later calls keep the first start.
    static void start();
    static bool started();
    // Completes once the hold is in place.
    static QCoro::Task<> ready();
};

class AudioStack {
public:
    // Awaits the audio engine hold, then gathers the devices. Never throws: without a device service the
    // result is empty and not ready, with a WARNING "audio.stack.boot.failed ms=" + elapsed + ": " + reason.
    static QCoro::Task<AudioStackBootResult> boot();
};

}  // namespace talemo::app
