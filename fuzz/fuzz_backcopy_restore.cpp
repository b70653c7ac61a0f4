// The restore of a backcopy: the input is the ZIP archive, restored into a data directory
// nested three folders deep in a fresh sandbox. Afterwards the folders around the data
// directory hold what they held before, and the data directory only its own folders and
// the files the restore groups name (no half-written file left behind).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "maintenance/backcopy.h"
#include "platform/data_directory.h"
#include "support/temp_data_dir.h"

namespace kestrova::fuzz {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void restore(unsigned selector, std::string_view archiveBytes) {
    const test::TempDataDir sandbox;
    sandbox.write("in.zip", archiveBytes);
    const DataDirectory data(sandbox.root() / "a" / "b" / "data");
    require(data.create().empty(), "the data directory is created");
    const fs::path outer[] = {sandbox.root(), sandbox.root() / "a", sandbox.root() / "a" / "b"};
    std::set<std::string> before[std::size(outer)];
    for (std::size_t level = 0; level < std::size(outer); ++level) {
        before[level] = entriesOf(outer[level]);
    }

    RestoreSelection selection;
    selection.all = (selector & 1u) != 0;
    for (std::size_t group = 0; group < kRestoreGroupCount; ++group) {
        selection.groups[group] = ((selector >> (group % 7 + 1)) & 1u) != 0;
    }
    ExtractBackcopy(sandbox.path("in.zip"), data, selection);

    for (std::size_t level = 0; level < std::size(outer); ++level) {
        require(entriesOf(outer[level]) == before[level],
                "nothing is written outside the data directory");
    }

    std::set<std::string> allowed;
    for (std::size_t group = 0; group < kRestoreGroupCount; ++group) {
        for (std::string_view file : RestoreGroupFiles(static_cast<RestoreGroup>(group))) {
            allowed.emplace(file);
        }
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(data.root())) {
        if (entry.is_directory()) {
            continue;
        }
        const std::string name = entry.path().lexically_relative(data.root()).generic_string();
        require(allowed.contains(name), "only the restore groups' files are written");
    }
}

}  // namespace
}  // namespace kestrova::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrova::fuzz;
    const FuzzInput input(data, size);
    restore(input.selector(), input.rest());
    return 0;
}
