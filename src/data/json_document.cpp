#include "data/json_document.h"

#include <utility>

#include "data/code_page.h"
#include "data/json_node.h"
#include "data/json_parse.h"
#include "data/json_path.h"
#include "data/json_write.h"
#include "data/program_text.h"

namespace velmora {

namespace json_detail {
void TreeDeleter::operator()(Tree* tree) const {
    delete tree;
}
}  // namespace json_detail

namespace {

using namespace json_detail;

// A value given to a setter, as a tree of its own: a string (backslashes kept
// as U+2400), or JSON text where "" means "{}".
bool make_value(std::string_view text, bool is_json, Tree& value) {
    value = Tree();
    if (is_json) return text.empty() || parse_program_text(text, value, nullptr);
    std::string utf8;
    if (!utf8_of_gbk(text_from_bytes(text), utf8)) return false;
    value.strings.reserve(utf8.size());
    for (char c : utf8) {
        if (c == '\\') {
            value.strings += kSymbolForNull;
        } else {
            value.strings += c;
        }
    }
    if (value.strings.size() > kMaxSize) return false;
    value.nodes[0] = Node::make(Kind::String, static_cast<uint32_t>(value.strings.size()), 0);
    return true;
}

bool is_replaceable(Kind kind) {
    return kind == Kind::String || kind == Kind::True || kind == Kind::False || kind == Kind::Null;
}

// Merges the root of `source` into `target` (an object or array of `tree`),
// depth first in member order. A number member in the target, or a source
// that has nothing of the target's kind to give, ends the merge with false;
// what was merged before stays.
bool merge(Tree& tree, NodeId target, const Tree& source) {
    struct Frame {
        NodeId target;
        NodeId source;
        uint32_t next;
    };
    // Ids of containers stay valid while their children move: a frame's
    // target only has children added while it is on top.
    std::vector<Frame> stack{{target, 0, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Node into = tree.at(top.target);
        const Node from = source.at(top.source);
        if (into.kind() == Kind::Array) {
            if (from.kind() != Kind::Array) return false;
            if (from.size() > kMaxSize - into.size()) return false;
            const NodeId frame_target = top.target;
            const NodeId first = insert_children(tree, frame_target, into.size(), from.size());
            for (uint32_t i = 0; i < from.size(); ++i) {
                const Node copy = copy_value(source, source.child(top.source, i), tree);
                tree.nodes[first + i] = copy;
            }
            stack.pop_back();
            continue;
        }
        if (from.kind() != Kind::Object) return false;
        if (top.next == from.size()) {
            stack.pop_back();
            continue;
        }
        const uint32_t position = top.next++;
        const std::string_view name = source.name(top.source, position);
        const NodeId value = source.child(top.source, position);
        const NodeId existing = find_member(tree, top.target, name);
        if (existing == kNoNode) {
            if (into.size() >= kMaxSize) return false;
            const Node copy = copy_value(source, value, tree);
            const NodeId slot = add_member(tree, top.target, name);
            tree.nodes[slot] = copy;
        } else if (is_replaceable(tree.at(existing).kind())) {
            const Node copy = copy_value(source, value, tree);
            tree.nodes[existing] = copy;
        } else if (tree.at(existing).is_container()) {
            stack.push_back({existing, value, 0});  // `top` is not used after this
        } else {
            return false;
        }
    }
    return true;
}

using TreePtr = std::unique_ptr<Tree, TreeDeleter>;

TreePtr new_tree(Tree&& tree) {
    return TreePtr(new Tree(std::move(tree)));
}

Tree null_tree() {
    Tree tree;
    tree.nodes[0] = Node::make(Kind::Null);
    return tree;
}

const Tree& empty_object() {
    static const Tree empty;
    return empty;
}

// A moved-from document holds no tree and reads as an empty object.
Tree& own_tree(TreePtr& tree) {
    if (!tree) tree = new_tree(Tree());
    return *tree;
}

const Tree& read_tree(const TreePtr& tree) {
    return tree ? *tree : empty_object();
}

JsonKind kind_code(Kind kind) {
    switch (kind) {
        case Kind::True:
        case Kind::False:
            return JsonKind::Boolean;
        case Kind::Number:
            return JsonKind::Number;
        case Kind::Object:
            return JsonKind::Object;
        case Kind::Array:
            return JsonKind::Array;
        case Kind::String:
            return JsonKind::String;
        case Kind::Null:
            return JsonKind::Missing;
    }
    return JsonKind::Other;
}

NodeId array_item(const Tree& tree, NodeId start, int index, std::string_view path) {
    const NodeId array = present(tree, start, path);
    if (array == kNoNode || tree.at(array).kind() != Kind::Array || index < 0 ||
        static_cast<uint32_t>(index) >= tree.at(array).size())
        return kNoNode;
    return tree.child(array, static_cast<uint32_t>(index));
}

}  // namespace

// ---------------------------------------------------------------------------
// JsonView

bool JsonView::exists(std::string_view path) const {
    return tree_ && present(*tree_, node_, path) != kNoNode;
}

JsonKind JsonView::type_of(std::string_view path) const {
    const NodeId id = tree_ ? present(*tree_, node_, path) : kNoNode;
    return id == kNoNode ? JsonKind::Missing : kind_code(tree_->at(id).kind());
}

std::string JsonView::get_text(std::string_view path, bool as_json) const {
    const NodeId id = tree_ ? present(*tree_, node_, path) : kNoNode;
    return id == kNoNode ? std::string() : rendered_program_text(*tree_, id, as_json);
}

int JsonView::count(std::string_view path) const {
    const NodeId id = tree_ ? present(*tree_, node_, path) : kNoNode;
    if (id == kNoNode || tree_->at(id).kind() != Kind::Array) return 0;
    return static_cast<int>(tree_->at(id).size());
}

double JsonView::get_number(std::string_view path) const {
    const NodeId id = tree_ ? present(*tree_, node_, path) : kNoNode;
    return id != kNoNode && tree_->at(id).kind() == Kind::Number ? tree_->at(id).number() : 0;
}

JsonView JsonView::at(std::string_view path) const {
    const NodeId id = tree_ ? present(*tree_, node_, path) : kNoNode;
    return id == kNoNode ? JsonView() : JsonView(tree_, id);
}

JsonView JsonView::item(int index) const {
    const NodeId id = tree_ ? array_item(*tree_, node_, index, "") : kNoNode;
    return id == kNoNode || tree_->at(id).kind() == Kind::Null ? JsonView() : JsonView(tree_, id);
}

// ---------------------------------------------------------------------------
// JsonDocument

JsonDocument::JsonDocument() : tree_(new_tree(Tree())) {}

JsonDocument::JsonDocument(std::unique_ptr<json_detail::Tree, json_detail::TreeDeleter> tree)
    : tree_(std::move(tree)) {}

JsonDocument::~JsonDocument() = default;

JsonDocument::JsonDocument(const JsonDocument& other)
    : tree_(new_tree(Tree(read_tree(other.tree_)))) {}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
    if (this != &other) tree_ = new_tree(Tree(read_tree(other.tree_)));
    return *this;
}

JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

JsonDocument JsonDocument::create() {
    return JsonDocument();
}

JsonView JsonDocument::view(std::string_view path) const {
    return JsonView(&read_tree(tree_), 0).at(path);
}

bool JsonDocument::parse(std::string_view text, bool /*statement*/, JsonParseError* error) {
    Tree& tree = own_tree(tree_);
    tree = null_tree();
    Tree parsed;
    if (!parse_program_text(text, parsed, error)) return false;
    tree = std::move(parsed);
    return tree.at(0).kind() != Kind::Null;
}

bool JsonDocument::clear() {
    own_tree(tree_) = Tree();
    return true;
}

std::string JsonDocument::to_text() const {
    std::string utf8;
    write_json(read_tree(tree_), 0, utf8);
    return program_text_of_rendered(utf8);
}

bool JsonDocument::set_value(std::string_view path, std::string_view value, bool value_is_json) {
    Tree source;
    if (!make_value(value, value_is_json, source)) return false;
    Tree& tree = own_tree(tree_);
    if (value_is_json) {
        const NodeId existing = slot_at(tree, path, false);
        if (existing != kNoNode && tree.at(existing).kind() == Kind::Object)
            return merge(tree, existing, source);
    }
    const NodeId slot = slot_at(tree, path, true);
    if (slot == kNoNode) return false;
    const Node copy = copy_value(source, 0, tree);
    tree.nodes[slot] = copy;
    return true;
}

bool JsonDocument::set_expression(std::string_view path, std::string_view json) {
    Tree source;
    if (!parse_program_text(json, source, nullptr)) return false;
    Tree& tree = own_tree(tree_);
    const NodeId slot = slot_at(tree, path, true);
    if (slot == kNoNode) return false;
    const Node copy = copy_value(source, 0, tree);
    tree.nodes[slot] = copy;
    return true;
}

bool JsonDocument::exists(std::string_view path) const {
    return JsonView(&read_tree(tree_), 0).exists(path);
}

JsonKind JsonDocument::type_of(std::string_view path) const {
    return JsonView(&read_tree(tree_), 0).type_of(path);
}

std::string JsonDocument::get_text(std::string_view path, bool as_json) const {
    return JsonView(&read_tree(tree_), 0).get_text(path, as_json);
}

int JsonDocument::member_names(std::string_view path, std::vector<std::string>& names) const {
    names.clear();
    const Tree& tree = read_tree(tree_);
    const NodeId id = present(tree, 0, path);
    if (id == kNoNode || tree.at(id).kind() != Kind::Object) return 0;
    names.reserve(tree.at(id).size());
    for (uint32_t i = 0; i < tree.at(id).size(); ++i)
        names.push_back(gbk_text_of_utf8(tree.name(id, i)));
    return static_cast<int>(names.size());
}

int JsonDocument::count(std::string_view path) const {
    return JsonView(&read_tree(tree_), 0).count(path);
}

JsonDocument JsonDocument::document_at(std::string_view path) const {
    const Tree& tree = read_tree(tree_);
    const NodeId id = present(tree, 0, path);
    return JsonDocument(new_tree(id == kNoNode ? null_tree() : copy_tree(tree, id)));
}

bool JsonDocument::append(std::string_view path, std::string_view value, bool value_is_json,
                          bool at_front) {
    Tree source;
    if (!make_value(value, value_is_json, source)) return false;
    Tree& tree = own_tree(tree_);
    const NodeId slot = slot_at(tree, path, true);
    if (slot == kNoNode) return false;
    if (tree.at(slot).kind() != Kind::Array) tree.nodes[slot] = Node::make(Kind::Array);
    const uint32_t size = tree.at(slot).size();
    if (size >= kMaxSize) return false;
    const Node copy = copy_value(source, 0, tree);
    const NodeId item = insert_children(tree, slot, at_front ? 0 : size, 1);
    tree.nodes[item] = copy;
    return true;
}

JsonDocument JsonDocument::item_document_at(int index, std::string_view path) const {
    const Tree& tree = read_tree(tree_);
    const NodeId id = array_item(tree, 0, index, path);
    return JsonDocument(new_tree(id == kNoNode ? null_tree() : copy_tree(tree, id)));
}

std::string JsonDocument::array_item_text(int index, std::string_view path, bool as_json) const {
    const Tree& tree = read_tree(tree_);
    const NodeId id = array_item(tree, 0, index, path);
    if (id == kNoNode || tree.at(id).kind() == Kind::Null) return {};
    return rendered_program_text(tree, id, as_json);
}

bool JsonDocument::set_array_item(int index, std::string_view path, std::string_view value,
                                  bool value_is_json) {
    Tree source;
    if (!make_value(value, value_is_json, source)) return false;
    Tree& tree = own_tree(tree_);
    const NodeId item = array_item(tree, 0, index, path);
    if (item == kNoNode) return false;
    const Node copy = copy_value(source, 0, tree);
    tree.nodes[item] = copy;
    return true;
}

bool JsonDocument::remove_array_item(int index, std::string_view path) {
    Tree& tree = own_tree(tree_);
    const NodeId array = present(tree, 0, path);
    if (array == kNoNode || tree.at(array).kind() != Kind::Array || index < 0 ||
        static_cast<uint32_t>(index) >= tree.at(array).size())
        return false;
    remove_child(tree, array, static_cast<uint32_t>(index));
    return true;
}

bool JsonDocument::delete_member(std::string_view path) {
    Tree& tree = own_tree(tree_);
    if (path.empty()) return false;
    Step last;
    std::string buffer;
    const NodeId parent = parent_of(tree, path, last, buffer);
    if (parent == kNoNode || last.is_index || tree.at(parent).kind() != Kind::Object) return false;
    const std::string_view name = utf8_name(last.name, buffer);
    const NodeId value = find_member(tree, parent, name);
    if (value == kNoNode) return false;
    remove_child(tree, parent, (value - tree.at(parent).a) / 2);
    return true;
}

bool JsonDocument::set_number(std::string_view path, double number) {
    Tree& tree = own_tree(tree_);
    const NodeId slot = slot_at(tree, path, true);
    if (slot == kNoNode) return false;
    tree.nodes[slot] = Node::of_number(number);
    return true;
}

double JsonDocument::get_number(std::string_view path) const {
    return JsonView(&read_tree(tree_), 0).get_number(path);
}

std::string JsonDocument::get_json_text(std::string_view path) const {
    return get_text(path, true);
}

int JsonDocument::all_values(std::string_view path, std::vector<std::string>& values,
                             bool recursive) const {
    values.clear();
    const Tree& tree = read_tree(tree_);
    const NodeId id = present(tree, 0, path);
    if (id == kNoNode || !tree.at(id).is_container()) return 0;
    struct Collector {
        const Tree& tree;
        bool recursive;
        bool at_root = true;
        std::vector<std::string> collected;

        bool enter(NodeId child, const std::string_view* /*name*/, uint32_t /*position*/) {
            if (at_root) {
                at_root = false;
                return true;
            }
            const Node& node = tree.at(child);
            if (node.is_container()) return recursive;
            if (node.kind() != Kind::Null)
                collected.push_back(rendered_program_text(tree, child, false));
            return false;
        }
        void leave(NodeId /*id*/) {}
    } collector{tree, recursive, true, {}};
    visit_tree(tree, id, collector);
    // The list is handed over as one joined text split again, so a value
    // holding the separator comes out as two entries.
    const std::string& separator = VELMORA_GBK("[2020年7月20日20时0分0秒]");
    values = split_text(join_texts(collector.collected, separator), separator);
    return static_cast<int>(values.size());
}

}  // namespace velmora
