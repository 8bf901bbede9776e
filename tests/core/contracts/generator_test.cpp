// The record rules as the generator implements them, through the sample schema (schemas/sample.records),
// which uses every feature of the schema format.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "core/json/json_equality.h"
#include "core/json/record_impl.h"
#include "sample.gen.h"

using talemo::Json;
using talemo::json::ArgumentFailure;
using talemo::json::FormatFailure;
using talemo::json::Instant;
using talemo::json::jsonEquals;
using talemo::json::List;
using talemo::json::Map;
using talemo::json::Number;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts::sample;

// ---- the hand-written parts the sample schema refers to

namespace talemo::contracts::sample {

Point Point::fromJson(const Json& json) {
    const json::ObjectReader in(json, "Point");
    const QString at = in.required<QString>("at");
    const qsizetype comma = at.indexOf(QLatin1Char(','));
    if (comma < 0) throw json::FormatFailure("Point.at: expected \"x,y\"");
    return Point{.x = at.first(comma).toLongLong(), .y = at.sliced(comma + 1).toLongLong()};
}

Json Point::toJson() const {
    json::ObjectWriter out(1);
    out.put("at", QString::number(x) + QLatin1Char(',') + QString::number(y));
    return out.take();
}

Point Point::copyWith(const Changes& changes) const {
    Point copy = *this;
    changes.x.applyTo(copy.x);
    changes.y.applyTo(copy.y);
    return copy;
}

std::size_t Point::hash() const {
    return json::Hasher(json::typeSeed("Point")).add(x).add(y).value();
}

QString Point::toString() const {
    return json::TextForm("Point").field("x", x).field("y", y).finish();
}

// Takes the value as a number or as a text of digits.
Custom Custom::fromJson(const Json& json) {
    const json::ObjectReader in(json, "Custom");
    if (const Json* v = in.find("value"); v != nullptr && v->is_string()) {
        return fromText(QString::fromStdString(v->get<std::string>()));
    }
    return Custom{.value = in.required<std::int64_t>("value")};
}

Custom Custom::fromText(const QString& text) {
    return Custom{.value = text.toLongLong()};
}

bool Masked::operator==(const Masked& other) const {
    return code.compare(other.code, Qt::CaseInsensitive) == 0;
}

std::size_t Masked::hash() const {
    return json::Hasher(json::typeSeed("Masked")).add(code.toLower()).value();
}

QString Masked::toString() const {
    return QStringLiteral("Masked(code of %1 characters)").arg(code.size());
}

}  // namespace talemo::contracts::sample

namespace {

// The smallest kitchen object that reads, with `extra` keys laid over it (a key holding the text
// "<absent>" is removed).
Json kitchenJson(const char* extra = "{}") {
    Json object = parseJson(R"({"id": "k1", "at": "2024-01-01T00:00:00Z", "level": "low"})");
    const Json changes = parseJson(extra);
    for (const auto& [key, value] : changes.items()) {
        if (value == "<absent>") {
            object.erase(key);
        } else {
            object[key] = value;
        }
    }
    return object;
}

Kitchen kitchen(const char* extra = "{}") {
    return Kitchen::fromJson(kitchenJson(extra));
}

std::string failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const ArgumentFailure& f) {
        return std::string("argument: ") + f.what();
    } catch (const FormatFailure&) {
        return "format";
    } catch (const TypeFailure&) {
        return "type";
    }
    return "none";
}

}  // namespace

TEST(GeneratedRecord, ReadsAbsentAndNullByTheFieldEntry) {
    const Kitchen k = kitchen();
    EXPECT_EQ(k.id, QStringLiteral("k1"));
    EXPECT_EQ(k.count, 7);
    EXPECT_FALSE(k.ratio.has_value());
    EXPECT_EQ(k.amount, Number::integer(0));
    EXPECT_TRUE(k.on);
    EXPECT_EQ(k.at, Instant::fromMilliseconds(1'704'067'200'000));
    EXPECT_FALSE(k.until.has_value());
    EXPECT_EQ(k.shade, Shade::light);
    EXPECT_EQ(k.level, Level::low);
    EXPECT_TRUE(k.levels.empty());
    EXPECT_TRUE(k.defaultValue.isNull());
    EXPECT_EQ(k.tags, (List<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(k.grid.has_value());
    EXPECT_FALSE(k.byName.has_value());
    EXPECT_TRUE(k.labels.empty());
    EXPECT_FALSE(k.delete_);
    EXPECT_EQ(k.note, QString::fromUtf8("café \"quoted\""));

    // JSON null is read like a missing key.
    EXPECT_EQ(kitchen(R"({"count": null, "on": null, "tags": null, "ratio": null, "shade": null})"), k);
    // Keys the record does not know are ignored.
    EXPECT_EQ(kitchen(R"({"serverId": "9", "Count": 3})"), k);
}

TEST(GeneratedRecord, ConvertsValuesByTheFieldType) {
    EXPECT_EQ(kitchen(R"({"count": 3.99})").count, 3);
    EXPECT_EQ(kitchen(R"({"count": -2.9})").count, -2);
    EXPECT_EQ(kitchen(R"({"count": 1e300})").count, INT64_MAX);
    EXPECT_EQ(kitchen(R"({"count": 18446744073709551615})").count, INT64_MAX);
    EXPECT_EQ(kitchen(R"({"ratio": 2})").ratio, 2.0);
    EXPECT_TRUE(kitchen(R"({"amount": 12})").amount.isInteger());
    EXPECT_FALSE(kitchen(R"({"amount": 12.0})").amount.isInteger());
    EXPECT_EQ(kitchen(R"({"amount": 12.5})").toJson().at("amount").dump(), "12.5");
    EXPECT_EQ(kitchen(R"({"at": "2024-01-01T01:00:00+01:00"})").at,
              Instant::fromMilliseconds(1'704'067'200'000));
    EXPECT_EQ(kitchen(R"({"shade": "dark_grey"})").shade, Shade::darkGrey);
    EXPECT_EQ(kitchen(R"({"shade": "delete"})").shade, Shade::delete_);
    EXPECT_EQ(kitchen(R"({"level": "high", "maybeLevel": "low"})").maybeLevel, Level::low);
    EXPECT_EQ(kitchen(R"({"levels": ["high", "low"]})").levels, (List<Level>{Level::high, Level::low}));
    EXPECT_EQ(kitchen(R"({"default": {"x": [1, "y"]}})").defaultValue,
              talemo::json::Value::parse(R"({"x": [1.0, "y"]})"));
    EXPECT_EQ(kitchen(R"({"default": false})").toJson().at("default"), false);
    EXPECT_EQ(kitchen(R"({"grid": [["a", "b"], []]})").grid->at(0).at(1), QStringLiteral("b"));
    EXPECT_EQ(kitchen(R"({"byName": {"x": {"name": "n"}}})").byName->value(u"x")->weight, 1.5);
    EXPECT_EQ(kitchen(R"({"labels": {"b": "2", "a": "1"}})").labels.keyAt(0), QStringLiteral("b"));
    EXPECT_EQ(kitchen(R"({"owner": {"id": "1", "username": "u", "displayName": "U"}})").owner->discriminator,
              QStringLiteral("0000"));
    EXPECT_EQ(kitchen(R"({"point": {"at": "3,4"}})").point, (Point{.x = 3, .y = 4}));
    EXPECT_TRUE(kitchen(R"({"delete": true})").delete_);
    // Texts are taken unchanged.
    EXPECT_EQ(kitchen(R"({"id": "  k 1\n"})").id, QStringLiteral("  k 1\n"));
}

TEST(GeneratedRecord, FailsTheWholeReadOnAnyBadValue) {
    struct Case {
        const char* extra;
        const char* failure;
    };
    const Case cases[] = {
        {R"({"id": "<absent>"})", "type"},
        {R"({"id": null})", "type"},
        {R"({"id": 17})", "type"},
        {R"({"count": "3"})", "type"},
        {R"({"ratio": "2.0"})", "type"},
        {R"({"amount": "0"})", "type"},
        {R"({"on": "true"})", "type"},
        {R"({"on": 1})", "type"},
        {R"({"at": 1704067200000})", "type"},
        {R"({"at": "yesterday"})", "format"},
        {R"({"until": "2024-02-30T00:00:00Z"})", "format"},
        {R"({"level": "<absent>"})", "argument: A value must be provided. Supported values: low, high"},
        {R"({"level": null})", "argument: A value must be provided. Supported values: low, high"},
        {R"({"level": "mid"})", "argument: `mid` is not one of the supported values: low, high"},
        {R"({"level": "LOW"})", "argument: `LOW` is not one of the supported values: low, high"},
        {R"({"level": 5})", "argument: `5` is not one of the supported values: low, high"},
        {R"({"maybeLevel": "mid"})", "argument: `mid` is not one of the supported values: low, high"},
        {R"({"levels": ["low", "mid"]})", "argument: `mid` is not one of the supported values: low, high"},
        {R"({"levels": "low"})", "type"},
        {R"({"tags": ["a", null]})", "type"},
        {R"({"tags": ["a", 1]})", "type"},
        {R"({"tags": {"a": "b"}})", "type"},
        {R"({"grid": [["a"], "b"]})", "type"},
        {R"({"grid": [["a", null]]})", "type"},
        {R"({"leaves": [{"name": "a"}, {"weight": 1}]})", "type"},
        {R"({"leaves": [{"name": "a"}, null]})", "type"},
        {R"({"byName": {"x": 1}})", "type"},
        {R"({"byName": []})", "type"},
        {R"({"labels": {"a": null}})", "type"},
        {R"({"leaf": "x"})", "type"},
        {R"({"leaf": {"name": "n", "weight": "1"}})", "type"},
        {R"({"owner": {"id": "1", "username": "u"}})", "type"},
        {R"({"point": {"at": "3"}})", "format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        EXPECT_EQ(failureOf([&] { kitchen(c.extra); }), c.failure);
    }
    EXPECT_EQ(failureOf([] { Kitchen::fromJson(parseJson("[]")); }), "type");
    // Type failures name the place.
    try {
        kitchen(R"({"leaves": [{"name": "a"}, 5]})");
        ADD_FAILURE();
    } catch (const TypeFailure& failure) {
        EXPECT_STREQ(failure.what(), "Kitchen.leaves[1]: expected an object, got a number");
    }
    EXPECT_EQ(failureOf([] { Kitchen::fromJson(Json()); }), "type");
}

TEST(GeneratedRecord, WritesEveryFieldInDeclaredOrder) {
    const Json written = kitchen().toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id",      "count", "ratio", "amount", "exact",      "on",
                                              "at",      "until", "shade", "level",  "maybeLevel", "levels",
                                              "default", "tags",  "grid",  "leaves", "byName",     "labels",
                                              "leaf",    "owner", "point", "delete", "token",      "note"}));
    EXPECT_TRUE(jsonEquals(written, parseJson(R"({
        "id": "k1", "count": 7, "ratio": null, "amount": 0, "exact": null, "on": true,
        "at": "2024-01-01T00:00:00.000Z", "until": null, "shade": "light", "level": "low", "maybeLevel": null,
        "levels": [], "default": null, "tags": ["a", "b"], "grid": null, "leaves": [], "byName": null,
        "labels": {}, "leaf": null, "owner": null, "point": null, "delete": false, "token": null,
        "note": "café \"quoted\""})")));
    EXPECT_TRUE(written.at("count").is_number_integer());
    EXPECT_TRUE(kitchen(R"({"ratio": 2})").toJson().at("ratio").is_number_float());
    EXPECT_EQ(kitchen(R"({"shade": "dark_grey"})").toJson().at("shade"), "dark_grey");
    EXPECT_EQ(Kitchen::fromJson(written), kitchen());
}

TEST(GeneratedRecord, ComparesAndHashesByValue) {
    const char* full = R"({"levels": ["low", "high"], "tags": ["x", "y"], "labels": {"a": "1", "b": "2"},
                           "byName": {"p": {"name": "p"}, "q": {"name": "q", "weight": 2}},
                           "default": {"k": [1, 2], "j": null}, "amount": 3})";
    const Kitchen a = kitchen(full);
    const Kitchen b = kitchen(full);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(std::hash<Kitchen>{}(a), a.hash());

    // Maps (and any JSON objects) in another order are equal; lists in another order are not.
    const Kitchen reordered =
        kitchen(R"({"levels": ["low", "high"], "tags": ["x", "y"], "labels": {"b": "2", "a": "1"},
                           "byName": {"q": {"weight": 2.0, "name": "q"}, "p": {"name": "p"}},
                           "default": {"j": null, "k": [1.0, 2]}, "amount": 3.0})");
    EXPECT_EQ(reordered, a);
    EXPECT_EQ(reordered.hash(), a.hash());
    EXPECT_NE(kitchen(R"({"tags": ["y", "x"]})"), kitchen(R"({"tags": ["x", "y"]})"));
    EXPECT_NE(kitchen(R"({"levels": ["high", "low"]})"), kitchen(R"({"levels": ["low", "high"]})"));
    // None equals only none; a UTC time differs from the same local time.
    EXPECT_NE(kitchen(R"({"ratio": 0})"), kitchen());
    EXPECT_NE(kitchen(R"({"at": "2024-01-01T00:00:00"})").at, kitchen().at);
}

TEST(GeneratedRecord, CopiesWithKeepSetAndClear) {
    const Kitchen k = kitchen(R"({"ratio": 0.5, "token": "s3cret", "leaf": {"name": "n"}})");
    EXPECT_EQ(k.copyWith({}), k);

    const Kitchen changed = k.copyWith({.count = 9,
                                        .ratio = talemo::clear,
                                        .shade = Shade::darkGrey,
                                        .tags = List<QString>{QStringLiteral("z")},
                                        .delete_ = true,
                                        .note = "plain"});
    EXPECT_EQ(changed.count, 9);
    EXPECT_FALSE(changed.ratio.has_value());
    EXPECT_EQ(changed.shade, Shade::darkGrey);
    EXPECT_EQ(changed.tags.size(), 1u);
    EXPECT_TRUE(changed.delete_);
    EXPECT_EQ(changed.note, QStringLiteral("plain"));
    EXPECT_EQ(changed.leaf, k.leaf);
    EXPECT_EQ(changed.token, k.token);

    // Clearing a field that always holds a value keeps it; std::nullopt clears like `clear`.
    const Kitchen kept = k.copyWith({.id = talemo::clear, .count = std::nullopt, .leaf = std::nullopt});
    EXPECT_EQ(kept.id, k.id);
    EXPECT_EQ(kept.count, k.count);
    EXPECT_FALSE(kept.leaf.has_value());
    // An optional given as std::optional sets or clears by what it holds.
    EXPECT_EQ(k.copyWith({.ratio = std::optional<double>(2.0)}).ratio, 2.0);
    EXPECT_FALSE(k.copyWith({.ratio = std::optional<double>()}).ratio.has_value());

    // A list passed in is stored without copying; copies share their lists.
    const List<QString> tags{QStringLiteral("shared")};
    EXPECT_EQ(&k.copyWith({.tags = tags}).tags.items(), &tags.items());
    const Kitchen copy = k;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(&copy.tags.items(), &k.tags.items());
}

TEST(GeneratedRecord, PrintsItsTextForm) {
    EXPECT_EQ(Leaf{.name = QStringLiteral("n")}.toString(), QStringLiteral("Leaf(name: n, weight: 1.5)"));
    EXPECT_EQ(Tree::fromJson(parseJson(R"({"label": "r", "children": [{"label": "c"}]})")).toString(),
              QStringLiteral("Tree(label: r, children: [Tree(label: c, children: [])])"));
    const QString text = kitchen(R"({"token": "s3cret", "ratio": 2, "byName": {"x": {"name": "n"}},
                                     "default": {"a": [1, null]}, "levels": ["high"], "point": {"at": "1,2"}})")
                             .toString();
    EXPECT_EQ(text,
              QString::fromUtf8(
                  "Kitchen(id: k1, count: 7, ratio: 2.0, amount: 0, exact: null, on: true, "
                  "at: 2024-01-01T00:00:00.000Z, until: null, shade: Shade.light, level: Level.low, "
                  "maybeLevel: null, levels: [Level.high], defaultValue: {a: [1, null]}, tags: [a, b], "
                  "grid: null, leaves: [], byName: {x: Leaf(name: n, weight: 1.5)}, labels: {}, leaf: null, "
                  "owner: null, point: Point(x: 1, y: 2), delete: false, token: ***, "
                  "note: café \"quoted\")"));
    EXPECT_FALSE(text.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(kitchen().toString().contains(QStringLiteral("token: null")));
    EXPECT_EQ(toString(Shade::darkGrey), QStringLiteral("Shade.darkGrey"));
    EXPECT_EQ(toString(Shade::delete_), QStringLiteral("Shade.delete"));
    EXPECT_STREQ(talemo::json::wireString(Shade::darkGrey), "dark_grey");
    EXPECT_EQ(talemo::json::enumFromWire<Shade>(u"dark_grey"), Shade::darkGrey);
    EXPECT_FALSE(talemo::json::enumFromWire<Shade>(u"darkGrey").has_value());
}

TEST(GeneratedRecord, LenientRecordsTakeDefaultsForWrongKinds) {
    struct Case {
        const char* json;
        const char* written;  // what the record writes back
    };
    const Case cases[] = {
        {R"({})",
         R"({"name": "", "size": 0, "official": false, "tags": [], "kept": [], "leaves": [], "leaf": null, "status": null})"},
        {R"({"name": 7, "size": "5", "official": "true"})", R"({"name": "7", "size": 0, "official": false})"},
        {R"({"name": true, "size": 5.7, "official": 1})",
         R"({"name": "true", "size": 5, "official": false})"},
        {R"({"name": [1, "a", {"b": null}], "official": true})",
         R"({"name": "[1, a, {b: null}]", "official": true})"},
        {R"({"name": 2.5, "official": false})", R"({"name": "2.5", "official": false})"},
        {R"({"tags": "x", "kept": 3, "leaves": {}})", R"({"tags": [], "kept": [], "leaves": []})"},
        {R"({"tags": [1, null, "a", true]})", R"({"tags": ["1", "null", "a", "true"]})"},
        {R"({"kept": [1, null, "a", true]})", R"({"kept": ["a"]})"},
        {R"({"leaves": [1, {"name": "n"}, "x"]})", R"({"leaves": [{"name": "n", "weight": 1.5}]})"},
        {R"({"leaf": "x"})", R"({"leaf": null})"},
        {R"({"leaf": {"name": "n"}, "status": "on"})",
         R"({"leaf": {"name": "n", "weight": 1.5}, "status": "on"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Json written = Loose::fromJson(parseJson(c.json)).toJson();
        const Json expected = parseJson(c.written);
        for (const auto& [key, value] : expected.items()) {
            EXPECT_TRUE(jsonEquals(written.at(key), value)) << key << ": " << written.at(key).dump();
        }
    }
    // A strict field stays strict, and an object element whose own read fails still fails the read.
    EXPECT_EQ(failureOf([] { Loose::fromJson(parseJson(R"({"status": 5})")); }), "type");
    EXPECT_EQ(failureOf([] { Loose::fromJson(parseJson(R"({"leaves": [{"weight": 2}]})")); }), "type");
    EXPECT_EQ(failureOf([] { Loose::fromJson(parseJson(R"({"leaf": {"name": 1}})")); }), "type");
}

TEST(GeneratedRecord, SkipListsLeaveOutWrongElements) {
    EXPECT_EQ(Picky::fromJson(parseJson(R"({"ids": [1, "a", null, ["b"], "c"]})")).ids,
              (List<QString>{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(failureOf([] { Picky::fromJson(parseJson(R"({"ids": "a"})")); }), "type");
}

TEST(GeneratedRecord, HoldsWholeJsonValues) {
    const Raw empty = Raw::fromJson(parseJson("{}"));
    EXPECT_FALSE(empty.schedule.has_value());
    EXPECT_TRUE(empty.graph.empty());
    EXPECT_FALSE(empty.extra.has_value());
    EXPECT_EQ(empty.toJson().dump(), R"({"schedule":null,"graph":{},"extra":null,"items":[]})");

    const Raw full = Raw::fromJson(parseJson(R"({"schedule": {"every": 5}, "graph": {"nodes": []}, "extra": 0,
                                                 "items": [null, 1, "a", [], {}]})"));
    EXPECT_EQ(full.schedule->json().at("every"), 5);
    EXPECT_EQ(full.extra, talemo::json::Value(Json(0)));
    EXPECT_EQ(full.items.size(), 5u);  // null is a value of its own in a list of any JSON
    EXPECT_TRUE(full.items[0].isNull());
    EXPECT_EQ(Raw::fromJson(full.toJson()), full);
    EXPECT_EQ(full.toString(), QStringLiteral("Raw(schedule: {every: 5}, graph: {nodes: []}, extra: 0, "
                                              "items: [null, 1, a, [], {}])"));

    EXPECT_EQ(failureOf([] { Raw::fromJson(parseJson(R"({"schedule": [1]})")); }), "type");
    EXPECT_EQ(failureOf([] { Raw::fromJson(parseJson(R"({"graph": "x"})")); }), "type");
}

TEST(GeneratedRecord, MixesWithHandWrittenCode) {
    // A record whose reader is hand-written keeps the generated writer, equality and text form.
    EXPECT_EQ(Custom::fromJson(parseJson(R"({"value": "12"})")), Custom{.value = 12});
    EXPECT_EQ(Custom::fromJson(parseJson(R"({"value": 12.7})")).toJson().dump(), R"({"value":12})");
    EXPECT_EQ(Custom::fromText(QStringLiteral("3")).toString(), QStringLiteral("Custom(value: 3)"));
    // Hand-written equality and text form beside a generated reader, writer and copy.
    const Masked lower = Masked::fromJson(parseJson(R"({"code": "abc"})"));
    EXPECT_EQ(lower, Masked::fromJson(parseJson(R"({"code": "ABC"})")));
    EXPECT_EQ(std::hash<Masked>{}(lower), Masked{.code = QStringLiteral("ABC")}.hash());
    EXPECT_EQ(lower.toString(), QStringLiteral("Masked(code of 3 characters)"));
    EXPECT_EQ(lower.copyWith({.code = "x"}).toJson().dump(), R"({"code":"x"})");
    // A read-only record without equality or text form.
    EXPECT_EQ(Incoming::fromJson(parseJson(R"({"id": "1"})")).id, QStringLiteral("1"));
    // A record without a reader still writes.
    EXPECT_EQ(Outgoing{.text = QStringLiteral("hi")}.toJson().dump(), R"({"text":"hi","shade":"dark_grey"})");
    // A hand-written record nests like a generated one.
    const Kitchen k = kitchen(R"({"point": {"at": "5,6"}})");
    EXPECT_EQ(k.toJson().at("point").dump(), R"({"at":"5,6"})");
    EXPECT_EQ(k.copyWith({.point = Point{.x = 1, .y = 1}}).point->x, 1);
}
