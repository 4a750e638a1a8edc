// The configuration reply as the widget reads it: any reply, and the version
// step and question it leads to.
#include "update/remote_config.h"

#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "update/version_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::RemoteConfig config;
    config.local_version = "kept";
    if (!velmora::parse_remote_config(velmora::fuzz::whole(data, size), config)) {
        // A refused reply changes nothing.
        if (config.local_version != "kept" || !config.bb_id.empty()) __builtin_trap();
        return 0;
    }
    const velmora::VersionStep step = velmora::decide_version_step(config);
    if (step == velmora::VersionStep::up_to_date && config.bb_id != config.local_version)
        __builtin_trap();
    velmora::version_question_text(config);
    return 0;
}
