#include "data/code_page.h"

#include "data/ascii_text.h"
#include "data/program_text.h"

namespace velmora {
namespace {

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

}  // namespace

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

std::u16string decode_to_units(std::string_view bytes, UConverter* converter) {
    if (bytes.empty() || !converter) return {};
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

std::string encode_from_units(std::u16string_view units, UConverter* converter) {
    if (units.empty() || !converter) return {};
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

}  // namespace velmora
