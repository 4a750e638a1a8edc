// The cloud-share pages as the update's resolution reads them: the share
// page's frame, the download page's form, the form reply's file link, and the
// extension rule over any link. Input: share page, download page, form reply
// and link, cut at zero bytes.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "update/update_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = velmora::fuzz::pieces(data, size, 4);
    const std::string frame = velmora::share_page_frame_path(parts[0]);
    // The frame is a piece of the page, never more.
    if (frame.size() > parts[0].size()) __builtin_trap();
    const velmora::DownloadPageForm form = velmora::read_download_page(parts[1]);
    if (form.action.empty() || form.sign.size() > parts[1].size()) __builtin_trap();
    velmora::form_reply_file_link(parts[2]);
    const std::string extension = velmora::update_extension(parts[3]);
    if (extension.size() > parts[3].size()) __builtin_trap();
    return 0;
}
