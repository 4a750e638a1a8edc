#include "data/json_node.h"

#include <utility>

#include "data/json_document.h"

namespace velmora::json_detail {
namespace {

void detach_children(Node& node, std::vector<Node>& pending) {
    for (Node& item : node.items) {
        if (item.has_children()) pending.push_back(std::move(item));
    }
    for (Member& member : node.members) {
        if (member.value.has_children()) pending.push_back(std::move(member.value));
    }
    node.items.clear();
    node.members.clear();
}

// Builds the copy while the walk goes down; every container's children are
// reserved in full first, so the addresses kept on `targets` stay valid.
struct Copier {
    Node root;
    std::vector<Node*> targets;

    bool enter(const Node& node, const std::string* name, size_t /*position*/) {
        Node copy(node.kind);
        copy.number = node.number;
        copy.text = node.text;
        Node* placed = &root;
        if (targets.empty()) {
            root = std::move(copy);
        } else if (Node& parent = *targets.back(); parent.kind == Kind::Array) {
            parent.items.push_back(std::move(copy));
            placed = &parent.items.back();
        } else {
            parent.members.push_back(Member{*name, std::move(copy)});
            placed = &parent.members.back().value;
        }
        if (node.kind == Kind::Array) placed->items.reserve(node.items.size());
        if (node.kind == Kind::Object) placed->members.reserve(node.members.size());
        if (node.is_container()) targets.push_back(placed);
        return true;
    }
    void leave(const Node& /*node*/) { targets.pop_back(); }
};

}  // namespace

// Deep trees are taken apart level by level on the heap; letting the member
// destructors run would recurse once per nesting level.
Node::~Node() {
    if (!has_children()) return;
    std::vector<Node> pending;
    detach_children(*this, pending);
    while (!pending.empty()) {
        Node node = std::move(pending.back());
        pending.pop_back();
        detach_children(node, pending);
    }
}

void NodeDeleter::operator()(Node* node) const {
    delete node;
}

Node deep_copy(const Node& source) {
    Copier copier;
    visit_tree(source, copier);
    return std::move(copier.root);
}

}  // namespace velmora::json_detail
