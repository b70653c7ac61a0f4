#include "headers/charset_modules.h"

#include <array>

namespace kestrova {
namespace {

// The character sets seen in mail headers that the system converts through modules of
// their own (UTF-8, ASCII and Latin-1 are built in). Aliases share a module: one name
// for each is enough.
constexpr std::array kCommonMailCharsets = {
    "KOI8-R",     "KOI8-U",     "CP1251",      "IBM866",     "ISO-8859-5", "CP1252",  "ISO-8859-15",
    "ISO-8859-2", "CP1250",     "ISO-8859-7",  "CP1253",     "ISO-8859-9", "CP1254",  "ISO-8859-13",
    "CP1257",     "ISO-8859-8", "CP1255",      "ISO-8859-6", "CP1256",     "TIS-620", "ISO-2022-JP",
    "SHIFT_JIS",  "EUC-JP",     "CP932",       "GB2312",     "GBK",        "GB18030", "BIG5",
    "EUC-KR",     "CP949",      "ISO-2022-KR", "UTF-16",     "UTF-7",
};

}  // namespace

CharsetModules::CharsetModules() {
    m_converters.reserve(kCommonMailCharsets.size());
    for (const char* charset : kCommonMailCharsets) {
        const iconv_t converter = ::iconv_open("UTF-8", charset);
        if (converter != reinterpret_cast<iconv_t>(-1)) {
            m_converters.push_back(converter);
        }
    }
}

CharsetModules::~CharsetModules() {
    for (const iconv_t converter : m_converters) {
        ::iconv_close(converter);
    }
}

}  // namespace kestrova
