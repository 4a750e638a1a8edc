// The background downloader against the curl command-line tool, side by side:
// the same 200 MB file from the same loopback server into the same folder.
// Reports throughput and the peak resident memory each needed on top of what
// it started with (the downloader: this process's high-water mark, reset
// before each run; curl: its own peak, as a child process).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "update/downloader.h"

namespace {

constexpr std::size_t kFileBytes = 200u << 20;

std::filesystem::path work_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("velmora_download_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// Serves a 200 MB file from disk, read in 1 MiB pieces, so the server holds
// no copy in memory.
struct FileServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::filesystem::path source = work_folder() / "source.bin";
    FileServer() {
        {
            std::ofstream out(source, std::ios::binary);
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < kFileBytes / block.size(); ++i) {
                for (std::size_t j = 0; j < block.size(); j += 4096)
                    block[j] = static_cast<char>(i + j);
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        server.Get("/file.bin", [this](const httplib::Request&, httplib::Response& response) {
            auto file = std::make_shared<std::ifstream>(source, std::ios::binary);
            response.set_content_provider(
                kFileBytes, "application/octet-stream",
                [file](size_t offset, size_t length, httplib::DataSink& sink) {
                    static thread_local std::string piece(1 << 20, '\0');
                    const std::size_t take = std::min(length, piece.size());
                    file->seekg(static_cast<std::streamoff>(offset));
                    file->read(piece.data(), static_cast<std::streamsize>(take));
                    return sink.write(piece.data(), static_cast<size_t>(file->gcount()));
                });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FileServer() {
        server.stop();
        thread.join();
        std::filesystem::remove_all(work_folder());
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/file.bin"; }
};

FileServer& file_server() {
    static FileServer instance;
    return instance;
}

long status_kib(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kib = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            kib = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

// Resets VmHWM to the current resident size.
void reset_peak() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

void BM_Downloader(benchmark::State& state) {
    const std::string url = file_server().url();
    const std::string target = (work_folder() / "by_downloader.bin").string();
    long extra_kib = 0;
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::int64_t received = 0;
        reset_peak();
        const long before = status_kib("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        velmora::start_download(url, target, [&](const velmora::DownloadProgress& progress) {
            if (progress.state != velmora::kDownloadFinished) return;
            std::lock_guard lock(mutex);
            finished = true;
            received = progress.downloaded;
            done.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished; });
        }
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        extra_kib = std::max(extra_kib, status_kib("VmHWM:") - before);
        if (received != static_cast<std::int64_t>(kFileBytes) ||
            std::filesystem::file_size(target) != kFileBytes)
            state.SkipWithError("download incomplete");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    state.counters["peak_extra_KiB"] = static_cast<double>(extra_kib);
}

void BM_CurlTool(benchmark::State& state) {
    const std::string url = file_server().url();
    const std::string target = (work_folder() / "by_curl.bin").string();
    long peak_kib = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            ::execlp("curl", "curl", "-s", "-o", target.c_str(), url.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            std::filesystem::file_size(target) != kFileBytes)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
    // The whole curl process, program and libraries included.
    state.counters["peak_rss_KiB"] = static_cast<double>(peak_kib);
}

BENCHMARK(BM_CurlTool)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downloader)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
