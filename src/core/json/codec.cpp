#include "core/json/codec.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

#include "core/json/json_equality.h"
#include "core/json/nesting.h"
#include "core/json/node_access.h"

namespace talemo::json {

namespace {

namespace dom = simdjson::dom;

const char* kindOf(const Node& v) {
    switch (v.kind()) {
        case Node::Kind::absent:
        case Node::Kind::null:
            return "null";
        case Node::Kind::flag:
            return "a flag";
        case Node::Kind::integer:
        case Node::Kind::unsignedInteger:
        case Node::Kind::real:
            return "a number";
        case Node::Kind::text:
            return "a text";
        case Node::Kind::list:
            return "a list";
        case Node::Kind::object:
            return "an object";
        case Node::Kind::other:
            break;
    }
    return "another value";
}

std::string placeOf(const Where& w) {
    std::string out = w.record;
    if (w.key != nullptr && *w.key != '\0') {
        out += '.';
        out += w.key;
    }
    if (w.index >= 0) {
        out += '[' + std::to_string(w.index) + ']';
    } else if (!w.mapKey.isNull()) {
        out += "[\"" + w.mapKey.toString().toStdString() + "\"]";
    }
    return out;
}

std::int64_t truncateReal(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);  // truncates toward zero
}

std::int64_t clampUnsigned(std::uint64_t u) {
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
}

// The value of a node of the right kind by simdjson's accessor or by the Json value's, else none.
template <class T, class FromTape, class FromJson>
std::optional<T> scalarOf(const Node& v, bool rightKind, FromTape fromTape, FromJson fromJson) {
    if (!rightKind) return std::nullopt;
    if (NodeAccess::isDocument(v)) return fromTape(NodeAccess::element(v));
    return fromJson(NodeAccess::json(v));
}

// The text a node holds, or none when it holds another kind: the one lookup of the hot text reads.
std::optional<std::string_view> textOf(const Node& v) {
    return scalarOf<std::string_view>(
        v, v.isText(), [](const dom::element& e) { return e.get_string().value_unsafe(); },
        [](const Json& j) { return std::string_view(j.get_ref<const std::string&>()); });
}

QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The number a node holds, or none when it holds another kind.
std::optional<Number> numberOf(const Node& v) {
    if (!v.isNumber()) return std::nullopt;
    if (!NodeAccess::isDocument(v)) return Number::fromJson(NodeAccess::json(v));
    const dom::element e = NodeAccess::element(v);
    switch (v.kind()) {
        case Node::Kind::integer:
            return Number::integer(e.get_int64().value_unsafe());
        case Node::Kind::unsignedInteger:
            return Number::unsignedInteger(e.get_uint64().value_unsafe());
        default:
            return Number::real(e.get_double().value_unsafe());
    }
}

std::optional<std::int64_t> integerOf(const Node& v) {
    const auto n = numberOf(v);
    if (!n) return std::nullopt;
    switch (n->kind()) {
        case Number::Kind::integer:
            return n->toInt64();
        case Number::Kind::unsignedInteger:
            return clampUnsigned(n->unsignedValue());
        case Number::Kind::real:
            return truncateReal(n->toDouble());
    }
    return std::nullopt;
}

std::optional<double> realOf(const Node& v) {
    return scalarOf<double>(
        v, v.isNumber(), [](const dom::element& e) { return e.get_double().value_unsafe(); },
        [](const Json& j) { return j.get<double>(); });
}

std::optional<bool> flagOf(const Node& v) {
    return scalarOf<bool>(
        v, v.isFlag(), [](const dom::element& e) { return e.get_bool().value_unsafe(); },
        [](const Json& j) { return j.get<bool>(); });
}

// The text form of a value that is not a text, as records print JSON values.
QString jsonTextOf(const Node& v) {
    QString out;
    if (const Json* j = v.json()) {
        appendJsonText(out, *j);
    } else {
        appendJsonText(out, v.toJson());
    }
    return out;
}

}  // namespace

void failType(const Where& where, const char* expected, const Node& got) {
    throw TypeFailure(placeOf(where) + ": expected " + expected + ", got " + kindOf(got));
}

void failMissing(const Where& where, const char* expected) {
    throw TypeFailure(placeOf(where) + ": expected " + expected + ", got nothing (missing or null)");
}

void failNotObject(const char* record, const Node& got) {
    throw TypeFailure(std::string(record) + ": expected an object, got " + kindOf(got));
}

void failEnumMissing(const EnumInfo& info) {
    throw ArgumentFailure(std::string("A value must be provided. Supported values: ") + info.supported);
}

void checkObject(const Node& value, const char* record) {
    if (!value.isObject()) failNotObject(record, value);
}

namespace {
// The value a lookup found, or a TypeFailure naming what the place expects.
template <class T>
T found(std::optional<T> value, const Node& node, const Where& where, const char* expected) {
    if (!value) failType(where, expected, node);
    return std::move(*value);
}

// A text of a document shares its storage with the equal texts read from the same document before.
QString documentText(const Node& value, std::string_view text) {
    if (DocumentState* document = NodeAccess::document(value)) return document->texts.text(text);
    return qText(text);
}
}  // namespace

QString readText(const Node& value, const Where& where) {
    return documentText(value, found(textOf(value), value, where, "a text"));
}

QString readKeyText(const Node& object, std::string_view key) {
    return documentText(object, key);
}

std::int64_t readInteger(const Node& value, const Where& where) {
    return found(integerOf(value), value, where, "a number");
}

double readReal(const Node& value, const Where& where) {
    return found(realOf(value), value, where, "a number");
}

bool readFlag(const Node& value, const Where& where) {
    return found(flagOf(value), value, where, "true or false");
}

Number readNumber(const Node& value, const Where& where) {
    return found(numberOf(value), value, where, "a number");
}

Instant readTime(const Node& value, const Where& where) {
    const std::string_view text = found(textOf(value), value, where, "an ISO-8601 text");
    if (auto instant = Instant::tryParse(qText(text))) return *instant;
    throw FormatFailure(placeOf(where) + ": not an ISO-8601 time: \"" + std::string(text) + "\"");
}

int readEnumIndex(const EnumInfo& info, const Node& value) {
    const int i = lenientEnumIndex(info, value);
    if (i >= 0) return i;
    if (value.isNone()) failEnumMissing(info);
    std::string message = "`";
    message += jsonTextOf(value).toStdString();
    message += "` is not one of the supported values: ";
    message += info.supported;
    throw ArgumentFailure(message);
}

namespace {
// A compact text of a document shares its block with the equal texts read from the same document before.
Text documentCompactText(const Node& value, std::string_view text) {
    if (DocumentState* document = NodeAccess::document(value)) return document->compactTexts.text(text);
    return Text::fromUtf8(text);
}
}  // namespace

Text compactTextOf(const Node& value) {
    Text text;
    compactTextInto(value, text);
    return text;
}

void compactTextInto(const Node& value, TextStorage& out) {
    if (NodeAccess::isDocument(value)) {
        documentTextInto(value, out);
    } else {
        TextStorage::utf8Into(NodeAccess::json(value).get_ref<const std::string&>(), out);
    }
}

Text readCompactText(const Node& value, const Where& where) {
    return documentCompactText(value, found(textOf(value), value, where, "a text"));
}

std::optional<Text> lenientCompactText(const Node& v) {
    if (const auto text = textOf(v)) return documentCompactText(v, *text);
    return Text(textForm(v));
}

Json writeCompactText(const Text& text) {
    return Json(text.toStdString());
}

QString textForm(const Node& value) {
    if (const auto text = textOf(value)) return documentText(value, *text);
    return jsonTextOf(value);
}

std::optional<std::int64_t> lenientInteger(const Node& value) {
    return integerOf(value);
}

std::optional<double> lenientReal(const Node& value) {
    return realOf(value);
}

std::optional<bool> lenientFlag(const Node& value) {
    return flagOf(value);
}

std::optional<Instant> lenientTime(const Node& value) {
    const auto text = textOf(value);
    if (!text) return std::nullopt;
    return Instant::tryParse(qText(*text));
}

int lenientEnumIndex(const EnumInfo& info, const Node& value) {
    const auto text = textOf(value);
    if (!text) return -1;
    // Compared in place, without measuring each wire string first: a wire matches when its characters
    // before its terminator are the text's, and the terminator comes right after them.
    const char* t = text->data();
    const std::size_t n = text->size();
    for (int i = 0; i < info.count; ++i) {
        const char* wire = info.wires[i];
        std::size_t k = 0;
        while (k < n && wire[k] == t[k] && wire[k] != '\0') ++k;
        if (k == n && wire[n] == '\0') return i;
    }
    return -1;
}

bool isString(const Node& v) {
    return v.isText();
}

bool isNumber(const Node& v) {
    return v.isNumber();
}

bool isBoolean(const Node& v) {
    return v.isFlag();
}

std::optional<QString> lenientText(const Node& v) {
    return textForm(v);
}

std::optional<Number> lenientNumber(const Node& v) {
    return numberOf(v);
}

std::vector<Node::Member> distinctMembers(const Node& object) {
    std::vector<Node::Member> members;
    members.reserve(object.size());
    for (const Node::Member& member : object.members()) members.push_back(member);
    if (object.json() != nullptr || members.size() < 2) return members;  // a decoded value has no repeats
    // A key given twice keeps its first place and takes its last value, as the decoder of Json does. Small
    // objects are searched directly; large ones through an index of the keys seen.
    constexpr std::size_t kDirect = 16;
    std::unordered_map<std::string_view, std::size_t> seen;
    if (members.size() > kDirect) seen.reserve(members.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        std::size_t first = kept;
        if (members.size() > kDirect) {
            first = seen.emplace(members[i].key, kept).first->second;
        } else {
            for (std::size_t k = 0; k < kept; ++k) {
                if (members[k].key == members[i].key) {
                    first = k;
                    break;
                }
            }
        }
        if (first == kept) {
            members[kept++] = members[i];
        } else {
            members[first].value = members[i].value;
        }
    }
    members.resize(kept);
    return members;
}

Json writeInteger(const std::int64_t& x) {
    return Json(x);
}

Json writeReal(const double& x) {
    return Json(x);
}

Json writeFlag(const bool& x) {
    return Json(x);
}

Json writeNumber(const Number& x) {
    return x.toJson();
}

Json writeText(const QString& text) {
    return Json(text.toStdString());
}

Json writeTime(const Instant& instant) {
    return Json(instant.toIso8601().toStdString());
}

Json parseJson(std::string_view text) {
    checkNesting(text);
    // The decoder takes a NUL byte for the end of the text, so "{}\0anything" would read as "{}"; JSON has
    // no place for one, not even inside a string.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        throw FormatFailure("not a JSON text: a NUL byte at offset " + std::to_string(nul));
    try {
        return Json::parse(text);
    } catch (const Json::exception& error) {
        // Malformed texts, and numbers too large for a double ("61e996", out_of_range.406).
        throw FormatFailure(std::string("not a JSON text: ") + error.what());
    }
}

bool tryParseJson(std::string_view text, Json& out) {
    if (text.find('\0') != std::string_view::npos) return false;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return false;
    out = std::move(value);
    return true;
}

}  // namespace talemo::json
