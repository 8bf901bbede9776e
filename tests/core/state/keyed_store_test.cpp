// KeyedStore: one change set per turn, per-row selections, orders that move one key, windows told only of
// their own keys, and subscriptions that end with their owners.
#include "core/state/keyed_store.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/state/microtask.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"
#include "core/state/provider_container.h"

using namespace talemo::state;

namespace {

constexpr ChangeFlags kEdited = 1u << 0;
constexpr ChangeFlags kReactions = 1u << 1;
constexpr ChangeFlags kRead = 1u << 2;

struct Msg {
    QString text;
    qint64 at = 0;
    int reactions = 0;
    bool operator==(const Msg&) const = default;
};

using Store = KeyedStore<QString, Msg>;

QString key(int i) {
    return QStringLiteral("m%1").arg(i, 6, 10, QLatin1Char('0'));
}

Msg msg(const QString& text, qint64 at = 0) {
    return Msg{text, at, 0};
}

// The change sets a store delivered, one per turn.
struct Recorder {
    std::vector<KeyedChanges<QString>> turns;
    KeyedSubscription sub;
    explicit Recorder(Store& store) {
        sub = store.subscribe([this](const KeyedChanges<QString>& c) { turns.push_back(c); });
    }
};

std::vector<QString> keysOf(const KeyedOrder<QString>& order) {
    std::vector<QString> out;
    order.forRange(0, order.size(), [&](const QString& k) { out.push_back(k); });
    return out;
}

}  // namespace

TEST(KeyedStore, MutationsOfOneTurnArriveAsOneChangeSet) {
    struct Case {
        const char* name;
        std::function<void(Store&)> turn;  // runs on a store holding a and b
        std::vector<QString> inserted;
        std::vector<QString> removed;
        std::vector<std::pair<QString, ChangeFlags>> updated;
    };
    const std::vector<Case> cases = {
        {"insert", [](Store& s) { s.upsert("c", msg("c")); }, {"c"}, {}, {}},
        {"patch twice: flags add up",
         [](Store& s) {
             s.patch(
                 "a",
                 [](const Msg& m) {
                     return Msg{m.text + "!", m.at, m.reactions};
                 },
                 kEdited);
             s.patch(
                 "a",
                 [](const Msg& m) {
                     return Msg{m.text, m.at, m.reactions + 1};
                 },
                 kReactions);
         },
         {},
         {},
         {{"a", kEdited | kReactions}}},
        {"insert then erase: nothing",
         [](Store& s) {
             s.upsert("c", msg("c"));
             s.erase("c");
         },
         {},
         {},
         {}},
        {"erase then insert: replaced",
         [](Store& s) {
             s.erase("a");
             s.upsert("a", msg("new a"));
         },
         {},
         {},
         {{"a", kAllChanges}}},
        {"patch then erase: removed",
         [](Store& s) {
             s.patch(
                 "b", [](const Msg& m) { return m; }, kRead);
             s.erase("b");
         },
         {},
         {"b"},
         {}},
        {"patch of an absent key: nothing",
         [](Store& s) {
             s.patch(
                 "zz", [](const Msg& m) { return m; }, kRead);
         },
         {},
         {},
         {}},
        {"upsert of a held key: updated with its flags",
         [](Store& s) { s.upsert("b", msg("b2"), kEdited); },
         {},
         {},
         {{"b", kEdited}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        store.upsert("a", msg("a"));
        store.upsert("b", msg("b"));
        drainMicrotasks();
        Recorder rec(store);
        c.turn(store);
        drainMicrotasks();
        const bool none = c.inserted.empty() && c.removed.empty() && c.updated.empty();
        ASSERT_EQ(rec.turns.size(), none ? 0u : 1u);
        if (none) continue;
        EXPECT_EQ(rec.turns[0].inserted, c.inserted);
        EXPECT_EQ(rec.turns[0].removed, c.removed);
        EXPECT_EQ(rec.turns[0].updated, c.updated);
    }
}

TEST(KeyedStore, ClearResetsAndKeepsWhatCameAfter) {
    Store store;
    store.upsert("a", msg("a"));
    drainMicrotasks();
    Recorder rec(store);
    store.clear();
    store.upsert("b", msg("b"));
    drainMicrotasks();
    ASSERT_EQ(rec.turns.size(), 1u);
    EXPECT_TRUE(rec.turns[0].reset);
    EXPECT_EQ(rec.turns[0].inserted, std::vector<QString>{"b"});
    EXPECT_FALSE(store.contains("a"));
    EXPECT_EQ(store.at("b").text, "b");
}

TEST(KeyedStore, VersionsGrowWithEveryChangeOfAKey) {
    Store store;
    store.upsert("a", msg("a"));
    const auto first = store.version("a");
    store.patch(
        "a", [](const Msg& m) { return m; }, kRead);
    EXPECT_GT(store.version("a"), first);
    const auto patched = store.version("a");
    store.erase("a");
    EXPECT_EQ(store.version("a"), 0u);
    store.upsert("a", msg("again"));
    EXPECT_GT(store.version("a"), patched);  // a key put back never looks unchanged
}

// The index survives long runs of inserts and erases (slots move, probe runs shift) and agrees with a map.
TEST(KeyedStore, AgreesWithAMapOverRandomMutations) {
    Store store;
    const auto& byText = store.makeOrder([](const Msg& m) { return m.text; });  // made while empty
    std::map<QString, QString> reference;
    std::mt19937 rng(7);
    // Mostly inserts first, then mostly erases: the store grows past its first blocks of records (8, 16, ...
    // 256, then 256 each) and shrinks back through them.
    for (int step = 0; step < 30000; ++step) {
        const QString k = key(static_cast<int>(rng() % 1500));
        const bool growing = step < 15000;
        const int roll = static_cast<int>(rng() % 8);
        const int op = roll < 2 ? 2 : (roll < (growing ? 6 : 3) ? 0 : 1);
        if (op == 0) {
            store.upsert(k, msg(QString::number(step)));
            reference[k] = QString::number(step);
        } else if (op == 1) {
            EXPECT_EQ(store.erase(k), reference.erase(k) == 1);
        } else {
            const Msg* m = store.find(k);
            auto found = reference.find(k);
            ASSERT_EQ(m != nullptr, found != reference.end()) << step;
            if (m) {
                EXPECT_EQ(m->text, found->second);
            }
        }
    }
    EXPECT_EQ(store.size(), reference.size());
    std::size_t seen = 0;
    store.forEach([&](const QString& k, const Msg& m) {
        ++seen;
        EXPECT_EQ(reference.at(k), m.text);
    });
    EXPECT_EQ(seen, reference.size());
    // The order holds every key once, sorted, and finds each.
    const auto keys = keysOf(byText);
    ASSERT_EQ(keys.size(), reference.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(store.at(keys[i - 1]).text, store.at(keys[i]).text);
        }
        EXPECT_EQ(byText.indexOf(keys[i]), std::optional<std::size_t>(i));
    }
    drainMicrotasks();
}

TEST(KeyedStore, RowSelectionsHearOnlyTheirKeyAndOnlyRealChanges) {
    Store store;
    store.upsert("a", msg("hello"));
    store.upsert("b", msg("other"));
    drainMicrotasks();
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> heard;
    auto row = store.select(
        "a", [](const Msg& m) { return m.text; },
        [&](const std::optional<QString>& before, const std::optional<QString>& now) {
            heard.emplace_back(before, now);
        });
    store.patch(
        "b",
        [](const Msg& m) {
            return Msg{"changed", m.at, 0};
        },
        kEdited);
    store.patch(
        "a",
        [](const Msg& m) {
            return Msg{m.text, m.at, 3};
        },
        kReactions);  // text the same
    drainMicrotasks();
    EXPECT_TRUE(heard.empty());
    store.patch(
        "a",
        [](const Msg& m) {
            return Msg{"edited", m.at, m.reactions};
        },
        kEdited);
    drainMicrotasks();
    store.erase("a");
    drainMicrotasks();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, QString("hello"));
    EXPECT_EQ(heard[0].second, QString("edited"));
    EXPECT_EQ(heard[1].first, QString("edited"));
    EXPECT_EQ(heard[1].second, std::nullopt);
    row.close();
    store.upsert("a", msg("back"));
    drainMicrotasks();
    EXPECT_EQ(heard.size(), 2u);
}

TEST(KeyedStore, AnOrderMovesOnlyTheKeyWhoseSortKeyChanged) {
    Store store;
    std::vector<std::pair<QString, Msg>> items;
    for (int i = 0; i < 3000; ++i) items.emplace_back(key(i), msg("x", i * 10));
    store.insertRange(std::move(items));
    const auto& byTime = store.makeOrder([](const Msg& m) { return m.at; });
    drainMicrotasks();
    ASSERT_EQ(byTime.size(), 3000u);
    EXPECT_EQ(byTime.at(0), key(0));
    EXPECT_EQ(byTime.indexOf(key(1234)), std::optional<std::size_t>(1234));

    Recorder rec(store);
    // A change that keeps the sort key leaves the key where it is.
    store.patch(
        key(5),
        [](const Msg& m) {
            return Msg{"edited", m.at, m.reactions};
        },
        kEdited);
    EXPECT_EQ(byTime.indexOf(key(5)), std::optional<std::size_t>(5));
    // Moving one key to the end, whatever flags the change carries.
    store.patch(
        key(10),
        [](const Msg& m) {
            return Msg{m.text, 1000000, m.reactions};
        },
        kReactions);
    EXPECT_EQ(byTime.at(byTime.size() - 1), key(10));
    EXPECT_EQ(byTime.at(10), key(11));
    store.upsert("late", msg("x", 15));  // between key(1) and key(2)
    EXPECT_EQ(byTime.at(2), QString("late"));
    store.erase(key(0));
    EXPECT_EQ(byTime.at(0), key(1));
    drainMicrotasks();
    ASSERT_EQ(rec.turns.size(), 1u);
    EXPECT_EQ(rec.turns[0].moved, std::vector<QString>{key(10)});

    // The whole order agrees with a sort of the records.
    const auto keys = keysOf(byTime);
    ASSERT_EQ(keys.size(), store.size());
    for (std::size_t i = 1; i < keys.size(); ++i)
        EXPECT_LE(store.at(keys[i - 1]).at, store.at(keys[i]).at) << i;
}

TEST(KeyedStore, AWindowIsToldOnlyOfItsOwnKeys) {
    Store store;
    std::vector<std::pair<QString, Msg>> items;
    for (int i = 0; i < 100000; ++i) items.emplace_back(key(i), msg("x", i));
    store.insertRange(std::move(items));
    const auto& order = store.makeOrder([](const Msg& m) { return m.at; });
    KeyedWindow<QString, Msg> window(store, order, 30, 30);
    window.setAnchor(key(1230));
    drainMicrotasks();
    ASSERT_EQ(window.keys().size(), 61u);
    EXPECT_EQ(window.keys().front(), key(1200));
    EXPECT_EQ(window.keys().back(), key(1260));

    std::vector<KeyedWindow<QString, Msg>::Changes> heard;
    auto sub = window.subscribe([&](const auto& c) { heard.push_back(c); });
    store.patch(
        key(50000),
        [](const Msg& m) {
            return Msg{"far", m.at, 0};
        },
        kEdited);
    store.upsert("early", msg("x", -1));  // above the window: its keys stay
    drainMicrotasks();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(window.keys().front(), key(1200));
    EXPECT_EQ(window.firstIndex(), 1201u);

    store.patch(
        key(1240),
        [](const Msg& m) {
            return Msg{"near", m.at, 0};
        },
        kRead);
    drainMicrotasks();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(heard[0].entered.empty());
    EXPECT_EQ(heard[0].updated, (std::vector<std::pair<QString, ChangeFlags>>{{key(1240), kRead}}));

    heard.clear();
    window.moveBy(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].entered, std::vector<QString>{key(1261)});
    EXPECT_EQ(heard[0].left, std::vector<QString>{key(1200)});

    // The anchor erased: the key now at its place takes over.
    store.erase(key(1231));
    drainMicrotasks();
    EXPECT_EQ(*window.anchor(), key(1232));
    EXPECT_EQ(window.keys().size(), 61u);
}

// What a listener rebuilds from entered and left alone stays the window's keys, through moves of the anchor
// mixed with keys coming and going around it.
TEST(KeyedStore, AWindowsEnteredAndLeftAddUpToItsKeys) {
    Store store;
    std::vector<std::pair<QString, Msg>> items;
    for (int i = 0; i < 2000; ++i) items.emplace_back(key(i), msg("x", i * 10));
    store.insertRange(std::move(items));
    const auto& order = store.makeOrder([](const Msg& m) { return m.at; });
    KeyedWindow<QString, Msg> window(store, order, 5, 8);
    std::set<QString> shown(window.keys().begin(), window.keys().end());
    auto sub = window.subscribe([&](const KeyedWindow<QString, Msg>::Changes& c) {
        for (const QString& k : c.left) EXPECT_EQ(shown.erase(k), 1u) << k.toStdString();
        for (const QString& k : c.entered) EXPECT_TRUE(shown.insert(k).second) << k.toStdString();
    });
    std::mt19937 rng(11);
    int next = 5000;
    for (int step = 0; step < 400; ++step) {
        const int op = static_cast<int>(rng() % 4);
        if (op == 0) {
            window.moveBy(static_cast<int>(rng() % 21) - 10);
        } else if (op == 1 && !window.keys().empty()) {
            store.erase(window.keys()[rng() % window.keys().size()]);
            if (rng() % 2) window.moveBy(1);  // before the change set arrives
            drainMicrotasks();
        } else if (op == 2) {
            const qint64 at = window.keys().empty() ? 0 : store.at(window.keys()[0]).at + 1;
            store.upsert(QString("n%1").arg(next++), msg("x", at));
            drainMicrotasks();
        } else {
            window.setAnchor(key(static_cast<int>(rng() % 2000)));
        }
        ASSERT_EQ(shown, std::set<QString>(window.keys().begin(), window.keys().end())) << step;
        ASSERT_LE(window.keys().size(), 14u);
        std::vector<QString> expected;
        order.forRange(window.firstIndex(), window.keys().size(),
                       [&](const QString& k) { expected.push_back(k); });
        ASSERT_EQ(window.keys(), expected) << step;
    }
}

TEST(KeyedStore, ListenersRemovedDuringDeliveryAreSkipped) {
    Store store;
    std::vector<std::string> calls;
    KeyedSubscription second;
    auto first = store.subscribe([&](const auto&) {
        calls.push_back("first");
        second.close();
    });
    second = store.subscribe([&](const auto&) { calls.push_back("second"); });
    auto third = store.subscribe([&](const auto&) { calls.push_back("third"); });
    store.upsert("a", msg("a"));
    drainMicrotasks();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
}

TEST(KeyedStore, AListenerMayDestroyTheStore) {
    auto store = std::make_unique<Store>();
    int rowCalls = 0;
    auto row = store->select(
        "a", [](const Msg& m) { return m.text; }, [&](const auto&, const auto&) { ++rowCalls; });
    auto sub = store->subscribe([&](const auto&) { store.reset(); });
    store->upsert("a", msg("a"));
    drainMicrotasks();
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(rowCalls, 0);
    row.close();  // closing after the store went is harmless
    sub.close();
}

TEST(KeyedStore, SubscriptionsEndWithTheirOwner) {
    Store store;
    int widgetCalls = 0;
    auto owner = std::make_unique<QObject>();
    store.subscribe(owner.get(), [&](const auto&) { ++widgetCalls; });
    store.upsert("a", msg("a"));
    drainMicrotasks();
    owner.reset();
    store.upsert("b", msg("b"));
    drainMicrotasks();
    EXPECT_EQ(widgetCalls, 1);

    // A provider's build: the subscription ends with the container.
    int providerCalls = 0;
    const Provider<int> watcher("keyedWatcherProvider", [&](Ref& ref) {
        store.subscribe(ref, [&](const auto&) { ++providerCalls; });
        return 1;
    });
    {
        ProviderContainer container;
        container.read(watcher);
        store.upsert("c", msg("c"));
        drainMicrotasks();
        EXPECT_EQ(providerCalls, 1);
    }
    store.upsert("d", msg("d"));
    drainMicrotasks();
    EXPECT_EQ(providerCalls, 1);
}
