// The commands and scripts that README.md shows, read from README.md itself,
// so that a test runs exactly the text a user copies from it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.h"

namespace pct_test {

// README.md of the source tree.
inline std::string ReadmeText() { return ReadFile(SourceDir() + "/README.md"); }

namespace readme_detail {

inline size_t Indent(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  return first == std::string::npos ? line.size() : first;
}

// A code line: indented by 4 spaces or more (README's code blocks, also
// those inside list items).
inline bool IsCode(const std::string& line) { return Indent(line) >= 4 && Indent(line) < line.size(); }

inline bool Contains(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& p : parts)
    if (text.find(p) == std::string::npos) return false;
  return true;
}

}  // namespace readme_detail

// The code line of README.md, without its indentation, that starts with
// `start` and holds each of `parts`. README.md must show exactly one such
// line (or the same line more than once); otherwise the test fails and the
// result is "".
inline std::string ReadmeLine(const std::string& start, const std::vector<std::string>& parts = {}) {
  std::vector<std::string> found;
  for (const std::string& line : TextLines(ReadmeText())) {
    if (!readme_detail::IsCode(line)) continue;
    const std::string code = line.substr(readme_detail::Indent(line));
    if (code.rfind(start, 0) == 0 && readme_detail::Contains(code, parts)) found.push_back(code);
  }
  for (const std::string& f : found) {
    if (f != found.front()) {
      ADD_FAILURE() << "README.md shows different code lines that start with \"" << start << "\"";
      return "";
    }
  }
  if (found.empty()) ADD_FAILURE() << "README.md shows no code line that starts with \"" << start << "\"";
  return found.empty() ? "" : found.front();
}

// The code block of README.md whose first line starts with `start` and
// whose lines hold each of `parts`: its lines up to the first blank line,
// less the indentation of its first line, each ended by a line end.
// README.md must show exactly one such block; otherwise the test fails and
// the result is "".
inline std::string ReadmeBlock(const std::string& start, const std::vector<std::string>& parts = {}) {
  const std::vector<std::string> lines = TextLines(ReadmeText());
  std::vector<std::string> found;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!readme_detail::IsCode(lines[i])) continue;
    const size_t indent = readme_detail::Indent(lines[i]);
    if (lines[i].compare(indent, start.size(), start) != 0) continue;
    if (i > 0 && readme_detail::IsCode(lines[i - 1])) continue;  // not the first line of its block
    std::string block;
    for (size_t k = i; k < lines.size() && !lines[k].empty() && readme_detail::Indent(lines[k]) >= indent; ++k)
      block += lines[k].substr(indent) + "\n";
    if (readme_detail::Contains(block, parts)) found.push_back(block);
  }
  if (found.size() != 1) {
    ADD_FAILURE() << "README.md shows " << found.size() << " code blocks that start with \"" << start << "\"";
    return "";
  }
  return found.front();
}

}  // namespace pct_test
