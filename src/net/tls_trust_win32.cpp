// clang-format off
#include <winsock2.h>  // before <windows.h>, which would bring the old one
#include <windows.h>  // before every other Windows header
// clang-format on
#include "net/tls_trust.h"

#include <wincrypt.h>
#include <ws2tcpip.h>

#include <cwchar>
#include <memory>
#include <mutex>
#include <vector>

#include "data/code_page.h"
#include "net/certificate_check_win32.h"
#include "platform/file_io.h"

namespace velmora {
namespace {

std::mutex trust_mutex;
std::string current_path;

struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using StorePtr = std::unique_ptr<void, StoreCloser>;

struct ChainFree {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};

// The file's path as the system reads it: UTF-8 when it is, else program
// text (code page 936).
std::filesystem::path wide_path(const std::string& path) {
    std::u16string units = decode_to_units(path, "UTF-8");
    if (encode_from_units(units, "UTF-8") != path) units = decode_to_units(path, "windows-936");
    return std::filesystem::path(std::wstring(units.begin(), units.end()));
}

// Every certificate of a PEM file, in a store of their own; empty when none
// can be read.
StorePtr load_pem_certificates(const std::string& path) {
    const std::optional<std::string> content = read_whole_file(wide_path(path));
    if (!content) return nullptr;
    StorePtr store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!store) return nullptr;
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    bool any = false;
    for (size_t at = content->find(kBegin); at != std::string::npos;
         at = content->find(kBegin, at + 1)) {
        const size_t end = content->find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string block = content->substr(at, end + kEnd.size() - at);
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
            continue;
        any |= CertAddEncodedCertificateToStore(static_cast<HCERTSTORE>(store.get()),
                                                X509_ASN_ENCODING, der.data(), size,
                                                CERT_STORE_ADD_ALWAYS, nullptr) != 0;
    }
    return any ? std::move(store) : nullptr;
}

bool store_holds(HCERTSTORE store, PCCERT_CONTEXT certificate) {
    PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, certificate, nullptr);
    if (!found) return false;
    CertFreeCertificateContext(found);
    return true;
}

std::string lower_ascii_text(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string utf8_of_wide(const wchar_t* wide) {
    if (!wide) return {};
    const std::u16string units(wide, wide + wcslen(wide));
    return encode_from_units(units, "UTF-8");
}

bool dns_name_matches(std::string pattern, const std::string& host) {
    pattern = lower_ascii_text(std::move(pattern));
    if (pattern == host) return true;
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return false;
    const size_t dot = host.find('.');
    return dot != std::string::npos && dot > 0 && host.substr(dot) == pattern.substr(1);
}

// The bytes of an address literal, 4 or 16; empty for a name.
std::string address_bytes(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
    return {};
}

}  // namespace

bool certificate_names_host(PCCERT_CONTEXT server, const std::string& host_text) {
    if (!server || host_text.empty()) return false;
    std::string host = lower_ascii_text(host_text);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string address = address_bytes(host);
    const CERT_EXTENSION* extension = CertFindExtension(
        szOID_SUBJECT_ALT_NAME2, server->pCertInfo->cExtension, server->pCertInfo->rgExtension);
    if (extension) {
        CERT_ALT_NAME_INFO* names = nullptr;
        DWORD size = 0;
        if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                                 extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                                 &size))
            return false;
        bool matched = false;
        for (DWORD i = 0; i < names->cAltEntry && !matched; ++i) {
            const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
            if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && address.empty()) {
                matched = dns_name_matches(utf8_of_wide(entry.pwszDNSName), host);
            } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && !address.empty()) {
                matched = std::string(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                                      entry.IPAddress.cbData) == address;
            }
        }
        LocalFree(names);
        return matched;
    }
    wchar_t common_name[256] = {};
    if (CertGetNameStringW(server, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                           common_name, 256) <= 1)
        return false;
    return address.empty() && dns_name_matches(utf8_of_wide(common_name), host);
}

void set_extra_ca_file(std::string path) {
    std::lock_guard lock(trust_mutex);
    current_path = std::move(path);
}

std::string extra_ca_file() {
    std::lock_guard lock(trust_mutex);
    return current_path;
}

bool server_certificate_rejected(HINTERNET request, const std::string& ca_file,
                                 const std::string& host) {
    PCCERT_CONTEXT certificate = nullptr;
    DWORD size = sizeof certificate;
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size))
        return GetLastError() != ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    const bool rejected = !chain_trusted_with_extra_ca(certificate, ca_file) ||
                          !certificate_names_host(certificate, host);
    CertFreeCertificateContext(certificate);
    return rejected;
}

std::string prepare_server_certificate_check(HINTERNET request, bool secure) {
    std::string ca_file = secure ? extra_ca_file() : std::string();
    if (!ca_file.empty()) {
        // Root and name are checked in the callback instead (the name also
        // for IP addresses, which Wine's own check does not know).
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
        WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }
    return ca_file;
}

bool chain_trusted_with_extra_ca(PCCERT_CONTEXT server, const std::string& ca_file) {
    if (!server) return false;
    StorePtr extra = load_pem_certificates(ca_file);
    // The extra certificates are offered as intermediates; whether the chain
    // may end at one of them is decided below.
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    PCCERT_CHAIN_CONTEXT raw_chain = nullptr;
    if (!CertGetCertificateChain(nullptr, server, nullptr,
                                 extra ? static_cast<HCERTSTORE>(extra.get()) : server->hCertStore,
                                 &parameters, 0, nullptr, &raw_chain))
        return false;
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFree> chain(raw_chain);
    const DWORD errors = chain->TrustStatus.dwErrorStatus;
    if (errors == CERT_TRUST_NO_ERROR) return true;
    // No revocation list is reachable for a private CA; nothing else is let go.
    const DWORD tolerated = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                            CERT_TRUST_IS_OFFLINE_REVOCATION;
    if (!extra || (errors & ~tolerated) != 0 || chain->cChain == 0) return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    if (simple->cElement == 0) return false;
    const PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    return store_holds(static_cast<HCERTSTORE>(extra.get()), root);
}

}  // namespace velmora
