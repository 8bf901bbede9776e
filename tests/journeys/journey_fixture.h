#pragma once

// User journeys: the whole application in this test process, started as the host program starts it (the
// frame's start-up with the program's own steps), against the development backend with its demo world
// (`--seed`) on a free loopback port, with an application folder of its own. A journey drives it by the
// widgets' keys (objectName) as a user would (clicks, typing, drags) and checks what the user sees.
//
// One backend serves every journey of a suite (a suite whose backend keeps its state in a file has one per
// journey, its file in the journey's folder); each journey starts the application on a fresh application
// folder (a first start) and quits it at its end. A journey that changes the demo world puts
// it back. Each later feature adds its journey here, on this fixture.
//
// Every journey runs with the stall probe (core/state/stall_probe.h): from the moment the first window
// shows until the journey ends, an event of the application that keeps the main loop waiting more than
// `stallLimit()` fails the journey, which prints the slowest five with the events that held the UI thread.
// Time spent outside any event is the journey's own (its waits on the backend, its checks of the screen)
// and is printed, not held against the application; its looks at the screen (find, painted) are marked as
// not the program's and left out of the figures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QWindow>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/desktop_startup_steps.h"
#include "app/root_window.h"
#include "app/startup.h"
#include "core/config/app_config.h"
#include "core/net/cookies/cookie_store.h"
#include "core/net/cookies/protected_cookie_cipher.h"
#include "core/platform/app_paths.h"
#include "core/platform/preferences.h"
#include "core/state/microtask.h"
#include "core/state/spawn.h"
#include "core/state/stall_probe.h"
#include "core/theme/start_look.h"
#include "dev_server.h"
#include "features/conversations/outbox/outbox_store.h"
#include "features/voice/devices/audio_device_service.h"
#include "press_where_drawn.h"
#include "run_task.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/painted_parts.h"
#include "shared/widgets/virtual_list.h"
#include "start_window.h"

namespace talemo::test {

// The demo accounts of the development backend's demo world (devserver/fixtures/demo_accounts.json).
struct DemoAccount {
    const char* email;
    const char* password;
    const char* userId;
    const char* username;  // what the user panel shows
    const char* displayName;
};
inline constexpr DemoAccount kAnna{"anna@demo.talemo.test", "anna-demo-2026", "25955942400012", "demo.anna",
                                   "Anna"};
inline constexpr DemoAccount kBoris{"boris@demo.talemo.test", "boris-demo-2026", "32818790400013",
                                    "demo.boris", "Boris"};
inline constexpr DemoAccount kVera{"vera@demo.talemo.test", "vera-demo-2026", "49723392000014", "demo.vera",
                                   "Vera"};
inline constexpr DemoAccount kLena{"lena@demo.talemo.test", "lena-demo-2026", "63385190400016", "demo.lena",
                                   "Lena"};

// The big server of the demo world and some of its channels.
inline const QString kBigServer = QStringLiteral("200");

// A build with the address and undefined-behaviour sanitizers runs the same code several times slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int kSanitizerSlowdown = 10;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

// A drag of `data` entered and dropped at `at` of the window, as the window system hands it over: the
// window finds the widget under the point that takes drops.
// `whileOver` runs while the drag is over the point, before the drop.
inline bool dropOnWindow(QWidget* window, QMimeData& data, QPoint at,
                         const std::function<void()>& whileOver = {}) {
    QWindow* handle = window->windowHandle();
    if (!handle) return false;
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    if (!enter.isAccepted()) return false;
    if (whileOver) whileOver();
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}

class JourneyTest : public ::testing::Test {
protected:
    // Waits for what is shown are generous: a loaded machine may be slow, a healthy run is fast.
    static constexpr std::chrono::milliseconds kShowWait{20000};
    // The longest an event may keep the main loop waiting once the first window shows; a sanitizer build
    // allows for its slowdown.
    static constexpr std::chrono::milliseconds kStallLimit{150};
    static constexpr std::chrono::milliseconds stallLimit() { return kStallLimit * kSanitizerSlowdown; }

    static void SetUpTestSuite() { ++suitesInProcess_; }
    static void TearDownTestSuite() { backend_.reset(); }

    // Whether the journey's backend keeps its accounts, sessions and world in a file of the journey's folder
    // (`--state`), so that a restart of the backend keeps the client signed in. Without it one backend with
    // its world in memory serves every journey of the suite.
    virtual bool backendKeepsState() const { return false; }
    // Started as the host program starts it: the client builds into the program's own first window,
    // painted with the look the profile kept.
    virtual bool inProgramsWindow() const { return false; }
    // More arguments of the journey's backend (the suite's own worlds).
    virtual QStringList backendArguments() { return {}; }

    void SetUp() override {
        if (suitesInProcess_ > 1)
            GTEST_SKIP() << "another journey suite ran in this process: run one suite per process "
                            "(--gtest_filter='Suite.*'), as CTest does";
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        ASSERT_TRUE(startJourneyBackend()) << "the development backend did not start";
        // The application's folders (data, settings, cache) are the journey's own: every journey is a
        // first start.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qputenv(name, (folder_->path() + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
        platform::Preferences::instance().drainWrites(std::chrono::seconds(3));
        // The application's folder is named after the program, which the start-up names "talemo": named so
        // before the preferences are first used, every start of the journey uses the same folder.
        QCoreApplication::setApplicationName(QStringLiteral("talemo"));
        platform::Preferences::instance().useStore({});
        // The reconnect curtain shows after one second of a lost connection instead of ten, to keep the
        // journeys short (a local choice stored on this machine, as the user's settings are).
        platform::Preferences::instance().setText(
            QStringLiteral("reconnect.curtain.v1"),
            QStringLiteral("{\"phrases\":{},\"hint\":{},\"delaySeconds\":1,\"phraseSeconds\":8}"));
        stallProbe_ = std::make_unique<state::StallProbe>();
        stallProbe_->start(/*counting=*/false);
        startApp();
    }

    void TearDown() override {
        checkStalls();
        quitApp();
        stallProbe_.reset();
        // A backend that keeps its state in the journey's folder ends with the journey.
        if (backendKeepsState()) {
            backend_.reset();
        } else if (backend_ && !backendUp()) {
            startBackend();
        }
    }

    // ---- the application
    // Starts the application as the host program does: the cookie jars' registry, then the start-up steps.
    void startApp() {
        net::CookieJarRegistry::Options cookies;
        cookies.cipher = net::protectedCookieCiphers();
        net::CookieJarRegistry::installShared(net::CookieJarRegistry::create(std::move(cookies)));
        // One outbox store for the process, as the host program has: the journey's own folder.
        conversations::OutboxStore::installShared(conversations::createPlatformOutboxStore());
        if (inProgramsWindow()) {
            // As the program makes it: its logo and icon read before it maps, its first frame kept (the
            // suites that know the program's folder; others show the backdrop alone).
#ifdef TALEMO_PROGRAM_DIR
            const QString beside = QStringLiteral(TALEMO_PROGRAM_DIR);
#else
            const QString beside;
#endif
            programWindow_ = std::make_unique<runner::StartWindow>(
                theme::StartLook::keptIn(platform::AppPaths::profileFolder() + u'/' +
                                         theme::StartLook::fileName()),
                beside.isEmpty() ? QString()
                                 : beside + QStringLiteral("/assets/icon/talemo-icon-mark-256.png"),
                beside.isEmpty()
                    ? QStringList()
                    : runner::StartWindow::iconFiles(platform::AppPaths::profileFolder(), beside));
            programWindow_->resize(1400, 900);
            programWindow_->waitForArt(std::chrono::seconds(10));
            programWindow_->show();
            programFirstFrame_ = programWindow_->grab().toImage();
        }
        steps_ = std::make_shared<app::DesktopStartupSteps>(programWindow_.get());
        // Start-up, up to its first window, is not measured.
        if (stallProbe_) stallProbe_->setCounting(false);
        state::spawn(app::startApplication({}, steps_), QStringLiteral("startup"));
        ASSERT_TRUE(spinUntil([&] { return window() && window()->isVisible(); }, kShowWait))
            << "the window did not show";
        settle();
        if (stallProbe_) stallProbe_->setCounting(true);
        // The media framework starts on a worker (measured: the window is up): a journey's own use of it (a
        // virtual microphone) waits until it has, since a second start beside the first may see half its
        // registry.
        ASSERT_TRUE(spinUntil([] { return voice::AudioEngineHold::tried(); }, kShowWait))
            << "the audio engine did not start";
    }
    // Fails the journey on an event that kept the main loop waiting more than `stallLimit()` since the first
    // window showed; prints the run's figures either way.
    void checkStalls() {
        if (!stallProbe_) return;
        stallProbe_->setCounting(false);
        QStringList slowest;
        for (const state::Stall& stall : stallProbe_->slowest(5)) slowest << stall.describe();
        const QString figures =
            QStringLiteral("stall probe: %1 ticks, p99 %2 ms, worst %3 ms; slowest: %4")
                .arg(stallProbe_->ticks())
                .arg(stallProbe_->percentile(99).count())
                .arg(stallProbe_->worst().count())
                .arg(slowest.isEmpty() ? QStringLiteral("none") : slowest.join(QStringLiteral("; ")));
        std::cout << figures.toStdString() << std::endl;
        QStringList held;
        for (const state::Stall& stall : stallProbe_->over(stallLimit())) {
            if (stall.eventTime.count() > 0) held << stall.describe();
        }
        EXPECT_TRUE(held.isEmpty()) << "the application kept the main loop waiting more than "
                                    << stallLimit().count()
                                    << " ms: " << held.join(QStringLiteral("; ")).toStdString() << "; "
                                    << figures.toStdString();
    }
    // Ends the application: the window, its session and every account's container go, as when the
    // program ends. The preferences are read again from the disk at the next start.
    void quitApp() {
        if (!steps_) return;
        // Ending is not measured.
        if (stallProbe_) stallProbe_->setCounting(false);
        ui::closeCurrentMenu();
        QPointer<QWidget> oldWindow = window();
        steps_.reset();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
            spinFor(std::chrono::milliseconds(20));
        }
        const bool windowGone = spinUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return oldWindow.isNull();
            },
            std::chrono::seconds(1));
        // A window that outlives its application keeps its containers, so a later journey in the same process
        // would share the backend with a second, still connected client.
        EXPECT_TRUE(windowGone) << "the window outlived its application";
        programWindow_.reset();
        // As the program does at its end: the outbox's last snapshots and what is still queued for the
        // preferences file are written.
        EXPECT_TRUE(conversations::drainOutboxWrites(std::chrono::seconds(3)));
        conversations::OutboxStore::installShared({});
        EXPECT_TRUE(platform::Preferences::instance().drainWrites(std::chrono::seconds(3)));
        platform::Preferences::instance().useStore({});
    }
    app::RootWindow* window() const {
        return steps_ ? steps_->window() : nullptr;
    }
    // The program's own window the client was built into (inProgramsWindow), else none.
    runner::StartWindow* programWindow() const {
        return programWindow_.get();
    }
    // What the program's window showed in its first frame, before the client was built into it.
    const QImage& programFirstFrame() const {
        return programFirstFrame_;
    }
    // The journey's stall probe (its figures so far).
    const state::StallProbe* stallProbe() const {
        return stallProbe_.get();
    }
    // The late turns of the main loop while `step` runs (a wait of the test's own included): each one over
    // `stallLimit()`, and each one over `kStallLimit` that no event of the client's explains (a blocking
    // wait, which a sanitizer build does not slow down), described.
    QStringList stallsWhile(const std::function<void()>& step) {
        QStringList held;
        if (!stallProbe_) {
            step();
            return held;
        }
        stallProbe_->setListener(kStallLimit, [&held](const state::Stall& stall) {
            if (stall.eventTime.count() == 0 || stall.own() > stallLimit()) held << stall.describe();
        });
        step();
        spinFor(4 * state::StallProbe::kTick);  // the probe's next ticks tell how late the loop came back
        stallProbe_->setListener(kStallLimit, {});
        return held;
    }

    // The journey's own folder (0700), removed when the journey ends.
    QString journeyFolder() const {
        return folder_->path();
    }

    // ---- the backend
    static DevServer& backend() {
        return *backend_;
    }
    static bool backendUp() {
        return backend_ && backend_->port() != 0;
    }
    static bool startBackend() {
        return backend_->start();
    }
    // The file where a backend that keeps its state writes it.
    QString backendStateFile() const {
        return folder_->path() + QStringLiteral("/devserver-state.json");
    }
    // Whether the backend's state file holds a session of that user (written a moment after a change).
    bool backendKeepsSessionOf(const DemoAccount& account) const {
        QFile file(backendStateFile());
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QByteArray text = file.readAll();
        const auto saved =
            nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        if (!saved.is_object()) return false;
        const auto& sessions =
            saved.value(nlohmann::json::json_pointer("/sections/accounts/sessions/$map"), nlohmann::json());
        if (!sessions.is_array()) return false;
        for (const auto& entry : sessions) {
            // The demo world's own sessions of the account (its other devices) are there from the start.
            if (entry.is_array() && entry.size() == 2 && entry[1].is_object() &&
                entry[1].value("userId", std::string()) == account.userId &&
                !entry[1].value("revoked", false) &&
                !entry[1].value("id", std::string()).starts_with("seed-session-"))
                return true;
        }
        return false;
    }
    // Starts the backend of the journey with the demo world, unless the suite's backend is up already.
    bool startJourneyBackend() {
        // A journey's peer (journey_peer.h) uses the journey's backend, whose endpoints it was given.
        if (const QString url = qEnvironmentVariable("TALEMO_JOURNEY_PEER_API"); !url.isEmpty()) {
            config::AppConfig::setCurrent(config::AppConfig::forBackend(url));
            return true;
        }
        if (backend_ && !backendKeepsState()) return backendUp() || startBackend();
        backend_ = std::make_unique<DevServer>();
        backend_->addArguments({QStringLiteral("--seed")});
        backend_->addArguments(backendArguments());
        if (backendKeepsState()) backend_->addArguments({QStringLiteral("--state"), backendStateFile()});
        backend_->setPort(port_);  // none yet: a free one
        if (!backend_->start()) return false;
        port_ = backend_->port();
        backend_->setPort(port_);  // a restarted backend comes back where the client looks for it
        // The endpoints, as the host program's environment gives them.
        const QByteArray url = backend_->baseUrl().toUtf8();
        qputenv("TALEMO_API", url);
        qputenv("TALEMO_GW", url);
        qputenv("TALEMO_LK", backend_->websocketUrl().toUtf8());
        config::AppConfig::setCurrent(config::AppConfig::forBackend(backend_->baseUrl()));
        return true;
    }

    // ---- what the user sees
    // The shown widget of that key in any window of the application (menus and popovers included), else a
    // hidden one of that key.
    QWidget* find(const QString& key) const {
        const state::StallProbe::NotOurs check;
        QWidget* hidden = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            QList<QWidget*> all = top->findChildren<QWidget*>(key);
            if (top->objectName() == key) all.prepend(top);
            for (QWidget* w : all) {
                if (w->isVisible()) return w;
                if (!hidden) hidden = w;
            }
        }
        return hidden;
    }
    template <class W>
    W* findAs(const QString& key) const {
        return dynamic_cast<W*>(find(key));
    }
    // A row of a painted list (ui::VirtualList), or a named piece of one, on screen: its list, its place in
    // the list's viewport and its text. Painted rows have no widget; they are found by their keys.
    struct Painted {
        ui::VirtualList* list = nullptr;
        QRect rect;
        QString text;
        QWidget* surface = nullptr;  // what the rect is in: the list's viewport, or the painting widget
    };
    static std::optional<Painted> painted(const QString& key) {
        const state::StallProbe::NotOurs check;  // the journey's own time, as every look at the screen
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            // Widgets that paint named pieces (the graph canvas).
            for (QWidget* w : top->findChildren<QWidget*>()) {
                auto* parts = dynamic_cast<ui::PaintedParts*>(w);
                if (!parts || !w->isVisible()) continue;
                for (const auto& part : parts->paintedParts()) {
                    const QRect box = part.rect.intersected(w->rect());
                    if (part.key == key && !box.isEmpty()) return Painted{nullptr, box, part.text, w};
                }
            }
            for (auto* area : top->findChildren<QAbstractScrollArea*>()) {
                auto* list = dynamic_cast<ui::VirtualList*>(area);
                if (!list || !list->isVisible()) continue;
                for (const QString& itemKey : list->visibleKeys()) {
                    ui::ListItem* item = list->visibleItem(itemKey);
                    const QRect box = list->itemRect(itemKey).intersected(list->viewport()->rect());
                    if (!item || box.isEmpty()) continue;
                    const auto parts = item->parts();
                    if (itemKey == key) {
                        QStringList texts{item->accessibleName()};
                        for (const auto& part : parts) texts << part.text;
                        return Painted{list, box, texts.join(QLatin1Char(' ')), list->viewport()};
                    }
                    for (const auto& part : parts) {
                        if (part.key == key)
                            return Painted{list, part.rect.translated(box.topLeft()), part.text,
                                           list->viewport()};
                    }
                }
            }
        }
        return std::nullopt;
    }
    // Shown: visible with a size, inside its window's visible area (a painted row or part: laid out on
    // screen, whatever the hidden widget it was drawn from is named now).
    bool shown(const QString& key) const {
        if (painted(key)) return true;
        QWidget* w = find(key);
        if (!w || !w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
        const QRect inWindow(w->mapTo(w->window(), QPoint()), w->size());
        return inWindow.intersects(w->window()->rect());
    }
    bool waitShown(const QString& key, std::chrono::milliseconds timeout = kShowWait) {
        const bool ok = spinUntil([&] { return shown(key); }, timeout);
        if (!ok) ADD_FAILURE() << "not shown: " << key.toStdString();
        return ok;
    }
    bool waitGone(const QString& key, std::chrono::milliseconds timeout = kShowWait) {
        const bool ok = spinUntil([&] { return !shown(key); }, timeout);
        if (!ok) ADD_FAILURE() << "still shown: " << key.toStdString();
        return ok;
    }
    // The text a widget shows: a kit text, a line editor, a button's label, else the texts inside it.
    QString textOf(const QString& key) const {
        QWidget* w = find(key);
        if (!w) {
            const auto row = painted(key);
            return row ? row->text : QString();
        }
        return textIn(w);
    }
    static QString textIn(QWidget* w) {
        if (auto* box = dynamic_cast<ui::TextBox*>(w)) return box->text();
        if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text();
        if (auto* button = dynamic_cast<ui::AppButton*>(w)) return button->label();
        if (const QVariant painted = w->property("shownText"); painted.isValid()) return painted.toString();
        QStringList parts;
        for (QWidget* child : w->findChildren<QWidget*>()) {
            if (!child->isVisible()) continue;
            if (auto* box = dynamic_cast<ui::TextBox*>(child))
                parts << box->text();
            else if (const QVariant painted = child->property("shownText"); painted.isValid())
                parts << painted.toString();  // a widget that paints its own text names it
        }
        return parts.join(QLatin1Char(' '));
    }
    bool waitText(const QString& key, const QString& part, std::chrono::milliseconds timeout = kShowWait) {
        const bool ok = spinUntil([&] { return shown(key) && textOf(key).contains(part); }, timeout);
        if (!ok)
            ADD_FAILURE() << key.toStdString() << " does not show \"" << part.toStdString() << "\" but \""
                          << textOf(key).toStdString() << "\"";
        return ok;
    }
    // A picture that is not blank: the widget's pixels hold more than one colour.
    bool nonBlank(const QString& key) const {
        QWidget* w = find(key);
        if (!w || w->width() <= 0 || w->height() <= 0) return false;
        const QImage image = w->grab().toImage();
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != first) return true;
        return false;
    }
    bool waitNonBlank(const QString& key) {
        const bool ok = spinUntil([&] { return shown(key) && nonBlank(key); }, kShowWait);
        if (!ok) ADD_FAILURE() << "blank picture: " << key.toStdString();
        return ok;
    }
    // The colour a row shows at its right end midway down, where neither text nor marks are drawn: its
    // ground, tinted when the row is the open one.
    QRgb groundOf(const QString& key) const {
        QWidget* w = find(key);
        if (!w) {
            const auto row = painted(key);
            if (!row || row->rect.width() <= 8) return 0;
            const QImage picture = row->surface->grab(row->rect).toImage();
            return picture.pixel(picture.width() - 4, picture.height() / 2);
        }
        if (w->width() <= 8 || w->height() <= 0) return 0;
        return w->grab().toImage().pixel(w->width() - 4, w->height() / 2);
    }
    // The keys of the shown widgets whose key starts with `prefix`.
    QStringList shownKeys(const QString& prefix) const {
        QStringList keys;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible()) continue;
            for (QWidget* w : top->findChildren<QWidget*>()) {
                if (w->objectName().startsWith(prefix) && w->isVisible() && !keys.contains(w->objectName()))
                    keys << w->objectName();
            }
            for (QWidget* w : top->findChildren<QWidget*>()) {
                auto* parts = dynamic_cast<ui::PaintedParts*>(w);
                if (!parts || !w->isVisible()) continue;
                for (const auto& part : parts->paintedParts())
                    if (part.key.startsWith(prefix) && part.rect.intersects(w->rect()) &&
                        !keys.contains(part.key))
                        keys << part.key;
            }
            for (auto* area : top->findChildren<QAbstractScrollArea*>()) {
                auto* list = dynamic_cast<ui::VirtualList*>(area);
                if (!list || !list->isVisible()) continue;
                for (const QString& key : list->visibleKeys()) {
                    if (key.startsWith(prefix) && !keys.contains(key)) keys << key;
                    // The named pieces of a painted row ("channel-row:<id>" of the sidebar's "ch:<id>").
                    if (ui::ListItem* item = list->visibleItem(key)) {
                        for (const auto& part : item->parts()) {
                            if (part.key.startsWith(prefix) && !keys.contains(part.key)) keys << part.key;
                        }
                    }
                }
            }
        }
        return keys;
    }
    // The first shown widget under `prefix` whose text holds `part`, by key; empty when none.
    QString keyShowing(const QString& prefix, const QString& part) const {
        for (const QString& key : shownKeys(prefix)) {
            if (textOf(key).contains(part)) return key;
        }
        return {};
    }
    // The key of the home list's row of the direct chat with `account` (named by its username) once it
    // shows; empty when it does not.
    QString dmRowWith(const DemoAccount& account) {
        QString row;
        spinUntil(
            [&] {
                settle();
                row = keyShowing(QStringLiteral("home-row:"), QString::fromLatin1(account.username));
                return !row.isEmpty();
            },
            kShowWait);
        return row;
    }

    // ---- what the user does
    // Scrolls the painted list of that key until its item of `itemKey` is in view, as the wheel would.
    void scrollTo(const QString& listKey, const QString& itemKey) {
        auto* list = findAs<ui::VirtualList>(listKey);
        ASSERT_TRUE(list) << listKey.toStdString();
        list->ensureVisible(itemKey);
        settle();
    }
    void tap(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        if (!find(key)) {
            const auto row = painted(key);
            ASSERT_TRUE(row) << key.toStdString();
            QTest::mouseClick(row->surface, Qt::LeftButton, {}, row->rect.center());
            settle();
            return;
        }
        QPointer<QWidget> w = find(key);
        if (dynamic_cast<ui::ChromeButton*>(w.data())) {
            // The screen may remake the button while it waits (a bar whose row changed): find it again.
            QPointer<ui::ChromeButton> button;
            ASSERT_TRUE(spinUntil(
                [&] {
                    if (!button) button = dynamic_cast<ui::ChromeButton*>(find(key));
                    return button && button->enabledForTap();
                },
                kShowWait))
                << key.toStdString() << " cannot be tapped";
            w = button.data();
        }
        ASSERT_TRUE(w) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    // A press where the widget is drawn, taken by whatever the window has there (a kit button's face, a
    // select's field, a switch's knob), as the mouse would.
    // The nearest scroll area around the widget scrolls it into view, as the user would.
    void scrollIntoView(const QString& key) {
        if (!spinUntil([&] { return find(key) != nullptr; }, kShowWait)) return;
        QWidget* w = find(key);
        for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(w, 20, 60);
                break;
            }
        }
        settle();
    }
    void pressAt(const QString& key) {
        scrollIntoView(key);
        ASSERT_TRUE(waitShown(key));
        ASSERT_TRUE(pressWhereDrawn(find(key))) << key.toStdString();
        settle();
    }
    // A zero-size marker that names what a view shows: there and visible.
    bool waitMarked(const QString& key) {
        const bool ok = spinUntil(
            [&] {
                settle();
                QWidget* w = find(key);
                return w && w->isVisible();
            },
            kShowWait);
        if (!ok) ADD_FAILURE() << "no marker: " << key.toStdString();
        return ok;
    }
    // The pointer moved over the widget's centre through its window, as the mouse would: the widgets it
    // leaves and enters hear of it.
    void hover(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        QWidget* w = find(key);
        ASSERT_TRUE(w) << key.toStdString();
        QWidget* top = w->window();
        ASSERT_TRUE(top->windowHandle());
        QTest::mouseMove(top->windowHandle(), w->mapTo(top, w->rect().center()));
        settle();
    }
    void rightClick(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        if (!find(key)) {
            const auto row = painted(key);
            ASSERT_TRUE(row) << key.toStdString();
            QTest::mouseClick(row->surface, Qt::RightButton, {}, row->rect.center());
            settle();
            return;
        }
        QWidget* w = find(key);
        QTest::mouseClick(w, Qt::RightButton, {}, w->rect().center());
        settle();
    }
    // A row of the open menu.
    void tapMenu(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        auto* row = findAs<ui::MenuRow>(key);
        ASSERT_TRUE(row) << key.toStdString() << " is not a menu row";
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        settle();
    }
    // Types into a line editor key by key (replacing what it holds when `replace`).
    void type(const QString& key, const QString& text, bool replace = false) {
        ASSERT_TRUE(waitShown(key));
        if (auto* box = findAs<QTextEdit>(key)) {
            // A multi-line field: pressed where its text is, typed at the end.
            QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->viewport()->rect().center());
            if (replace) {
                box->selectAll();
                QTest::keyClick(box, Qt::Key_Backspace);
            }
            box->moveCursor(QTextCursor::End);
            QTest::keyClicks(box, text);
            settle();
            return;
        }
        auto* line = findAs<QLineEdit>(key);
        ASSERT_TRUE(line) << key.toStdString() << " is not a line editor";
        QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
        if (replace) {
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Backspace);
        }
        QTest::keyClicks(line, text);
        settle();
    }
    // Presses on one widget, moves in steps to a point of another (its centre plus `offset`) and releases;
    // `midway`, when given, runs halfway there with the press still held.
    void drag(const QString& fromKey, const QString& toKey, QPoint offset = {},
              const std::function<void()>& midway = nullptr) {
        ASSERT_TRUE(waitShown(fromKey));
        ASSERT_TRUE(waitShown(toKey));
        // A widget's centre in its window, or a painted row's or piece's.
        const auto centre = [&](const QString& key) -> std::pair<QWidget*, QPoint> {
            if (QWidget* w = find(key)) return {w->window(), w->mapTo(w->window(), w->rect().center())};
            const auto row = painted(key);
            if (!row) return {nullptr, QPoint()};
            QWidget* viewport = row->surface;
            return {viewport->window(), viewport->mapTo(viewport->window(), row->rect.center())};
        };
        const auto [top, start] = centre(fromKey);
        const auto [toTop, target] = centre(toKey);
        ASSERT_TRUE(top && toTop == top);
        const QPoint end = target + offset;
        QPointer<QWidget> grabbed = top->childAt(start);
        ASSERT_TRUE(grabbed);
        QTest::mousePress(grabbed, Qt::LeftButton, {}, grabbed->mapFrom(top, start));
        // The pressed widget may be made again meanwhile (a list row that changes): the window takes the
        // rest of the press then, as the X server's grab would hand it on.
        const auto holder = [&, top = top]() -> QWidget* { return grabbed ? grabbed.data() : top; };
        for (int i = 1; i <= 16; ++i) {
            const QPoint at = start + (end - start) * i / 16;
            QWidget* w = holder();
            QMouseEvent move(QEvent::MouseMove, QPointF(w->mapFrom(top, at)),
                             QPointF(w->mapToGlobal(w->mapFrom(top, at))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(w, &move);
            spinFor(std::chrono::milliseconds(20));
            if (i == 8 && midway) midway();
        }
        QTest::mouseRelease(holder(), Qt::LeftButton, {}, holder()->mapFrom(top, end));
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }

    // ---- steps several journeys share
    // Signs in on the sign-in screen and waits for the shell of that account.
    void signIn(const DemoAccount& account) {
        ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
        type(QStringLiteral("auth-email"), QString::fromLatin1(account.email), true);
        type(QStringLiteral("auth-password"), QString::fromLatin1(account.password), true);
        tap(QStringLiteral("auth-submit"));
        ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
        ASSERT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(account.username)));
    }
    // Opens a server from the rail and waits for its sidebar.
    void openServer(const QString& serverId) {
        tap(QStringLiteral("rail:") + serverId);
        // A server whose open channel is a call room shows that room's column instead.
        ASSERT_TRUE(spinUntil(
            [&] {
                return shown(QStringLiteral("server-sidebar")) || shown(QStringLiteral("call-room-sidebar"));
            },
            kShowWait));
        ASSERT_TRUE(waitShown(QStringLiteral("server-header-title")));
    }
    // Opens Hangout in the big server and joins it from its view (unless the view already joined).
    // Signs `account` in and opens Workshop's #general, where Vera posts the stand-up room's link.
    void openGeneralWithTheStandupLink(const DemoAccount& account) {
        signIn(account);
        openServer(kBigServer);
        tap(QStringLiteral("channel-row:233"));
        ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
        backend().control(QStringLiteral("/messages/post"),
                          {{"conversationId", "conv-233"},
                           {"authorId", kVera.userId},
                           {"content", "Stand-up now: talemo://c/StandUp7"}});
    }
    // Vera knocks on the stand-up room (Boris hosts it), as the server tells its host.
    void veraKnocksOnTheStandupRoom() {
        backend().control(
            QStringLiteral("/push"),
            {{"event", "call-room:knock"},
             {"data",
              {{"roomId", "cr-1"},
               {"user", {{"id", kVera.userId}, {"username", "demo.vera"}, {"displayName", "Vera"}}},
               {"via", "link"},
               {"at", "2026-01-01T00:00:00Z"}}}});
    }
    // The demo world's platform announcement taken away (pushed to the signed-in clients too): for the
    // journeys that measure the shell at tight heights, where its strip takes room above the columns.
    void withoutNotice() {
        backend().control(QStringLiteral("/notice"), nlohmann::ordered_json::object());
        settle();
    }
    void joinHangout() {
        openServer(kBigServer);
        ASSERT_TRUE(waitShown(QStringLiteral("channel-row:236")));
        tap(QStringLiteral("channel-row:236"));
        ASSERT_TRUE(waitShown(QStringLiteral("voice-call-view")));
        if (!shown(QStringLiteral("call-controls-mute"))) {
            ASSERT_TRUE(waitShown(QStringLiteral("voice-join-bar-button")));
            tap(QStringLiteral("voice-join-bar-button"));
        }
        ASSERT_TRUE(waitShown(QStringLiteral("call-controls-mute"), std::chrono::seconds(20)));
    }
    // The top edge of a widget in its window.
    int topOf(const QString& key) const {
        QWidget* w = find(key);
        if (!w) {
            const auto row = painted(key);
            return row ? row->surface->mapTo(row->surface->window(), row->rect.topLeft()).y() : -1;
        }
        return w->mapTo(w->window(), QPoint()).y();
    }

private:
    static inline std::unique_ptr<DevServer> backend_;
    static inline int port_ = 0;
    static inline int suitesInProcess_ = 0;
    std::unique_ptr<QTemporaryDir> folder_;
    std::shared_ptr<app::DesktopStartupSteps> steps_;
    std::unique_ptr<runner::StartWindow> programWindow_;
    QImage programFirstFrame_;
    std::unique_ptr<state::StallProbe> stallProbe_;
};

}  // namespace talemo::test
