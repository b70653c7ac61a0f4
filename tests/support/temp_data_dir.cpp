/*
 * Makes a randomly named directory under the system's temporary folder, has the DataDirectory
 * create its contents, and deletes the tree in the destructor. Reads and writes are binary, so a
 * test sees the exact bytes, line ends included.
 */
#include "support/temp_data_dir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace kestrova::test {
namespace {

std::filesystem::path makeUniqueRoot() {
    std::random_device device;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("kestrova-test-" + std::to_string(device()));
        // False means the name already exists: such a directory is not adopted, and the next
        // number is tried. Other failures throw.
        if (std::filesystem::create_directory(candidate)) {
            return candidate;
        }
    }
    throw std::runtime_error("cannot create a temporary data directory");
}

}  // namespace

TempDataDir::TempDataDir() : m_dir(makeUniqueRoot()) {
    auto error = m_dir.create();
    if (!error.empty()) {
        throw std::runtime_error(error);
    }
}

TempDataDir::~TempDataDir() {
    std::error_code ignored;
    // Gives the owner access to the root again, which a test may have taken away and remove_all
    // needs. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(m_dir.root(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_dir.root(), ignored);
}

void TempDataDir::write(const std::string& name, std::string_view content) const {
    auto file = m_dir.file(name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDataDir::read(const std::string& name) const {
    std::ifstream in(m_dir.file(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDataDir::exists(const std::string& name) const {
    return std::filesystem::exists(m_dir.file(name));
}

}  // namespace kestrova::test
