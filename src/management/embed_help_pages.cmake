# cmake -DPAGE_DIR=<help/eng> -DOUTPUT=<file.cpp> -P embed_help_pages.cmake
# Writes a C++ source that holds every *.htm page of PAGE_DIR, byte for byte, in name
# order, behind kestrova::helpFiles(). The output depends only on the pages.
file(GLOB pages RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*.htm)
list(SORT pages)
list(LENGTH pages count)

string(REPEAT "\\\\x[0-9a-f][0-9a-f]" 24 line_pattern)
set(body "")
foreach(page ${pages})
    file(READ ${PAGE_DIR}/${page} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    # 24 bytes a line keeps the generated source readable.
    string(REGEX REPLACE "(${line_pattern})" "\\1\"\n      \"" escaped "${escaped}")
    string(APPEND body "    {\"${page}\",\n     std::string_view(\"${escaped}\",\n                      ${size})},\n")
endforeach()

set(source "// Generated from help/eng/*.htm by embed_help_pages.cmake; do not edit.
#include <array>
#include <string_view>

#include \"management/help_files.h\"

namespace kestrova {
namespace {

const std::array<HelpFile, ${count}> kPages = {{
${body}}};

}  // namespace

std::span<const HelpFile> helpFiles() {
    return kPages;
}

}  // namespace kestrova
")

file(WRITE ${OUTPUT} "${source}")
