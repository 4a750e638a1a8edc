/*
 * Resolves path texts in a JSON tree and edits a container's children. PathReader splits a GBK
 * path into Steps; walk and present follow every step from a start node, while parent_of stops one
 * step short so slot_at can create a missing last member or item. Objects keep children as name
 * and value slot pairs and arrays as single slots. insert_children moves a container's whole child
 * block to the end of tree.nodes, so the name index, keyed by the block start, must then be
 * rebuilt with index_members; remove_child and add_member do this themselves.
 */
#include "data/json_path.h"

#include "data/ascii_text.h"
#include "data/code_page.h"
#include "data/program_text.h"

namespace velmora::json_detail {
namespace {

class PathReader {
  public:
    explicit PathReader(std::string_view path) : path_(path) {}

    // 1: a step was read; 0: the path has ended; -1: the path is malformed.
    int next(Step& step) {
        // Only the first step may be a bare name; later names need a leading dot, and brackets may
        // follow anything. An empty path ends at once, and a leading "." fails because read_name
        // is then handed the dot and rejects it.
        if (pos_ == path_.size()) return 0;
        const bool first = pos_ == 0;
        const char c = path_[pos_];
        if (c == '[') {
            ++pos_;
            if (!read_bracket(step)) return -1;
        } else {
            if (c == '.' && !first) {
                ++pos_;
            } else if (!first) {
                return -1;
            }
            if (!read_name(step)) return -1;
        }
        return 1;
    }

  private:
    static bool is_name_byte(unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '$';
    }

    // Takes ASCII letters, digits, _ and $ plus whole GBK characters, and needs at least one byte,
    // so "a..b" fails at the second dot. The name views the path text itself.
    bool read_name(Step& step) {
        const size_t start = pos_;
        while (pos_ < path_.size()) {
            const auto c = static_cast<unsigned char>(path_[pos_]);
            if (is_gbk_lead_byte(c)) {
                // A double-byte character (names in a script may be Chinese);
                // its trailing byte may look like "[".
                pos_ += gbk_char_length(path_, pos_);
            } else if (is_name_byte(c)) {
                ++pos_;
            } else {
                break;
            }
        }
        if (pos_ == start) return false;
        step.is_index = false;
        step.name = path_.substr(start, pos_ - start);
        return true;
    }

    // Entered just past "[". A quoted name ends at the next identical quote, with no escapes, must
    // be followed at once by "]", and may be empty as in [''].
    bool read_bracket(Step& step) {
        if (pos_ == path_.size()) return false;
        const char c = path_[pos_];
        if (c == '\'' || c == '"') {
            // Neither quote can be the trailing byte of a GBK character.
            const size_t close = path_.find(c, pos_ + 1);
            if (close == std::string_view::npos || close + 1 >= path_.size() ||
                path_[close + 1] != ']')
                return false;
            step.is_index = false;
            step.name = path_.substr(pos_ + 1, close - pos_ - 1);
            pos_ = close + 2;
            return true;
        }
        // Otherwise only unsigned decimal digits are read, so [007] is index 7 while [], [-1] and
        // [ 1] fail.
        size_t index = 0;
        const size_t start = pos_;
        while (pos_ < path_.size() && path_[pos_] >= '0' && path_[pos_] <= '9') {
            // Saturate: an index this large never exists.
            index = index > 100000000000ULL ? index : index * 10 + size_t(path_[pos_] - '0');
            ++pos_;
        }
        if (pos_ == start || pos_ == path_.size() || path_[pos_] != ']') return false;
        ++pos_;
        step.is_index = true;
        step.index = index;
        return true;
    }

    std::string_view path_;
    size_t pos_ = 0;
};

// An index needs an array and a position below its size; a name needs an object and is looked up
// after conversion to UTF-8. Any other pairing gives kNoNode.
NodeId apply_step(const Tree& tree, NodeId id, const Step& step, std::string& buffer) {
    const Node& node = tree.at(id);
    if (step.is_index) {
        if (node.kind() != Kind::Array || step.index >= node.size()) return kNoNode;
        return tree.child(id, static_cast<uint32_t>(step.index));
    }
    if (node.kind() != Kind::Object) return kNoNode;
    return find_member(tree, id, utf8_name(step.name, buffer));
}

}  // namespace

// ASCII bytes are the same in GBK and UTF-8, so they need no conversion. When conversion fails the
// buffer is cleared and the lookup uses an empty name.
std::string_view utf8_name(std::string_view gbk, std::string& buffer) {
    if (is_ascii(gbk)) return gbk;
    if (!utf8_of_gbk(gbk, buffer)) buffer.clear();
    return buffer;
}

NodeId walk(const Tree& tree, NodeId start, std::string_view path) {
    PathReader reader(path);
    NodeId id = start;
    Step step;
    std::string buffer;
    for (;;) {
        const int read = reader.next(step);
        if (read < 0) return kNoNode;
        if (read == 0) return id;
        id = apply_step(tree, id, step, buffer);
        if (id == kNoNode) return kNoNode;
    }
}

NodeId present(const Tree& tree, NodeId start, std::string_view path) {
    const NodeId id = walk(tree, start, path);
    return id != kNoNode && tree.at(id).kind() != Kind::Null ? id : kNoNode;
}

// Reads one step ahead: `last` holds the step not yet applied, which is applied only once another
// step follows. For "a.b[2]" the root's a and then its b are applied, returning a.b with `last` as
// index 2. It always starts at node 0.
NodeId parent_of(const Tree& tree, std::string_view path, Step& last, std::string& buffer) {
    PathReader reader(path);
    if (reader.next(last) <= 0) return kNoNode;
    NodeId parent = 0;
    for (;;) {
        Step step;
        const int read = reader.next(step);
        if (read < 0) return kNoNode;
        if (read == 0) return parent;
        parent = apply_step(tree, parent, last, buffer);
        if (parent == kNoNode) return kNoNode;
        last = step;
    }
}

// Example: for an array whose 3 children fill slots 10 to 12 in 50 nodes, inserting 1 at position
// 1 copies slot 10 to 50 and slots 11 and 12 to 52 and 53. Slot 51 is left as a fresh slot from
// the resize, and 51 is returned.
NodeId insert_children(Tree& tree, NodeId container, uint32_t position, uint32_t count) {
    // Copied by value because the resize below may reallocate tree.nodes.
    const Node node = tree.nodes[container];
    const uint32_t per = node.kind() == Kind::Object ? 2 : 1;
    const uint32_t old_slots = Tree::slots(node);
    const auto first = static_cast<NodeId>(tree.nodes.size());
    tree.member_index.erase(node.a);
    tree.nodes.resize(tree.nodes.size() + old_slots + per * count);
    // The old block stays behind unused; children keep their own ids for
    // their children, so nothing below needs to change.
    for (uint32_t k = 0; k < per * position; ++k) tree.nodes[first + k] = tree.nodes[node.a + k];
    for (uint32_t k = per * position; k < old_slots; ++k)
        tree.nodes[first + k + per * count] = tree.nodes[node.a + k];
    tree.nodes[container] = Node::make(node.kind(), node.size() + count, first);
    return first + per * position;
}

// Shifts later children down by one child's slots inside the same block, leaving the old last slot
// or pair unused. `position` must be below the size.
void remove_child(Tree& tree, NodeId container, uint32_t position) {
    const Node node = tree.nodes[container];
    const uint32_t per = node.kind() == Kind::Object ? 2 : 1;
    for (uint32_t k = per * position; k + per < Tree::slots(node); ++k)
        tree.nodes[node.a + k] = tree.nodes[node.a + k + per];
    tree.nodes[container] = Node::make(node.kind(), node.size() - 1, node.a);
    index_members(tree, container);
}

// The name text is appended to tree.strings, and the name node records its length and offset. The
// value is the slot after the name. The index is rebuilt after the name is written, so that later
// lookups find it.
NodeId add_member(Tree& tree, NodeId object, std::string_view name) {
    const NodeId name_slot = insert_children(tree, object, tree.at(object).size(), 1);
    const Node name_node = Node::make(Kind::String, static_cast<uint32_t>(name.size()),
                                      static_cast<uint32_t>(tree.strings.size()));
    tree.strings.append(name);
    tree.nodes[name_slot] = name_node;
    index_members(tree, object);
    return name_slot + 1;
}

NodeId slot_at(Tree& tree, std::string_view path, bool create) {
    if (path.empty()) return 0;
    Step last;
    std::string buffer;
    const NodeId parent = parent_of(tree, path, last, buffer);
    if (parent == kNoNode) return kNoNode;
    const Node node = tree.at(parent);
    if (last.is_index) {
        if (node.kind() != Kind::Array) return kNoNode;
        // An existing item is returned whatever `create` says. Creation only appends at exactly
        // the size, so with 3 items [3] is created and [4] gives kNoNode.
        if (last.index < node.size()) return tree.child(parent, static_cast<uint32_t>(last.index));
        if (!create || last.index != node.size() || node.size() >= kMaxSize) return kNoNode;
        const NodeId slot = insert_children(tree, parent, node.size(), 1);
        tree.nodes[slot] = Node();
        return slot;
    }
    if (node.kind() != Kind::Object) return kNoNode;
    // `buffer` stays alive until add_member has copied the name into the tree's strings.
    const std::string_view name = utf8_name(last.name, buffer);
    const NodeId found = find_member(tree, parent, name);
    if (found != kNoNode) return found;
    if (!create || node.size() >= kMaxSize || name.size() > kMaxSize) return kNoNode;
    return add_member(tree, parent, name);
}

}  // namespace velmora::json_detail
