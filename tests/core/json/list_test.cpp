// The shared lists of the records: new lists from appended, replacedAt and removedAt hold what a vector
// would, leave the list they came from unchanged and share its elements; iteration and indexing agree.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <array>
#include <iterator>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/json/list.h"

using talemo::json::List;

namespace {

// An element big enough that a block holds a single one, so that the tree is deep even for short lists.
struct Bulky {
    int value = 0;
    std::array<char, 1200> padding{};
    bool operator==(const Bulky& other) const { return value == other.value; }
    std::size_t hash() const { return static_cast<std::size_t>(value); }
};

template <class T>
T make(int i) {
    if constexpr (std::is_same_v<T, QString>) {
        return QString::number(i);
    } else {
        return T{.value = i};
    }
}

template <class T>
void expectHolds(const List<T>& list, const std::vector<T>& model) {
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.empty(), model.empty());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin(), model.end()));
    // Step by step backwards from the end, and one step back from every position reached going forwards
    // (across each block boundary in both directions).
    EXPECT_TRUE(std::equal(std::make_reverse_iterator(list.end()), std::make_reverse_iterator(list.begin()),
                           model.rbegin(), model.rend()));
    std::size_t at = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++at) {
        ASSERT_EQ(*it, model[at]);
        if (at > 0) {
            ASSERT_EQ(*std::prev(it), model[at - 1]);
        }
    }
    for (std::size_t i = 0; i < model.size(); i += 1 + model.size() / 17) EXPECT_EQ(list[i], model[i]);
    if (!model.empty()) {
        EXPECT_EQ(list.front(), model.front());
        EXPECT_EQ(list.back(), model.back());
        EXPECT_EQ(*(list.end() - 1), model.back());
        EXPECT_EQ(list.begin()[static_cast<std::ptrdiff_t>(model.size() / 2)], model[model.size() / 2]);
    }
    EXPECT_EQ(static_cast<std::size_t>(std::distance(list.begin(), list.end())), model.size());
    EXPECT_EQ(list.toVector(), model);
    EXPECT_EQ(static_cast<std::vector<T>>(list.items()), model);
}

template <class T>
class ListTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<QString, Bulky>;
TYPED_TEST_SUITE(ListTest, ElementTypes);

}  // namespace

TYPED_TEST(ListTest, BuildsFromVectorsOfEverySize) {
    using T = TypeParam;
    for (int n : {0, 1, 2, 31, 32, 33, 41, 42, 43, 1023, 1024, 1025, 5000}) {
        SCOPED_TRACE(n);
        std::vector<T> model;
        for (int i = 0; i < n; ++i) model.push_back(make<T>(i));
        expectHolds(List<T>(model), model);

        typename List<T>::Builder builder(static_cast<std::size_t>(n / 2));  // a hint below the count
        for (const T& item : model) builder.push_back(item);
        expectHolds(std::move(builder).build(), model);
    }
}

TYPED_TEST(ListTest, AnElementWhoseMakingThrowsIsLeftOut) {
    using T = TypeParam;
    const auto fails = []() -> T { throw std::runtime_error("unreadable"); };
    // Failures alone, before, between and after elements, and at the start of a new block.
    for (const std::vector<int>& plan :
         std::vector<std::vector<int>>{{-1},
                                       {-1, -1},
                                       {-1, 0, 1},
                                       {0, -1, 1},
                                       {0, 1, -1},
                                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1}}) {
        typename List<T>::Builder builder(plan.size());
        std::vector<T> model;
        for (const int i : plan) {
            if (i < 0) {
                EXPECT_THROW(builder.emplace_with(fails), std::runtime_error);
            } else {
                builder.emplace_with([i] { return make<T>(i); });
                model.push_back(make<T>(i));
            }
        }
        const List<T> list = std::move(builder).build();
        expectHolds(list, model);
        EXPECT_EQ(list, List<T>(model));
        EXPECT_EQ(list.hash(), List<T>(model).hash());
    }
}

TYPED_TEST(ListTest, ChangesMakeNewListsAndKeepTheOldOnes) {
    using T = TypeParam;
    std::mt19937 random(7);
    std::vector<T> model;
    List<T> list;
    std::vector<std::pair<List<T>, std::vector<T>>> history;
    for (int step = 0; step < 3000; ++step) {
        const int choice = static_cast<int>(random() % 10);
        if (model.empty() || choice < 6) {
            list = list.appended(make<T>(step));
            model.push_back(make<T>(step));
        } else if (choice < 8) {
            const std::size_t i = random() % model.size();
            list = list.replacedAt(i, make<T>(-step));
            model[i] = make<T>(-step);
        } else {
            const std::size_t i = random() % model.size();
            list = list.removedAt(i);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (step % 97 == 0) history.emplace_back(list, model);
        if (step % 499 == 0) expectHolds(list, model);
    }
    expectHolds(list, model);
    for (const auto& [old, oldModel] : history) expectHolds(old, oldModel);

    // Emptied one by one from the front, then filled again.
    while (!list.empty()) list = list.removedAt(0);
    expectHolds(list, {});
    list = list.appended(make<T>(1));
    expectHolds(list, {make<T>(1)});
}

TYPED_TEST(ListTest, CopiesShareTheirElements) {
    using T = TypeParam;
    std::vector<T> model;
    for (int i = 0; i < 100; ++i) model.push_back(make<T>(i));
    const List<T> list(model);
    const List<T> copy = list;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(&copy.items(), &list.items());
    EXPECT_EQ(&copy[57], &list[57]);
    // A new list shares the elements it did not change.
    const List<T> longer = list.appended(make<T>(100));
    EXPECT_EQ(&longer[3], &list[3]);
    const List<T> changed = list.replacedAt(99, make<T>(-1));
    EXPECT_EQ(&changed[0], &list[0]);
    EXPECT_NE(&changed[99], &list[99]);
    EXPECT_EQ(list, copy);
    EXPECT_NE(list, changed);
    EXPECT_EQ(list.hash(), List<T>(model).hash());
}

TEST(List, RefusesPositionsPastTheEnd) {
    const List<QString> list{QStringLiteral("a")};
    EXPECT_THROW(list.at(1), std::out_of_range);
    EXPECT_THROW(list.replacedAt(1, QString()), std::out_of_range);
    EXPECT_THROW(list.removedAt(1), std::out_of_range);
    EXPECT_THROW(List<QString>().removedAt(0), std::out_of_range);
}
