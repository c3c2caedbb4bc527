#pragma once
// The least work any reader must do for the checking job, measured beside the job itself:
// for .xlsx, inflating the zip members the job needs; for .xls, reading the file.

#include <cstdint>
#include <string>
#include <vector>

namespace terv::bench {

// The members of an .xlsx the job reads: the workbook part and its relationships, the sheets
// that hold Data_Adr and T_Check, the shared strings and the styles.
std::vector<std::string> membersTheJobNeeds(const std::string& xlsxPath);

// Opens the package and inflates each member whole, its checksum checked; returns the bytes inflated.
std::uint64_t inflateMembers(const std::string& xlsxPath, const std::vector<std::string>& members);

// Reads the whole file through a 64 KiB buffer; returns the bytes read.
std::uint64_t readWholeFile(const std::string& path);

}  // namespace terv::bench
