/*
 * Tests the settings file cipher and the settings record text. A bitwise reference DES built from
 * the tables here checks des_ecb against known answers. It also runs the key schedule that reads
 * key bits least significant first, which shows SettingsCipher's key is the folded key text with
 * each byte bit-reversed. A file is a little-endian length word, the text and zero padding to a
 * multiple of 8, all under DES in ECB mode. The record tests cover the "|"-separated fields, how
 * many pieces a line needs, lenient field reading, and which texts store without shifting later
 * fields.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "app/settings_cipher.h"
#include "app/settings_record.h"
#include "data/program_text.h"

namespace velmora {
namespace {

std::string gbk(const char* utf8) {
    return gbk_from_utf8(utf8);
}

// Two hex digits per byte; an odd trailing digit is dropped, and stoi throws on a non-hex pair.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// Upper-case digits, high nibble first, to match the vector strings.
std::string to_hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// ---------------------------------------------------------------------------
// An independent textbook DES (FIPS 46-3 tables, one bit per array element) to
// check the library-backed cipher against. `lsb_first_key` reads key bit p as
// mask 1 << (p % 8) of byte p / 8 instead of the standard 0x80 >> (p % 8).

constexpr int kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                         62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                         57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                         61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr int kFp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                         38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                         36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                         34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr int kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                        12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                        22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr int kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr int kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                          10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                          63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                          14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr int kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The left rotations add up to 28, so C and D are back where they started after round 16.
constexpr int kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box holds 4 rows of 16 entries, indexed as row * 16 + column.
constexpr int kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11},
};

using Bits64 = std::array<int, 64>;

// Bit p is taken from byte p / 8, most significant bit first, so p = 0 is mask 0x80 of byte 0.
Bits64 block_bits(std::string_view block) {
    Bits64 bits{};
    for (int p = 0; p < 64; ++p)
        bits[p] = (static_cast<unsigned char>(block[p / 8]) >> (7 - p % 8)) & 1;
    return bits;
}

// Inverse of block_bits: sets 0x80 >> (p % 8) in byte p / 8 for each set bit.
std::string bits_block(const Bits64& bits) {
    std::string block(8, '\0');
    for (int p = 0; p < 64; ++p) {
        if (bits[p]) block[p / 8] = static_cast<char>(block[p / 8] | (0x80 >> (p % 8)));
    }
    return block;
}

std::array<std::array<int, 48>, 16> textbook_round_keys(std::string_view key, bool lsb_first_key) {
    auto key_bit = [&](int p) {
        const auto byte = static_cast<unsigned char>(key[p / 8]);
        return lsb_first_key ? (byte >> (p % 8)) & 1 : (byte >> (7 - p % 8)) & 1;
    };
    std::array<int, 56> cd{};
    // The tables count bits from 1, hence the minus 1. PC-1 keeps 56 bits, with C in cd[0..27] and
    // D in cd[28..55].
    for (int i = 0; i < 56; ++i) cd[i] = key_bit(kPc1[i] - 1);
    std::array<std::array<int, 48>, 16> round_keys{};
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            const int c0 = cd[0];
            const int d0 = cd[28];
            // Rotates C and D left by one each, separately; the saved first bits wrap to positions
            // 27 and 55.
            for (int i = 0; i < 27; ++i) {
                cd[i] = cd[i + 1];
                cd[28 + i] = cd[29 + i];
            }
            cd[27] = c0;
            cd[55] = d0;
        }
        for (int i = 0; i < 48; ++i) round_keys[round][i] = cd[kPc2[i] - 1];
    }
    return round_keys;
}

std::string textbook_des(std::string_view key, std::string_view data, bool encipher,
                         bool lsb_first_key = false) {
    const auto round_keys = textbook_round_keys(key, lsb_first_key);
    std::string output;
    // Each whole 8-byte block is processed on its own; a trailing partial block is ignored.
    for (size_t offset = 0; offset + 8 <= data.size(); offset += 8) {
        const Bits64 input = block_bits(data.substr(offset, 8));
        std::array<int, 32> left{}, right{};
        for (int i = 0; i < 32; ++i) {
            left[i] = input[kIp[i] - 1];
            right[i] = input[kIp[i + 32] - 1];
        }
        for (int round = 0; round < 16; ++round) {
            // Deciphering runs the same rounds with the round keys in reverse order.
            const auto& subkey = round_keys[encipher ? round : 15 - round];
            std::array<int, 48> mixed{};
            for (int i = 0; i < 48; ++i) mixed[i] = right[kE[i] - 1] ^ subkey[i];
            std::array<int, 32> substituted{};
            for (int box = 0; box < 8; ++box) {
                const int* six = &mixed[box * 6];
                // The outer two of the six bits pick the row and the inner four pick the column.
                const int row = six[0] * 2 + six[5];
                const int column = six[1] * 8 + six[2] * 4 + six[3] * 2 + six[4];
                const int value = kS[box][row * 16 + column];
                for (int b = 0; b < 4; ++b) substituted[box * 4 + b] = (value >> (3 - b)) & 1;
            }
            std::array<int, 32> next{};
            for (int i = 0; i < 32; ++i) next[i] = left[i] ^ substituted[kP[i] - 1];
            left = right;
            right = next;
        }
        Bits64 preoutput{};
        for (int i = 0; i < 32; ++i) {
            preoutput[i] = right[i];  // the halves swap after the last round
            preoutput[32 + i] = left[i];
        }
        Bits64 result{};
        for (int i = 0; i < 64; ++i) result[i] = preoutput[kFp[i] - 1];
        output += bits_block(result);
    }
    return output;
}

// ---------------------------------------------------------------------------

struct DesVector {
    const char* key;
    const char* plain;
    const char* cipher;
};
// The third vector uses the second's key, and its first block equals the second's cipher text,
// showing ECB handles blocks independently.
constexpr DesVector kDesVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // "Now is t"
    // "Now is the time for all ", three blocks in ECB.
    {"0123456789ABCDEF", "4E6F77206973207468652074696D6520666F7220616C6C20",
     "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53"},
    {"0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
};

// Each vector is checked both ways, with des_ecb and with the reference.
TEST(SettingsCipher, DesKnownAnswers) {
    for (const DesVector& v : kDesVectors) {
        const std::string key = from_hex(v.key);
        EXPECT_EQ(to_hex(des_ecb(key, from_hex(v.plain), true)), v.cipher) << v.key;
        EXPECT_EQ(to_hex(des_ecb(key, from_hex(v.cipher), false)), v.plain) << v.key;
        // The reference DES of this test must agree, or the checks below mean nothing.
        EXPECT_EQ(to_hex(textbook_des(key, from_hex(v.plain), true)), v.cipher) << v.key;
        EXPECT_EQ(to_hex(textbook_des(key, from_hex(v.cipher), false)), v.plain) << v.key;
    }
}

// des_ecb returns an empty string for a key that is not 8 bytes and for data that is empty or not
// a multiple of 8.
TEST(SettingsCipher, DesRejectsBadSizes) {
    const std::string key = from_hex("0123456789ABCDEF");
    EXPECT_EQ(des_ecb(key.substr(0, 7), "12345678", true), "");
    EXPECT_EQ(des_ecb(key + "x", "12345678", true), "");
    EXPECT_EQ(des_ecb(key, "1234567", true), "");
    EXPECT_EQ(des_ecb(key, "", true), "");
}

// The folded key with every byte bit-reversed is what standard DES needs to
// reproduce a key schedule that reads bits least significant first.
TEST(SettingsCipher, KeyIsFoldedAndBitReversed) {
    const std::string_view text = "Kp3rTq8WzLm2XcVb";
    std::string folded(8, '\0');
    // Folds 16 key bytes into 8: byte i is text[i] XOR text[i + 8].
    for (int i = 0; i < 8; ++i) folded[i] = static_cast<char>(text[i] ^ text[i + 8]);
    std::string reversed;
    for (unsigned char byte : folded) {
        unsigned char r = 0;
        for (int bit = 0; bit < 8; ++bit) {
            // Bit b moves to bit 7 - b, so 0x01 becomes 0x80 and 0x03 becomes 0xC0.
            if (byte & (1 << bit)) r = static_cast<unsigned char>(r | (0x80 >> bit));
        }
        reversed += static_cast<char>(r);
    }
    EXPECT_EQ(to_hex(SettingsCipher::des_key()), to_hex(reversed));

    const std::string block = "ABCDEFGH";
    // The least-significant-first schedule on the folded key equals the standard schedule on the
    // reversed key.
    EXPECT_EQ(to_hex(textbook_des(folded, block, true, true)),
              to_hex(textbook_des(reversed, block, true)));
    // Unreversed, the standard key schedule gives a different cipher text.
    EXPECT_NE(to_hex(textbook_des(folded, block, true)),
              to_hex(textbook_des(folded, block, true, true)));
}

// Writes length_word as 4 little-endian bytes, so -1 becomes FF FF FF FF, then the text, then
// zeros up to total, or cuts at total.
std::string frame(std::string_view text, int32_t length_word, size_t total) {
    std::string framed;
    const auto word = static_cast<uint32_t>(length_word);
    for (int i = 0; i < 4; ++i) framed += static_cast<char>((word >> (8 * i)) & 0xFF);
    framed.append(text);
    framed.resize(total, '\0');
    return framed;
}

// A file enciphered by another DES, keyed as the file format describes it
// (folded key text, bits least significant first), reads back.
TEST(SettingsCipher, ReadsFileFromIndependentDes) {
    const std::string_view text = "Kp3rTq8WzLm2XcVb";
    std::string folded(8, '\0');
    // XOR by j % 8 folds the same way as text[i] ^ text[i + 8] for a 16-byte text.
    for (size_t j = 0; j < text.size(); ++j)
        folded[j % 8] = static_cast<char>(folded[j % 8] ^ text[j]);

    const std::string record = gbk("1|假|0|假||255|假|假|假|请选择保存目录|10|假|真");
    // Rounds the text plus its 4-byte word up to whole blocks: 5 bytes give 9, so 16.
    const size_t total = (record.size() + 4 + 7) / 8 * 8;
    const std::string framed = frame(record, static_cast<int32_t>(record.size()), total);
    const std::string file = textbook_des(folded, framed, true, true);

    EXPECT_EQ(SettingsCipher::decipher(file), record);
    // Enciphering must match the reference byte for byte, padding included.
    EXPECT_EQ(to_hex(SettingsCipher::encipher(record)), to_hex(file));
}

TEST(SettingsCipher, FramingSizesAndRoundTrip) {
    for (size_t length = 1; length <= 21; ++length) {
        const std::string text(length, 'a' + static_cast<char>(length));
        const std::string file = SettingsCipher::encipher(text);
        // For 21 bytes, 21 + 4 = 25 rounds up to 32.
        EXPECT_EQ(file.size(), (length + 4 + 7) / 8 * 8) << length;
        EXPECT_EQ(SettingsCipher::decipher(file), text) << length;
        // Length word, text, zero padding under the cipher.
        EXPECT_EQ(des_ecb(SettingsCipher::des_key(), file, false),
                  frame(text, static_cast<int32_t>(length), file.size()));
    }
    EXPECT_EQ(SettingsCipher::encipher("abcd").size(), 8u);
    EXPECT_EQ(SettingsCipher::encipher("abcde").size(), 16u);
    const std::string chinese = gbk("关键词|甲乙");
    EXPECT_EQ(SettingsCipher::decipher(SettingsCipher::encipher(chinese)), chinese);
}

TEST(SettingsCipher, DecipherRejectsInvalidContent) {
    const std::string key = SettingsCipher::des_key();
    // Builds a frame of total bytes whose word claims length_word, with 'x' in every byte after
    // the word.
    auto enciphered = [&](int32_t length_word, size_t total) {
        return des_ecb(key, frame(std::string(total > 4 ? total - 4 : 0, 'x'), length_word, total),
                       true);
    };
    struct Case {
        int32_t length_word;
        size_t total;
        bool valid;
    };
    // Accepted only when 1 <= L <= N - 4 and fewer than 8 padding bytes remain. So {5, 16} leaves
    // 7 padding bytes, {20, 24} fills the frame exactly, {1, 16} leaves 11 and is refused, and 0
    // or any negative L is refused.
    const Case cases[] = {
        {5, 16, true},  {12, 16, true},  {1, 8, true},           {4, 8, true},
        {0, 16, false}, {-1, 16, false}, {13, 16, false},  // L too large for the content
        {4, 16, false},                                    // 8 padding bytes: N >= L + 12
        {1, 16, false}, {20, 24, true},  {INT32_MAX, 16, false}, {INT32_MIN, 16, false},
    };
    for (const Case& c : cases) {
        const std::string result = SettingsCipher::decipher(enciphered(c.length_word, c.total));
        if (c.valid) {
            EXPECT_EQ(result, std::string(static_cast<size_t>(c.length_word), 'x'))
                << c.length_word << " in " << c.total;
        } else {
            EXPECT_EQ(result, "") << c.length_word << " in " << c.total;
        }
    }
    const std::string good = SettingsCipher::encipher("hello world");
    // Empty input and sizes 7, 17 and 9, which are not whole blocks, all give an empty text.
    EXPECT_EQ(SettingsCipher::decipher(""), "");
    EXPECT_EQ(SettingsCipher::decipher(good.substr(0, 7)), "");
    EXPECT_EQ(SettingsCipher::decipher(good + "x"), "");
    EXPECT_EQ(SettingsCipher::decipher(good.substr(0, 9)), "");
}

// ---------------------------------------------------------------------------

std::string line_of(std::initializer_list<std::string> pieces) {
    std::string line;
    for (const std::string& piece : pieces) {
        // Compares addresses rather than testing line.empty(), so an empty first piece still gets
        // its bar: {"", "a"} gives "|a".
        if (!line.empty() || &piece != pieces.begin()) line += "|";
        line += piece;
    }
    return line;
}

TEST(SettingsRecord, DefaultsWrittenWithWeiboSelected) {
    // A default record writes source 1 first, as the expected line shows.
    const SettingsRecord defaults;
    EXPECT_EQ(settings_record_to_text(defaults),
              gbk("1|假|0|假||255|假|假|假|请选择保存目录|10|假|真"));
}

TEST(SettingsRecord, RoundTrip) {
    SettingsRecord record;
    record.current_source = 3;
    record.auto_refresh = true;
    record.auto_refresh_seconds = 45;
    record.keyword_watch = true;
    record.keywords = gbk("地震,台风");
    record.window_alpha = 200;
    record.reserved_flag = true;
    record.dock_at_edge = true;
    record.auto_save = true;
    record.save_folder = "/home/user/" + gbk("存档");
    record.auto_save_minutes = 5;
    record.always_on_top = true;
    record.show_in_taskbar = false;
    const std::string text = settings_record_to_text(record);
    // Flags are written with the yes and no texts, and every field is in the record's fixed order.
    EXPECT_EQ(text, "3|" + gbk("真") + "|45|" + gbk("真|地震,台风|200|真|真|真|") + "/home/user/" +
                        gbk("存档|5|真|假"));
    const auto back = settings_record_from_text(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(settings_record_to_text(*back), text);
}

TEST(SettingsRecord, PieceCountRules) {
    const std::string yes = gbk("真");
    const std::string no = gbk("假");
    const std::string twelve =
        line_of({"2", yes, "30", no, "k", "100", no, no, no, "/tmp", "10", no});
    EXPECT_FALSE(settings_record_from_text(twelve).has_value());
    EXPECT_FALSE(settings_record_from_text(twelve + "|").has_value());  // final "|" adds nothing
    EXPECT_FALSE(settings_record_from_text("").has_value());

    const auto thirteen = settings_record_from_text(twelve + "|" + yes);
    ASSERT_TRUE(thirteen.has_value());
    EXPECT_TRUE(thirteen->show_in_taskbar);

    // Pieces past the thirteenth are ignored.
    const auto fourteen = settings_record_from_text(twelve + "|" + no + "|extra|more");
    ASSERT_TRUE(fourteen.has_value());
    EXPECT_FALSE(fourteen->show_in_taskbar);
    EXPECT_EQ(fourteen->current_source, 2);

    // An empty keyword piece is still a piece: later fields keep their places.
    const auto empty_keywords = settings_record_from_text(
        line_of({"1", no, "0", yes, "", "128", no, yes, no, "/data", "7", no, yes}));
    ASSERT_TRUE(empty_keywords.has_value());
    EXPECT_EQ(empty_keywords->keywords, "");
    EXPECT_TRUE(empty_keywords->keyword_watch);
    EXPECT_EQ(empty_keywords->window_alpha, 128);
    EXPECT_TRUE(empty_keywords->dock_at_edge);
    EXPECT_EQ(empty_keywords->save_folder, "/data");
    EXPECT_EQ(empty_keywords->auto_save_minutes, 7);

    // A "|" byte inside a double-byte character does not separate.
    const std::string keyword = "\x81|";
    const auto gbk_keyword = settings_record_from_text(
        line_of({"1", no, "0", no, keyword, "255", no, no, no, "", "10", no, yes}));
    ASSERT_TRUE(gbk_keyword.has_value());
    EXPECT_EQ(gbk_keyword->keywords, keyword);
    // An empty folder piece reads back as the default save folder.
    EXPECT_EQ(gbk_keyword->save_folder, SettingsRecord::default_save_folder());

    // The line ends at its first zero byte.
    const std::string line = line_of({"1", no, "0", no, "", "255", no, no, no, "", "10", no, yes});
    // A zero byte at offset 10 cuts the line short, leaving too few pieces.
    EXPECT_FALSE(
        settings_record_from_text(line.substr(0, 10) + std::string(1, '\0') + line.substr(10))
            .has_value());
}

TEST(SettingsRecord, FieldReadingRules) {
    const std::string no = gbk("假");
    struct Case {
        std::string source, refresh_flag, seconds, alpha, folder, minutes, flag;
        int expected_source, expected_seconds, expected_alpha;
        std::string expected_folder;
        int expected_minutes;
        bool expected_flag;
    };
    const std::string yes = gbk("真");
    const std::string placeholder = SettingsRecord::default_save_folder();
    // Numbers take a leading integer prefix, so "45s" gives 45, "12x" gives 12 and "3min" gives 3,
    // and text with no digits gives 0. A source outside 1..4, or one with a leading blank, gives
    // 0. Alpha and seconds are not clamped here, so 300 and -5 stay. Only the exact yes text is
    // true, so "true", "1" and yes with a trailing blank are false. An empty folder becomes the
    // default, but a single blank is kept.
    const Case cases[] = {
        {"1", no, "45", "255", "/a", "10", yes, 1, 45, 255, "/a", 10, true},
        {"4", yes, "45s", "12x", "", "3min", "true", 4, 45, 12, placeholder, 3, false},
        {"0", no, "abc", "", " ", "", yes + " ", 0, 0, 0, " ", 0, false},
        {"7", no, "-5", "300", "/b", "0", no, 0, -5, 300, "/b", 0, false},
        {" 1", no, "0", "255", "/c", "10", "1", 0, 0, 255, "/c", 10, false},
        {"2", no, "0", "255", "/c", "10", yes, 2, 0, 255, "/c", 10, true},
        {"3", no, "0", "255", "/c", "10", yes, 3, 0, 255, "/c", 10, true},
    };
    for (const Case& c : cases) {
        const auto record =
            settings_record_from_text(line_of({c.source, c.refresh_flag, c.seconds, no, "", c.alpha,
                                               no, no, no, c.folder, c.minutes, c.flag, c.flag}));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->current_source, c.expected_source) << c.source;
        EXPECT_EQ(record->auto_refresh_seconds, c.expected_seconds) << c.seconds;
        EXPECT_EQ(record->window_alpha, c.expected_alpha) << c.alpha;
        EXPECT_EQ(record->save_folder, c.expected_folder) << c.folder;
        EXPECT_EQ(record->auto_save_minutes, c.expected_minutes) << c.minutes;
        // The same flag piece fills both final fields.
        EXPECT_EQ(record->always_on_top, c.expected_flag);
        EXPECT_EQ(record->show_in_taskbar, c.expected_flag);
    }
}

// A text the check accepts must read back as the same field, with every
// field after it intact, whether it is stored as the keywords or the folder.
TEST(SettingsRecord, StorableTexts) {
    // Raw "|" and zero bytes are refused, and so is a lead byte left without a partner at the end:
    // "\x81\x81\x81" reads as one pair plus a lone lead byte.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {gbk("地震,台风"), true},
        {"\x81|", true},  // the 7C is inside a character
        {"a\x81\x40", true},
        {"\xFE", false},  // a lead byte alone at the end takes the next "|"
        {gbk("台风") + "\x81", false},
        {"ab\x81", false},
        {"\x81\x81\x81", false},
        {"\x80", true},  // not a lead byte
        {"a|b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [text, storable] : cases) {
        EXPECT_EQ(settings_text_is_storable(text), storable) << text;
        if (!storable) continue;
        SettingsRecord record;
        record.keywords = text;
        // The "/f" prefix keeps an empty text from reading back as the default folder.
        record.save_folder = "/f" + text;
        record.auto_save_minutes = 7;
        const auto back = settings_record_from_text(settings_record_to_text(record));
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(back->keywords, text);
        EXPECT_EQ(back->save_folder, "/f" + text);
        // Unchanged later fields show that nothing shifted position.
        EXPECT_EQ(back->window_alpha, record.window_alpha) << text;
        EXPECT_EQ(back->auto_save_minutes, 7) << text;
    }
}

}  // namespace
}  // namespace velmora
