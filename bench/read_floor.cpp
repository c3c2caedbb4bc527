/*
 * Works out which zip members a checking run depends on, and measures the bare cost of getting at
 * the data by inflating members or reading a file and keeping only a byte count. The member list
 * comes from the workbook part, so the package is opened once to build it and again to inflate.
 * Both readers pass the data through one heap buffer that each read overwrites, and failures leave
 * as exceptions.
 */
#include "bench/read_floor.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "workbookdb/case_folding.h"
#include "workbookdb/formats/xlsx/package.h"
#include "workbookdb/formats/xlsx/workbook_part.h"

namespace terv::bench {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::vector<std::string> membersTheJobNeeds(const std::string& xlsxPath) {
    const formats::xlsx::ZipPackage package(xlsxPath);
    const formats::xlsx::WorkbookPart part = formats::xlsx::readWorkbookPart(package);
    std::vector<std::string> members{"xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    for (const char* table : {"Data_Adr", "T_Check"}) {
        bool found = false;
        for (const auto& name : part.definedNames) {
            if (!workbookdb::equalsIgnoreCase(name.name, table)) continue;
            const std::string& member = part.sheets.at(name.sheetIndex).member;
            // Comparing with the last entry keeps a shared sheet from being counted twice: two
            // names on one sheet give three members here, not four.
            if (members.back() != member) members.push_back(member);
            found = true;
            break;
        }
        if (!found) throw std::runtime_error(std::string("no ") + table + " in " + xlsxPath);
    }
    if (!part.sharedStringsMember.empty()) members.push_back(part.sharedStringsMember);
    if (!part.stylesMember.empty()) members.push_back(part.stylesMember);
    return members;
}

std::uint64_t inflateMembers(const std::string& xlsxPath, const std::vector<std::string>& members) {
    const formats::xlsx::ZipPackage package(xlsxPath);
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    std::uint64_t total = 0;
    for (const auto& member : members) {
        const auto stream = package.open(member);
        while (const std::size_t got = stream->read(buffer.get(), kChunk)) total += got;
    }
    return total;
}

std::uint64_t readWholeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + path);
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.get(), 1, kChunk, file);
        total += got;
        // A short count means end of file or an error, which ferror separates below. A file of
        // exactly 64 KiB takes two reads, 65536 and then 0.
        if (got < kChunk) break;
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) throw std::runtime_error("cannot read " + path);
    return total;
}

}  // namespace terv::bench
