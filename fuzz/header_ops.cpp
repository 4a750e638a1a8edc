// Header block and cookie operations on any reply headers.
#include "net/header_ops.h"

#include <cstdint>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    // Splits the input into a header block and a second text, which is empty when the input has no
    // zero byte.
    const auto parts = fuzz::pieces(data, size, 2);
    // Results are discarded; only crashes and sanitizer faults count.
    capitalise_header_names(parts[0]);
    header_value(parts[0], parts[1]);
    header_line_name(parts[0]);
    header_line_value(parts[0]);
    collect_set_cookies(parts[0]);
    merge_cookie_texts(parts[0], parts[1]);
    cookie_name(parts[0]);
    remove_duplicate_pieces(parts[0], parts[1]);
    // Repeats the call with a fixed separator and the flag's other value.
    remove_duplicate_pieces(parts[0], "; ", false);
    return 0;
}
