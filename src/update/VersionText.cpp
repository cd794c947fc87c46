#include "update/VersionText.h"

#include <algorithm>

namespace callvane {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string VersionComparisonForm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '.') out += c;
  // A version file saved with a line break at its end still names its version.
  const auto first = std::find_if_not(out.begin(), out.end(), IsBlank);
  const auto last = std::find_if_not(out.rbegin(), out.rend(), IsBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

bool IsNewerVersion(std::string_view fetched_form, std::string_view running_form) {
  if (fetched_form.empty()) return false;
  if (!std::all_of(fetched_form.begin(), fetched_form.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return fetched_form > running_form;
}

}  // namespace callvane
