#include "core/json/document.h"

#include "core/json/codec.h"
#include "core/json/failures.h"
#include "core/json/nesting.h"
#include "core/json/node_access.h"

namespace talemo::json {

namespace {

using Access = NodeAccess;
namespace dom = simdjson::dom;

// simdjson counts at most this many elements in a container's header; beyond, count them one by one.
constexpr std::size_t kSaturatedCount = 0xFFFFFF;

Json toJsonOf(const dom::element& e) {
    switch (e.type()) {
        case dom::element_type::ARRAY: {
            Json out = Json::array();
            auto& array = out.get_ref<Json::array_t&>();
            const dom::array items(e);
            array.reserve(items.size());
            for (const dom::element item : items) array.push_back(toJsonOf(item));
            return out;
        }
        case dom::element_type::OBJECT: {
            Json out = Json::object();
            for (const auto [key, value] : dom::object(e)) {
                // Like the decoder of Json: a key given twice keeps its first place and takes the last value.
                out[std::string(key)] = toJsonOf(value);
            }
            return out;
        }
        case dom::element_type::INT64: {
            const std::int64_t i = e.get_int64().value_unsafe();
            // The decoder of Json holds integers that are not negative as unsigned ones.
            return i >= 0 ? Json(static_cast<std::uint64_t>(i)) : Json(i);
        }
        case dom::element_type::UINT64:
            return Json(e.get_uint64().value_unsafe());
        case dom::element_type::DOUBLE:
            return Json(e.get_double().value_unsafe());
        case dom::element_type::STRING:
            return Json(std::string(e.get_string().value_unsafe()));
        case dom::element_type::BOOL:
            return Json(e.get_bool().value_unsafe());
        case dom::element_type::NULL_VALUE:
            return Json();
    }
    return Json();
}

Node::Kind kindOfJson(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            return Node::Kind::null;
        case Json::value_t::boolean:
            return Node::Kind::flag;
        case Json::value_t::number_integer:
            return Node::Kind::integer;
        case Json::value_t::number_unsigned:
            return j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)
                       ? Node::Kind::unsignedInteger
                       : Node::Kind::integer;
        case Json::value_t::number_float:
            return Node::Kind::real;
        case Json::value_t::string:
            return Node::Kind::text;
        case Json::value_t::array:
            return Node::Kind::list;
        case Json::value_t::object:
            return Node::Kind::object;
        default:
            return Node::Kind::other;
    }
}

Node::Kind kindOfElement(const dom::element& e) {
    switch (e.type()) {
        case dom::element_type::ARRAY:
            return Node::Kind::list;
        case dom::element_type::OBJECT:
            return Node::Kind::object;
        case dom::element_type::INT64:
            return Node::Kind::integer;
        case dom::element_type::UINT64:
            return e.get_uint64().value_unsafe() > static_cast<std::uint64_t>(INT64_MAX)
                       ? Node::Kind::unsignedInteger
                       : Node::Kind::integer;
        case dom::element_type::DOUBLE:
            return Node::Kind::real;
        case dom::element_type::STRING:
            return Node::Kind::text;
        case dom::element_type::BOOL:
            return Node::Kind::flag;
        case dom::element_type::NULL_VALUE:
            return Node::Kind::null;
    }
    return Node::Kind::other;
}

// One parser per thread: its buffers are reused from text to text. The tape of each text belongs to the
// Document that holds it.
dom::parser& threadParser() {
    thread_local dom::parser parser = [] {
        dom::parser p;
        // Texts nested deeper than kMaxNesting are refused by the parser as it goes (it does not recurse).
        if (p.allocate(64 * 1024, static_cast<std::size_t>(kMaxNesting)) != simdjson::SUCCESS)
            throw std::bad_alloc();
        return p;
    }();
    return parser;
}

}  // namespace

// ---- Node

Node::Node(const Json& value) : Node(Access::of(&value)) {}

Node::Kind Node::kind() const {
    switch (tag_) {
        case Tag::absent:
            return Kind::absent;
        case Tag::document:
            return kindOfElement(Access::element(*this));
        case Tag::json:
            return kindOfJson(Access::json(*this));
    }
    return Kind::absent;
}

bool Node::isNone() const {
    switch (tag_) {
        case Tag::absent:
            return true;
        case Tag::document:
            return Access::element(*this).is_null();
        case Tag::json:
            return Access::json(*this).is_null();
    }
    return true;
}

bool Node::isNumber() const {
    switch (tag_) {
        case Tag::absent:
            return false;
        case Tag::document:
            return Access::element(*this).is_number();
        case Tag::json:
            return Access::json(*this).is_number();
    }
    return false;
}

std::string_view Node::text() const {
    if (tag_ == Tag::document) return Access::element(*this).get_string().value_unsafe();
    return Access::json(*this).get_ref<const std::string&>();
}

bool Node::flag() const {
    if (tag_ == Tag::document) return Access::element(*this).get_bool().value_unsafe();
    return Access::json(*this).get<bool>();
}

std::int64_t Node::integer() const {
    if (tag_ == Tag::document) {
        const dom::element e = Access::element(*this);
        return e.is_int64() ? e.get_int64().value_unsafe()
                            : static_cast<std::int64_t>(e.get_uint64().value_unsafe());
    }
    return Access::json(*this).get<std::int64_t>();
}

std::uint64_t Node::unsignedInteger() const {
    if (tag_ == Tag::document) return Access::element(*this).get_uint64().value_unsafe();
    return Access::json(*this).get<std::uint64_t>();
}

double Node::real() const {
    if (tag_ == Tag::document) return Access::element(*this).get_double().value_unsafe();
    return Access::json(*this).get<double>();
}

std::size_t Node::size() const {
    switch (kind()) {
        case Kind::list:
            if (tag_ == Tag::document) {
                const dom::array a(Access::element(*this));
                const std::size_t n = a.size();
                if (n < kSaturatedCount) return n;
                std::size_t count = 0;
                for (auto it = a.begin(); it != a.end(); ++it) ++count;
                return count;
            }
            return Access::json(*this).size();
        case Kind::object:
            if (tag_ == Tag::document) {
                const dom::object o(Access::element(*this));
                const std::size_t n = o.size();
                if (n < kSaturatedCount) return n;
                std::size_t count = 0;
                for (auto it = o.begin(); it != o.end(); ++it) ++count;
                return count;
            }
            return Access::json(*this).size();
        default:
            return 0;
    }
}

Node::Elements Node::elements() const {
    Elements range;
    if (!isList()) return range;
    if (tag_ == Tag::document) {
        const dom::array a(Access::element(*this));
        Access::at(Access::begin(range)) = Access::cursor(a.begin(), true);
        Access::at(Access::end(range)) = Access::cursor(a.end(), true);
    } else {
        const auto& array = Access::json(*this).get_ref<const Json::array_t&>();
        Access::at(Access::begin(range)) = Access::cursor(array.data(), false);
        Access::at(Access::end(range)) = Access::cursor(array.data() + array.size(), false);
    }
    return range;
}

Node::Members Node::members() const {
    Members range;
    if (!isObject()) return range;
    if (tag_ == Tag::document) {
        const dom::object o(Access::element(*this));
        Access::at(Access::begin(range)) = Access::cursor(o.begin(), true);
        Access::at(Access::end(range)) = Access::cursor(o.end(), true);
    } else {
        const auto& object = Access::json(*this).get_ref<const Json::object_t&>();
        Access::at(Access::begin(range)) = Access::cursor(object.data(), false);
        Access::at(Access::end(range)) = Access::cursor(object.data() + object.size(), false);
    }
    return range;
}

Node Node::find(std::string_view key) const {
    Node found;
    for (const auto& [k, v] : members()) {
        if (k == key) found = v;
    }
    return found;
}

Node Node::at(std::size_t i) const {
    if (!isList()) return Node();
    if (tag_ == Tag::json) {
        const Json& j = Access::json(*this);
        return i < j.size() ? Node(j[i]) : Node();
    }
    for (const Node element : elements()) {
        if (i-- == 0) return element;
    }
    return Node();
}

Json Node::toJson() const {
    switch (tag_) {
        case Tag::absent:
            return Json();
        case Tag::document:
            return toJsonOf(Access::element(*this));
        case Tag::json:
            return Access::json(*this);
    }
    return Json();
}

std::string Node::toText() const {
    switch (tag_) {
        case Tag::absent:
            return "null";
        case Tag::document:
            return simdjson::minify(Access::element(*this));
        case Tag::json:
            return Access::json(*this).dump();
    }
    return "null";
}

const Json* Node::json() const {
    return tag_ == Tag::json ? &Access::json(*this) : nullptr;
}

// ---- iteration

bool NodeCursor::operator==(const NodeCursor& other) const {
    return tag_ == other.tag_ && std::memcmp(raw_, other.raw_, sizeof raw_) == 0;
}

Node Node::Elements::iterator::operator*() const {
    if (Access::isDocument(at_)) return Access::of(*Access::position<dom::array::iterator>(at_));
    return Access::of(Access::position<const Json*>(at_));
}

Node::Elements::iterator& Node::Elements::iterator::operator++() {
    if (Access::isDocument(at_)) {
        auto position = Access::position<dom::array::iterator>(at_);
        at_ = Access::cursor(++position, true);
    } else {
        at_ = Access::cursor(Access::position<const Json*>(at_) + 1, false);
    }
    return *this;
}

Node::Member Node::Members::iterator::operator*() const {
    if (Access::isDocument(at_)) {
        const auto position = Access::position<dom::object::iterator>(at_);
        return Member{position.key(), Access::of(position.value())};
    }
    const auto* member = Access::position<const Access::JsonMember*>(at_);
    return Member{member->first, Node(member->second)};
}

Node::Members::iterator& Node::Members::iterator::operator++() {
    if (Access::isDocument(at_)) {
        auto position = Access::position<dom::object::iterator>(at_);
        at_ = Access::cursor(++position, true);
    } else {
        at_ = Access::cursor(Access::position<const Access::JsonMember*>(at_) + 1, false);
    }
    return *this;
}

// ---- Document

struct Document::Impl {
    dom::document tape;
    dom::element root;
    // A text the fast parser refuses is decoded the way parseJson decodes it, so that every text reads as
    // before: numbers beyond 64 bits (reals then), a byte order mark, and the failure messages.
    Json decoded;
    bool usesDecoded = false;
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view text) {
    auto impl = std::make_unique<Impl>();
    const auto parsed = threadParser().parse_into_document(impl->tape, text.data(), text.size());
    if (parsed.error() == simdjson::SUCCESS) {
        impl->root = parsed.value_unsafe();
    } else if (parsed.error() == simdjson::MEMALLOC) {
        throw std::bad_alloc();
    } else {
        impl->decoded = parseJson(text);  // throws the failure of parseJson, or reads what it accepts
        impl->usesDecoded = true;
    }
    return Document(std::move(impl));
}

Node Document::root() const {
    if (impl_->usesDecoded) return Node(impl_->decoded);
    return Access::of(impl_->root);
}

}  // namespace talemo::json
