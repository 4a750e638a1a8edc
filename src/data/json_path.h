// Path texts such as "cards[0]['card_group'][3].desc" resolved in the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "data/json_node.h"

namespace velmora::json_detail {

struct Step {
    bool is_index = false;
    std::string_view name;  // GBK
    size_t index = 0;
};

// Member names in the tree are UTF-8; a name from a path is GBK. The result
// views `gbk` itself or `buffer`.
std::string_view utf8_name(std::string_view gbk, std::string& buffer);

Node* find_member(Node& object, std::string_view name);

// The value the path names; nullptr when it does not resolve. A null value is
// returned as found.
Node* walk(Node& root, std::string_view path);

// A value that is not missing: it resolves and is not null.
const Node* present(const Node& root, std::string_view path);

// The value holding the last step of a non-empty path, which `last` receives;
// nullptr when the steps before the last do not resolve or the path is malformed.
Node* parent_of(Node& root, std::string_view path, Step& last, std::string& buffer);

// The place the path names, made when only its last step is missing and
// `create` holds (a member added at the end, or an array item one past the
// last). nullptr when the steps before the last do not resolve.
Node* slot_at(Node& root, std::string_view path, bool create);

}  // namespace velmora::json_detail
