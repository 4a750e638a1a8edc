// Setting and clearing environment variables in tests, and making the C
// library read TZ again, on Linux and on Windows alike.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace velmora::testing {

inline void set_environment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_environment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

inline void reread_time_zone() {
#ifdef _WIN32
    _tzset();
#else
    ::tzset();
#endif
}

}  // namespace velmora::testing
