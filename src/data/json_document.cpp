#include "data/json_document.h"

#include <utility>

#include "data/code_page.h"
#include "data/json_node.h"
#include "data/json_parse.h"
#include "data/json_path.h"
#include "data/json_write.h"
#include "data/program_text.h"

namespace velmora {
namespace {

using namespace json_detail;

// A value given to a setter: a string (backslashes kept as U+2400), or JSON
// text where "" means "{}".
bool make_value(std::string_view text, bool is_json, Node& value) {
    if (is_json) {
        if (text.empty()) {
            value = Node(Kind::Object);
            return true;
        }
        return parse_program_text(text, value, nullptr);
    }
    std::string utf8;
    if (!utf8_of_gbk(text_from_bytes(text), utf8)) return false;
    value = Node(Kind::String);
    value.text.reserve(utf8.size());
    for (char c : utf8) {
        if (c == '\\') {
            value.text += json_detail::kSymbolForNull;
        } else {
            value.text += c;
        }
    }
    return true;
}

bool is_replaceable(Kind kind) {
    return kind == Kind::String || kind == Kind::True || kind == Kind::False || kind == Kind::Null;
}

// Merges `source` into `target` (an object or array), depth first in member
// order. A number member in the target, or a source that has nothing of the
// target's kind to give, ends the merge with false; what was merged before
// stays.
bool merge(Node& target, Node& source) {
    struct Frame {
        Node* target;
        Node* source;
        size_t next;
    };
    std::vector<Frame> stack{{&target, &source, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        Node& into = *top.target;
        Node& from = *top.source;
        if (into.kind == Kind::Array) {
            if (from.kind != Kind::Array) return false;
            for (Node& item : from.items) into.items.push_back(std::move(item));
            from.items.clear();
            stack.pop_back();
            continue;
        }
        if (from.kind != Kind::Object) return false;
        if (top.next == from.members.size()) {
            stack.pop_back();
            continue;
        }
        Member& member = from.members[top.next++];
        Node* existing = find_member(into, member.name);
        if (!existing) {
            into.members.push_back(Member{member.name, std::move(member.value)});
        } else if (is_replaceable(existing->kind)) {
            *existing = std::move(member.value);
        } else if (existing->is_container()) {
            stack.push_back({existing, &member.value, 0});  // `top` is not used after this
        } else {
            return false;
        }
    }
    return true;
}

std::unique_ptr<Node, json_detail::NodeDeleter> new_node(Node&& node) {
    return std::unique_ptr<Node, json_detail::NodeDeleter>(new Node(std::move(node)));
}

const Node& empty_object() {
    static const Node empty(Kind::Object);
    return empty;
}

// A moved-from document holds no root and reads as an empty object.
using RootPtr = std::unique_ptr<Node, json_detail::NodeDeleter>;

Node& own_root(RootPtr& root) {
    if (!root) root = new_node(Node(Kind::Object));
    return *root;
}

const Node& read_root(const RootPtr& root) {
    return root ? *root : empty_object();
}

}  // namespace

JsonDocument::JsonDocument() : root_(new_node(Node(Kind::Object))) {}

JsonDocument::JsonDocument(std::unique_ptr<json_detail::Node, json_detail::NodeDeleter> root)
    : root_(std::move(root)) {}

JsonDocument::~JsonDocument() = default;

JsonDocument::JsonDocument(const JsonDocument& other)
    : root_(new_node(deep_copy(other.root_ ? *other.root_ : empty_object()))) {}

JsonDocument& JsonDocument::operator=(const JsonDocument& other) {
    if (this != &other) root_ = new_node(deep_copy(other.root_ ? *other.root_ : empty_object()));
    return *this;
}

JsonDocument::JsonDocument(JsonDocument&& other) noexcept = default;
JsonDocument& JsonDocument::operator=(JsonDocument&& other) noexcept = default;

JsonDocument JsonDocument::create() {
    return JsonDocument();
}

bool JsonDocument::parse(std::string_view text, bool /*statement*/, JsonParseError* error) {
    Node& root = own_root(root_);
    root = Node();
    Node parsed;
    if (!parse_program_text(text, parsed, error)) return false;
    root = std::move(parsed);
    return root.kind != Kind::Null;
}

bool JsonDocument::clear() {
    own_root(root_) = Node(Kind::Object);
    return true;
}

std::string JsonDocument::to_text() const {
    std::string utf8;
    write_json(read_root(root_), utf8);
    return program_text_of_rendered(utf8);
}

bool JsonDocument::set_value(std::string_view path, std::string_view value, bool value_is_json) {
    Node node;
    if (!make_value(value, value_is_json, node)) return false;
    Node& root = own_root(root_);
    if (value_is_json) {
        Node* existing = slot_at(root, path, false);
        if (existing && existing->kind == Kind::Object) return merge(*existing, node);
    }
    Node* slot = slot_at(root, path, true);
    if (!slot) return false;
    *slot = std::move(node);
    return true;
}

bool JsonDocument::set_expression(std::string_view path, std::string_view json) {
    Node node;
    if (!parse_program_text(json, node, nullptr)) return false;
    Node* slot = slot_at(own_root(root_), path, true);
    if (!slot) return false;
    *slot = std::move(node);
    return true;
}

bool JsonDocument::exists(std::string_view path) const {
    return present(read_root(root_), path) != nullptr;
}

JsonKind JsonDocument::type_of(std::string_view path) const {
    const Node* node = present(read_root(root_), path);
    if (!node) return JsonKind::Missing;
    switch (node->kind) {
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

std::string JsonDocument::get_text(std::string_view path, bool as_json) const {
    const Node* node = present(read_root(root_), path);
    if (!node) return {};
    return rendered_program_text(*node, as_json);
}

int JsonDocument::member_names(std::string_view path, std::vector<std::string>& names) const {
    names.clear();
    const Node* node = present(read_root(root_), path);
    if (!node || node->kind != Kind::Object) return 0;
    names.reserve(node->members.size());
    for (const Member& member : node->members) names.push_back(gbk_text_of_utf8(member.name));
    return static_cast<int>(names.size());
}

int JsonDocument::count(std::string_view path) const {
    const Node* node = present(read_root(root_), path);
    if (!node || node->kind != Kind::Array) return 0;
    return static_cast<int>(node->items.size());
}

JsonDocument JsonDocument::document_at(std::string_view path) const {
    const Node* node = present(read_root(root_), path);
    return JsonDocument(new_node(node ? deep_copy(*node) : Node()));
}

bool JsonDocument::append(std::string_view path, std::string_view value, bool value_is_json,
                          bool at_front) {
    Node node;
    if (!make_value(value, value_is_json, node)) return false;
    Node* slot = slot_at(own_root(root_), path, true);
    if (!slot) return false;
    if (slot->kind != Kind::Array) *slot = Node(Kind::Array);
    if (at_front) {
        slot->items.insert(slot->items.begin(), std::move(node));
    } else {
        slot->items.push_back(std::move(node));
    }
    return true;
}

namespace {

const Node* array_item(const Node& root, int index, std::string_view path) {
    const Node* array = present(root, path);
    if (!array || array->kind != Kind::Array || index < 0 ||
        static_cast<size_t>(index) >= array->items.size())
        return nullptr;
    return &array->items[static_cast<size_t>(index)];
}

}  // namespace

JsonDocument JsonDocument::item_document_at(int index, std::string_view path) const {
    const Node* item = array_item(read_root(root_), index, path);
    return JsonDocument(new_node(item ? deep_copy(*item) : Node()));
}

std::string JsonDocument::array_item_text(int index, std::string_view path, bool as_json) const {
    const Node* item = array_item(read_root(root_), index, path);
    if (!item || item->kind == Kind::Null) return {};
    return rendered_program_text(*item, as_json);
}

bool JsonDocument::set_array_item(int index, std::string_view path, std::string_view value,
                                  bool value_is_json) {
    Node node;
    if (!make_value(value, value_is_json, node)) return false;
    Node* item = const_cast<Node*>(array_item(own_root(root_), index, path));
    if (!item) return false;
    *item = std::move(node);
    return true;
}

bool JsonDocument::remove_array_item(int index, std::string_view path) {
    Node* array = const_cast<Node*>(present(own_root(root_), path));
    if (!array || array->kind != Kind::Array || index < 0 ||
        static_cast<size_t>(index) >= array->items.size())
        return false;
    array->items.erase(array->items.begin() + index);
    return true;
}

bool JsonDocument::delete_member(std::string_view path) {
    Node& root = own_root(root_);
    if (path.empty()) return false;
    Step last;
    std::string buffer;
    Node* parent = parent_of(root, path, last, buffer);
    if (!parent || last.is_index || parent->kind != Kind::Object) return false;
    const std::string_view name = utf8_name(last.name, buffer);
    auto& members = parent->members;
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it->name == name) {
            members.erase(it);
            return true;
        }
    }
    return false;
}

bool JsonDocument::set_number(std::string_view path, double number) {
    Node* slot = slot_at(own_root(root_), path, true);
    if (!slot) return false;
    Node node(Kind::Number);
    node.number = number;
    *slot = std::move(node);
    return true;
}

double JsonDocument::get_number(std::string_view path) const {
    const Node* node = present(read_root(root_), path);
    return node && node->kind == Kind::Number ? node->number : 0;
}

std::string JsonDocument::get_json_text(std::string_view path) const {
    return get_text(path, true);
}

int JsonDocument::all_values(std::string_view path, std::vector<std::string>& values,
                             bool recursive) const {
    values.clear();
    const Node* node = present(read_root(root_), path);
    if (!node || !node->is_container()) return 0;
    struct Collector {
        bool recursive;
        bool at_root = true;
        std::vector<std::string> collected;

        bool enter(const Node& child, const std::string* /*name*/, size_t /*position*/) {
            if (at_root) {
                at_root = false;
                return true;
            }
            if (child.is_container()) return recursive;
            if (child.kind != Kind::Null) collected.push_back(rendered_program_text(child, false));
            return false;
        }
        void leave(const Node& /*node*/) {}
    } collector{recursive, true, {}};
    visit_tree(*node, collector);
    const std::vector<std::string>& collected = collector.collected;
    // The list is handed over as one joined text split again, so a value
    // holding the separator comes out as two entries.
    const std::string& separator = VELMORA_GBK("[2020年7月20日20时0分0秒]");
    values = split_text(join_texts(collected, separator), separator);
    return static_cast<int>(values.size());
}

}  // namespace velmora
