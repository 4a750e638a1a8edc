#include "net/tls_trust.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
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

// The system store as libcurl was built to find it, by its hashed folder when
// that exists: OpenSSL then reads only the few certificates a chain names,
// where the bundle file would be parsed whole (some 140 certificates, tens of
// milliseconds and a megabyte) for every connection.
const std::string& system_ca_directory() {
    static const std::string directory = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return info != nullptr && info->capath != nullptr ? hashed_ca_directory(info->capath)
                                                          : std::string();
    }();
    return directory;
}

}  // namespace

std::string hashed_ca_directory(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        // "<8 hex digits>.<n>", the names OpenSSL looks certificates up by.
        const std::string name = entries->path().filename().string();
        if (name.size() >= 10 && name[8] == '.' &&
            std::all_of(name.begin(), name.begin() + 8,
                        [](unsigned char c) { return std::isxdigit(c) != 0; }) &&
            std::all_of(name.begin() + 9, name.end(),
                        [](unsigned char c) { return std::isdigit(c) != 0; }))
            return folder.string();
    }
    return std::string();
}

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
    if (const std::string& directory = system_ca_directory(); !directory.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        curl_easy_setopt(handle, CURLOPT_CAPATH, directory.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
        curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, directory.c_str());
    }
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
