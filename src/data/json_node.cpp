/*
 * Looks up object members by name and copies values between trees. find_member uses a binary
 * search over a name-sorted list of member positions for objects of kIndexedMembers or more
 * members, and a linear scan otherwise. index_members rebuilds that list after an object's members
 * change. The lists live in Tree::member_index, keyed by the id of the object's first child; a
 * large object with no list there is simply scanned. copy_value and copy_tree copy a value and
 * everything below it with an explicit work stack instead of recursion.
 */
#include "data/json_node.h"

#include <algorithm>

namespace velmora::json_detail {
namespace {

void build_index(Tree& tree, const Node& object) {
    // Any old list goes first, so a small object or a non-object leaves no stale entry behind.
    tree.member_index.erase(object.a);
    if (object.kind() != Kind::Object || object.size() < kIndexedMembers) return;
    std::vector<uint32_t> order(object.size());
    for (uint32_t i = 0; i < object.size(); ++i) order[i] = i;
    const auto name = [&](uint32_t position) {
        return tree.text(tree.nodes[object.a + 2 * position]);
    };
    std::sort(order.begin(), order.end(),
              [&](uint32_t x, uint32_t y) { return name(x) < name(y); });
    tree.member_index.emplace(object.a, std::move(order));
}

}  // namespace

NodeId find_member(const Tree& tree, NodeId object, std::string_view name) {
    const Node& node = tree.at(object);
    if (node.kind() != Kind::Object) return kNoNode;
    if (node.size() >= kIndexedMembers) {
        const auto found = tree.member_index.find(node.a);
        if (found != tree.member_index.end()) {
            const std::vector<uint32_t>& order = found->second;
            const auto at = std::lower_bound(order.begin(), order.end(), name,
                                             [&](uint32_t position, std::string_view key) {
                                                 return tree.name(object, position) < key;
                                             });
            if (at != order.end() && tree.name(object, *at) == name) return tree.child(object, *at);
            return kNoNode;
        }
    }
    // Small objects, and large ones with no list, are scanned in document order, and the first
    // member with the name wins.
    for (uint32_t i = 0; i < node.size(); ++i) {
        if (tree.name(object, i) == name) return tree.child(object, i);
    }
    return kNoNode;
}

void index_members(Tree& tree, NodeId object) {
    build_index(tree, tree.nodes[object]);
}

Node copy_value(const Tree& from, NodeId id, Tree& to) {
    struct Block {
        NodeId from_first;
        NodeId to_first;
        uint32_t slots;
    };
    std::vector<Block> work;
    std::vector<Node> large_objects;
    // Node values, never references: `from` and `to` may be one tree whose
    // vectors grow below.
    const auto shallow = [&](const Node source) {
        // Scalars copy as they are, a number's bits being inside the node. A string's bytes are
        // appended to `to.strings`, so every string, names included, gets its own copy. A
        // container gets a fresh block of slots at the end of `to.nodes`, which `work` fills
        // later.
        switch (source.kind()) {
            case Kind::String: {
                const Node copy = Node::make(Kind::String, source.size(),
                                             static_cast<uint32_t>(to.strings.size()));
                to.strings.append(from.strings, source.a, source.size());
                return copy;
            }
            case Kind::Array:
            case Kind::Object: {
                const auto first = static_cast<NodeId>(to.nodes.size());
                const uint32_t slots = Tree::slots(source);
                to.nodes.resize(to.nodes.size() + slots);
                const Node copy = Node::make(source.kind(), source.size(), first);
                if (slots > 0) work.push_back({source.a, first, slots});
                if (source.kind() == Kind::Object && source.size() >= kIndexedMembers)
                    large_objects.push_back(copy);
                return copy;
            }
            default:
                return source;
        }
    };
    const Node root = shallow(from.nodes[id]);
    while (!work.empty()) {
        const Block block = work.back();
        work.pop_back();
        for (uint32_t k = 0; k < block.slots; ++k) {
            const Node copy = shallow(from.nodes[block.from_first + k]);
            to.nodes[block.to_first + k] = copy;
        }
    }
    // Indexing waits until the loop has run, because only then are the names in each object's
    // block written.
    for (const Node& object : large_objects) build_index(to, object);
    return root;
}

Tree copy_tree(const Tree& from, NodeId id) {
    Tree tree;
    const Node root = copy_value(from, id, tree);
    // A new Tree starts with an empty-object root at nodes[0], so the copied children land after
    // it and the copied root replaces it.
    tree.nodes[0] = root;
    return tree;
}

}  // namespace velmora::json_detail
