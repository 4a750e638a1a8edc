// The tree behind JsonDocument, shared by its parser, writer and path code.
// Not part of the interface of the data layer.
//
// A document is one Tree: small fixed-size nodes in one vector, every text in
// one string. A container's children sit side by side in the vector (an
// object's as name, value, name, value, ...), so a tree costs a few bytes per
// value and nothing per container beyond its node.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::json_detail {

enum class Kind : uint8_t { Null, False, True, Number, String, Array, Object };

using NodeId = uint32_t;

// The longest string and the most children one value can have.
inline constexpr uint32_t kMaxSize = (1u << 29) - 1;

struct Node {
    uint32_t head = 0;  // kind in the low three bits, size above them
    uint32_t a = 0;     // string: offset in Tree::strings; container: its first child's id
    uint32_t b = 0;     // number: the double's high half (`a` holds the low half)

    static Node make(Kind kind, uint32_t size = 0, uint32_t first = 0) {
        return Node{(size << 3) | static_cast<uint32_t>(kind), first, 0};
    }
    static Node of_number(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return Node{static_cast<uint32_t>(Kind::Number), static_cast<uint32_t>(bits),
                    static_cast<uint32_t>(bits >> 32)};
    }

    Kind kind() const { return static_cast<Kind>(head & 7); }
    // String length, array items or object members.
    uint32_t size() const { return head >> 3; }
    bool is_container() const { return kind() == Kind::Array || kind() == Kind::Object; }
    double number() const {
        const uint64_t bits = (static_cast<uint64_t>(b) << 32) | a;
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};
static_assert(sizeof(Node) == 12);

// Objects with at least this many members also get a sorted index of their
// names, so a lookup need not scan them.
inline constexpr uint32_t kIndexedMembers = 24;

struct Tree {
    std::vector<Node> nodes{Node::make(Kind::Object)};  // nodes[0] is the root
    std::string strings;                                // UTF-8
    // Member positions of a large object in name order, keyed by the id of
    // its first child.
    std::unordered_map<NodeId, std::vector<uint32_t>> member_index;

    const Node& at(NodeId id) const { return nodes[id]; }
    std::string_view text(const Node& node) const { return {strings.data() + node.a, node.size()}; }
    // The value at `position` of a container, and the name of an object's member.
    NodeId child(NodeId container, uint32_t position) const {
        const Node& node = nodes[container];
        return node.a + (node.kind() == Kind::Object ? 2 * position + 1 : position);
    }
    NodeId name_id(NodeId object, uint32_t position) const {
        return nodes[object].a + 2 * position;
    }
    std::string_view name(NodeId object, uint32_t position) const {
        return text(nodes[name_id(object, position)]);
    }
    // Slots the children of a container take in `nodes`.
    static uint32_t slots(const Node& node) {
        return node.kind() == Kind::Object  ? 2 * node.size()
               : node.kind() == Kind::Array ? node.size()
                                            : 0;
    }
};

// The value of `object`'s member `name`; NodeId(-1) when there is none.
inline constexpr NodeId kNoNode = UINT32_MAX;
NodeId find_member(const Tree& tree, NodeId object, std::string_view name);
// Rebuilds (or drops) the name index of an object whose members changed.
void index_members(Tree& tree, NodeId object);

// Visits `root` and every value below it in document order, with the nesting
// kept on the heap so that any depth is safe. For every value,
// `visitor.enter(id, name, position)` is called (`name` is null for the root
// and for array items, `position` is the value's place in its container); when
// it returns true for a container, its children follow and then
// `visitor.leave(id)`.
template <class Visitor>
void visit_tree(const Tree& tree, NodeId root, Visitor& visitor) {
    if (!visitor.enter(root, nullptr, 0) || !tree.at(root).is_container()) return;
    struct Frame {
        NodeId node;
        uint32_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const NodeId container = top.node;
        const Node& node = tree.at(container);
        if (top.next == node.size()) {
            visitor.leave(container);
            stack.pop_back();
            continue;
        }
        const uint32_t position = top.next++;
        std::string_view name;
        const bool is_object = node.kind() == Kind::Object;
        if (is_object) name = tree.name(container, position);
        const NodeId child = tree.child(container, position);
        if (visitor.enter(child, is_object ? &name : nullptr, position) &&
            tree.at(child).is_container()) {
            stack.push_back({child, 0});  // `top` is not used after this
        }
    }
}

// Copies the value `id` of `from` (and everything below it) into `to`,
// returning the node to place in `to`; its children are appended to
// `to.nodes`. `from` and `to` may be the same tree.
Node copy_value(const Tree& from, NodeId id, Tree& to);

// A tree whose root is a copy of `id` of `from`.
Tree copy_tree(const Tree& from, NodeId id);

}  // namespace velmora::json_detail
