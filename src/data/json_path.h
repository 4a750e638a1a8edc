// Path texts such as "cards[0]['card_group'][3].desc" resolved in the tree,
// and the edits that change a container's children.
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

// The value the path names from `start`; kNoNode when it does not resolve. A
// null value is returned as found.
NodeId walk(const Tree& tree, NodeId start, std::string_view path);

// A value that is not missing: it resolves and is not null.
NodeId present(const Tree& tree, NodeId start, std::string_view path);

// The value holding the last step of a non-empty path from the root, which
// `last` receives; kNoNode when the steps before the last do not resolve or
// the path is malformed.
NodeId parent_of(const Tree& tree, std::string_view path, Step& last, std::string& buffer);

// The place the path names, made when only its last step is missing and
// `create` holds (a member added at the end, or an array item one past the
// last). kNoNode when the steps before the last do not resolve.
NodeId slot_at(Tree& tree, std::string_view path, bool create);

// `count` new children (null values; for an object, null names too) at
// `position` of a container, whose children move to the end of the nodes.
// Returns the first new slot. The caller rebuilds an object's name index.
NodeId insert_children(Tree& tree, NodeId container, uint32_t position, uint32_t count);
void remove_child(Tree& tree, NodeId container, uint32_t position);
// A new member `name` (UTF-8) at the end of an object; returns its value's slot.
NodeId add_member(Tree& tree, NodeId object, std::string_view name);

}  // namespace velmora::json_detail
