// The JSON document: parse, write back, query and edit whatever arrives.
#include "data/json_document.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = velmora::fuzz::pieces(data, size, 2);
    velmora::JsonDocument document;
    velmora::JsonParseError error;
    document.parse(parts[0], false, &error);
    document.to_text();
    // The second piece is a path: every query and edit must cope with it.
    const std::string_view path = parts[1];
    document.exists(path);
    document.type_of(path);
    document.get_text(path, true);
    document.count(path);
    document.get_number(path);
    std::vector<std::string> names;
    document.member_names(path, names);
    document.all_values(path, names, true);
    const velmora::JsonView view = document.view(path);
    for (int i = 0; i < std::min(view.count(), 8); ++i) view.item(i).get_text({}, true);
    document.set_value(path, "v");
    document.append(path, "[1,{\"a\":2}]", true);
    document.delete_member(path);
    return 0;
}
