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

Node* apply_step(Node* node, const Step& step, std::string& buffer) {
    if (step.is_index) {
        if (node->kind != Kind::Array || step.index >= node->items.size()) return nullptr;
        return &node->items[step.index];
    }
    if (node->kind != Kind::Object) return nullptr;
    return find_member(*node, utf8_name(step.name, buffer));
}

}  // namespace

// Member names in the tree are UTF-8; a name from a path is GBK.
std::string_view utf8_name(std::string_view gbk, std::string& buffer) {
    if (is_ascii(gbk)) return gbk;
    if (!utf8_of_gbk(gbk, buffer)) buffer.clear();
    return buffer;
}

Node* find_member(Node& object, std::string_view name) {
    for (Member& member : object.members) {
        if (member.name == name) return &member.value;
    }
    return nullptr;
}

// The value the path names; nullptr when it does not resolve. A null value is
// returned as found.
Node* walk(Node& root, std::string_view path) {
    PathReader reader(path);
    Node* node = &root;
    Step step;
    std::string buffer;
    for (;;) {
        const int read = reader.next(step);
        if (read < 0) return nullptr;
        if (read == 0) return node;
        node = apply_step(node, step, buffer);
        if (!node) return nullptr;
    }
}

// A value that is not missing: it resolves and is not null.
const Node* present(const Node& root, std::string_view path) {
    const Node* node = walk(const_cast<Node&>(root), path);
    return node && node->kind != Kind::Null ? node : nullptr;
}

// The value holding the last step of a non-empty path, which `last` receives;
// nullptr when the steps before the last do not resolve or the path is malformed.
Node* parent_of(Node& root, std::string_view path, Step& last, std::string& buffer) {
    PathReader reader(path);
    if (reader.next(last) <= 0) return nullptr;
    Node* parent = &root;
    for (;;) {
        Step step;
        const int read = reader.next(step);
        if (read < 0) return nullptr;
        if (read == 0) return parent;
        parent = apply_step(parent, last, buffer);
        if (!parent) return nullptr;
        last = step;
    }
}

// The place the path names, made when only its last step is missing and
// `create` holds (a member added at the end, or an array item one past the
// last). nullptr when the steps before the last do not resolve.
Node* slot_at(Node& root, std::string_view path, bool create) {
    if (path.empty()) return &root;
    Step last;
    std::string buffer;
    Node* parent = parent_of(root, path, last, buffer);
    if (!parent) return nullptr;
    if (last.is_index) {
        if (parent->kind != Kind::Array) return nullptr;
        if (last.index < parent->items.size()) return &parent->items[last.index];
        if (!create || last.index != parent->items.size()) return nullptr;
        parent->items.emplace_back();
        return &parent->items.back();
    }
    if (parent->kind != Kind::Object) return nullptr;
    const std::string_view name = utf8_name(last.name, buffer);
    if (Node* found = find_member(*parent, name)) return found;
    if (!create) return nullptr;
    parent->members.push_back(Member{std::string(name), Node()});
    return &parent->members.back().value;
}

}  // namespace velmora::json_detail
