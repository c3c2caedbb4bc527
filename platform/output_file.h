#pragma once
// A file this program writes (the report, the summary of a batch run), in whole pieces: at every
// moment the file holds either what it held before this object claimed it or whole pieces, never
// part of one. A piece that does not fit (a full disk) leaves the file as it was before that
// piece, and the error says why. Bytes go to the system as given, with no buffer in between, so
// whatever a write returned from is in the file even if the program is stopped a moment later.
//
// The file is claimed for the object's whole life: a second OutputFile onto it, in this program
// or another run of it, is refused until the first is closed. Others may read it meanwhile but
// not write it.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace terv::platform {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // Create: the first piece replaces what the file held (a file without one is left as it
    // was); Append: every piece is added to an existing file.
    enum class Mode { Create, Append };
    // `what` names the file in messages, as the user knows it ("файл отчёта"); `busy` is the
    // reason given when another of our runs holds the file ("отчёт сейчас пишет другая
    // проверка"). A symbolic link in the file's place is never written through: Create replaces
    // the link itself, Append refuses it. Throws FileError with a message that names the file
    // and the reason.
    OutputFile(const std::string& utf8Path, Mode mode, std::string what, std::string busy);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view piece);  // throws FileError
    // Writes `piece` over the file's last `dropped` bytes, which must be no more than the last
    // piece and no more than `piece`'s own size. Throws FileError.
    void replaceEnd(std::size_t dropped, std::string_view piece);
    void close();  // throws FileError when the system reports a failure

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// For tests of what a failed write leaves: the n-th system write of an output file from now on
// (1 the next one; the room a piece reserves counts as a write) fails as on a full disk. 0 turns
// it off. Affects every OutputFile in the process.
void failOutputWriteAfter(int writes);

}  // namespace terv::platform
