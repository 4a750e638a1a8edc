// A test suite whose cases share one sample-source server (HTTPS on
// loopback, serving tests/fixtures), its certificate trusted.
#pragma once

#include <gtest/gtest.h>

#include "net/tls_trust.h"
#include "sample_source_server.h"

namespace velmora {

class SampleServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        server_ = new SampleSourceServer(VELMORA_FIXTURES);
        ASSERT_TRUE(server_->start());
        set_extra_ca_file(server_->ca_file());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static inline SampleSourceServer* server_ = nullptr;
};

}  // namespace velmora
