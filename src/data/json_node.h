// The tree behind JsonDocument, shared by its parser, writer and path code.
// Not part of the interface of the data layer.
#pragma once

#include <string>
#include <vector>

namespace velmora::json_detail {

enum class Kind : unsigned char { Null, False, True, Number, String, Array, Object };

struct Member;

// One value. Strings and member names are UTF-8. Only the vector of the
// value's own kind is used.
struct Node {
    Kind kind = Kind::Null;
    double number = 0;
    std::string text;
    std::vector<Node> items;
    std::vector<Member> members;

    Node();
    explicit Node(Kind k);
    Node(Node&&) noexcept;
    Node& operator=(Node&&) noexcept;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    // Defined below Member: nothing may use the vector of members while its
    // element type is incomplete (clang refuses it in C++20).
    inline bool has_children() const;
    bool is_container() const { return kind == Kind::Array || kind == Kind::Object; }
    inline size_t child_count() const;
    inline const Node& child(size_t index) const;
};

struct Member {
    std::string name;
    Node value;
};

inline Node::Node() = default;
inline Node::Node(Kind k) : kind(k) {}
inline Node::Node(Node&&) noexcept = default;
inline Node& Node::operator=(Node&&) noexcept = default;

bool Node::has_children() const {
    return !items.empty() || !members.empty();
}

size_t Node::child_count() const {
    return kind == Kind::Array ? items.size() : members.size();
}

const Node& Node::child(size_t index) const {
    return kind == Kind::Array ? items[index] : members[index].value;
}

// Visits `root` and every value below it in document order, with the nesting
// kept on the heap so that any depth is safe. For every value,
// `visitor.enter(node, name, position)` is called (`name` is null for the root
// and for array items, `position` is the value's place in its container); when
// it returns true for a container, its children follow and then
// `visitor.leave(node)`.
template <class Visitor>
void visit_tree(const Node& root, Visitor& visitor) {
    if (!visitor.enter(root, nullptr, 0) || !root.is_container()) return;
    struct Frame {
        const Node* node;
        size_t next;
    };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Node& container = *top.node;
        if (top.next == container.child_count()) {
            visitor.leave(container);
            stack.pop_back();
            continue;
        }
        const size_t position = top.next++;
        const std::string* name =
            container.kind == Kind::Object ? &container.members[position].name : nullptr;
        const Node& child = container.child(position);
        if (visitor.enter(child, name, position) && child.is_container()) {
            stack.push_back({&child, 0});  // `top` is not used after this
        }
    }
}

Node deep_copy(const Node& source);

}  // namespace velmora::json_detail
