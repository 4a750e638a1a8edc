// The baidu parser on any reply.
#include <cstdint>

#include "fuzz_input.h"
#include "hotlist/baidu_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::parse_baidu(velmora::fuzz::whole(data, size));
    return 0;
}
