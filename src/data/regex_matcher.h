// One pattern over one GBK subject: ECMAScript-style dialect, matching on
// characters, \w ASCII only. Results are GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class RegexMatcher {
  public:
    // False (and no matches) for an invalid pattern; true otherwise, also when
    // nothing matched. "#引号" in the pattern is a double quote when
    // `placeholder` holds.
    bool execute(std::string_view pattern, std::string_view subject, bool case_sensitive = false,
                 bool multi_line = true, bool global = true, bool placeholder = false);
    const std::string& pattern() const { return pattern_; }
    // The subject with the matches replaced; "$1".."$9", "$&" and "$$" expand.
    std::string replace(std::string_view replacement) const;
    int match_count() const { return static_cast<int>(matches_.size()); }
    // 1-based match and group numbers; empty text when out of range.
    std::string match_text(int match) const;
    std::string submatch(int match, int group) const;
    int submatch_count() const;

  private:
    struct Match {
        size_t offset = 0;  // byte offset in the GBK subject
        size_t length = 0;
        // (offset, length) per group; offset npos when the group took no part.
        std::vector<std::pair<size_t, size_t>> groups;
    };
    std::string pattern_;
    std::string subject_;
    bool compiled_ = false;
    std::vector<Match> matches_;
};

}  // namespace velmora
