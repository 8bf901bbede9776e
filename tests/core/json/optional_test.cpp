// Nested records that may be absent: held by pointer, read like std::optional, shared between copies, and
// never changed for one holder through another.
#include <gtest/gtest.h>

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/contracts/message.gen.h"
#include "core/json/optional.h"

using talemo::contracts::MessageAuthor;
using talemo::contracts::MessagePayload;
using talemo::json::Optional;

namespace {
MessageAuthor author(const char* name) {
    return MessageAuthor{
        .id = QStringLiteral("1"), .username = QString::fromUtf8(name), .displayName = QStringLiteral("N")};
}
}  // namespace

TEST(OptionalRecord, TakesThePlaceOfOnePointer) {
    static_assert(sizeof(Optional<MessageAuthor>) == sizeof(void*));
    static_assert(sizeof(Optional<MessagePayload>) == sizeof(void*));
}

TEST(OptionalRecord, ReadsLikeAStdOptional) {
    Optional<MessageAuthor> none;
    EXPECT_FALSE(none.has_value());
    EXPECT_FALSE(none);
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_THROW(static_cast<void>(none.value()), std::bad_optional_access);
    EXPECT_EQ(none.value_or(author("x")).username, QStringLiteral("x"));

    Optional<MessageAuthor> some = author("ann");
    EXPECT_TRUE(some.has_value());
    EXPECT_TRUE(some != std::nullopt);
    EXPECT_EQ(some->username, QStringLiteral("ann"));
    EXPECT_EQ((*some).username, QStringLiteral("ann"));
    EXPECT_TRUE(some == author("ann"));
    EXPECT_FALSE(some == author("bob"));
    EXPECT_FALSE(some == none);

    const std::optional<MessageAuthor> standard = some;
    EXPECT_EQ(standard->username, QStringLiteral("ann"));
    EXPECT_TRUE(some == standard);
    EXPECT_TRUE(Optional<MessageAuthor>(std::optional<MessageAuthor>()) == std::nullopt);

    some = std::nullopt;
    EXPECT_FALSE(some);
    some = author("bob");
    EXPECT_EQ(some->username, QStringLiteral("bob"));
    some.reset();
    EXPECT_FALSE(some);
    some.emplace(author("cid"));
    EXPECT_EQ(some->username, QStringLiteral("cid"));
}

TEST(OptionalRecord, CopiesShareAndAChangeGoesToOneHolderOnly) {
    const Optional<MessageAuthor> original = author("ann");
    Optional<MessageAuthor> copy = original;
    EXPECT_EQ(&*std::as_const(copy), &*original);

    copy->username = QStringLiteral("bob");
    EXPECT_EQ(original->username, QStringLiteral("ann"));
    EXPECT_EQ(copy->username, QStringLiteral("bob"));
    EXPECT_NE(&*std::as_const(copy), &*original);

    // A holder that is alone changes its value in place.
    const MessageAuthor* before = &*std::as_const(copy);
    copy.value().displayName = QStringLiteral("B");
    EXPECT_EQ(&*std::as_const(copy), before);
}

TEST(OptionalRecord, FieldsOfRecordsKeepTheirRules) {
    const MessagePayload message{.id = QStringLiteral("m"), .author = author("ann")};
    const MessagePayload copy = message;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(&*copy.author, &*message.author);
    EXPECT_EQ(copy, message);
    EXPECT_EQ(copy.hash(), message.hash());

    const MessagePayload cleared = message.copyWith({.author = talemo::clear});
    EXPECT_FALSE(cleared.author);
    EXPECT_NE(cleared, message);
    EXPECT_NE(cleared.hash(), message.hash());
    EXPECT_TRUE(cleared.toString().contains(QStringLiteral("author: null")));
    const MessagePayload set = cleared.copyWith({.author = author("bob")});
    EXPECT_EQ(set.author->username, QStringLiteral("bob"));
    EXPECT_EQ(set.toJson().at("author").at("username"), "bob");
    EXPECT_TRUE(cleared.toJson().at("author").is_null());
}
