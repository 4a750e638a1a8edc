// Sample-source servers run on behalf of another process: the Windows test
// programs under Wine cannot link OpenSSL, so they ask this plain-HTTP
// control on loopback to make, start, script and read HTTPS sample servers
// here (tests/support/remote_sample_server.cpp is the other end).
#pragma once

#include <filesystem>
#include <memory>

namespace velmora {

class SampleSourceControl {
  public:
    explicit SampleSourceControl(std::filesystem::path fixtures);
    ~SampleSourceControl();
    SampleSourceControl(const SampleSourceControl&) = delete;
    SampleSourceControl& operator=(const SampleSourceControl&) = delete;

    // Listens on 127.0.0.1 at a free port; 0 when it cannot.
    int start();
    void stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmora
