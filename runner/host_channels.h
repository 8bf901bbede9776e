#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace talemo::runner {

class RawInput;
class SingleInstance;

// Registers the host's native channel handlers on the application library's registry and serves them on
// the UI thread, for as long as it lives (make it once the application object exists):
//   talemo/keyboard_hook, talemo/mouse_hook  global key and button transitions (RawInput); a listen without
//                                           an X11 display gets the stream error "unavailable" (details:
//                                           "reason" "noDisplay"); on a Wayland desktop the keyboard hook
//                                           binds the listen's "shortcuts" through the desktop portal
//                                           (GlobalShortcuts) and says "unavailable" ("reason" "wayland")
//                                           when the portal cannot serve, the mouse hook always
//   talemo/native_modal                     begin/end around native dialogs: input is held back meanwhile
//   talemo/spellcheck                       check, cancel, suggest, languages, add (a SpellWorker: Hunspell
//                                           on a thread of its own, the dictionaries loaded at first use; a
//                                           check of a "field" replaced by a later one answers "superseded")
//   talemo/taskbar_badge, talemo/scheme_icon  the unread badge and the scheme icon, drawn on the window icon
//   talemo/file_picker                      open and save dialogs that leave the event loop running
//   talemo/reduce_motion, talemo/window_attention  the window services: the desktop's reduce-motion choice
//                                           (ReduceMotion, "changed" calls to the application), attention on
//                                           and off
//   talemo/deep_links                       a stream of the command lines that later starts handed over
//   talemo/window_metrics (to the application)  "resync" with the client size whenever the window is shown
//   talemo/mic_level, talemo/mic_monitor, talemo/audio_defaults(/events)  the PulseAudio engine (a meter
//                                           for every device a level listen names)
// The channels of facilities without a Linux counterpart (capture capabilities, import patching and library
// hooks, the thumb bar, raw capture hooks) stay unregistered.
class HostChannels : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dataFolder{};  // where the personal dictionary and the scheme values are kept
        QString dictionaryFolder = QStringLiteral("/usr/share/hunspell");
        RawInput* rawInput = nullptr;      // none: the hook channels report themselves unavailable
        std::optional<QString> profile{};  // selects the application key of the scheme icon
        QString pulseServer{};             // empty: the user's PulseAudio server
        // A Wayland desktop: without raw input the keyboard hook binds the listen's "shortcuts" through the
        // desktop portal (GlobalShortcuts), and the hooks say "unavailable" with the reason "wayland".
        bool waylandSession = false;
    };

    explicit HostChannels(Options options, QObject* parent = nullptr);
    ~HostChannels() override;

    // A start that another instance handed over; delivered to the deep-link listener, or kept until one
    // listens.
    void deliverHandOver(const QStringList& arguments);

    // True while a native dialog runs (between the outermost "begin" and its "end").
    bool nativeModalActive() const;

    struct State;

protected:
    // Each time a main window is shown: "resync" with its size in physical pixels on talemo/window_metrics.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<State> state_;
};

}  // namespace talemo::runner
