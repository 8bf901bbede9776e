#pragma once

// Inside the JSON layer only: how a Node maps to a simdjson element or to the Json value it views. Brings
// in <simdjson.h> and <nlohmann/json.hpp>; include in core/json sources only.

#include <simdjson.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "core/json/document.h"

namespace talemo::json {

struct NodeAccess {
    using Element = simdjson::dom::element;
    using ArrayIt = simdjson::dom::array::iterator;
    using ObjectIt = simdjson::dom::object::iterator;
    using JsonMember = Json::object_t::value_type;

    static_assert(sizeof(Element) <= sizeof(Node::raw_) && std::is_trivially_copyable_v<Element>);
    static_assert(sizeof(ArrayIt) <= sizeof(NodeCursor::raw_) && std::is_trivially_copyable_v<ArrayIt>);
    static_assert(sizeof(ObjectIt) <= sizeof(NodeCursor::raw_) && std::is_trivially_copyable_v<ObjectIt>);

    static bool isDocument(const Node& n) { return n.tag_ == Node::Tag::document; }
    static bool isJson(const Node& n) { return n.tag_ == Node::Tag::json; }

    static Node of(const Element& e) {
        Node n;
        std::memcpy(n.raw_, &e, sizeof e);
        n.tag_ = Node::Tag::document;
        return n;
    }
    static Node of(const Json* j) {
        Node n;
        std::memcpy(n.raw_, &j, sizeof j);
        n.tag_ = Node::Tag::json;
        return n;
    }
    static Element element(const Node& n) {
        Element e;
        std::memcpy(&e, n.raw_, sizeof e);
        return e;
    }
    static const Json& json(const Node& n) {
        const Json* j = nullptr;
        std::memcpy(&j, n.raw_, sizeof j);
        return *j;
    }

    template <class T>
    static NodeCursor cursor(const T& position, bool document) {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(NodeCursor::raw_));
        NodeCursor c;
        std::memcpy(c.raw_, &position, sizeof position);
        c.tag_ = document ? NodeCursor::Tag::document : NodeCursor::Tag::json;
        return c;
    }
    template <class T>
    static T position(const NodeCursor& c) {
        T position;
        std::memcpy(&position, c.raw_, sizeof position);
        return position;
    }
    static bool isDocument(const NodeCursor& c) { return c.tag_ == NodeCursor::Tag::document; }

    static NodeCursor& at(Node::Elements::iterator& i) { return i.at_; }
    static const NodeCursor& at(const Node::Elements::iterator& i) { return i.at_; }
    static NodeCursor& at(Node::Members::iterator& i) { return i.at_; }
    static const NodeCursor& at(const Node::Members::iterator& i) { return i.at_; }
    static Node::Elements::iterator& begin(Node::Elements& r) { return r.begin_; }
    static Node::Elements::iterator& end(Node::Elements& r) { return r.end_; }
    static Node::Members::iterator& begin(Node::Members& r) { return r.begin_; }
    static Node::Members::iterator& end(Node::Members& r) { return r.end_; }
};

}  // namespace talemo::json
