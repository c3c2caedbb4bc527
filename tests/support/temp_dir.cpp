#include "tests/support/temp_dir.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace terv::testsupport {

namespace {
// The name is a valid 8.3 name ("terv" and four hex digits), so that it is its own short name.
// Wine does not store short names but makes them from a 15-bit hash of the long name: sibling
// folders with long names of the same first four letters ("terv-test-…") could share one short
// name, and a short path would then lead into another test's folder.
std::filesystem::path makeUniqueFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "terv%04x", (seed() + counter++) & 0xFFFFu);
        std::error_code ec;
        // create_directory reports false for an existing folder, so two runs never share one.
        if (std::filesystem::create_directory(base / name, ec)) return base / name;
    }
    throw std::runtime_error("cannot create a temporary folder under " + base.string());
}
}  // namespace

TempDir::TempDir() : path_(makeUniqueFolder()) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only files or folders behind; give rights back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::file(const std::string& utf8Name) const {
    return path_ / std::filesystem::path(reinterpret_cast<const char8_t*>(utf8Name.c_str()));
}

std::string TempDir::utf8(const std::string& utf8Name) const {
    const auto u8 = file(utf8Name).u8string();
    return std::string(u8.begin(), u8.end());
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace terv::testsupport
