#include "net/curl_library.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <mutex>

namespace velmora {

void ensure_curl_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Nothing shows OpenSSL's error texts, so their tables are not
        // loaded. Once refused here, the later request for them by
        // libcurl's own set-up is ignored.
        OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                             OPENSSL_INIT_LOAD_CONFIG,
                         nullptr);
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

}  // namespace velmora
