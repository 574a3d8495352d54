#pragma once
// A text split into its lines, for the tests that compare or count what a program wrote:
// one way to split for every suite.

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

namespace detail {

inline std::vector<std::string> SplitAtLineEnds(std::string_view text, std::string_view end, bool keepUnended)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find(end); at != std::string_view::npos; at = text.find(end, from)) {
        lines.emplace_back(text.substr(from, at - from));
        from = at + end.size();
    }
    if (keepUnended && from < text.size())
        lines.emplace_back(text.substr(from));
    return lines;
}

} // namespace detail

// The lines of text without their ends, as std::getline reads them for "\n": a last line
// without an end counts when it holds anything. With end "\r\n" (the export's), a bare LF or
// CR stays inside its line, so that it breaks any comparison of that line.
inline std::vector<std::string> Lines(std::string_view text, std::string_view end = "\n")
{
    return detail::SplitAtLineEnds(text, end, true);
}

// Only the lines an end closed: what a writer has finished, without the one it may still be
// in the middle of.
inline std::vector<std::string> EndedLines(std::string_view text, std::string_view end = "\n")
{
    return detail::SplitAtLineEnds(text, end, false);
}

} // namespace testsupport
