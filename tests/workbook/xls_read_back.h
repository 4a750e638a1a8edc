// Reads a written .xls back with an independent reader: xls_read_back.py next
// to this file, run by a python3 that has xlrd.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/json_document.h"
#include "net/encodings.h"

namespace velmora {

inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The first python3 on PATH (then /usr/bin) that can import xlrd; empty when
// there is none.
inline const std::string& python_with_xlrd() {
    static const std::string found = [] {
        std::vector<std::filesystem::path> candidates;
        if (const char* path = std::getenv("PATH")) {
            std::istringstream folders(path);
            for (std::string folder; std::getline(folders, folder, ':');)
                if (!folder.empty())
                    candidates.push_back(std::filesystem::path(folder) / "python3");
        }
        candidates.push_back("/usr/bin/python3");
        for (const auto& candidate : candidates) {
            if (::access(candidate.c_str(), X_OK) != 0) continue;
            const std::string probe =
                shell_quoted(candidate.string()) + " -c 'import xlrd' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) return candidate.string();
        }
        return std::string();
    }();
    return found;
}

// What xlrd finds in `file` (see xls_read_back.py), texts as program text;
// nothing, with a test failure, when the reader cannot run or fails.
inline std::optional<JsonDocument> read_back_xls(const std::filesystem::path& file,
                                                 bool digest = false) {
    const std::string& python = python_with_xlrd();
    if (python.empty()) {
        ADD_FAILURE() << "no python3 with xlrd (Debian package python3-xlrd)";
        return std::nullopt;
    }
    const std::filesystem::path script =
        std::filesystem::path(VELMORA_FIXTURES).parent_path() / "workbook" / "xls_read_back.py";
    const std::string command = shell_quoted(python) + " " + shell_quoted(script.string()) + " " +
                                shell_quoted(file.string()) + (digest ? " --digest" : "") + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return std::nullopt;
    }
    std::string output;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    const int status = ::pclose(pipe);
    JsonDocument document;
    if (status != 0 || !document.parse(utf8_to_text(output))) {
        ADD_FAILURE() << "xlrd could not read " << file << ":\n" << output.substr(0, 4000);
        return std::nullopt;
    }
    return document;
}

}  // namespace velmora
