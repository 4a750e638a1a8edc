// Loopback stand-ins for the update paths: zip archives built at test time
// (hostile names and symbolic links included) and the cloud-share service's
// pages in the shapes the resolution reads (share page, download page, form
// reply, file redirect), over HTTPS with a throw-away certificate.
#pragma once

#include <httplib.h>
#include <sys/stat.h>
#include <zip.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "self_signed_certificate.h"

namespace velmora::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    unsigned unix_mode = 0100644;  // S_IFLNK | 0777 makes a symbolic link
};

// Writes a zip of `entries` (names stored as given, made on Unix so the
// modes count); false on failure.
inline bool write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        // The Unix mode goes in the top 16 bits of the external attributes, so 0100644 is stored
        // as 0100644 << 16.
        info.external_fa = static_cast<uLong>(entry.unix_mode) << 16;
        // The made-by value (3 << 8) | 20 names a Unix host with version 2.0, which is what makes
        // readers honour the mode. Once any step fails, the && chain skips every later open, write
        // and close.
        ok = ok && zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                           nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0,
                                           -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                           0, (3 << 8) | 20, 0, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.content.data(),
                                       static_cast<unsigned>(entry.content.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // The archive is closed even after a failed entry, so the handle is released. The result is
    // false if closing or any entry failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The cloud-share service on one HTTPS port: "/s/share" is the share page,
// "/fn?…" the download page, "/ajaxm.php" the form endpoint, "/file/…" the
// redirect to "/pkg/dl.com/<package_name>?k=1" (whose "https://…dl.com" span
// the extension rule removes), which serves `package`.
class CloudShareServer {
  public:
    // Takes the package bytes and the file name used in the redirect. Routes are set up first,
    // then the server binds a free loopback port. The constructor polls every 5 ms until the
    // server is listening, so callers can connect as soon as it returns.
    CloudShareServer(std::string package, std::string package_name)
        : package_(std::move(package)),
          package_name_(std::move(package_name)),
          server_(certificate_.certificate.c_str(), certificate_.key.c_str()) {
        // The share page's iframe points at the download page, query included.
        server_.Get("/s/share", [this](const httplib::Request& request, httplib::Response& reply) {
            record(request);
            reply.set_content(
                "<html><body><iframe class=\"ifr2\" name=\"1\" "
                "src=\"/fn?QWERTYUIOPasdfghjkl_velmora\" frameborder=\"0\"></iframe></body></html>",
                "text/html; charset=utf-8");
        });
        // The commented-out line carries a different sign from the ajax data block, and the form
        // endpoint accepts only the data block's values.
        server_.Get("/fn", [this](const httplib::Request& request, httplib::Response& reply) {
            record(request);
            reply.set_content(
                "<script>\n//var old = {'sign':'stale','ves':1};\n"
                "$.ajax({ type : 'post', url : '/ajaxm.php',\n"
                "data : { 'action':'downprocess','signs':ajaxdata,'sign':'S1gn_9','websign':'',"
                "'ves':1 }});\n</script>",
                "text/html; charset=utf-8");
        });
        server_.Post("/ajaxm.php",
                     [this](const httplib::Request& request, httplib::Response& reply) {
                         record(request);
                         {
                             std::lock_guard lock(mutex_);
                             // The body is stored before it is checked, so tests can inspect a
                             // rejected form as well.
                             form_body_ = request.body;
                         }
                         // Only this exact body gets zt 1: action, sign and ves in that order,
                         // without signs or websign. Anything else gets zt 0.
                         if (request.body != "action=downprocess&sign=S1gn_9&ves=1") {
                             reply.set_content("{\"zt\":0}", "application/json");
                             return;
                         }
                         // dom is this server's own base URL, so the follow-up request comes back
                         // here.
                         reply.set_content("{\"zt\":1,\"dom\":\"" + base_url() +
                                               "\",\"url\":\"?velmora-package\",\"inf\":0}",
                                           "application/json");
                     });
        // Any path under /file/ answers 302 to the package route, with the package name and a k=1
        // query.
        server_.Get("/file/", [this](const httplib::Request& request, httplib::Response& reply) {
            record(request);
            reply.status = 302;
            reply.set_header("Location", base_url() + "/pkg/dl.com/" + package_name_ + "?k=1");
        });
        server_.Get("/pkg/dl.com/.*", [this](const httplib::Request& request,
                                             httplib::Response& reply) {
            record(request);
            // After cut_short(), the length header states the full size but only the first half is
            // written. Returning false on any later call ends the transfer.
            if (cut_short_) {
                // States the whole length, sends half and goes.
                reply.set_content_provider(package_.size(), "application/octet-stream",
                                           [this](size_t offset, size_t, httplib::DataSink& sink) {
                                               if (offset > 0) return false;
                                               sink.write(package_.data(), package_.size() / 2);
                                               return true;
                                           });
                return;
            }
            reply.set_content(package_, "application/octet-stream");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() must come before join() so that listen_after_bind returns and the thread can end.
    ~CloudShareServer() {
        server_.stop();
        thread_.join();
    }
    CloudShareServer(const CloudShareServer&) = delete;
    CloudShareServer& operator=(const CloudShareServer&) = delete;

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string base_url() const { return "https://" + host(); }
    std::string share_link() const { return base_url() + "/s/share"; }
    const std::filesystem::path& certificate() const { return certificate_.certificate; }
    void cut_short() { cut_short_ = true; }
    std::string form_body() const {
        std::lock_guard lock(mutex_);
        return form_body_;
    }
    // "METHOD path" of every request, in order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Only the method and path are logged, so query strings are never recorded.
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request.method + " " + request.path);
    }

    // Declared before server_, so the certificate and key already exist when server_ is built from
    // them in the initialiser list.
    SelfSignedCertificate certificate_;
    std::string package_;
    std::string package_name_;
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    // Atomic because the serving thread reads it while the test thread sets it.
    std::atomic<bool> cut_short_{false};
    // Guards form_body_ and requests_, which handler threads write and the test reads. It is
    // mutable so the const getters can lock it.
    mutable std::mutex mutex_;
    std::string form_body_;
    std::vector<std::string> requests_;
};

}  // namespace velmora::testing
