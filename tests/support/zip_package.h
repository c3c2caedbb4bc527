#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace terv::testsupport {

// Raw zip packages for the forms no spreadsheet writer produces (inline strings, ISO dates,
// hostile variants) and for touching up a member of a package written by another tool.
struct ZipMember {
    std::string name;
    std::string data;
    bool stored = false;  // keep the bytes uncompressed instead of deflating them
};

void writeZip(const std::filesystem::path& path, const std::vector<ZipMember>& members);
std::vector<std::string> zipMemberNames(const std::filesystem::path& path);
std::string readZipMember(const std::filesystem::path& path, const std::string& name);
// Replaces (or adds) one member, keeping the others as they are.
void replaceZipMember(const std::filesystem::path& path, const std::string& name, const std::string& data);
void patchZipMember(const std::filesystem::path& path, const std::string& name,
                    const std::function<std::string(std::string)>& edit);
void removeZipMember(const std::filesystem::path& path, const std::string& name);

}  // namespace terv::testsupport
