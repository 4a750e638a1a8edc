// velmora-sign keygen PRIVATE_KEY PUBLIC_KEY
// velmora-sign sign PRIVATE_KEY VERSION FILE...
// velmora-sign verify PUBLIC_KEY VERSION FILE...
// The maker's release signing: keygen makes a P-256 key pair (the private
// key readable by its owner only); sign writes FILE.sig beside each release
// file, the one-line Base64 signature of the version and the file's SHA-256
// that velmora-service hands out with the configuration; verify checks such
// a signature as the widget does before it installs anything.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/file_io.h"
#include "update/release_signature.h"
#include "update/update_flow.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: velmora-sign keygen PRIVATE_KEY PUBLIC_KEY\n"
                 "       velmora-sign sign PRIVATE_KEY VERSION FILE...\n"
                 "       velmora-sign verify PUBLIC_KEY VERSION FILE...\n");
    return 2;
}

bool read_whole(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

int keygen(const char* private_path, const char* public_path) {
    const velmora::ReleaseKeyPair pair = velmora::make_release_key_pair();
    if (pair.private_pem.empty()) {
        std::fprintf(stderr, "velmora-sign: no key could be made\n");
        return 1;
    }
    // Never replace a key: a lost private key cannot sign the next release.
    std::error_code error;
    if (std::filesystem::exists(private_path, error) ||
        std::filesystem::exists(public_path, error)) {
        std::fprintf(stderr, "velmora-sign: %s or %s exists already\n", private_path, public_path);
        return 1;
    }
    const mode_t old_mask = ::umask(077);
    const bool written = velmora::write_file_atomically(private_path, pair.private_pem);
    ::umask(old_mask);
    if (!written || !velmora::write_file_atomically(public_path, pair.public_pem)) {
        std::fprintf(stderr, "velmora-sign: cannot write the keys\n");
        return 1;
    }
    return 0;
}

int sign(const char* key_path, std::string_view version, char** files, int count) {
    std::string key;
    if (!read_whole(key_path, key)) {
        std::fprintf(stderr, "velmora-sign: cannot read %s\n", key_path);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const std::string digest = velmora::file_sha256(files[i]);
        const std::string signature =
            digest.empty() ? std::string() : velmora::sign_release(key, version, digest);
        if (signature.empty()) {
            std::fprintf(stderr,
                         "velmora-sign: cannot sign %s (unreadable file or not a P-256 "
                         "private key)\n",
                         files[i]);
            return 1;
        }
        if (!velmora::write_file_atomically(std::string(files[i]) + ".sig", signature + "\n")) {
            std::fprintf(stderr, "velmora-sign: cannot write %s.sig\n", files[i]);
            return 1;
        }
        std::printf("%s.sig\n", files[i]);
    }
    return 0;
}

int verify(const char* key_path, std::string_view version, char** files, int count) {
    std::string key;
    if (!read_whole(key_path, key)) {
        std::fprintf(stderr, "velmora-sign: cannot read %s\n", key_path);
        return 1;
    }
    int result = 0;
    for (int i = 0; i < count; ++i) {
        std::string signature;
        const bool good = read_whole((std::string(files[i]) + ".sig").c_str(), signature) &&
                          velmora::verify_release_signature(version, velmora::file_sha256(files[i]),
                                                            signature, {key});
        std::printf("%s: %s\n", files[i], good ? "good" : "BAD");
        if (!good) result = 1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string_view command = argv[1];
    if (command == "keygen" && argc == 4) return keygen(argv[2], argv[3]);
    if (command == "sign" && argc >= 5) return sign(argv[2], argv[3], argv + 4, argc - 4);
    if (command == "verify" && argc >= 5) return verify(argv[2], argv[3], argv + 4, argc - 4);
    return usage();
}
