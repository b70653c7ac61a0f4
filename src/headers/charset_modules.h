#pragma once

#include <iconv.h>

#include <cstddef>
#include <vector>

namespace kestrova {

// Keeps the system converter's modules for the character sets common in mail loaded for
// as long as it lives. The system unloads a module soon after its last conversion ends
// and loads it again for the next one (about 40 µs here); a mail check decodes headers
// in alternating character sets, so without this every few Cyrillic or Japanese
// subjects pay that load. Conversions themselves stay independent: each opens and
// closes its own converter, which costs well under a microsecond while the module is
// held.
class CharsetModules {
  public:
    CharsetModules();
    ~CharsetModules();
    CharsetModules(const CharsetModules&) = delete;
    CharsetModules& operator=(const CharsetModules&) = delete;

    // How many of the character sets could be opened (those the system lacks are left).
    std::size_t held() const { return m_converters.size(); }

  private:
    std::vector<iconv_t> m_converters;  // toward UTF-8
};

}  // namespace kestrova
