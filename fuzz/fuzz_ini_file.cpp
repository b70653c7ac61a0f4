// The INI reader: any text parses; the text it writes back parses to the same keys; a
// key written reads back as written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova;
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    const auto parts = input.fields(4);
    IniFile ini;
    ini.parse(parts[0]);
    const std::string written = ini.text();
    IniFile again;
    again.parse(written);
    require(again.text() == written, "the written text of an INI file reads back the same");
    for (const std::string& section : ini.sections()) {
        require(again.hasSection(section), "a section survives writing");
    }
    const std::string_view section = parts[1];
    const std::string_view key = parts[2];
    ini.readString(section, key, "default");
    ini.readInt(section, key, 7);
    ini.readBool(section, key, true);
    int number = 0;
    ini.tryReadInt(section, key, number);
    parseWholeNumber(parts[3], number);

    // Names and values a caller could write: UTF-8, one line each, without the characters
    // that structure the file.
    const auto plain = [](std::string_view text) {
        return isValidUtf8(text) && text.find_first_of("\r\n[]=;#\"") == std::string_view::npos &&
               text.find_first_not_of(" \t") != std::string_view::npos && text.front() != ' ' &&
               text.back() != ' ' && text.front() != '\t' && text.back() != '\t';
    };
    if (plain(section) && plain(key) && (parts[3].empty() || plain(parts[3]))) {
        ini.writeString(section, key, parts[3]);
        require(ini.readString(section, key, "unlikely default") == parts[3],
                "a written value reads back");
        IniFile saved;
        saved.parse(ini.text());
        require(saved.readString(section, key, "unlikely default") == parts[3],
                "a written value survives the file");
    }
    return 0;
}
