#include "update/cipher_routine.h"

#include <gtest/gtest.h>

#include <string>

#include "support/aes_decipher.h"

namespace velmora {
namespace {

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

std::string unhex(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16));
    return out;
}

const std::string kKeyText = "mgh2tuzx7bq9ln";

// Expected values come from `openssl enc` with the key cut or zero-filled as
// the routine does.
TEST(EncryptBytes, KnownAnswers) {
    struct Case {
        std::string name;
        std::string data;
        std::string key;
        int padding;
        std::string iv;
        std::string expected_hex;
    } cases[] = {
        // The signature's cipher: AES-128-CBC, zero vector, PKCS #7.
        {"AES-CBC", "&pqowieurytnbvcx&1700000000123", kKeyText, 0, "",
         "ed03b006b4459f34c2d0911f65f42366c8ec8d5f52f4f864246cde639c18f4e6"},
        {"AES-ECB", "0123456789abcdef", kKeyText, 1, "", "98547ac254956bdbdf925ee070086a48"},
        {"AES192-ECB", "abc", "k", 5, "", "fad53cbf788295b26a7aeceee54a35fe"},
        // A 40-byte key is cut to 32; a 16-byte vector is used as given.
        {"AES256-CBC", "0123456789abcdef", std::string(40, 'k'), 7,
         unhex("0102030405060708090a0b0c0d0e0f10"),
         "fae5fce32c2aa01df86d5a9099f370ea86095a100889046815782e8a8136d140"},
        {"3DES-CBC", "hello", "0123456789abcdefghijklmn", 0, "", "c6428f944ad80cf4"},
        {"DES-ECB", "hello", "12345678", 0, "", "ba16c6a0257125af"},
        // CFB moves 8 bits per step over the padded data.
        {"AES-CFB", "abc", kKeyText, 0, "", "152ff3228778f104559490ff3c6098c9"},
        {"DES-CFB", "hello", "12345678", 0, "", "55e1af5c1264da7e"},
        {"RC4", "Plaintext", "Key", 0, "", "bbf316e8d940af0ad3"},
        {"RC2", "hello", unhex("88bca90e90875a7f0f79c384627bafb2"), 0, "", "2f280ca14e5a5916"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(encrypt_bytes(c.data, c.key, c.name, c.padding, c.iv)), c.expected_hex);
    }
}

// Each padding number equals padding by hand followed by "no padding".
TEST(EncryptBytes, PaddingNumbers) {
    const std::string key = "0123456789abcdef";
    const auto none = [&](const std::string& padded) {
        return encrypt_bytes(padded, key, "AES-ECB", 1);
    };
    const std::string block(16, 'x');
    EXPECT_EQ(encrypt_bytes("abc", key, "AES-ECB", 2), none("abc" + std::string(13, '\0')));
    EXPECT_EQ(encrypt_bytes(block, key, "AES-ECB", 2), none(block + std::string(16, '\0')));
    EXPECT_EQ(encrypt_bytes("abc", key, "AES-ECB", 3),
              none("abc" + std::string(12, '\0') + "\x0d"));
    EXPECT_EQ(encrypt_bytes(block, key, "AES-ECB", 3),
              none(block + std::string(15, '\0') + "\x10"));
    EXPECT_EQ(encrypt_bytes("abc", key, "AES-ECB", 5), none("abc" + std::string(13, '\x0d')));
    EXPECT_EQ(encrypt_bytes("abc", key, "AES-ECB", 7), encrypt_bytes("abc", key, "AES-ECB", 0));
    EXPECT_EQ(encrypt_bytes(block, key, "AES-ECB", 6), none(block));
    // The empty data still makes one block of padding.
    EXPECT_EQ(encrypt_bytes("", key, "AES-ECB", 5), none(std::string(16, '\x10')));
}

// AES-128-ECB deciphered without padding, to look at a padding.
std::string aes_ecb_decipher(const std::string& key, const std::string& data) {
    return testing::aes128_decipher(key, data, testing::AesMode::ecb_no_padding);
}

// ISO 10126: a random filler of bytes 1..255, the last byte the count.
TEST(EncryptBytes, IsoPaddingIsRandomButWellFormed) {
    const std::string key = "0123456789abcdef";
    std::string fillers_seen;
    for (int i = 0; i < 16; ++i) {
        const std::string plain = aes_ecb_decipher(key, encrypt_bytes("abc", key, "AES-ECB", 4));
        ASSERT_EQ(plain.size(), 16u);
        EXPECT_EQ(plain.substr(0, 3), "abc");
        EXPECT_EQ(plain.back(), '\x0d');
        const std::string filler = plain.substr(3, 12);
        EXPECT_EQ(filler.find('\0'), std::string::npos);
        fillers_seen += filler;
    }
    // Random, not a constant: 16 fillers of 12 bytes are not all one byte.
    EXPECT_NE(fillers_seen.find_first_not_of(fillers_seen[0]), std::string::npos);
    const std::string whole =
        aes_ecb_decipher(key, encrypt_bytes(std::string(16, 'y'), key, "AES-ECB", 4));
    ASSERT_EQ(whole.size(), 32u);
    EXPECT_EQ(whole.back(), '\x10');
}

TEST(EncryptBytes, Failures) {
    const std::string key = "0123456789abcdef";
    const char* bad_names[] = {"AES",     "AES-",       "-CBC",    "AES-CBC-X", "aes-cbc",
                               "AES-XTS", "AES-OFB",    "AES-CTS", "DES-OFB",   "BLOWFISH-CBC",
                               "rc4",     "AES128-CBC", ""};
    for (const char* name : bad_names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(encrypt_bytes("data", key, name), "");
    }
    for (int padding : {-1, 8, 100}) {
        SCOPED_TRACE(padding);
        EXPECT_EQ(encrypt_bytes("data", key, "AES-CBC", padding), "");
    }
    // Without padding a partial block cannot go through ECB or CBC; CFB
    // takes any length.
    EXPECT_EQ(encrypt_bytes("abc", key, "AES-CBC", 1), "");
    EXPECT_EQ(encrypt_bytes("abc", key, "AES-ECB", 6), "");
    EXPECT_EQ(encrypt_bytes("abc", key, "AES-CFB", 1).size(), 3u);
    EXPECT_EQ(encrypt_bytes("", key, "AES-CBC", 1), "");
    EXPECT_EQ(encrypt_bytes("data", "", "RC4"), "");
}

// A short key is zero-filled, a long one cut; a short vector is zero-filled.
TEST(EncryptBytes, KeyAndVectorFitting) {
    const std::string data = "0123456789abcdef0123";
    EXPECT_EQ(encrypt_bytes(data, "short", "AES-CBC"),
              encrypt_bytes(data, std::string("short") + std::string(11, '\0'), "AES-CBC"));
    EXPECT_EQ(encrypt_bytes(data, std::string(16, 'k') + "ignored", "AES-CBC"),
              encrypt_bytes(data, std::string(16, 'k'), "AES-CBC"));
    EXPECT_EQ(encrypt_bytes(data, "k", "AES-CBC", 0, "\x01"),
              encrypt_bytes(data, "k", "AES-CBC", 0, std::string("\x01") + std::string(15, '\0')));
    EXPECT_NE(encrypt_bytes(data, "k", "AES-CBC", 0, "\x01"), encrypt_bytes(data, "k", "AES-CBC"));
    EXPECT_EQ(encrypt_bytes(data, "k", "AES-CBC", 0, std::string(16, '\0')),
              encrypt_bytes(data, "k", "AES-CBC"));
    // Binary data with zero bytes goes through whole.
    const std::string binary("\0\x01\0\x02", 4);
    EXPECT_EQ(encrypt_bytes(binary, "k", "AES-CBC").size(), 16u);
    EXPECT_NE(encrypt_bytes(binary, "k", "AES-CBC"), encrypt_bytes("", "k", "AES-CBC"));
}

}  // namespace
}  // namespace velmora
