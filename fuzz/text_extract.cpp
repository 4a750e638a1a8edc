// Cutting texts out by their neighbours: any text, any markers, any start.
#include "data/text_extract.h"

#include <cstdint>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const auto parts = fuzz::pieces(data, size, 3);
    const int start = static_cast<int>(size % 64) - 32;
    text_between(parts[0], parts[1], parts[2], start, size % 2 == 0);
    text_left_of(parts[0], parts[1], start, size % 3 == 0);
    text_right_of(parts[0], parts[1], start, size % 5 == 0);
    size_t total = 0;
    for (const auto& piece : texts_between(parts[0], parts[1], parts[2])) total += piece.size();
    // The results stay within their budget, however the markers overlap.
    if (total > kTextsBetweenBudgetFactor * parts[0].size()) __builtin_trap();
    texts_between(parts[0], parts[1], parts[2], {}, 2);
    return 0;
}
