// The general cipher routine of the maker-service code: a cipher name such as
// "AES-CBC", a padding number and an optional initialisation vector, over
// OpenSSL. Failures give empty bytes.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// `cipher_name`: "RC2", "RC4", or an algorithm ("AES", "AES192", "AES256",
// "DES", "3DES") and a mode ("CBC", "ECB", "CFB") joined by "-"; names compare
// exactly. "OFB" and "CTS" are known mode names that no provider supports, so
// they fail like unknown ones.
//
// The key is cut to the algorithm's key length or filled with zero bytes up
// to it. `padding`: 0 means 5; 1 and 6 none; 2 zeros (a whole block of zeros
// when the data is already whole blocks); 3 ANSI X.923; 4 ISO 10126 (random
// bytes 1..255); 5 and 7 PKCS #7; any other number fails. Without padding,
// ECB and CBC data must be whole blocks. The initialisation vector is one
// block: zero bytes when none is given, a short one filled with zero bytes, a
// long one cut. CFB feeds back 8 bits per step.
//
// "RC4" is the plain stream cipher under the key as given (1..256 bytes);
// "RC2" is CBC with a zero initialisation vector and PKCS #7 padding, its
// effective key length the key's own (1..128 bytes). Both ignore `padding`
// and `iv`, and fail where OpenSSL's legacy provider is not installed.
//
// "AES-CBC" with the default padding and no initialisation vector is
// standard AES-128-CBC with PKCS #7 padding and a zero vector.
std::string encrypt_bytes(std::string_view data, std::string_view key, std::string_view cipher_name,
                          int padding = 0, std::string_view iv = {});

}  // namespace velmora
