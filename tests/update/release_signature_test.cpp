#include "update/release_signature.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/file_io.h"
#include "support/temp_folder.h"

namespace velmora {
namespace {

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kOtherDigest = "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752";

// A signature binds one key, one version and one digest: changing any of
// them, or the signature's bytes or form, makes it worthless.
TEST(ReleaseSignature, VerifiesOnlyTheVersionAndDigestItsKeySigned) {
    const ReleaseKeyPair maker = make_release_key_pair();
    const ReleaseKeyPair stranger = make_release_key_pair();
    ASSERT_FALSE(maker.private_pem.empty());
    ASSERT_NE(maker.public_pem, stranger.public_pem);
    const std::string good = sign_release(maker.private_pem, "1.3", kDigest);
    ASSERT_EQ(good.size(), 88u);
    std::string flipped = good;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';

    struct Case {
        const char* name;
        std::string version;
        std::string digest;
        std::string signature;
        std::vector<std::string> keys;
        bool verified;
    } cases[] = {
        {"as signed", "1.3", kDigest, good, {maker.public_pem}, true},
        {"digest in capitals",
         "1.3",
         "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08",
         good,
         {maker.public_pem},
         true},
        {"among other keys", "1.3", kDigest, good, {stranger.public_pem, maker.public_pem}, true},
        {"signature with a line end", "1.3", kDigest, good + "\n", {maker.public_pem}, true},
        {"another version", "1.4", kDigest, good, {maker.public_pem}, false},
        {"a version that only starts alike", "1.3 ", kDigest, good, {maker.public_pem}, false},
        {"another file", "1.3", kOtherDigest, good, {maker.public_pem}, false},
        {"another key", "1.3", kDigest, good, {stranger.public_pem}, false},
        {"no key", "1.3", kDigest, good, {}, false},
        {"a key that is no key", "1.3", kDigest, good, {"-----BEGIN PUBLIC KEY-----\nxx\n"}, false},
        {"a changed byte", "1.3", kDigest, flipped, {maker.public_pem}, false},
        {"no signature", "1.3", kDigest, "", {maker.public_pem}, false},
        {"too short", "1.3", kDigest, good.substr(0, 44), {maker.public_pem}, false},
        {"not Base64", "1.3", kDigest, std::string(88, '*'), {maker.public_pem}, false},
        {"all zero", "1.3", kDigest, std::string(86, 'A') + "==", {maker.public_pem}, false},
        {"a short digest", "1.3", kDigest.substr(1), good, {maker.public_pem}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verify_release_signature(c.version, c.digest, c.signature, c.keys), c.verified)
            << c.name;
    }
    EXPECT_EQ(sign_release("not a key", "1.3", kDigest), "");
    EXPECT_EQ(sign_release(maker.public_pem, "1.3", kDigest), "");
}

// The program trusts the built-in maker's key, plus the key file that
// endpoints.ini names; a missing or oversized file adds nothing.
TEST(ReleaseSignature, TrustedKeysAreTheMakersAndTheNamedFile) {
    TempFolder folder("velmora_release_keys_");
    const ReleaseKeyPair demo = make_release_key_pair();
    const std::string signature = sign_release(demo.private_pem, "1.3", kDigest);
    const auto key_file = folder.path() / "release-key.pem";
    ASSERT_TRUE(write_file_atomically(key_file, demo.public_pem));
    const auto huge_file = folder.path() / "huge.pem";
    ASSERT_TRUE(write_file_atomically(huge_file, demo.public_pem + std::string(1 << 20, '\n')));

    EXPECT_TRUE(usable_release_key(maker_release_key()));
    EXPECT_FALSE(usable_release_key(demo.private_pem));
    EXPECT_EQ(trusted_release_keys(""), std::vector<std::string>{std::string(maker_release_key())});
    EXPECT_TRUE(verify_release_signature("1.3", kDigest, signature,
                                         trusted_release_keys(key_file.string())));
    EXPECT_FALSE(verify_release_signature("1.3", kDigest, signature, trusted_release_keys("")));
    EXPECT_FALSE(verify_release_signature("1.3", kDigest, signature,
                                          trusted_release_keys((folder.path() / "no").string())));
    EXPECT_FALSE(verify_release_signature("1.3", kDigest, signature,
                                          trusted_release_keys(huge_file.string())));
}

}  // namespace
}  // namespace velmora
