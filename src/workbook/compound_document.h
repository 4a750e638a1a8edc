// The OLE2 compound document (version 3, 512-byte sectors) that carries a
// workbook: one stream under the root storage, no mini stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

constexpr size_t kCompoundSectorSize = 512;
// A version-3 document addresses its streams with 32-bit sizes and sectors.
constexpr size_t kCompoundMaxStreamBytes = 0xFFFFFFFFu - kCompoundSectorSize - 1;

// The bytes of a document holding `stream` under the name `stream_name` (at
// most 31 UTF-16 units). Streams shorter than 4096 bytes are padded to that
// size, so that they never belong in the mini stream. Empty when the name is
// longer or the stream exceeds kCompoundMaxStreamBytes.
std::string compound_document(std::u16string_view stream_name, std::string stream);

}  // namespace velmora
