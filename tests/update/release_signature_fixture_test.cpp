// The signature check against keys and a signature made by the openssl
// command line (tests/fixtures/release_keys), so the same cases run where
// the program cannot sign (Windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "update/release_signature.h"

namespace velmora {
namespace {

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

std::string key(const char* name) {
    return read_fixture(std::string("release_keys/") + name);
}

TEST(ReleaseSignatureFixture, AcceptsOnlyWhatTheKeySigned) {
    const std::string maker = key("p256_public.pem");
    const std::string signature = key("p256_1.3.sig");
    ASSERT_FALSE(maker.empty());
    ASSERT_FALSE(signature.empty());
    std::string flipped = signature;
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    std::string other_digest = kDigest;
    other_digest[63] = '9';
    struct Case {
        const char* name;
        std::string version;
        std::string digest;
        std::string signature;
        std::vector<std::string> keys;
        bool verified;
    } cases[] = {
        {"as signed", "1.3", kDigest, signature, {maker}, true},
        {"among the built-in key",
         "1.3",
         kDigest,
         signature,
         {std::string(maker_release_key()), maker},
         true},
        {"another version", "1.4", kDigest, signature, {maker}, false},
        {"another file", "1.3", other_digest, signature, {maker}, false},
        {"a changed signature", "1.3", kDigest, flipped, {maker}, false},
        {"only the built-in key",
         "1.3",
         kDigest,
         signature,
         {std::string(maker_release_key())},
         false},
        {"a key on another curve", "1.3", kDigest, signature, {key("secp256k1_public.pem")}, false},
        {"an RSA key", "1.3", kDigest, signature, {key("rsa_public.pem")}, false},
        {"garbage",
         "1.3",
         kDigest,
         signature,
         {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verify_release_signature(c.version, c.digest, c.signature, c.keys), c.verified)
            << c.name;
    }
}

TEST(ReleaseSignatureFixture, OnlyP256KeysAreUsable) {
    EXPECT_TRUE(usable_release_key(maker_release_key()));
    EXPECT_TRUE(usable_release_key(key("p256_public.pem")));
    for (const char* name : {"secp256k1_public.pem", "p384_public.pem", "rsa_public.pem"})
        EXPECT_FALSE(usable_release_key(key(name))) << name;
    EXPECT_FALSE(usable_release_key(""));
    EXPECT_FALSE(
        usable_release_key("-----BEGIN PUBLIC KEY-----\nnot base64!\n-----END PUBLIC KEY-----\n"));
    // A private key is not a public one.
    EXPECT_FALSE(
        usable_release_key("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"));
}

}  // namespace
}  // namespace velmora
