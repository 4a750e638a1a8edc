#include "net/tls_trust.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <mutex>
#include <set>

namespace velmora {
namespace {

std::mutex trust_mutex;
// Every path ever set, so a running transfer's pointer to its path stays
// valid whatever is set meanwhile (a handful of short texts per process).
std::set<std::string> known_paths;
const std::string* current_path = nullptr;

// libcurl builds a fresh TLS context per connection with the system store
// loaded; the extra file is added to that store.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
    const auto* path = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (store != nullptr && X509_STORE_load_file(store, path->c_str()) != 1) {
        // An unreadable file adds nothing; its errors must not become the
        // connection's.
        ERR_clear_error();
    }
    return CURLE_OK;
}

}  // namespace

void set_extra_ca_file(std::string path) {
    std::lock_guard lock(trust_mutex);
    current_path = path.empty() ? nullptr : &*known_paths.insert(std::move(path)).first;
}

std::string extra_ca_file() {
    std::lock_guard lock(trust_mutex);
    return current_path ? *current_path : std::string();
}

void apply_tls_trust(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    const std::string* path = nullptr;
    {
        std::lock_guard lock(trust_mutex);
        path = current_path;
    }
    if (path == nullptr) return;
    // A store cached across transfers would keep an earlier extra file.
    curl_easy_setopt(handle, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, path);
    if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca) != CURLE_OK) {
        // A TLS library without context access: the extra file alone.
        curl_easy_setopt(handle, CURLOPT_CAINFO, path->c_str());
    }
}

void apply_connection_rules(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    apply_tls_trust(handle);
}

}  // namespace velmora
