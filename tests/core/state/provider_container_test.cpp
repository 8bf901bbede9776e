// The provider container: change notification, select, watch chains, disposal, overrides, families,
// listener order, errors and owner tokens.
#include "core/state/provider_container.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QString>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/state/microtask.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/scoped_subscription.h"
#include "log_capture.h"

using namespace talemo::state;
using talemo::test::LogCapture;

namespace {

// What the providers below did, reset for each test.
struct Probe {
    std::map<std::string, int> builds;
    std::vector<std::string> disposed;
    void reset() { *this = Probe{}; }
};
Probe probe;

struct Settings {
    int scale = 100;
    QString scheme = QStringLiteral("dark");
    int volume = 50;
    bool operator==(const Settings&) const = default;
};

class SettingsController : public Notifier<Settings> {
public:
    Settings build() override {
        ++probe.builds["settings"];
        ref().onDispose([] { probe.disposed.push_back("settings"); });
        return Settings{};
    }
    void setScale(int scale) { setState(Settings{scale, state().scheme, state().volume}); }
    void setVolume(int volume) { setState(Settings{state().scale, state().scheme, volume}); }
};
const NotifierProvider<SettingsController> settingsProvider("settingsProvider");

class CountController : public Notifier<int> {
public:
    int build() override {
        ++probe.builds["count"];
        return 0;
    }
    void set(int value) { setState(value); }
};
const NotifierProvider<CountController> countProvider("countProvider");

const Provider<int> doubledProvider("doubledProvider", [](Ref& ref) {
    ++probe.builds["doubled"];
    return ref.watch(countProvider) * 2;
});
const Provider<int> plusOneProvider("plusOneProvider", [](Ref& ref) {
    ++probe.builds["plusOne"];
    return ref.watch(countProvider) + 1;
});
// Watches both branches of a diamond; each rebuild must see them agree.
const Provider<std::pair<int, int>> diamondProvider("diamondProvider", [](Ref& ref) {
    ++probe.builds["diamond"];
    return std::pair(ref.watch(doubledProvider), ref.watch(plusOneProvider));
});
const Provider<int> parityProvider("parityProvider", [](Ref& ref) {
    ++probe.builds["parity"];
    return ref.watch(countProvider) % 2;
});
const Provider<QString> parityNameProvider("parityNameProvider", [](Ref& ref) {
    ++probe.builds["parityName"];
    return ref.watch(parityProvider) == 0 ? QStringLiteral("even") : QStringLiteral("odd");
});
const Provider<int> scaleProvider("scaleProvider", [](Ref& ref) {
    ++probe.builds["scale"];
    return ref.select(settingsProvider, [](const Settings& s) { return s.scale; });
});

const Provider<int> temporaryProvider(
    "temporaryProvider",
    [](Ref& ref) {
        ++probe.builds["temporary"];
        ref.onDispose([] { probe.disposed.push_back("temporary"); });
        return 7;
    },
    Disposal::autoDispose);
const Provider<int> lastingProvider("lastingProvider", [](Ref& ref) {
    ++probe.builds["lasting"];
    ref.onDispose([] { probe.disposed.push_back("lasting"); });
    return 8;
});
// Watches temporaryProvider only while the count is even.
const Provider<int> conditionalProvider("conditionalProvider", [](Ref& ref) {
    return ref.watch(countProvider) % 2 == 0 ? ref.watch(temporaryProvider) : -1;
});

class ProviderContainerTest : public ::testing::Test {
protected:
    void SetUp() override { probe.reset(); }
    void TearDown() override { drainMicrotasks(); }
};

}  // namespace

TEST_F(ProviderContainerTest, NotifiesOnlyWhenTheValueChanges) {
    struct Case {
        const char* name;
        std::vector<int> sets;
        std::vector<std::pair<int, int>> countSeen;   // (previous, next) told to a listener of the notifier
        std::vector<std::pair<int, int>> paritySeen;  // ... and of the derived parity
    };
    const std::vector<Case> cases{
        {"same value twice", {1, 1}, {{0, 1}}, {{0, 1}}},
        {"back and forth", {2, 2, 3, 0}, {{0, 2}, {2, 3}, {3, 0}}, {{0, 1}, {1, 0}}},
        {"unchanged parity", {2, 4, 6}, {{0, 2}, {2, 4}, {4, 6}}, {}},
        {"initial value", {0}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderContainer container;
        std::vector<std::pair<int, int>> countSeen, paritySeen;
        container.listen(countProvider,
                         [&](const int* prev, const int& next) { countSeen.emplace_back(*prev, next); });
        container.listen(parityProvider,
                         [&](const int* prev, const int& next) { paritySeen.emplace_back(*prev, next); });
        for (int value : c.sets) {
            container.read(countProvider.notifier()).set(value);
            drainMicrotasks();
        }
        EXPECT_EQ(countSeen, c.countSeen);
        EXPECT_EQ(paritySeen, c.paritySeen);
    }
}

TEST_F(ProviderContainerTest, NotifierListenersRunAtOnceAndReadsAreCurrentBeforeAnyMicrotask) {
    ProviderContainer container;
    ASSERT_EQ(container.read(doubledProvider), 0);
    std::vector<int> seen;
    container.listen(countProvider, [&](const int*, const int& next) {
        seen.push_back(next);
        seen.push_back(container.read(doubledProvider));  // a dependent is current inside the listener
    });
    container.read(countProvider.notifier()).set(5);
    EXPECT_EQ(seen, (std::vector<int>{5, 10}));
    EXPECT_EQ(container.read(diamondProvider), std::pair(10, 6));
}

TEST_F(ProviderContainerTest, SelectTellsAndRebuildsOnlyWhenThePartChanges) {
    ProviderContainer container;
    std::vector<std::pair<int, int>> scales;
    container.listen(select(settingsProvider, [](const Settings& s) { return s.scale; }),
                     [&](const int* prev, const int& next) { scales.emplace_back(prev ? *prev : -1, next); });
    std::vector<int> watched;
    container.listen(scaleProvider, [&](const int*, const int& next) { watched.push_back(next); });
    ASSERT_EQ(probe.builds["scale"], 1);

    auto& settings = container.read(settingsProvider.notifier());
    settings.setVolume(10);
    drainMicrotasks();
    EXPECT_TRUE(scales.empty());
    EXPECT_EQ(probe.builds["scale"], 1);

    settings.setScale(125);
    drainMicrotasks();
    settings.setVolume(20);
    settings.setScale(125);
    drainMicrotasks();
    settings.setScale(150);
    drainMicrotasks();
    EXPECT_EQ(scales, (std::vector<std::pair<int, int>>{{100, 125}, {125, 150}}));
    EXPECT_EQ(watched, (std::vector<int>{125, 150}));
    EXPECT_EQ(probe.builds["scale"], 3);
}

TEST_F(ProviderContainerTest, WatchChainsRecomputeOncePerChangeAndStopWhereAValueHolds) {
    ProviderContainer container;
    std::vector<std::pair<int, int>> diamonds;
    container.listen(diamondProvider,
                     [&](const auto*, const std::pair<int, int>& next) { diamonds.push_back(next); });
    std::vector<QString> names;
    container.listen(parityNameProvider, [&](const QString*, const QString& next) { names.push_back(next); });

    auto& count = container.read(countProvider.notifier());
    count.set(1);
    count.set(2);  // two changes before the microtask: one recompute
    drainMicrotasks();
    count.set(4);
    drainMicrotasks();

    // Each recompute saw both branches agree.
    EXPECT_EQ(diamonds, (std::vector<std::pair<int, int>>{{4, 3}, {8, 5}}));
    EXPECT_EQ(probe.builds["diamond"], 3);
    EXPECT_EQ(probe.builds["doubled"], 3);
    // The parity stayed even: its dependent was neither rebuilt nor told.
    EXPECT_EQ(probe.builds["parity"], 3);
    EXPECT_EQ(probe.builds["parityName"], 1);
    EXPECT_TRUE(names.empty());
}

TEST_F(ProviderContainerTest, AutoDisposeAfterTheLastListenerAtTheCheckpoint) {
    ProviderContainer container;
    auto first = container.listen(temporaryProvider, [](const int*, const int&) {});
    auto second = container.listen(temporaryProvider, [](const int*, const int&) {});
    first.close();
    drainMicrotasks();
    EXPECT_TRUE(container.exists(temporaryProvider));
    second.close();
    EXPECT_TRUE(container.exists(temporaryProvider));  // not before the checkpoint
    drainMicrotasks();
    EXPECT_FALSE(container.exists(temporaryProvider));
    EXPECT_EQ(probe.disposed, (std::vector<std::string>{"temporary"}));

    // Read without listening: gone again at the checkpoint; the next read builds anew.
    EXPECT_EQ(container.read(temporaryProvider), 7);
    drainMicrotasks();
    EXPECT_FALSE(container.exists(temporaryProvider));
    EXPECT_EQ(probe.builds["temporary"], 2);
}

// A scoped listener ends with its holder: when the holder is destroyed or given the next one, and not when
// it is moved. A plain subscription dropped unclosed keeps listening (and the value it watches) for good.
TEST_F(ProviderContainerTest, AScopedListenerEndsWhenItsHolderGoesOrTakesAnother) {
    ProviderContainer container;
    int heard = 0;
    const auto hear = [&heard](const int*, const int&) { ++heard; };
    {
        ScopedSubscription held = container.listen(countProvider, hear);
        ScopedSubscription moved = std::move(held);
        container.read(countProvider.notifier()).set(1);
        EXPECT_EQ(heard, 1);
        moved = container.listen(countProvider, hear);  // the first one ends here
        container.read(countProvider.notifier()).set(2);
        EXPECT_EQ(heard, 2);
    }
    container.read(countProvider.notifier()).set(3);
    EXPECT_EQ(heard, 2);

    // The watched value is let go at the checkpoint after each holder, the second time as the first.
    for (int turn = 0; turn < 2; ++turn) {
        {
            ScopedSubscription watching = container.listen(temporaryProvider, [](const int*, const int&) {});
        }
        drainMicrotasks();
        EXPECT_FALSE(container.exists(temporaryProvider)) << turn;
    }
    {
        ProviderSubscription dropped = container.listen(temporaryProvider, [](const int*, const int&) {});
    }
    drainMicrotasks();
    EXPECT_TRUE(container.exists(temporaryProvider));
}

TEST_F(ProviderContainerTest, AListenerAddedAgainFromAMicrotaskKeepsTheValue) {
    ProviderContainer container;
    auto subscription = container.listen(temporaryProvider, [](const int*, const int&) {});
    ProviderSubscription again;
    subscription.close();
    scheduleMicrotask([&] {
        scheduleMicrotask(
            [&] { again = container.listen(temporaryProvider, [](const int*, const int&) {}); });
    });
    drainMicrotasks();
    EXPECT_TRUE(container.exists(temporaryProvider));
    EXPECT_EQ(probe.builds["temporary"], 1);
    EXPECT_TRUE(probe.disposed.empty());
    again.close();
    drainMicrotasks();
    EXPECT_FALSE(container.exists(temporaryProvider));
}

TEST_F(ProviderContainerTest, AWatchKeepsAnAutoDisposeValueUntilTheDependentStopsWatching) {
    ProviderContainer container;
    container.listen(conditionalProvider, [](const int*, const int&) {});
    drainMicrotasks();
    EXPECT_TRUE(container.exists(temporaryProvider));
    container.read(countProvider.notifier()).set(1);  // the dependent rebuilds without the watch
    drainMicrotasks();
    EXPECT_EQ(container.read(conditionalProvider), -1);
    EXPECT_FALSE(container.exists(temporaryProvider));
}

TEST_F(ProviderContainerTest, KeepAliveValuesStayWithoutListeners) {
    ProviderContainer container;
    container.listen(lastingProvider, [](const int*, const int&) {}).close();
    EXPECT_EQ(container.read(lastingProvider), 8);
    drainMicrotasks();
    EXPECT_TRUE(container.exists(lastingProvider));
    EXPECT_EQ(probe.builds["lasting"], 1);
    EXPECT_TRUE(probe.disposed.empty());
}

TEST_F(ProviderContainerTest, InvalidateEndsTheBuildAtOnceAndRebuildsOnRead) {
    ProviderContainer container;
    EXPECT_EQ(container.read(lastingProvider), 8);
    container.invalidate(lastingProvider);
    EXPECT_EQ(probe.disposed, (std::vector<std::string>{"lasting"}));
    EXPECT_EQ(probe.builds["lasting"], 1);
    EXPECT_EQ(container.read(lastingProvider), 8);
    EXPECT_EQ(probe.builds["lasting"], 2);
}

namespace {
class FixedCount : public CountController {
public:
    int build() override { return 41; }
};
const Provider<QString> restClientProvider("restClientProvider", [](Ref&) -> QString {
    throw std::logic_error("restClientProvider must be overridden in main()");
});
const Provider<QString> endpointProvider("endpointProvider", [](Ref& ref) {
    return ref.watch(restClientProvider) + QStringLiteral("/api");
});
const ProviderFamily<QString, QString> greetingFamily("greetingFamily", [](Ref&, const QString& who) {
    ++probe.builds["greeting"];
    return QStringLiteral("hello ") + who;
});
}  // namespace

TEST_F(ProviderContainerTest, OverridesReplaceValuesBuildsAndControllers) {
    ProviderContainer plain;
    try {
        plain.read(endpointProvider);
        FAIL() << "reading without the override must fail";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "restClientProvider must be overridden in main()");
    }

    ProviderContainer container({
        restClientProvider.overrideWithValue(QStringLiteral("http://127.0.0.1:1")),
        countProvider.overrideWith([] { return std::make_shared<FixedCount>(); }),
        doubledProvider.overrideWith([](Ref& ref) { return ref.watch(countProvider) * 100; }),
        greetingFamily(QStringLiteral("bob")).overrideWithValue(QStringLiteral("hi bob")),
    });
    EXPECT_EQ(container.read(endpointProvider), QStringLiteral("http://127.0.0.1:1/api"));
    EXPECT_EQ(container.read(countProvider), 41);
    EXPECT_EQ(container.read(doubledProvider), 4100);
    EXPECT_EQ(container.read(greetingFamily(QStringLiteral("bob"))), QStringLiteral("hi bob"));
    EXPECT_EQ(container.read(greetingFamily(QStringLiteral("ann"))), QStringLiteral("hello ann"));

    EXPECT_THROW(
        ProviderContainer({lastingProvider.overrideWithValue(1), lastingProvider.overrideWithValue(2)}),
        std::logic_error);
}

namespace {
struct RoomKey {
    QString server;
    int room = 0;
    bool operator==(const RoomKey&) const = default;
    std::size_t hash() const { return qHash(server) ^ static_cast<std::size_t>(room); }
};
const ProviderFamily<QString, RoomKey> roomFamily("roomFamily", [](Ref&, const RoomKey& key) {
    ++probe.builds["room"];
    return key.server + QLatin1Char('#') + QString::number(key.room);
});
const ProviderFamily<int, std::pair<QString, int>> pairFamily("pairFamily", [](Ref&, const auto& key) {
    ++probe.builds["pair"];
    return static_cast<int>(key.first.size()) + key.second;
});
class Tally : public Notifier<int> {
public:
    explicit Tally(int start) : start_(start) {}
    int build() override { return start_; }
    void add(int n) { setState(state() + n); }

private:
    int start_;
};
const NotifierProviderFamily<Tally, int> tallyFamily("tallyFamily");
}  // namespace

TEST_F(ProviderContainerTest, FamilyMembersAreKeyedByValue) {
    ProviderContainer container;
    QString a = QStringLiteral("al");
    a += QStringLiteral("ice");  // a different string object with the same value
    EXPECT_EQ(container.read(greetingFamily(QStringLiteral("alice"))), QStringLiteral("hello alice"));
    EXPECT_EQ(container.read(greetingFamily(a)), QStringLiteral("hello alice"));
    EXPECT_EQ(container.read(greetingFamily(QStringLiteral("bob"))), QStringLiteral("hello bob"));
    EXPECT_EQ(probe.builds["greeting"], 2);

    EXPECT_EQ(container.read(roomFamily(RoomKey{QStringLiteral("s"), 1})), QStringLiteral("s#1"));
    EXPECT_EQ(container.read(roomFamily(RoomKey{QStringLiteral("s"), 1})), QStringLiteral("s#1"));
    EXPECT_EQ(container.read(roomFamily(RoomKey{QStringLiteral("s"), 2})), QStringLiteral("s#2"));
    EXPECT_EQ(probe.builds["room"], 2);

    EXPECT_EQ(container.read(pairFamily(std::pair(QStringLiteral("ab"), 1))), 3);
    EXPECT_EQ(container.read(pairFamily(std::pair(QStringLiteral("ab"), 1))), 3);
    EXPECT_EQ(probe.builds["pair"], 1);

    container.read(tallyFamily(10).notifier()).add(5);
    EXPECT_EQ(container.read(tallyFamily(10)), 15);
    EXPECT_EQ(container.read(tallyFamily(20)), 20);
    EXPECT_TRUE(container.exists(tallyFamily(10)));
    EXPECT_FALSE(container.exists(tallyFamily(30)));
}

namespace {
std::vector<std::string> order;
class Tracked : public Notifier<int> {
public:
    explicit Tracked(std::string name) : name_(std::move(name)) {}
    ~Tracked() override { order.push_back(name_ + " destroyed"); }
    int build() override {
        ref().onDispose([this] { order.push_back(name_ + " onDispose 1"); });
        ref().onDispose([] { throw std::runtime_error("teardown step failed"); });
        ref().onDispose([this] { order.push_back(name_ + " onDispose 2"); });
        return 0;
    }

private:
    std::string name_;
};
const NotifierProviderFamily<Tracked, std::string> trackedFamily("trackedFamily");
const Provider<int> watcherProvider("watcherProvider", [](Ref& ref) {
    ref.onDispose([] { order.push_back("watcher onDispose"); });
    return ref.watch(trackedFamily("late"));
});
}  // namespace

TEST_F(ProviderContainerTest, DisposeRunsInReverseCreationOrderAndEveryStepRuns) {
    order.clear();
    LogCapture log;
    {
        ProviderContainer container;
        container.read(trackedFamily("a"));
        container.read(trackedFamily("b"));
        container.read(watcherProvider);  // builds "late" within its own build
        container.dispose();
        EXPECT_TRUE(container.disposed());
        container.dispose();  // again: nothing
    }
    const std::vector<std::string> expected{
        "watcher onDispose", "late onDispose 1", "late onDispose 2", "late destroyed", "b onDispose 1",
        "b onDispose 2",     "b destroyed",      "a onDispose 1",    "a onDispose 2",  "a destroyed",
    };
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(log.contains(QStringLiteral("state dispose.failed trackedFamily: teardown step failed")));
}

TEST_F(ProviderContainerTest, ADisposedContainerRefusesUse) {
    ProviderContainer container;
    container.read(countProvider);
    container.dispose();
    const std::vector<std::pair<const char*, std::function<void()>>> uses{
        {"read", [&] { container.read(countProvider); }},
        {"listen", [&] { container.listen(countProvider, [](const int*, const int&) {}); }},
        {"invalidate", [&] { container.invalidate(countProvider); }},
        {"exists", [&] { container.exists(countProvider); }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        try {
            use();
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("state: container used after dispose")) << e.what();
        }
    }
}

TEST_F(ProviderContainerTest, ListenersRunInOrderOverACopyOfTheList) {
    LogCapture log;
    ProviderContainer container;
    std::vector<std::string> calls;
    ProviderSubscription second, fourth;
    container.listen(countProvider, [&](const int*, const int& next) {
        calls.push_back("first " + std::to_string(next));
        if (next == 1) {
            second.close();
            fourth = container.listen(countProvider, [&](const int*, const int& n) {
                calls.push_back("fourth " + std::to_string(n));
            });
        }
    });
    second = container.listen(
        countProvider, [&](const int*, const int& n) { calls.push_back("second " + std::to_string(n)); });
    container.listen(countProvider, [&](const int*, const int& n) {
        calls.push_back("third " + std::to_string(n));
        throw std::runtime_error("listener broke");
    });
    auto& count = container.read(countProvider.notifier());
    count.set(1);
    count.set(2);
    const std::vector<std::string> expected{"first 1", "third 1", "first 2", "third 2", "fourth 2"};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(second.closed());
    EXPECT_TRUE(log.contains(QStringLiteral("state listener.failed countProvider: listener broke")));
}

TEST_F(ProviderContainerTest, FireImmediatelyAndRefListenEndingWithTheBuild) {
    ProviderContainer container;
    std::vector<std::pair<bool, int>> seen;
    container.listen(
        countProvider, [&](const int* prev, const int& next) { seen.emplace_back(prev != nullptr, next); },
        /*fireImmediately=*/true);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, int>>{{false, 0}}));

    // A provider listening in its build: the listener goes with the build.
    static std::vector<int> heard;
    heard.clear();
    static const Provider<int> listening("listening", [](Ref& ref) {
        ref.listen(countProvider, [](const int*, const int& next) { heard.push_back(next); });
        return 0;
    });
    container.read(listening);
    auto& count = container.read(countProvider.notifier());
    count.set(1);
    container.invalidate(listening);
    count.set(2);
    container.read(listening);
    count.set(3);
    EXPECT_EQ(heard, (std::vector<int>{1, 3}));
}

namespace {
int failures = 0;
const Provider<int> flakyProvider("flakyProvider", [](Ref&) -> int {
    if (failures > 0) {
        --failures;
        throw std::runtime_error("not yet");
    }
    return 3;
});
const Provider<int> flakyTwiceProvider("flakyTwiceProvider",
                                       [](Ref& ref) { return ref.watch(flakyProvider) * 2; });
class BrokenController : public Notifier<int> {
public:
    int build() override { throw std::runtime_error("cannot start"); }
};
const NotifierProvider<BrokenController> brokenProvider("brokenProvider");
const Provider<int> selfWatching("selfWatching", [](Ref& ref) { return ref.watch(selfWatching) + 1; });
}  // namespace

TEST_F(ProviderContainerTest, BuildErrorsAreRethrownToReadersUntilTheProviderBuildsAgain) {
    ProviderContainer container;
    failures = 1;
    EXPECT_THROW(container.read(flakyTwiceProvider), std::runtime_error);
    EXPECT_THROW(container.read(flakyProvider), std::runtime_error);  // the stored error, not a new build
    EXPECT_EQ(failures, 0);
    std::vector<int> seen;
    container.listen(flakyTwiceProvider, [&](const int*, const int& next) { seen.push_back(next); });
    container.invalidate(flakyProvider);
    drainMicrotasks();
    EXPECT_EQ(seen, (std::vector<int>{6}));  // the dependent rebuilt once its dependency recovered
    EXPECT_EQ(container.read(flakyTwiceProvider), 6);

    EXPECT_THROW(container.read(brokenProvider), std::runtime_error);
    EXPECT_NO_THROW(container.read(brokenProvider.notifier()));  // the controller exists; its state failed

    try {
        container.read(selfWatching);
        ADD_FAILURE() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "state: selfWatching: circular dependency");
    }
}

TEST_F(ProviderContainerTest, WatchOutsideABuildAndARefAfterItsBuildFail) {
    ProviderContainer container;
    static std::optional<Ref> kept;
    static const Provider<int> keeper("keeper", [](Ref& ref) {
        kept = ref;
        return 1;
    });
    container.read(keeper);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->mounted());
    EXPECT_THROW(kept->watch(countProvider), std::logic_error);  // the build is over
    EXPECT_EQ(kept->read(countProvider), 0);                     // reading is fine
    container.invalidate(keeper);
    EXPECT_FALSE(kept->mounted());
    EXPECT_THROW(kept->read(countProvider), std::logic_error);
    kept.reset();
}

namespace {
// A process-wide service that keeps registrations per owner, as the sound player or a shared watch does.
struct SharedService {
    std::vector<std::pair<OwnerToken, std::string>> entries;
    void add(const OwnerToken& owner, std::string what) { entries.emplace_back(owner, std::move(what)); }
    void removeOwner(const OwnerToken& owner) {
        std::erase_if(entries, [&](const auto& e) { return e.first == owner; });
    }
};
SharedService service;
const Provider<std::string> accountProvider("accountProvider", [](Ref&) -> std::string {
    throw std::logic_error("accountProvider must be overridden");
});
const Provider<int> registrationProvider("registrationProvider", [](Ref& ref) {
    const OwnerToken owner = ref.ownerToken();
    service.add(owner, ref.watch(accountProvider));
    ref.onDispose([owner] { service.removeOwner(owner); });
    return 0;
});
}  // namespace

TEST_F(ProviderContainerTest, TwoContainersSideBySideKeepTheirOwnRegistrations) {
    service.entries.clear();
    auto oldContainer =
        std::make_unique<ProviderContainer>(std::vector{accountProvider.overrideWithValue("alice")});
    oldContainer->read(registrationProvider);
    auto newContainer =
        std::make_unique<ProviderContainer>(std::vector{accountProvider.overrideWithValue("bob")});
    newContainer->read(registrationProvider);

    const OwnerToken oldOwner = oldContainer->ownerToken();
    EXPECT_FALSE(oldOwner.isNull());
    EXPECT_EQ(oldOwner, oldContainer->ownerToken());
    EXPECT_FALSE(oldOwner == newContainer->ownerToken());
    ASSERT_EQ(service.entries.size(), 2u);

    oldContainer.reset();  // the old graph goes after the new one is shown
    EXPECT_FALSE(oldOwner.alive());
    EXPECT_TRUE(newContainer->ownerToken().alive());
    ASSERT_EQ(service.entries.size(), 1u);
    EXPECT_EQ(service.entries[0].second, "bob");
    EXPECT_EQ(newContainer->read(accountProvider), "bob");
}

namespace {
// An object with listeners of its own, held by a provider, as the gateway client is.
struct Client {
    explicit Client(int id) : id(id) {}
    int id;
    bool connected = false;
    bool disposed = false;
    std::vector<std::pair<int, std::function<void()>>> listeners;
    int nextListener = 0;
    int addListener(std::function<void()> fn) {
        listeners.emplace_back(++nextListener, std::move(fn));
        return nextListener;
    }
    void removeListener(int listenerId) {
        std::erase_if(listeners, [&](const auto& l) { return l.first == listenerId; });
    }
    void setConnected(bool value) {
        connected = value;
        const auto copy = listeners;
        for (const auto& l : copy) l.second();
    }
};
struct Connection {
    int client = 0;
    bool connected = false;
    bool operator==(const Connection&) const = default;
};
int nextClientId = 0;
const Provider<std::shared_ptr<Client>> clientProvider("clientProvider", [](Ref& ref) {
    auto client = std::make_shared<Client>(++nextClientId);
    ref.onDispose([client] { client->disposed = true; });
    return client;
});
class ConnectionController : public Notifier<Connection> {
public:
    Connection build() override {
        auto client = ref().watch(clientProvider);
        const int id = client->addListener([this, client] { setState(snapshot(*client)); });
        ref().onDispose([client, id] { client->removeListener(id); });
        return snapshot(*client);
    }

private:
    static Connection snapshot(const Client& c) { return Connection{c.id, c.connected}; }
};
const NotifierProvider<ConnectionController> connectionProvider("connectionProvider");
}  // namespace

TEST_F(ProviderContainerTest, ANotifierWatchingAnObjectMovesItsListenerWhenTheObjectIsReplaced) {
    ProviderContainer container;
    std::vector<Connection> seen;
    container.listen(connectionProvider,
                     [&](const Connection*, const Connection& next) { seen.push_back(next); });
    auto firstClient = container.read(clientProvider);
    firstClient->setConnected(true);
    firstClient->setConnected(true);  // the same snapshot: nobody is told

    container.invalidate(clientProvider);
    EXPECT_TRUE(firstClient->disposed);
    drainMicrotasks();  // the listened controller builds again on the new client
    auto secondClient = container.read(clientProvider);
    ASSERT_NE(secondClient, firstClient);
    EXPECT_TRUE(firstClient->listeners.empty());
    EXPECT_EQ(secondClient->listeners.size(), 1u);
    secondClient->setConnected(true);
    EXPECT_EQ(seen, (std::vector<Connection>{
                        {firstClient->id, true}, {secondClient->id, false}, {secondClient->id, true}}));

    container.dispose();
    EXPECT_TRUE(secondClient->disposed);
    EXPECT_TRUE(secondClient->listeners.empty());
}

namespace {
// Sends an event synchronously from its build, as creating a QObject with a parent does. Outside any
// event that is an outermost event: the microtask queue drains inside the build.
const Provider<int> sendingProvider(
    "sendingProvider",
    [](Ref&) {
        ++probe.builds["sending"];
        QObject receiver;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        return 1;
    },
    Disposal::autoDispose);
}  // namespace

TEST_F(ProviderContainerTest, ADrainInsideABuildDisposesNothingStillInUse) {
    ProviderContainer container;
    std::vector<int> seen;
    auto subscription =
        container.listen(sendingProvider, [&](const int*, const int& next) { seen.push_back(next); });
    drainMicrotasks();
    EXPECT_TRUE(container.exists(sendingProvider));
    EXPECT_FALSE(subscription.closed());
    subscription.close();
    drainMicrotasks();
    EXPECT_FALSE(container.exists(sendingProvider));

    // Read only: checked again once the build is over, then disposed.
    EXPECT_EQ(container.read(sendingProvider), 1);
    EXPECT_TRUE(container.exists(sendingProvider));
    drainMicrotasks();
    EXPECT_FALSE(container.exists(sendingProvider));
    EXPECT_EQ(probe.builds["sending"], 2);
}

TEST_F(ProviderContainerTest, AListenerMayDestroyTheContainer) {
    auto container = std::make_unique<ProviderContainer>();
    container->listen(doubledProvider, [&](const int*, const int&) { container.reset(); });
    container->listen(lastingProvider, [](const int*, const int&) {});
    container->read(countProvider.notifier()).set(1);
    drainMicrotasks();  // the flush rebuilds doubledProvider, whose listener destroys the container
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(probe.disposed, (std::vector<std::string>{"lasting"}));
}
