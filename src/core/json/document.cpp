#include "core/json/document.h"

#include <cassert>
#include <charconv>
#include <chrono>
#include <string>

#include "core/json/codec.h"
#include "core/json/failures.h"
#include "core/json/nesting.h"
#include "core/json/node_access.h"
#include "core/json/shared_values.h"

namespace talemo::json {

namespace {

using Access = NodeAccess;
namespace dom = simdjson::dom;

// simdjson counts at most this many elements in a container's header; beyond, count them one by one.
constexpr std::size_t kSaturatedCount = 0xFFFFFF;

template <class N>
void appendNumber(std::string& out, N n) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// A JSON string literal of `text` (UTF-8 as it is; quotes, backslashes and control characters escaped).
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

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

// toJsonOf into `out`, reusing its storage (Node::assignTo).
void assignOf(const dom::element& e, Json& out) {
    switch (e.type()) {
        case dom::element_type::ARRAY: {
            if (!out.is_array()) out = Json::array();
            auto& array = out.get_ref<Json::array_t&>();
            const dom::array items(e);
            array.reserve(items.size());
            std::size_t count = 0;
            for (const dom::element item : items) {
                if (count == array.size()) array.emplace_back();
                assignOf(item, array[count++]);
            }
            array.erase(array.begin() + static_cast<std::ptrdiff_t>(count), array.end());
            return;
        }
        case dom::element_type::OBJECT: {
            if (!out.is_object()) out = Json::object();
            auto& members = out.get_ref<Json::object_t&>();
            const dom::object object(e);
            members.reserve(object.size());
            // The members of the value so far, each key once, in the place of its first occurrence.
            std::size_t count = 0;
            for (const auto [key, value] : object) {
                const auto at = members.begin() + static_cast<std::ptrdiff_t>(count);
                if (at != members.end() && at->first == key) {
                    // The same key in the same place as in what `out` held (its keys are distinct, so it is
                    // not one of the value's earlier keys either).
                    assignOf(value, at->second);
                    ++count;
                    continue;
                }
                // Like the decoder of Json: a key given twice keeps its first place and takes the last value.
                auto earlier = members.begin();
                while (earlier != at && earlier->first != key) ++earlier;
                if (earlier != at) {
                    assignOf(value, earlier->second);
                    continue;
                }
                members.erase(at, members.end());
                assignOf(value, members.emplace_back(std::string(key), Json()).second);
                ++count;
            }
            members.erase(members.begin() + static_cast<std::ptrdiff_t>(count), members.end());
            return;
        }
        case dom::element_type::STRING: {
            const std::string_view text = e.get_string().value_unsafe();
            if (out.is_string()) {
                out.get_ref<std::string&>().assign(text);
            } else {
                out = std::string(text);
            }
            return;
        }
        default:
            out = toJsonOf(e);
            return;
    }
}

// Appends a JSON text of `e` without blanks. Reals keep a fraction or an exponent ("2.0"), so that the text
// decodes to the same kinds of numbers.
void appendCompact(std::string& out, const dom::element& e) {
    switch (e.type()) {
        case dom::element_type::ARRAY: {
            out += '[';
            bool first = true;
            for (const dom::element item : dom::array(e)) {
                if (!first) out += ',';
                first = false;
                appendCompact(out, item);
            }
            out += ']';
            return;
        }
        case dom::element_type::OBJECT: {
            out += '{';
            bool first = true;
            for (const auto [key, value] : dom::object(e)) {
                if (!first) out += ',';
                first = false;
                appendQuoted(out, key);
                out += ':';
                appendCompact(out, value);
            }
            out += '}';
            return;
        }
        case dom::element_type::INT64:
            appendNumber(out, e.get_int64().value_unsafe());
            return;
        case dom::element_type::UINT64:
            appendNumber(out, e.get_uint64().value_unsafe());
            return;
        case dom::element_type::DOUBLE: {
            const std::size_t start = out.size();
            appendNumber(out, e.get_double().value_unsafe());
            if (out.find_first_of(".eE", start) == std::string::npos) out += ".0";
            return;
        }
        case dom::element_type::STRING:
            appendQuoted(out, e.get_string().value_unsafe());
            return;
        case dom::element_type::BOOL:
            out += e.get_bool().value_unsafe() ? "true" : "false";
            return;
        case dom::element_type::NULL_VALUE:
            out += "null";
            return;
    }
}

dom::parser freshParser() {
    dom::parser p;
    // Texts nested deeper than kMaxNesting are refused by the parser as it goes (it does not recurse).
    if (p.allocate(64 * 1024, static_cast<std::size_t>(kMaxNesting)) != simdjson::SUCCESS)
        throw std::bad_alloc();
    return p;
}

// One parser per thread: its buffers are reused from text to text. The tape of each text belongs to the
// Document that holds it.
dom::parser& threadParser() {
    thread_local dom::parser parser = freshParser();
    return parser;
}

}  // namespace

// ---- Node

Node::Node(const Json& value) : Node(Access::of(&value)) {}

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

namespace {

// The count of a container of a document (its header saturates for very large ones).
template <class Container>
std::size_t countOf(const Container& container) {
    const std::size_t n = container.size();
    if (n < kSaturatedCount) return n;
    std::size_t count = 0;
    for (auto it = container.begin(); it != container.end(); ++it) ++count;
    return count;
}

// The range over a container of a document (`Dom`: simdjson's array or object) or of a Json value (`Items`:
// its array or object storage).
template <class Item, class Dom, class Items>
NodeRange<Item> rangeOf(const Node& node, DocumentState* document) {
    if (Access::isDocument(node)) {
        const Dom container(Access::element(node));
        return Access::range<Item>(Access::cursor(container.begin(), document),
                                   Access::cursor(container.end(), document));
    }
    const auto& items = Access::json(node).get_ref<const Items&>();
    return Access::range<Item>(Access::cursor(items.data(), nullptr),
                               Access::cursor(items.data() + items.size(), nullptr));
}

}  // namespace

std::size_t Node::size() const {
    if (kind_ != Kind::list && kind_ != Kind::object) return 0;
    if (tag_ == Tag::json) return Access::json(*this).size();
    if (kind_ == Kind::list) return countOf(dom::array(Access::element(*this)));
    return countOf(dom::object(Access::element(*this)));
}

Node::Elements Node::elements() const {
    if (!isList()) return Elements();
    return rangeOf<Node, dom::array, Json::array_t>(*this, Access::document(*this));
}

Node::Members Node::members() const {
    if (!isObject()) return Members();
    return rangeOf<Member, dom::object, Json::object_t>(*this, Access::document(*this));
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

void Node::assignTo(Json& out) const {
    if (tag_ == Tag::document) {
        assignOf(Access::element(*this), out);
    } else {
        out = toJson();
    }
}

std::string Node::toText() const {
    switch (tag_) {
        case Tag::absent:
            return "null";
        case Tag::document: {
            // Written into a buffer the thread keeps, then copied once at its final size: appending into a
            // fresh string would grow it several times over.
            thread_local std::string buffer;
            buffer.clear();
            appendCompact(buffer, Access::element(*this));
            std::string text(buffer);
            if (buffer.capacity() > 64 * 1024) std::string().swap(buffer);
            return text;
        }
        case Tag::json:
            return Access::json(*this).dump();
    }
    return "null";
}

const Json* Node::json() const {
    return tag_ == Tag::json ? &Access::json(*this) : nullptr;
}

void sharedDocumentText(const Node& node, std::string_view bytes, TextStorage& out) {
    Access::document(node)->compactTexts.sharedInto(bytes, out);
}

std::size_t fewDistinctMembers(const Node& object, Node::Member (&out)[kFewMembers]) {
    std::size_t n = 0;
    // Leaves at the first member past the few, or at a key given twice, without walking the rest.
    bool few = true;
    forEachDocumentMember(object, [&](std::string_view name, std::uint32_t value) {
        if (n == kFewMembers) few = false;
        for (std::size_t k = 0; k < n && few; ++k) few = out[k].key != name;
        if (!few) return false;
        out[n].key = name;
        out[n++].value.pointAtTapeIndex(object, value);
        return true;
    });
    return few ? n : kNotFew;
}

// ---- iteration

bool NodeCursor::operator==(const NodeCursor& other) const {
    return tag_ == other.tag_ && std::memcmp(raw_, other.raw_, sizeof raw_) == 0;
}

namespace {
// Steps a cursor over `Dom` positions of a document or `Items` positions of a Json value.
template <class Dom, class Items>
void stepCursor(NodeCursor& at) {
    if (Access::isDocument(at)) {
        auto position = Access::position<Dom>(at);
        at = Access::cursor(++position, Access::document(at));
    } else {
        at = Access::cursor(Access::position<const Items*>(at) + 1, nullptr);
    }
}
}  // namespace

template <>
Node NodeRange<Node>::iterator::operator*() const {
    if (Access::isDocument(at_)) {
        return Access::of(*Access::position<dom::array::iterator>(at_), Access::document(at_));
    }
    return Access::of(Access::position<const Json*>(at_));
}

template <>
NodeRange<Node>::iterator& NodeRange<Node>::iterator::operator++() {
    stepCursor<dom::array::iterator, Json>(at_);
    return *this;
}

template <>
Node::Member NodeRange<Node::Member>::iterator::operator*() const {
    if (Access::isDocument(at_)) {
        const auto position = Access::position<dom::object::iterator>(at_);
        return Node::Member{position.key(), Access::of(position.value(), Access::document(at_))};
    }
    const auto* member = Access::position<const Access::JsonMember*>(at_);
    return Node::Member{member->first, Node(member->second)};
}

template <>
NodeRange<Node::Member>::iterator& NodeRange<Node::Member>::iterator::operator++() {
    stepCursor<dom::object::iterator, Access::JsonMember>(at_);
    return *this;
}

// ---- shared texts

namespace {

// A quick hash of a short text (at most SharedTexts::kMaxLength bytes), 8 bytes at a time; the last word
// overlaps the one before it rather than reading past the text.
std::uint32_t hashOfText(std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 29;
    };
    if (n >= 8) {
        std::uint64_t word;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&word, p + i, 8);
            mix(word);
        }
        std::memcpy(&word, p + n - 8, 8);
        mix(word);
    } else if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        mix((static_cast<std::uint64_t>(first) << 32) | last);
    } else {
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < n; ++i) word = (word << 8) | static_cast<unsigned char>(p[i]);
        mix(word);
    }
    h *= 0x94D049BB133111EBULL;
    return static_cast<std::uint32_t>(h >> 32);
}

QString convertText(std::string_view bytes, const QString*) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
Text convertText(std::string_view bytes, const Text*) {
    return Text::fromUtf8(bytes);
}

}  // namespace

template <class T>
T SharedTexts<T>::text(std::string_view bytes) {
    if constexpr (std::is_same_v<T, Text>) {
        // The bytes are in the document's string buffer, which simdjson pads past its last string.
        Text text;
        if (!TextStorage::inPlaceFromPadded(bytes, text)) sharedInto(bytes, text);
        return text;
    } else {
        return shared(bytes);
    }
}

template <class T>
const T* SharedTexts<T>::find(std::string_view bytes, bool& fresh) {
    fresh = false;
    if (bytes.size() > kMaxLength) return nullptr;
    if (table_.empty()) rehash(512);
    const std::uint32_t hash = hashOfText(bytes);
    const std::uint32_t tag = hash & 0xFFFF0000U;
    const std::size_t mask = table_.size() - 1;
    std::size_t i = (hash * 0x9E3779B9U) & mask;  // the low bits, mixed (the high ones make the tag)
    for (;; i = (i + 1) & mask) {
        const std::uint32_t slot = table_[i];
        if (slot == 0) break;
        if ((slot & 0xFFFF0000U) != tag) continue;
        const Entry& entry = entries_[(slot & 0xFFFFU) - 1];
        if (entry.hash == hash && entry.size == bytes.size() &&
            sameBytes(entry.data, bytes.data(), bytes.size())) {
            return &entry.text;
        }
    }
    if (entries_.size() >= kMaxEntries) {
        // Full: start a new generation, so that texts that repeat later in the document (the keys and
        // kinds of its later lists) are shared too. Texts read so far keep the storage they share.
        clear();
        i = (hash * 0x9E3779B9U) & mask;  // the new text's own slot in the emptied table
    }
    entries_.push_back(Entry{bytes.data(), static_cast<std::uint32_t>(bytes.size()), hash,
                             convertText(bytes, static_cast<const T*>(nullptr))});
    table_[i] = tag | static_cast<std::uint32_t>(entries_.size());
    if (entries_.size() * 2 > table_.size()) rehash(table_.size() * 2);
    fresh = true;
    return &entries_.back().text;
}

template <class T>
T SharedTexts<T>::shared(std::string_view bytes) {
    bool fresh;
    const T* text = find(bytes, fresh);
    if (text == nullptr) return convertText(bytes, static_cast<const T*>(nullptr));
    return *text;
}

template <>
void SharedTexts<Text>::sharedInto(std::string_view bytes, TextStorage& out) {
    bool fresh;
    const Text* text = find(bytes, fresh);
    if (text == nullptr) {
        TextStorage::utf8Into(bytes, out);
    } else if (fresh) {
        text->shareFreshInto(out);  // made just now, seen by no other thread
    } else {
        text->shareInto(out);
    }
}

template <class T>
void SharedTexts<T>::rehash(std::size_t slots) {
    table_.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        const std::uint32_t hash = entries_[e].hash;
        std::size_t i = (hash * 0x9E3779B9U) & mask;
        while (table_[i] != 0) i = (i + 1) & mask;
        table_[i] = (hash & 0xFFFF0000U) | static_cast<std::uint32_t>(e + 1);
    }
}

template <class T>
void SharedTexts<T>::clear() {
    entries_.clear();
    std::fill(table_.begin(), table_.end(), 0);
}

template class SharedTexts<QString>;
template class SharedTexts<Text>;

// ---- Document

namespace {

// Texts up to this size leave their tape to the thread for the next document (and the parser keeps its
// buffers). The buffers of a bigger text are kept too, for kLargeKeptFor after the last such text: fresh
// memory is most of what a large text costs, and large texts come in runs (a ready snapshot, then the
// history pages of a reconnect). After that idle time the next document of the thread frees them, and
// releaseJsonParseMemory() frees them at once.
constexpr std::size_t kKeptCapacity = 2 * 1024 * 1024;
constexpr auto kLargeKeptFor = std::chrono::seconds(30);

struct ThreadSpare {
    std::unique_ptr<DocumentState> state;  // a tape left by the last document, reused by the next
    std::chrono::steady_clock::time_point lastLarge{};
    bool holdsLarge = false;  // the parser or the spare tape grew past kKeptCapacity
};

ThreadSpare& threadSpare() {
    thread_local ThreadSpare spare;
    return spare;
}

void dropLarge(ThreadSpare& spare) {
    threadParser() = freshParser();
    if (spare.state && spare.state->tape.capacity() > kKeptCapacity) spare.state.reset();
    spare.holdsLarge = false;
}

}  // namespace

void releaseJsonParseMemory() {
    auto& spare = threadSpare();
    if (spare.holdsLarge) dropLarge(spare);
    releaseSharedValues();
}

Document::Document(std::unique_ptr<DocumentState> state) : state_(std::move(state)) {}
Document::Document(Document&& other) noexcept = default;
Document& Document::operator=(Document&& other) noexcept = default;

Document::~Document() {
    if (!state_ || state_->usesDecoded) return;
    auto& spare = threadSpare();
    if (spare.state) return;
    if (state_->tape.capacity() > kKeptCapacity && !spare.holdsLarge) return;
    state_->texts.clear();
    state_->compactTexts.clear();
    spare.state = std::move(state_);
}

Document Document::parse(std::string_view text) {
    auto& spare = threadSpare();
    const auto now = std::chrono::steady_clock::now();
    if (text.size() > kKeptCapacity) {
        spare.holdsLarge = true;
        spare.lastLarge = now;
    } else if (spare.holdsLarge && now - spare.lastLarge > kLargeKeptFor) {
        dropLarge(spare);
    }
    std::unique_ptr<DocumentState> state = std::move(spare.state);
    if (!state) state = std::make_unique<DocumentState>();
    dom::parser& parser = threadParser();
    const auto parsed = parser.parse_into_document(state->tape, text.data(), text.size());
    if (parsed.error() == simdjson::SUCCESS) {
        state->root = parsed.value_unsafe();
        state->words = state->tape.tape.get();
        state->strings = state->tape.string_buf.get();
    } else if (parsed.error() == simdjson::MEMALLOC) {
        throw std::bad_alloc();
    } else {
        // A text the fast parser refuses is decoded the way parseJson decodes it, so that every text reads
        // as before: numbers beyond 64 bits (reals then), a byte order mark, and the failure messages.
        state->decoded = parseJson(text);
        state->usesDecoded = true;
    }
    return Document(std::move(state));
}

Node Document::root() const {
    if (state_->usesDecoded) return Node(state_->decoded);
    return Access::of(state_->root, state_.get());
}

}  // namespace talemo::json
