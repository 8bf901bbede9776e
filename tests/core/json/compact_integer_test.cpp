// Compact optional integers: an attachment's width, height and duration read, write, change, compare and
// hash as the std::optional<std::int64_t> they stand for; the one value they cannot hold fails the read.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/contracts/message.gen.h"
#include "core/json/compact_integer.h"
#include "core/json/failures.h"

using talemo::Json;
using talemo::contracts::AttachmentPayload;
using talemo::json::OptionalInteger;

namespace {

Json attachmentWithWidth(const Json& width) {
    return Json{
        {"url", "/m/1"}, {"filename", "a.jpg"}, {"type", "image/jpeg"}, {"size", 5}, {"width", width}};
}

TEST(CompactInteger, ReadsWritesAndHashesLikeAnOptional) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const struct {
        Json wire;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {Json(nullptr), std::nullopt},
        {Json(0), 0},
        {Json(-1), -1},
        {Json(1920), 1920},
        {Json(kMax), kMax},
        {Json(std::numeric_limits<std::int64_t>::min() + 1), std::numeric_limits<std::int64_t>::min() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire.dump());
        const auto a = AttachmentPayload::fromJson(attachmentWithWidth(c.wire));
        EXPECT_EQ(a.width, c.expected);
        EXPECT_EQ(static_cast<std::optional<std::int64_t>>(a.width), c.expected);
        EXPECT_EQ(a.width.has_value(), c.expected.has_value());
        EXPECT_EQ(a.width.value_or(7), c.expected.value_or(7));
        const Json written = a.toJson();
        EXPECT_EQ(written.at("width"), c.expected ? Json(*c.expected) : Json(nullptr));
        EXPECT_EQ(AttachmentPayload::fromJson(written), a);
        EXPECT_EQ(AttachmentPayload::fromJson(written).hash(), a.hash());
        EXPECT_EQ(
            a.toString().contains(c.expected ? QString::number(*c.expected) : QStringLiteral("width: null")),
            true);
    }
    // A missing key reads as none, like null.
    Json missing = attachmentWithWidth(nullptr);
    missing.erase("width");
    EXPECT_FALSE(AttachmentPayload::fromJson(missing).width);
}

TEST(CompactInteger, ChangesSetAndClear) {
    const auto a = AttachmentPayload::fromJson(attachmentWithWidth(640));
    const auto wider = a.copyWith({.width = 1280, .durationMs = 3000});
    EXPECT_EQ(wider.width, 1280);
    EXPECT_EQ(wider.durationMs, 3000);
    EXPECT_NE(wider, a);
    EXPECT_NE(wider.hash(), a.hash());
    const auto cleared = wider.copyWith({.width = talemo::clear});
    EXPECT_FALSE(cleared.width);
    EXPECT_EQ(cleared.durationMs, 3000);
    EXPECT_EQ(cleared.copyWith({}).width, std::nullopt);
}

TEST(CompactInteger, TheValueItCannotHoldFailsTheRead) {
    EXPECT_THROW(AttachmentPayload::fromJson(attachmentWithWidth(std::numeric_limits<std::int64_t>::min())),
                 talemo::json::TypeFailure);
    EXPECT_THROW((void)OptionalInteger(std::numeric_limits<std::int64_t>::min()), std::out_of_range);
    EXPECT_FALSE(OptionalInteger::fromRead(std::numeric_limits<std::int64_t>::min(), "R.x", true));
    EXPECT_EQ(sizeof(OptionalInteger), sizeof(std::int64_t));
}

}  // namespace
