// endpoints.ini and features.ini as the widget reads them: any file content.
// Every value that survives loading must be storable and read back alike.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/feature_settings.h"
#include "fuzz_input.h"
#include "net/endpoints.h"
#include "platform/file_io.h"

namespace {

// Gives a path in one folder per process, made on the first call and reused afterwards; the
// process id in its name keeps concurrent fuzzing processes apart.
std::filesystem::path scratch(const char* name) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("velmora-fuzz-settings-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder / name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto input = velmora::fuzz::whole(data, size);
    const auto ini = scratch("endpoints.ini");
    // If the write fails, the run ends with no checks, since nothing was loaded.
    if (!velmora::write_file_atomically(ini, input)) return 0;
    const velmora::Endpoints endpoints = velmora::load_endpoints(ini);
    const auto saved = scratch("saved.ini");
    // Removes the previous run's output, so each save starts with no file.
    std::filesystem::remove(saved);
    if (velmora::save_endpoints(endpoints, saved)) {
        const velmora::Endpoints again = velmora::load_endpoints(saved);
        // Only these two fields are compared: what was loaded must read back unchanged after a
        // save.
        if (again.weibo_api != endpoints.weibo_api ||
            again.service_base_url != endpoints.service_base_url)
            __builtin_trap();
    }

    const auto features = scratch("features.ini");
    // The same bytes are written again, so both loaders see identical content.
    if (!velmora::write_file_atomically(features, input)) return 0;
    const velmora::FeatureSettings settings = velmora::load_feature_settings(features);
    // Whatever the file says, loading must leave the day count inside the limits.
    if (settings.history_days < velmora::kMinHistoryDays ||
        settings.history_days > velmora::kMaxHistoryDays)
        __builtin_trap();
    const auto saved_features = scratch("features-saved.ini");
    std::filesystem::remove(saved_features);
    if (velmora::save_feature_settings(saved_features, settings)) {
        const velmora::FeatureSettings again = velmora::load_feature_settings(saved_features);
        // The three saved fields must read back exactly as they were loaded.
        if (again.history != settings.history || again.history_days != settings.history_days ||
            again.alerts != settings.alerts)
            __builtin_trap();
    }
    return 0;
}
