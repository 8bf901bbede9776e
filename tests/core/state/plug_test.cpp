// Plug points: a call runs the registered function, else what the plug point declares for that case, else
// nothing with a value-initialised result; a function that replaces or resets its own plug while it runs
// finishes on the state it started with.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/state/plug.h"

namespace talemo::state {
namespace {

TEST(Plug, CallsTheRegisteredFunctionElseWhatItDeclaresForNone) {
    Plug<int(int)> plain;
    EXPECT_FALSE(plain);
    EXPECT_EQ(plain(4), 0);
    plain.set([](int n) { return n * 2; });
    EXPECT_TRUE(plain);
    EXPECT_EQ(plain(4), 8);
    plain.reset();
    EXPECT_FALSE(plain);
    EXPECT_EQ(plain(4), 0);

    Plug<int(int)> declared([](int n) { return -n; });
    EXPECT_FALSE(declared);
    EXPECT_EQ(declared(4), -4);
    declared.set([](int n) { return n + 1; });
    EXPECT_EQ(declared(4), 5);
    declared.set({});
    EXPECT_FALSE(declared);
    EXPECT_EQ(declared(4), -4);
}

TEST(Plug, AFunctionThatResetsItsPlugWhileItRunsKeepsItsCaptures) {
    Plug<std::string()> plug;
    auto text = std::make_shared<std::string>("kept");
    plug.set([&plug, text] {
        plug.reset();
        return *text;  // the capture outlives the reset
    });
    text.reset();
    EXPECT_EQ(plug(), "kept");
    EXPECT_FALSE(plug);
}

enum class Kind { a, b };

TEST(PlugTable, EachKeyHasItsOwnFunctionAndNoneGetsTheKey) {
    PlugTable<Kind, std::string(const std::string&)> table(
        [](Kind kind, const std::string& s) { return (kind == Kind::a ? "none a " : "none b ") + s; });
    table.set(Kind::a, [](const std::string& s) { return "a " + s; });
    EXPECT_TRUE(table.has(Kind::a));
    EXPECT_FALSE(table.has(Kind::b));
    EXPECT_EQ(table(Kind::a, "x"), "a x");
    EXPECT_EQ(table(Kind::b, "x"), "none b x");
    table.reset(Kind::a);
    EXPECT_FALSE(table.has(Kind::a));
    EXPECT_EQ(table(Kind::a, "x"), "none a x");

    PlugTable<Kind, int()> plain;
    plain.set(Kind::b, [&plain] {
        plain.set(Kind::b, [] { return 2; });  // replaced while it runs
        return 1;
    });
    EXPECT_EQ(plain(Kind::b), 1);
    EXPECT_EQ(plain(Kind::b), 2);
    EXPECT_EQ(plain(Kind::a), 0);
}

}  // namespace
}  // namespace talemo::state
