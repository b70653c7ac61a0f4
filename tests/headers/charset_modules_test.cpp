#include "headers/charset_modules.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "headers/code_page.h"

namespace kestrova {
namespace {

std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str();
}

struct Sample {
    std::string_view charset;
    std::string_view bytes;
    std::string_view utf8;
    std::string_view module;  // the file the system loads for it
};

// A check decodes subjects in one character set after another; every conversion must
// come out right and, while the modules are held, none of them is let go in between.
TEST(CharsetModulesTest, ModulesStayLoadedBetweenConversionsInOtherCharsets) {
    const Sample samples[] = {
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет", "/KOI8-R.so"},
        {"ISO-2022-JP", "\x1B$B$3$s$K$A$O\x1B(B", "こんにちは", "/ISO-2022-JP.so"},
        {"euc-kr", "\xBE\xC8\xB3\xE7", "안녕", "/EUC-KR.so"},
        {"Big5", "\xA4\xA4\xA4\xE5", "中文", "/BIG5.so"},
        {"windows-1253", "\xE1\xE2\xE3", "αβγ", "/CP1253.so"},
    };
    const CharsetModules modules;
    ASSERT_GE(modules.held(), std::size(samples));
    for (int round = 0; round < 4; ++round) {
        for (const Sample& sample : samples) {
            EXPECT_EQ(CharsetToUtf8(sample.bytes, sample.charset), sample.utf8) << sample.charset;
        }
    }
    const std::string mapped = mappedFiles();
    for (const Sample& sample : samples) {
        EXPECT_NE(mapped.find(sample.module), std::string::npos) << sample.module;
    }
}

}  // namespace
}  // namespace kestrova
