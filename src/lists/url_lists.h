#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The URL exclusion and prefix lists are short sorted lists of lower-case texts, one
// entry a line in their files (UrlExclusions.dat, UrlPrefixes.dat) and text boxes.

// Entry by entry: trim, lower-case (ASCII, Latin-1 and Cyrillic letters of UTF-8 text),
// cut at the first blank or tab, cut at the first ",", and when the entry then begins
// with "www" and contains a ".", keep the text after its first "."; then drop blank
// entries and sort the rest without regard to case. "www" alone stays.
void NormalizeUrlList(std::vector<std::string>& entries);

// Every line of `text` that is not blank, as it stands (lines end at CR LF, LF or CR).
std::vector<std::string> SplitUrlListText(std::string_view text);

// One entry a line, every line ending in CR LF.
std::string ComposeUrlListText(const std::vector<std::string>& entries);

}  // namespace kestrova
