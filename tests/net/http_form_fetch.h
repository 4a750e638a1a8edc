// The three request forms side by side, for the suites that check they
// behave alike on the wire.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "net/http_internet.h"
#include "net/http_object.h"
#include "net/http_transport.h"
#include "net/http_winhttp.h"
#include "support/loopback_servers.h"

namespace velmora {

using Lines = std::vector<std::string>;

enum class Form { winhttp, object, internet };

inline std::string fetch(Form form, const HttpRequest& request, HttpResult& result) {
    switch (form) {
        case Form::winhttp:
            return http_fetch_winhttp(request, result);
        case Form::object:
            return http_fetch_object(request, result);
        case Form::internet:
            return http_fetch_internet(request, result);
    }
    return {};
}

inline testing::RawHttpServer::Responder answer(const std::string& status,
                                                const std::string& headers,
                                                const std::string& body) {
    return [=](const std::string&) {
        return testing::RawReply{testing::RawHttpServer::reply(status, headers, body)};
    };
}

// The header lines a request carried, without the Host line that every form
// sends first.
inline Lines lines_after_host(const std::string& request, int port) {
    Lines lines = testing::request_header_lines(request);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines.front(), "Host: 127.0.0.1:" + std::to_string(port));
        lines.erase(lines.begin());
    }
    return lines;
}
}  // namespace velmora
