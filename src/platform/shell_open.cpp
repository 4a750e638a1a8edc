#include "platform/shell_open.h"

#include <mutex>
#include <utility>

#include "data/program_text.h"
#include "platform/system_opener.h"

namespace velmora {
namespace {

std::mutex& opener_mutex() {
    static std::mutex mutex;
    return mutex;
}

AddressOpener& installed_opener() {
    static AddressOpener opener;
    return opener;
}

OpenFailureSink& failure_sink() {
    static OpenFailureSink sink;
    return sink;
}

}  // namespace

void report_open_failure(const std::string& utf8_address) {
    OpenFailureSink sink;
    {
        std::lock_guard<std::mutex> lock(opener_mutex());
        sink = failure_sink();
    }
    if (sink) sink(utf8_address);
}

void set_address_opener(AddressOpener opener) {
    std::lock_guard<std::mutex> lock(opener_mutex());
    installed_opener() = std::move(opener);
}

void set_open_failure_sink(OpenFailureSink sink) {
    std::lock_guard<std::mutex> lock(opener_mutex());
    failure_sink() = std::move(sink);
}

void open_with_default_handler(std::string_view address) {
    const std::string utf8 = utf8_from_gbk(address);
    if (utf8.empty()) return;
    // Never a web page, and the system's handler would read it as an option.
    if (utf8.front() == '-') return;

    AddressOpener opener;
    {
        std::lock_guard<std::mutex> lock(opener_mutex());
        opener = installed_opener();
    }
    // Called outside the lock so an opener may itself open or install one.
    if (opener) {
        opener(utf8);
    } else {
        open_with_system_handler(utf8);
    }
}

}  // namespace velmora
