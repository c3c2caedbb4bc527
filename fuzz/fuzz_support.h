#pragma once
// What the fuzz targets share: a scratch file for the readers that open workbooks by path,
// and a walk over everything a workbook offers, checking the promises of workbook.h on the way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "workbookdb/formats/workbook.h"

namespace terv::fuzz {

// Writes the bytes to this process's scratch file and returns its UTF-8 path. The file lives in
// /dev/shm where there is one (a write there costs no disk), one per process so that parallel
// jobs never share it, and goes away when the process exits normally.
const std::string& writeScratchFile(const std::uint8_t* data, std::size_t size, std::string_view suffix);

// A folder of this process's own under the scratch location, for fixed files a target makes once.
const std::string& scratchFolder();

// Reads every workbook-level name's rectangle and every sheet's used area. A FormatError ends
// one read, as it ends a query of the program; anything else escapes to the fuzzer. Aborts when
// a read breaks a promise of the Workbook interface (a range starting elsewhere than asked, a
// cell count that does not fit the range, a text cell with no text, a name or text that is not
// UTF-8, a name pointing at no sheet).
void readEverything(formats::Workbook& workbook);

// Aborts with the message on standard error: libFuzzer keeps the input as a crash.
[[noreturn]] void broken(const std::string& promise);

bool isValidUtf8(std::string_view text);

}  // namespace terv::fuzz
