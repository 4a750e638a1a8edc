#include "data/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <climits>
#include <cstddef>
#include <memory>

#include "data/ascii_text.h"
#include "data/program_text.h"

namespace velmora {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr open_converter(std::string_view name);

struct ThreadConverters {
    ConverterPtr gbk = open_converter("windows-936");
    ConverterPtr utf8 = open_converter("UTF-8");
};

// Opening a converter costs more than converting a short text.
ThreadConverters& thread_converters() {
    thread_local ThreadConverters instance;
    return instance;
}

// ICU's own substitution skips "default ignorable" characters it cannot map
// (U+200B, U+2060, U+FE0F, U+FEFF, U+00AD, ...), so they vanished from the
// text without a trace. Every character the target lacks becomes the
// substitute instead.
void substitute_every_character(const void* /*context*/, UConverterFromUnicodeArgs* args,
                                const UChar* /*units*/, int32_t /*length*/, UChar32 /*code_point*/,
                                UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close or clone: nothing to write
    *error = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(args, 0, error);
}

// `growth` is the most output bytes one input byte can give.
bool convert(std::string_view input, UConverter* from, UConverter* to, size_t growth,
             std::string& output) {
    output.clear();
    if (input.empty()) return true;
    if (!from || !to) return false;
    size_t capacity = input.size() * growth + 16;
    for (int attempt = 0; attempt < 3; ++attempt, capacity *= 2) {
        output.resize(capacity);
        char* out = output.data();
        const char* in = input.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &out, output.data() + output.size(), &in,
                       input.data() + input.size(), nullptr, nullptr, nullptr, nullptr, true, true,
                       &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(status)) break;
        output.resize(static_cast<size_t>(out - output.data()));
        return true;
    }
    output.clear();
    return false;
}

ConverterPtr open_converter(std::string_view name) {
    if (name.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(std::string(name).c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setFromUCallBack(converter.get(), substitute_every_character, nullptr, nullptr, nullptr,
                          &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

}  // namespace

bool is_known_charset(std::string_view charset) {
    return open_converter(charset) != nullptr;
}

bool is_unicode_charset(std::string_view charset) {
    ConverterPtr converter = open_converter(charset);
    if (!converter) return false;
    UErrorCode status = U_ZERO_ERROR;
    const std::string name = lower_ascii(ucnv_getName(converter.get(), &status));
    return U_SUCCESS(status) && name.rfind("utf-", 0) == 0;
}

std::u16string decode_to_units(std::string_view bytes, std::string_view charset) {
    if (bytes.empty()) return {};
    ConverterPtr owned = open_converter(charset);
    UConverter* converter = owned.get();
    if (!converter) return {};
    // At most one code unit per byte, except a 4-byte UTF-8 sequence giving
    // two units; twice the bytes always fits.
    std::u16string units(bytes.size() * 2 + 16, u'\0');
    UChar* out = reinterpret_cast<UChar*>(units.data());
    const char* in = bytes.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter);
    ucnv_toUnicode(converter, &out, out + units.size(), &in, bytes.data() + bytes.size(), nullptr,
                   true, &status);
    if (U_FAILURE(status)) return {};
    units.resize(static_cast<size_t>(out - reinterpret_cast<UChar*>(units.data())));
    return units;
}

std::string encode_from_units(std::u16string_view units, std::string_view charset) {
    if (units.empty()) return {};
    ConverterPtr owned = open_converter(charset);
    UConverter* converter = owned.get();
    if (!converter) return {};
    std::string bytes(units.size() * 4 + 16, '\0');
    char* out = bytes.data();
    const UChar* in = reinterpret_cast<const UChar*>(units.data());
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(converter);
    ucnv_fromUnicode(converter, &out, bytes.data() + bytes.size(), &in, in + units.size(), nullptr,
                     true, &status);
    if (U_FAILURE(status)) return {};
    bytes.resize(static_cast<size_t>(out - bytes.data()));
    return bytes;
}

bool gbk_units_with_offsets(std::string_view gbk, std::u16string& units,
                            std::vector<int32_t>& offsets) {
    units.clear();
    offsets.clear();
    if (gbk.empty()) return true;
    if (gbk.size() >= INT32_MAX / 2) return false;
    UConverter* converter = thread_converters().gbk.get();
    if (!converter) return false;
    ucnv_resetToUnicode(converter);
    // At most one UTF-16 unit per GBK byte.
    units.resize(gbk.size() + 1);
    offsets.assign(units.size(), -1);
    UChar* out = reinterpret_cast<UChar*>(units.data());
    const char* in = gbk.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &out, out + units.size(), &in, gbk.data() + gbk.size(),
                   offsets.data(), true, &status);
    if (U_FAILURE(status)) {
        units.clear();
        offsets.clear();
        return false;
    }
    const size_t count = static_cast<size_t>(out - reinterpret_cast<UChar*>(units.data()));
    units.resize(count);
    offsets.resize(count);
    return true;
}

// GBK bytes below 0x80 are ASCII and the code page has no shift states, so the
// runs of double-byte characters can be converted on their own.
bool utf8_of_gbk(std::string_view gbk, std::string& utf8) {
    utf8.clear();
    // Bytes of 0x80 and above come in pairs that take at most three bytes in
    // UTF-8 (a stray one may take more and lets the string grow).
    size_t high = 0;
    for (char c : gbk) high += static_cast<unsigned char>(c) >= 0x80;
    utf8.reserve(gbk.size() + high / 2 + 1);
    ThreadConverters& converters = thread_converters();
    std::string piece;
    size_t i = 0;
    while (i < gbk.size()) {
        size_t run = i;
        while (run < gbk.size() && static_cast<unsigned char>(gbk[run]) < 0x80) ++run;
        utf8.append(gbk, i, run - i);
        if (run == gbk.size()) break;
        size_t end = run;
        while (end < gbk.size() && static_cast<unsigned char>(gbk[end]) >= 0x80) {
            end += gbk_char_length(gbk, end);
        }
        if (!convert(gbk.substr(run, end - run), converters.gbk.get(), converters.utf8.get(), 3,
                     piece)) {
            utf8.clear();
            return false;
        }
        utf8 += piece;
        i = end;
    }
    return true;
}

bool gbk_of_utf8(std::string_view utf8, std::string& gbk) {
    if (is_ascii(utf8)) {
        gbk.assign(utf8);
        return true;
    }
    ThreadConverters& converters = thread_converters();
    return convert(utf8, converters.utf8.get(), converters.gbk.get(), 2, gbk);
}

bool append_gbk_of_utf8_by_units(std::string_view utf8, std::string& gbk) {
    ThreadConverters& converters = thread_converters();
    UConverter* decoder = converters.utf8.get();
    UConverter* encoder = converters.gbk.get();
    if (!decoder || !encoder) return false;
    ucnv_resetToUnicode(decoder);
    ucnv_resetFromUnicode(encoder);
    const size_t original_size = gbk.size();
    constexpr size_t kBlock = 64 * 1024;  // input bytes per step
    constexpr size_t kUnits = 8 * 1024;   // UTF-16 units per step
    // No malformed or valid sequence gives more GBK bytes than it has UTF-8
    // bytes; the spare room covers the last step's worst case without a
    // reallocation that would copy the whole result.
    gbk.reserve(original_size + utf8.size() + 4 * kUnits + 16);
    UChar units[kUnits];
    const char* in = utf8.data();
    const char* const end = utf8.data() + utf8.size();
    while (in < end) {
        const char* const block_end = end - in > static_cast<ptrdiff_t>(kBlock) ? in + kBlock : end;
        const bool last = block_end == end;
        UErrorCode status = U_ZERO_ERROR;
        // Replies are mostly ASCII: a block of it, with no sequence pending
        // in the decoder, is its own result.
        if (ucnv_toUCountPending(decoder, &status) == 0 &&
            is_ascii(std::string_view(in, static_cast<size_t>(block_end - in)))) {
            gbk.append(in, block_end);
            in = block_end;
            continue;
        }
        do {
            status = U_ZERO_ERROR;
            UChar* units_end = units;
            ucnv_toUnicode(decoder, &units_end, units + kUnits, &in, block_end, nullptr, last,
                           &status);
            if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) break;
            // Code page 936 holds nothing beyond the BMP, and each half of a
            // pair is replaced on its own.
            for (UChar* unit = units; unit != units_end; ++unit) {
                if (U16_IS_SURROGATE(*unit)) *unit = u'?';
            }
            const UChar* pending = units;
            UErrorCode encoded = U_ZERO_ERROR;
            do {
                encoded = U_ZERO_ERROR;
                const size_t used = gbk.size();
                gbk.resize(used + 4 * static_cast<size_t>(units_end - pending) + 16);
                char* out = gbk.data() + used;
                ucnv_fromUnicode(encoder, &out, gbk.data() + gbk.size(), &pending, units_end,
                                 nullptr, last && status != U_BUFFER_OVERFLOW_ERROR, &encoded);
                gbk.resize(static_cast<size_t>(out - gbk.data()));
            } while (encoded == U_BUFFER_OVERFLOW_ERROR);
            if (U_FAILURE(encoded)) {
                status = encoded;
                break;
            }
        } while (status == U_BUFFER_OVERFLOW_ERROR);
        if (U_FAILURE(status)) {
            gbk.resize(original_size);
            return false;
        }
    }
    return true;
}

}  // namespace velmora
