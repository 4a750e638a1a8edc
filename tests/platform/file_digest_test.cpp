#include "platform/file_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "support/temp_folder.h"

namespace velmora {
namespace {

std::string patterned_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

// Known digests (FIPS 180-2 examples and Python's hashlib), files read in
// several pieces among them.
TEST(FileDigest, FilesHaveTheirKnownDigests) {
    TempFolder folder("velmora_digest_");
    struct Case {
        const char* name;
        std::string content;
        const char* digest;
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"several reads", patterned_bytes(200003),
         "aaa1137a572394ab285096ae86aa5e48fac554adfe277fe868729e38f469329d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.path() / c.name;
        std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(file_sha256_hex(path), c.digest);
        // The same bytes handed over in uneven pieces.
        Sha256 pieces;
        for (std::size_t at = 0; at < c.content.size(); at += 999)
            pieces.add(c.content.data() + at, std::min<std::size_t>(999, c.content.size() - at));
        EXPECT_EQ(pieces.hex(), c.digest);
    }
    EXPECT_EQ(file_sha256_hex(folder.path() / "missing"), "");
    // A folder has no content to read.
    EXPECT_EQ(file_sha256_hex(folder.path()), "");
}

}  // namespace
}  // namespace velmora
