// The settings file's decipher and record: any file content, any line.
#include <cstdint>
#include <string>

#include "app/settings_cipher.h"
#include "app/settings_record.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = velmora::fuzz::whole(data, size);
    const std::string plain = velmora::SettingsCipher::decipher(input);
    velmora::settings_record_from_text(plain);
    velmora::settings_text_is_storable(input);
    // The input as a line of its own, and enciphered as a file that must
    // decipher to it again.
    if (const auto record = velmora::settings_record_from_text(input))
        velmora::settings_record_to_text(*record);
    const std::string file = velmora::SettingsCipher::encipher(input);
    if (!file.empty() && velmora::SettingsCipher::decipher(file) != input) __builtin_trap();
    return 0;
}
