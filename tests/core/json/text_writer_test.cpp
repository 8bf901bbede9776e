// The streaming writer gives the very text of the JSON writer for the same values.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json/json_fwd.h"
#include "core/json/text_writer.h"

using talemo::Json;
using talemo::json::Instant;
using talemo::json::TextWriter;

namespace {

std::string dumped(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string written(const std::function<void(TextWriter&)>& write) {
    TextWriter w;
    write(w);
    const QByteArray text = w.take();
    return text.toStdString();
}

TEST(TextWriter, TextsAreEscapedAsTheJsonWriterDoes) {
    QString every;
    for (char16_t c = 0; c < 0x80; ++c) every += QChar(c);
    const std::vector<QString> texts = {
        every,
        QStringLiteral("plain words"),
        QString(),
        QStringLiteral("é ü ß 中文 ✓"),
        QStringLiteral("a 😀 b 🇫🇷"),
        QString::fromUtf8("\x7f del and \xc2\x80 first two-byte"),
        QStringLiteral("a long plain run of words\"then a quote\\ and a backslash 12345678 ünd 中 after"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(written([&](TextWriter& w) { w.value(text); }), dumped(Json(text.toStdString())));
    }
}

TEST(TextWriter, AnUnpairedSurrogateIsWrittenAsTheToolkitConvertsIt) {
    const QString broken =
        QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00) + QChar(0xD83D);
    EXPECT_EQ(written([&](TextWriter& w) { w.value(broken); }), dumped(Json(broken.toStdString())));
    EXPECT_EQ(written([&](TextWriter& w) { w.value(broken); }), "\"a?b??\"");
}

TEST(TextWriter, BytesThatAreNotUtf8AreReplaced) {
    const std::string bad = "ok \xff\xfe then \xe2\x82 cut";
    EXPECT_EQ(written([&](TextWriter& w) { w.utf8(bad); }), dumped(Json(bad)));
    EXPECT_EQ(written([&](TextWriter& w) { w.utf8("tab\there"); }), dumped(Json("tab\there")));
}

TEST(TextWriter, NumbersFlagsNullsAndNesting) {
    const auto text = written([](TextWriter& w) {
        w.beginObject();
        w.key("min").value(std::numeric_limits<std::int64_t>::min());
        w.key("max").value(std::numeric_limits<std::int64_t>::max());
        w.key("zero").value(std::int64_t{0});
        w.key("neg").value(std::int64_t{-42});
        w.key("yes").value(true);
        w.key("no").value(false);
        w.key("none").null();
        w.key("list").beginArray().value(std::int64_t{1}).beginObject().endObject().beginArray().endArray();
        w.json(Json{{"k", Json::array({1.5, "x"})}});
        w.endArray();
        w.key("when").value(Instant::fromMicroseconds(1'767'225'600'123'456));
        w.key("maybe").value(std::optional<QString>());
        w.endObject();
    });
    Json expected = Json::object();
    expected["min"] = std::numeric_limits<std::int64_t>::min();
    expected["max"] = std::numeric_limits<std::int64_t>::max();
    expected["zero"] = 0;
    expected["neg"] = -42;
    expected["yes"] = true;
    expected["no"] = false;
    expected["none"] = nullptr;
    expected["list"] = Json::array({1, Json::object(), Json::array(), Json{{"k", Json::array({1.5, "x"})}}});
    expected["when"] = Instant::fromMicroseconds(1'767'225'600'123'456).toIso8601().toStdString();
    expected["maybe"] = nullptr;
    EXPECT_EQ(text, dumped(expected));
}

}  // namespace
