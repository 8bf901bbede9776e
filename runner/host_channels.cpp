#include "host_channels.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

#include "core/platform/file_picker.h"
#include "core/platform/native_channels.h"
#include "core/platform/taskbar.h"
#include "global_shortcuts.h"
#include "launcher_entry.h"
#include "portal_file_chooser.h"
#include "pulse_audio.h"
#include "raw_input.h"
#include "reduce_motion.h"
#include "spell_checker.h"
#include "spell_languages.h"
#include "spell_worker.h"
#include "window_icons.h"

namespace talemo::runner {

using platform::ChannelCall;
using platform::ChannelRegistration;
using platform::ChannelResponder;
using platform::EventSink;
using platform::NativeChannels;
using platform::StreamHandler;

struct HostChannels::State {
    Options options;
    std::vector<ChannelRegistration> registrations;

    EventSink keyboardSink;
    EventSink mouseSink;
    EventSink deepLinkSink;
    std::vector<QStringList> handOvers;

    // The native-modal guard: depth of "begin" calls not yet ended, and what was held back in this cycle.
    int modalDepth = 0;
    int droppedInput = 0;
    int mutedTicks = 0;

    // The microphone meters of the current listen, one per device it names. `meter` is the one of its
    // "deviceId" (0: none), which the monitor plays back; `tagged` is set when the listen named several
    // devices by "deviceIds", and then every event says which device it belongs to.
    struct LevelMeter {
        QVariant deviceId;  // as the application named it: a text, or null for the default device
        int id = 0;
        bool errorLatched = false;  // an error was delivered since the last level value
    };
    std::unique_ptr<PulseAudio> audio;
    std::vector<LevelMeter> meters;
    int meter = 0;
    bool tagged = false;
    EventSink levelSink;

    LevelMeter* levelMeter(const QVariant& deviceId) {
        for (auto& m : meters) {
            if (m.deviceId == deviceId) return &m;
        }
        return nullptr;
    }
    void removeMeters() {
        for (const auto& m : meters) audio->removeMeter(m.id);
        meters.clear();
        meter = 0;
    }
    EventSink devicesSink;

    std::unique_ptr<SpellWorker> spellWorker;
    WindowIcons icons;
    std::unique_ptr<ReduceMotion> reduceMotion;
    LauncherEntry launcher;
    std::unique_ptr<GlobalShortcuts> shortcuts;  // the Wayland desktop's global keys, made on first listen

    // The dictionaries load on the worker, at its first request: the keyboard layouts' languages, then the
    // interface languages, then Russian and US English (the languages are read here, on the calling thread).
    SpellWorker& spelling() {
        if (!spellWorker) {
            spellWorker = std::make_unique<SpellWorker>(
                [folder = options.dictionaryFolder,
                 languages = spellCheckLanguages(keyboardLayouts(), interfaceLanguages()),
                 personal = options.dataFolder.isEmpty()
                                ? QString()
                                : options.dataFolder +
                                      QStringLiteral("/spellcheck.dic")]() -> std::unique_ptr<SpellEngine> {
                    return std::make_unique<SpellChecker>(folder, languages, personal);
                });
        }
        return *spellWorker;
    }
};

namespace {

QWidget* mainWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible() && !qobject_cast<QFileDialog*>(widget)) return widget;
    }
    return nullptr;
}

// The application key of the scheme icon: "talemo" for the default profile, "talemo-wtest" for the test
// profile, none (the feature is off) for any other.
std::optional<QString> defaultAppKey(const std::optional<QString>& profile) {
    if (!profile) return QStringLiteral("talemo");
    if (*profile == QLatin1String("wtest")) return QStringLiteral("talemo-wtest");
    return std::nullopt;
}

QString installerWindowFile(const QString& dataFolder, const QString& appKey) {
    return dataFolder + QStringLiteral("/installer-window-") + appKey + QStringLiteral(".json");
}

QJsonObject readInstallerWindow(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

QString filterOf(const QString& label, const QVariant& extensions) {
    QStringList patterns;
    for (const QVariant& extension : extensions.toList()) {
        if (extension.typeId() == QMetaType::QString) patterns << QStringLiteral("*.") + extension.toString();
    }
    if (patterns.isEmpty()) return {};
    return (label.isEmpty() ? QStringLiteral("Files") : label) + QStringLiteral(" (") + patterns.join(' ') +
           QLatin1Char(')');
}

// The toolkit's file dialog in the colours of the window's scheme (the app dresses it), never the platform's
// light one.
void openSchemeFileDialog(const PortalFileChooser::Request& request,
                          std::function<void(QStringList)> answer) {
    QWidget* window = mainWindow();
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("host-file-picker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    platform::FilePicker::dressDialog(dialog);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (request.folders) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else if (!request.save) {
        dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    QVariantList extensions;
    for (const QString& e : request.extensions) extensions << e;
    const QString filter = filterOf(request.filterLabel, extensions);
    if (!filter.isEmpty()) dialog->setNameFilter(filter);
    if (request.save && !request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        answer(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    dialog->open();
}

// The device an entry of the level listen names: a text, or null (the default device) for anything else.
QVariant levelDevice(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value : QVariant();
}

// One event of the meter of `deviceId` on the level stream. A listen of one device gets the events as they
// are; a listen of several gets each level as {"type": "level", "deviceId", "level"}, its records with
// "deviceId" added, and its errors with {"deviceId"} as details.
void sendMeterEvent(HostChannels::State* s, const QVariant& deviceId, const PulseAudio::MeterEvent& event) {
    using Kind = PulseAudio::MeterEvent::Kind;
    HostChannels::State::LevelMeter* meter = s->levelMeter(deviceId);
    const EventSink& sink = s->levelSink;
    if (!meter || !sink.active()) return;
    const bool modal = s->modalDepth > 0;
    const auto tag = [&](QVariantMap map) {
        if (s->tagged) map.insert(QStringLiteral("deviceId"), deviceId);
        return map;
    };
    switch (event.kind) {
        case Kind::Level:
            meter->errorLatched = false;
            if (modal) {
                if (meter->id == s->meter) ++s->mutedTicks;
            } else if (s->tagged) {
                sink.success(QVariantMap{{QStringLiteral("type"), QStringLiteral("level")},
                                         {QStringLiteral("deviceId"), deviceId},
                                         {QStringLiteral("level"), event.level}});
            } else {
                sink.success(event.level);
            }
            break;
        case Kind::Error:
            // One error of a run reaches the application, until a level comes again.
            if (!meter->errorLatched && !modal) {
                meter->errorLatched = true;
                sink.error(
                    event.code, event.message,
                    s->tagged ? QVariant(QVariantMap{{QStringLiteral("deviceId"), deviceId}}) : QVariant());
            }
            break;
        case Kind::Started:
            if (!modal) {
                sink.success(tag({{QStringLiteral("type"), QStringLiteral("timing")},
                                  {QStringLiteral("op"), QStringLiteral("start")},
                                  {QStringLiteral("ms"), event.ms},
                                  {QStringLiteral("device"), event.device}}));
            }
            break;
        case Kind::Monitor: {
            if (modal) break;
            QVariantMap map{{QStringLiteral("type"), QStringLiteral("monitor")},
                            {QStringLiteral("state"), event.state},
                            {QStringLiteral("ms"), event.ms},
                            {QStringLiteral("device"), event.device},
                            {QStringLiteral("denoise"), event.denoise}};
            if (!event.code.isEmpty()) map.insert(QStringLiteral("code"), event.code);
            sink.success(tag(map));
            break;
        }
    }
}

// A listen on the level stream: {"deviceId"} meters that device; a "deviceIds" list beside it meters every
// device it names at the same time, each with a capture stream of its own. A listen that replaces another
// keeps the meters of the devices both name running and stops the others; the monitor plays the device of
// "deviceId", and stops when that device changes.
void listenToLevels(HostChannels::State* s, const QVariant& arguments, const EventSink& sink) {
    const QVariantMap map = arguments.toMap();
    const QVariant primary = levelDevice(map.value(QStringLiteral("deviceId")));
    const QVariant list = map.value(QStringLiteral("deviceIds"));
    std::vector<QVariant> wanted{primary};
    s->tagged = platform::isChannelList(list);
    if (s->tagged) {
        for (const QVariant& entry : list.toList()) {
            const QVariant device = levelDevice(entry);
            if (std::find(wanted.begin(), wanted.end(), device) == wanted.end()) wanted.push_back(device);
        }
    }
    s->levelSink = sink;
    const HostChannels::State::LevelMeter* before = nullptr;
    for (const auto& m : s->meters) {
        if (m.id == s->meter) before = &m;
    }
    if (before && before->deviceId != primary) s->audio->stopMonitor(before->id);
    std::erase_if(s->meters, [&](const HostChannels::State::LevelMeter& m) {
        if (std::find(wanted.begin(), wanted.end(), m.deviceId) != wanted.end()) return false;
        s->audio->removeMeter(m.id);
        return true;
    });
    for (const QVariant& device : wanted) {
        if (s->levelMeter(device)) continue;
        // Listed before it is made: a meter may report at once (no server to connect to).
        s->meters.push_back({device, 0, false});
        const int id = s->audio->addMeter(
            device.toString(),
            [s, device](const PulseAudio::MeterEvent& event) { sendMeterEvent(s, device, event); });
        if (auto* made = s->levelMeter(device)) made->id = id;
    }
    s->meter = s->levelMeter(primary)->id;
}

}  // namespace

HostChannels::HostChannels(Options options, QObject* parent)
    : QObject(parent), state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    State* s = state_.get();
    auto& channels = NativeChannels::instance();
    auto& regs = s->registrations;

    // Global input: raw X input on an X11 desktop. On a Wayland desktop XWayland hears only what is aimed at
    // its own windows, so raw input is not used there: the keyboard hook goes through the desktop portal's
    // GlobalShortcuts, bound to the shortcuts the listen names, and the mouse buttons have no Wayland form.
    const bool inputAvailable = s->options.rawInput && s->options.rawInput->running();
    const bool wayland = s->options.waylandSession;
    const auto unavailable = [wayland](const EventSink& sink) {
        sink.error(QStringLiteral("unavailable"),
                   wayland
                       ? QStringLiteral("Global keys on a Wayland desktop need the portal's GlobalShortcuts")
                       : QStringLiteral("Global keys and buttons need an X11 display"),
                   QVariantMap{{QStringLiteral("reason"),
                                wayland ? QStringLiteral("wayland") : QStringLiteral("noDisplay")}});
    };
    const auto hook = [inputAvailable, unavailable](EventSink State::*slot, State* state) {
        return StreamHandler{[state, slot, inputAvailable, unavailable](const QVariant&, EventSink sink) {
                                 if (!inputAvailable) unavailable(sink);
                                 state->*slot = sink;
                             },
                             [state, slot](const QVariant&) { state->*slot = {}; }};
    };
    regs.push_back(
        channels.registerStreamHandler(QStringLiteral("talemo/mouse_hook"), hook(&State::mouseSink, s)));
    if (wayland && !inputAvailable) {
        regs.push_back(channels.registerStreamHandler(
            QStringLiteral("talemo/keyboard_hook"),
            StreamHandler{
                [s, unavailable](const QVariant& arguments, EventSink sink) {
                    s->keyboardSink = sink;
                    if (!s->shortcuts) {
                        s->shortcuts = std::make_unique<GlobalShortcuts>(GlobalShortcuts::Handlers{
                            .transition =
                                [s](const QString& code, bool down) {
                                    if (s->modalDepth > 0) {
                                        ++s->droppedInput;
                                        return;
                                    }
                                    if (!s->keyboardSink.active()) return;
                                    s->keyboardSink.success(QVariantMap{{QStringLiteral("code"), 0},
                                                                        {QStringLiteral("down"), down},
                                                                        {QStringLiteral("webCode"), code}});
                                },
                            .failed =
                                [s, unavailable](const QString&) {
                                    if (s->keyboardSink.active()) unavailable(s->keyboardSink);
                                }});
                    }
                    s->shortcuts->bind(arguments.toMap().value(QStringLiteral("shortcuts")).toList());
                },
                [s](const QVariant&) {
                    s->keyboardSink = {};
                    if (s->shortcuts) s->shortcuts->close();
                }}));
    } else {
        regs.push_back(channels.registerStreamHandler(QStringLiteral("talemo/keyboard_hook"),
                                                      hook(&State::keyboardSink, s)));
    }
    if (inputAvailable) {
        s->options.rawInput->setTarget(this, [s](const RawInput::Event& event) {
            if (s->modalDepth > 0) {
                ++s->droppedInput;
                return;
            }
            QVariantMap map;
            map.insert(event.key ? QStringLiteral("code") : QStringLiteral("button"), event.code);
            map.insert(QStringLiteral("down"), event.down);
            const EventSink& sink = event.key ? s->keyboardSink : s->mouseSink;
            if (sink.active()) sink.success(map);
        });
    }

    // The microphone meter and monitor, and the default devices.
    s->audio = std::make_unique<PulseAudio>(s->options.pulseServer);
    regs.push_back(channels.registerStreamHandler(
        QStringLiteral("talemo/mic_level"),
        StreamHandler{[s](const QVariant& arguments, EventSink sink) { listenToLevels(s, arguments, sink); },
                      [s](const QVariant&) {
                          s->removeMeters();
                          s->levelSink = {};
                      }}));
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/mic_monitor"), [s](const ChannelCall& call, ChannelResponder reply) {
            if (call.method == QLatin1String("start")) {
                if (!s->meter || !s->audio->hasMeter(s->meter)) {
                    reply.error(QStringLiteral("no-meter"), QStringLiteral("The level meter is not running"));
                    return;
                }
                s->audio->startMonitor(s->meter,
                                       call.text(QStringLiteral("outputDeviceId")).value_or(QString()),
                                       call.flag(QStringLiteral("denoise")).value_or(false));
                reply.success(true);
            } else if (call.method == QLatin1String("stop")) {
                if (s->meter) s->audio->stopMonitor(s->meter);
                reply.success(true);
            } else {
                reply.notImplemented();
            }
        }));
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/audio_defaults"), [s](const ChannelCall& call, ChannelResponder reply) {
            if (call.method != QLatin1String("query")) {
                reply.notImplemented();
                return;
            }
            // One default per direction serves the communications and the console role alike. Answered
            // when the server has, or empty after its time-out: the UI thread does not wait.
            s->audio->queryDefaults([reply](const std::optional<PulseAudio::Defaults>& defaults) {
                QVariantMap map;
                if (defaults) {
                    const auto pair = [&map](const char* prefix, const QString& id, const QString& name) {
                        if (id.isEmpty()) return;
                        map.insert(QLatin1String(prefix) + QStringLiteral("Id"), id);
                        map.insert(QLatin1String(prefix) + QStringLiteral("Name"), name);
                    };
                    pair("capture", defaults->captureId, defaults->captureName);
                    pair("render", defaults->renderId, defaults->renderName);
                    pair("consoleCapture", defaults->captureId, defaults->captureName);
                    pair("consoleRender", defaults->renderId, defaults->renderName);
                }
                reply.success(map);
            });
        }));
    regs.push_back(channels.registerStreamHandler(
        QStringLiteral("talemo/audio_defaults/events"),
        StreamHandler{[s](const QVariant&, EventSink sink) {
                          s->devicesSink = sink;
                          s->audio->setDeviceListener([s](const PulseAudio::DeviceEvent& event) {
                              if (s->modalDepth > 0 || !s->devicesSink.active()) return;
                              QVariantMap map{{QStringLiteral("kind"), event.kind}};
                              if (!event.deviceId.isEmpty())
                                  map.insert(QStringLiteral("deviceId"), event.deviceId);
                              if (event.kind != QLatin1String("defaultChanged")) {
                                  s->devicesSink.success(map);
                                  return;
                              }
                              map.insert(QStringLiteral("flow"), event.flow);
                              for (const char* role : {"communications", "console"}) {
                                  map.insert(QStringLiteral("role"), QLatin1String(role));
                                  s->devicesSink.success(map);
                              }
                          });
                      },
                      [s](const QVariant&) {
                          s->audio->setDeviceListener({});
                          s->devicesSink = {};
                      }}));

    // The native-modal guard.
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/native_modal"), [s](const ChannelCall& call, ChannelResponder reply) {
            if (call.method == QLatin1String("begin")) {
                if (s->modalDepth++ == 0) {
                    s->droppedInput = 0;
                    s->mutedTicks = 0;
                    if (s->options.rawInput) s->options.rawInput->setSuspended(true);
                }
                reply.success();
            } else if (call.method == QLatin1String("end")) {
                if (s->modalDepth > 0 && --s->modalDepth == 0 && s->options.rawInput) {
                    s->options.rawInput->setSuspended(false);
                }
                reply.success(QVariantMap{{QStringLiteral("droppedInput"), s->droppedInput},
                                          {QStringLiteral("mutedTicks"), s->mutedTicks},
                                          {QStringLiteral("suspendTimedOut"), false},
                                          {QStringLiteral("ghostRecoveries"), 0}});
            } else {
                reply.notImplemented();
            }
        }));

    // Spell check.
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/spellcheck"), [s](const ChannelCall& call, ChannelResponder reply) {
            if (call.method == QLatin1String("check")) {
                s->spelling().check(
                    call.text(QStringLiteral("text")).value_or(QString()),
                    call.text(QStringLiteral("field")).value_or(QString()),
                    [reply](std::optional<std::vector<SpellIssue>> issues) {
                        if (!issues) {
                            reply.error(QStringLiteral("superseded"),
                                        QStringLiteral("a later check of the field replaced this one"));
                            return;
                        }
                        QVariantList out;
                        for (const SpellIssue& issue : *issues) {
                            out << QVariantMap{{QStringLiteral("start"), issue.start},
                                               {QStringLiteral("length"), issue.length},
                                               {QStringLiteral("suggestions"), QVariantList()}};
                        }
                        reply.success(out);
                    });
            } else if (call.method == QLatin1String("cancel")) {
                s->spelling().cancel(call.text(QStringLiteral("field")).value_or(QString()));
                reply.success();
            } else if (call.method == QLatin1String("suggest")) {
                s->spelling().suggest(call.text(QStringLiteral("word")).value_or(QString()),
                                      [reply](const QStringList& words) { reply.success(QVariant(words)); });
            } else if (call.method == QLatin1String("languages")) {
                s->spelling().languages([reply](const QStringList& tags) { reply.success(QVariant(tags)); });
            } else if (call.method == QLatin1String("add")) {
                s->spelling().add(call.text(QStringLiteral("word")).value_or(QString()));
                reply.success();
            } else {
                reply.notImplemented();
            }
        }));

    // The unread badge on the window icon, drawn over the scheme's icon.
    s->icons.setBase(QGuiApplication::windowIcon());
    platform::WindowIconBase::setTaker([s](const QIcon& icon) { s->icons.setBase(icon); });
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/taskbar_badge"), [s](const ChannelCall& call, ChannelResponder reply) {
            if (call.method == QLatin1String("set")) {
                const auto count = call.integer(QStringLiteral("count"));
                const int shown = count ? static_cast<int>(static_cast<std::int32_t>(*count)) : 0;
                const bool dot = call.flag(QStringLiteral("dot")).value_or(false);
                s->icons.setBadge(shown, dot);
                s->launcher.show(shown);
                reply.success();
            } else if (call.method == QLatin1String("clear")) {
                s->icons.setBadge(0, false);
                s->launcher.show(0);
                reply.success();
            } else {
                reply.notImplemented();
            }
        }));

    // The scheme icon: the window icon, and the values the installer's window is drawn with.
    if (const auto key = defaultAppKey(s->options.profile); key && !s->options.dataFolder.isEmpty()) {
        const QString icon = readInstallerWindow(installerWindowFile(s->options.dataFolder, *key))
                                 .value(QStringLiteral("Icon"))
                                 .toString();
        if (isFile(icon)) s->icons.setBase(QIcon(icon));
    }
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/scheme_icon"), [s](const ChannelCall& call, ChannelResponder reply) {
            // The key names a file of the data folder: plain names only.
            static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
            const QString key = call.text(QStringLiteral("appKey")).value_or(QString());
            if (!keyForm.match(key).hasMatch() || key.contains(QLatin1String(".."))) {
                reply.error(QStringLiteral("args"), QStringLiteral("appKey"));
            } else if (call.method == QLatin1String("writeKey")) {
                const QVariant values = call.argumentMap().value(QStringLiteral("values"));
                if (values.typeId() != QMetaType::QVariantMap) {
                    reply.error(QStringLiteral("args"), QStringLiteral("values"));
                    return;
                }
                const QString path = installerWindowFile(s->options.dataFolder, key);
                QJsonObject stored = readInstallerWindow(path);
                const QVariantMap map = values.toMap();
                for (auto it = map.begin(); it != map.end(); ++it) {
                    const int type = it.value().typeId();
                    if (type == QMetaType::QString) {
                        stored.insert(it.key(), it.value().toString());
                    } else if (type == QMetaType::Int || type == QMetaType::LongLong) {
                        stored.insert(it.key(), static_cast<qint64>(
                                                    static_cast<std::int32_t>(it.value().toLongLong())));
                    }
                }
                QDir().mkpath(s->options.dataFolder);
                QSaveFile file(path);
                if (s->options.dataFolder.isEmpty() || !file.open(QIODevice::WriteOnly) ||
                    file.write(QJsonDocument(stored).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
                    reply.error(QStringLiteral("registry"), QStringLiteral("write"));
                    return;
                }
                reply.success();
            } else if (call.method == QLatin1String("applyIcon")) {
                const QString icon = call.text(QStringLiteral("icon")).value_or(QString());
                if (!isFile(icon)) {
                    reply.error(QStringLiteral("icon"), QStringLiteral("no such file"));
                    return;
                }
                const QIcon loaded(icon);
                const bool window = !loaded.availableSizes().isEmpty() || !loaded.pixmap(32).isNull();
                if (window) s->icons.setBase(loaded);
                // No shortcut files carry the icon here: the desktop entry names the icon by theme name.
                reply.success(QVariantMap{{QStringLiteral("seen"), 0},
                                          {QStringLiteral("changed"), 0},
                                          {QStringLiteral("window"), window}});
            } else {
                reply.notImplemented();
            }
        }));

    // File dialogs: open() returns at once, the answer follows when the dialog closes. The desktop portal's
    // chooser where one answers on the session bus, else a dialog of the toolkit in the window's scheme.
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/file_picker"), [](const ChannelCall& call, ChannelResponder reply) {
            const bool save = call.method == QLatin1String("save");
            if (!save && call.method != QLatin1String("open")) {
                reply.notImplemented();
                return;
            }
            PortalFileChooser::Request request;
            request.save = save;
            request.multiple = call.flag(QStringLiteral("multiple")).value_or(false);
            request.folders = call.flag(QStringLiteral("folders")).value_or(false);
            request.filterLabel = call.text(QStringLiteral("label")).value_or(QString());
            for (const QVariant& e : call.argumentMap().value(QStringLiteral("extensions")).toList())
                if (e.typeId() == QMetaType::QString) request.extensions << e.toString();
            request.suggestedName = call.text(QStringLiteral("suggestedName")).value_or(QString());
            if (QWidget* window = mainWindow();
                window && QGuiApplication::platformName() == QLatin1String("xcb"))
                request.parentWindow = QStringLiteral("x11:%1").arg(window->winId(), 0, 16);
            const auto answer = [reply, save](const QStringList& paths) {
                if (save) {
                    reply.success(paths.isEmpty() ? QVariant() : QVariant(paths.first()));
                } else {
                    reply.success(QVariant(paths));
                }
            };
            PortalFileChooser::ask(request, answer,
                                   [request, answer] { openSchemeFileDialog(request, answer); });
        }));

    // Window services. The desktop's reduce-motion choice comes from its settings portal; a change is told to
    // the application, except while a native dialog runs (it asks again when the dialog has closed).
    s->reduceMotion = std::make_unique<ReduceMotion>();
    s->reduceMotion->setListener([s](bool reduce) {
        if (s->modalDepth > 0) return;
        NativeChannels::instance().sendToApp(QStringLiteral("talemo/reduce_motion"),
                                             QStringLiteral("changed"), reduce);
    });
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/reduce_motion"), [s](const ChannelCall& call, ChannelResponder reply) {
            if (call.method == QLatin1String("get")) {
                s->reduceMotion->whenRead([reply](bool reduce) { reply.success(reduce); });
            } else {
                reply.notImplemented();
            }
        }));
    regs.push_back(channels.registerMethodHandler(
        QStringLiteral("talemo/window_attention"), [](const ChannelCall& call, ChannelResponder reply) {
            if (call.method != QLatin1String("flash")) {
                reply.notImplemented();
                return;
            }
            // true: the window asks for attention until it is activated or told false; false: the request
            // ends (the window manager drops its urgency hint).
            if (call.arguments.typeId() == QMetaType::Bool) {
                if (QWidget* window = mainWindow()) {
                    if (call.arguments.toBool()) {
                        QApplication::alert(window, 0);
                    } else if (QWindow* handle = window->windowHandle()) {
                        // The slot a timed alert ends with: it takes the attention state off the platform
                        // window, so that the next alert is shown again.
                        QMetaObject::invokeMethod(handle, "_q_clearAlert", Qt::DirectConnection);
                    }
                }
            }
            reply.success();
        }));

    // Command lines handed over by later starts of the same profile.
    regs.push_back(channels.registerStreamHandler(
        QStringLiteral("talemo/deep_links"), StreamHandler{[s](const QVariant&, EventSink sink) {
                                                               s->deepLinkSink = sink;
                                                               auto queued = std::move(s->handOvers);
                                                               s->handOvers.clear();
                                                               for (const QStringList& arguments : queued)
                                                                   sink.success(QVariant(arguments));
                                                           },
                                                           [s](const QVariant&) { s->deepLinkSink = {}; }}));

    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool HostChannels::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && !qobject_cast<QDialog*>(widget) &&
            widget->windowType() == Qt::Window) {
            const qreal ratio = widget->devicePixelRatioF();
            NativeChannels::instance().sendToApp(
                QStringLiteral("talemo/window_metrics"), QStringLiteral("resync"),
                QVariantMap{{QStringLiteral("width"), qRound(widget->width() * ratio)},
                            {QStringLiteral("height"), qRound(widget->height() * ratio)}});
        }
    }
    return QObject::eventFilter(watched, event);
}

HostChannels::~HostChannels() {
    platform::WindowIconBase::setTaker({});
    if (state_->options.rawInput) state_->options.rawInput->setTarget(nullptr, {});
}

void HostChannels::deliverHandOver(const QStringList& arguments) {
    if (state_->deepLinkSink.active()) {
        state_->deepLinkSink.success(QVariant(arguments));
    } else {
        state_->handOvers.push_back(arguments);
    }
}

bool HostChannels::nativeModalActive() const {
    return state_->modalDepth > 0;
}

}  // namespace talemo::runner
