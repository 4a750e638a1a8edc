// Every conversion between the program's GBK text, UTF-8, UTF-16 and the
// percent and base64 forms, on any bytes.
#include "net/encodings.h"

#include <cstdint>
#include <string>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velmora;
    const std::string_view input = fuzz::whole(data, size);
    // The block-wise conversion gives what the round through UTF-16 gives.
    if (utf8_to_text(input) != utf16_to_text(bytes_to_utf16(input, kCodePageUtf8)))
        __builtin_trap();
    utf16_to_text(input);
    text_to_utf8(input);
    text_to_utf16(input);
    url_decode(input, true);
    url_decode(input, false);
    url_encode(input, false, true);
    url_encode(input, true, false);
    bytes_to_utf16(input, 936);
    utf16_to_bytes(input, 65001);
    encode_base64(input);
    stream_recode(input);
    stream_recode(input, "GBK", "UTF-16LE", size % 7);
    return 0;
}
