#include "workbookdb/formats/xlsx/package.h"

#include "platform/input_file.h"
#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/xlsx/crc32.h"
#include "workbookdb/formats/xlsx/inflater.h"

#include <algorithm>
#include <new>

namespace terv::formats::xlsx {

namespace {

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1ull << 30)) return std::to_string(bytes >> 30) + " ГиБ";
    if (bytes >= (1ull << 20)) return std::to_string(bytes >> 20) + " МиБ";
    return std::to_string(bytes) + " байт";
}

std::string prefix(const std::string& member) { return member.empty() ? std::string() : member + ": "; }

// Record signatures and sizes of the zip format.
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kEndBytes = 22;
constexpr std::size_t kZip64EndBytes = 56;
constexpr std::size_t kZip64LocatorBytes = 20;
constexpr std::size_t kMaxCommentBytes = 0xFFFF;
constexpr std::uint16_t kZip64ExtraField = 0x0001;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;

// Compressed bytes are read from the file in pieces of this size.
constexpr std::size_t kReadChunk = 64 * 1024;
// The end of the file read first for the directory.
constexpr std::size_t kShortTail = 16 * 1024;

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Why the directory could not be taken in; each becomes the refusal the user reads.
enum class DirectoryFault { Unreadable, Damaged, MultiDisk, TooLarge };

struct DirectoryError {
    DirectoryFault fault;
};

[[noreturn]] void fail(DirectoryFault fault) { throw DirectoryError{fault}; }

// The end record in the tail of the file: the last one whose comment reaches the file's end
// exactly, or failing that (unless `exactOnly`) the last one whose comment fits in the file: a
// few writers leave bytes after the archive. `size` when there is none.
std::size_t findEndRecord(const unsigned char* tail, std::size_t size, bool exactOnly) {
    if (size < kEndBytes) return size;
    std::size_t found = size;
    const std::size_t lowest = size > kEndBytes + kMaxCommentBytes ? size - kEndBytes - kMaxCommentBytes : 0;
    for (std::size_t at = size - kEndBytes + 1; at-- > lowest;) {
        if (le32(tail + at) != kEndSignature) continue;
        const std::size_t recordEnd = at + kEndBytes + le16(tail + at + 20);
        if (recordEnd == size) return at;
        if (recordEnd < size && found == size && !exactOnly) found = at;
    }
    return found;
}

// The numbers of the end-of-directory records that locate the central directory.
struct DirectoryPlace {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::uint64_t end = 0;  // where the directory must end: the first end record
};

// The name a member is looked up by: part names compare case-insensitively (ASCII letters are
// what part names hold in practice), and a backslash is a separator written by some tools.
std::string normalisedName(std::string_view name) {
    std::string normal;
    normal.reserve(name.size());
    for (const char c : name) {
        if (c == '\\') normal += '/';
        else if (c >= 'A' && c <= 'Z') normal += static_cast<char>(c - 'A' + 'a');
        else normal += c;
    }
    if (!normal.empty() && normal.front() == '/') normal.erase(0, 1);
    return normal;
}

}  // namespace

FormatError damaged(const std::string& file, const std::string& member, const std::string& detail) {
    return FormatError(FormatError::Kind::Damaged, "Книга \"" + file + "\" повреждена: " + prefix(member) + detail);
}

FormatError limitExceeded(const std::string& file, const std::string& member, const std::string& detail) {
    return FormatError(FormatError::Kind::LimitExceeded,
                       "Книга \"" + file + "\" отклонена: " + prefix(member) + detail);
}

ZipPackage::ZipPackage(const std::string& utf8Path) : ZipPackage(utf8Path, std::make_unique<platform::InputFile>(utf8Path)) {}

ZipPackage::ZipPackage(const std::string& utf8Path, std::unique_ptr<platform::InputFile> file)
    : path_(utf8Path), file_(std::move(file)) {
    if (!file_->isOpen())
        throw FormatError(FormatError::Kind::Unreadable, "Не удалось открыть файл для чтения: \"" + utf8Path + "\"");
    const auto size = file_->size();
    if (!size) throw FormatError(FormatError::Kind::Unreadable, "Не удалось прочитать файл: \"" + utf8Path + "\"");
    fileSize_ = *size;
    try {
        readDirectory(fileSize_);
    } catch (const DirectoryError& error) {
        switch (error.fault) {
        case DirectoryFault::Unreadable:
            throw FormatError(FormatError::Kind::Unreadable, "Не удалось прочитать файл: \"" + utf8Path + "\"");
        case DirectoryFault::TooLarge:
            throw limitExceeded(utf8Path, {}, "оглавление zip-архива не помещается в память");
        case DirectoryFault::MultiDisk:
            throw damaged(utf8Path, {}, "многотомный zip-архив не поддерживается");
        case DirectoryFault::Damaged:
            break;
        }
        throw damaged(utf8Path, {}, "оглавление zip-архива не читается (файл обрезан или испорчен)");
    }
}

ZipPackage::~ZipPackage() = default;

bool ZipPackage::readAt(std::uint64_t offset, void* out, std::size_t size) const {
    if (offset > fileSize_ || size > fileSize_ - offset) return false;
    return file_->seek(offset) && file_->read(out, size) == size;
}

void ZipPackage::readDirectory(std::uint64_t fileSize) {
    if (fileSize < kEndBytes) fail(DirectoryFault::Damaged);
    // The end record sits at the file's end unless a comment follows it, and a workbook's
    // directory takes a few KiB: one read of a short tail usually brings both. Only when the
    // record is not in it is the longest tail a comment allows read.
    std::unique_ptr<unsigned char[]> tail;
    std::size_t tailSize = 0;
    std::uint64_t tailStart = 0;
    std::size_t found = 0;
    constexpr std::uint64_t kLongTail = kEndBytes + kMaxCommentBytes + kZip64LocatorBytes + kZip64EndBytes;
    for (const bool shortTail : {true, false}) {
        tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, shortTail ? kShortTail : kLongTail));
        tailStart = fileSize - tailSize;
        tail.reset(new unsigned char[tailSize]);
        if (!file_->seek(tailStart) || file_->read(tail.get(), tailSize) != tailSize) fail(DirectoryFault::Unreadable);
        const bool whole = tailStart == 0;
        found = findEndRecord(tail.get(), tailSize, shortTail && !whole);
        // The short tail must hold what may precede the record, too: a zip64 locator.
        if (whole || (found < tailSize && found >= kZip64LocatorBytes)) break;
    }
    if (found >= tailSize) fail(DirectoryFault::Damaged);
    const unsigned char* end = tail.get() + found;
    std::uint64_t disk = le16(end + 4);
    std::uint64_t directoryDisk = le16(end + 6);
    std::uint64_t entriesHere = le16(end + 8);
    DirectoryPlace place{le16(end + 10), le32(end + 12), le32(end + 16), tailStart + found};

    if (found >= kZip64LocatorBytes && le32(end - kZip64LocatorBytes) == kZip64LocatorSignature) {
        const unsigned char* locator = end - kZip64LocatorBytes;
        if (le32(locator + 4) != 0 || le32(locator + 16) > 1) fail(DirectoryFault::MultiDisk);
        const std::uint64_t recordAt = le64(locator + 8);
        unsigned char record[kZip64EndBytes];
        if (recordAt > place.end - kZip64LocatorBytes || place.end - kZip64LocatorBytes - recordAt < kZip64EndBytes)
            fail(DirectoryFault::Damaged);
        if (recordAt >= tailStart) std::copy_n(tail.get() + (recordAt - tailStart), kZip64EndBytes, record);
        else if (!readAt(recordAt, record, kZip64EndBytes)) fail(DirectoryFault::Unreadable);
        if (le32(record) != kZip64EndSignature) fail(DirectoryFault::Damaged);
        disk = le32(record + 16);
        directoryDisk = le32(record + 20);
        entriesHere = le64(record + 24);
        place = {le64(record + 32), le64(record + 40), le64(record + 48), recordAt};
    }
    if (disk != 0 || directoryDisk != 0) fail(DirectoryFault::MultiDisk);
    if (entriesHere != place.entries) fail(DirectoryFault::Damaged);
    if (place.offset > place.end || place.size > place.end - place.offset) fail(DirectoryFault::Damaged);
    if (place.entries > place.size / kCentralHeaderBytes) fail(DirectoryFault::Damaged);
    if (place.size > kMaxDirectoryBytes) fail(DirectoryFault::TooLarge);

    std::vector<unsigned char> held;
    const unsigned char* directory;
    if (place.offset >= tailStart) {
        directory = tail.get() + (place.offset - tailStart);
    } else {
        held.resize(static_cast<std::size_t>(place.size));
        if (!readAt(place.offset, held.data(), held.size())) fail(DirectoryFault::Unreadable);
        directory = held.data();
    }

    entries_.reserve(static_cast<std::size_t>(place.entries));
    byName_.reserve(static_cast<std::size_t>(place.entries));
    std::size_t at = 0;
    const std::size_t size = static_cast<std::size_t>(place.size);
    for (std::uint64_t i = 0; i < place.entries; ++i) {
        if (size - at < kCentralHeaderBytes) fail(DirectoryFault::Damaged);
        const unsigned char* header = directory + at;
        if (le32(header) != kCentralHeaderSignature) fail(DirectoryFault::Damaged);
        const std::size_t nameLength = le16(header + 28);
        const std::size_t extraLength = le16(header + 30);
        const std::size_t commentLength = le16(header + 32);
        if (size - at - kCentralHeaderBytes < nameLength + extraLength + commentLength) fail(DirectoryFault::Damaged);
        Entry entry;
        entry.flags = le16(header + 8);
        entry.method = le16(header + 10);
        entry.crc = le32(header + 16);
        entry.compressed = le32(header + 20);
        entry.size = le32(header + 24);
        entry.localHeader = le32(header + 42);
        const unsigned char* name = header + kCentralHeaderBytes;

        // Sizes and offsets too large for their field are given in the zip64 extra field, in
        // this order, only those that are.
        const bool wideSize = entry.size == 0xFFFFFFFF;
        const bool wideCompressed = entry.compressed == 0xFFFFFFFF;
        const bool wideOffset = entry.localHeader == 0xFFFFFFFF;
        if (wideSize || wideCompressed || wideOffset) {
            const unsigned char* extra = name + nameLength;
            const unsigned char* extraEnd = extra + extraLength;
            bool seen = false;
            while (extraEnd - extra >= 4 && !seen) {
                const std::uint16_t id = le16(extra);
                const std::size_t length = le16(extra + 2);
                extra += 4;
                if (static_cast<std::size_t>(extraEnd - extra) < length) fail(DirectoryFault::Damaged);
                if (id == kZip64ExtraField) {
                    seen = true;
                    const unsigned char* field = extra;
                    const unsigned char* fieldEnd = extra + length;
                    auto take64 = [&](std::uint64_t& value) {
                        if (fieldEnd - field < 8) fail(DirectoryFault::Damaged);
                        value = le64(field);
                        field += 8;
                    };
                    if (wideSize) take64(entry.size);
                    if (wideCompressed) take64(entry.compressed);
                    if (wideOffset) take64(entry.localHeader);
                    // The member's disk number, last, is not needed: the end record vouches for one disk.
                }
                extra += length;
            }
            if (!seen) fail(DirectoryFault::Damaged);
        }

        byName_.emplace(normalisedName(std::string_view(reinterpret_cast<const char*>(name), nameLength)),
                        entries_.size());  // the first of twins wins
        entries_.push_back(entry);
        at += kCentralHeaderBytes + nameLength + extraLength + commentLength;
    }
}

std::int64_t ZipPackage::locate(std::string_view member) const {
    const auto found = byName_.find(normalisedName(member));
    return found == byName_.end() ? -1 : static_cast<std::int64_t>(found->second);
}

bool ZipPackage::contains(const std::string& member) const { return locate(member) >= 0; }

// A member's stored bytes as they are read and inflated.
struct MemberStream::Data {
    const ZipPackage::Entry& entry;
    std::uint64_t position;   // of the next stored byte in the file
    std::uint64_t remaining;  // stored bytes not yet read
    std::uint32_t crc = 0;
    bool ended = false;
    bool streamEnded = false;         // the deflated stream's last block is out
    std::unique_ptr<Inflater> inflater;  // none for a stored member
    std::unique_ptr<unsigned char[]> input;
    std::size_t inputSize = 0;

    Data(const ZipPackage::Entry& e, std::uint64_t dataAt) : entry(e), position(dataAt), remaining(e.compressed) {}
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
};

std::size_t ZipPackage::readStored(MemberStream::Data& data, void* out, std::size_t size, const std::string& member) const {
    if (data.remaining == 0 || size == 0) return 0;
    // The directory may claim more stored bytes than the file holds: what is there is read, and
    // only a member that needs bytes past the file's end is refused. A member whose stored
    // bytes end early has been damaged, whatever damaged it; a file the system fails to read
    // midway is another matter.
    const std::uint64_t available = data.position < fileSize_ ? fileSize_ - data.position : 0;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>({size, data.remaining, available}));
    if (piece == 0) throw damaged(path_, member, "сжатые данные испорчены");
    if (!file_->seek(data.position)) throw damaged(path_, member, "файл обрывается посреди части");
    const std::size_t got = file_->read(out, piece);
    if (got < piece && file_->failed()) throw damaged(path_, member, "файл обрывается посреди части");
    if (got == 0) throw damaged(path_, member, "сжатые данные испорчены");
    data.position += got;
    data.remaining -= got;
    return got;
}

std::unique_ptr<MemberStream> ZipPackage::open(const std::string& member) const {
    const std::int64_t index = locate(member);
    if (index < 0) throw damaged(path_, member, "нет такой части в пакете");
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.flags & kFlagEncrypted)
        throw FormatError(FormatError::Kind::Encrypted,
                          "Книга \"" + path_ + "\" зашифрована: часть " + member + " защищена паролем");
    const std::uint64_t size = entry.size;
    const std::uint64_t compressed = entry.compressed;
    if (size > kMaxMemberSize)
        throw limitExceeded(path_, member, "часть объявлена размером " + sizeText(size) + ", больше допустимых " +
                                               sizeText(kMaxMemberSize));
    if (size > kRatioCheckedAbove && size / kMaxCompressionRatio > compressed)
        throw limitExceeded(path_, member, "часть сжата в " + std::to_string(compressed ? size / compressed : size) +
                                               " раз, так сжимают только подделки (zip-бомба)");
    if (entry.method != kMethodStored && entry.method != kMethodDeflated)
        throw damaged(path_, member, "неизвестный способ сжатия");
    // Only the lengths of the local header are taken from it, as zip readers have always done:
    // the directory says everything else, and a damaged signature alone spoils nothing.
    unsigned char local[kLocalHeaderBytes];
    if (!readAt(entry.localHeader, local, kLocalHeaderBytes))
        throw damaged(path_, member, "часть не открывается (заголовок испорчен)");
    const std::uint64_t dataAt = entry.localHeader + kLocalHeaderBytes + le16(local + 26) + le16(local + 28);
    auto data = std::make_unique<MemberStream::Data>(entry, dataAt);
    if (entry.method == kMethodDeflated) {
        data->inflater = std::make_unique<Inflater>();
        // Most members are a few KiB: a buffer of their size spares the heap fresh pages.
        data->inputSize = static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, std::max<std::uint64_t>(compressed, 1)));
        data->input.reset(new unsigned char[data->inputSize]);
    }
    return std::unique_ptr<MemberStream>(new MemberStream(*this, std::move(data), member, size, compressed));
}

MemberStream::MemberStream(const ZipPackage& package, std::unique_ptr<Data> data, std::string name,
                           std::uint64_t declaredSize, std::uint64_t compressedSize)
    : package_(package), data_(std::move(data)), name_(std::move(name)), declaredSize_(declaredSize),
      compressedSize_(compressedSize) {}

MemberStream::~MemberStream() = default;

std::size_t MemberStream::produce(char* buffer, std::size_t size) {
    Data& d = *data_;
    if (d.ended || size == 0) return 0;
    std::size_t got = 0;
    if (!d.inflater) {
        got = package_.readStored(d, buffer, size, name_);
    } else {
        Inflater& inflater = *d.inflater;
        unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
        while (got < size && !d.streamEnded) {
            if (inflater.pending() == 0 && d.remaining > 0) {
                const std::size_t piece = package_.readStored(d, d.input.get(), d.inputSize, name_);
                inflater.give(d.input.get(), piece);
            }
            const std::size_t before = inflater.pending();
            std::size_t produced = 0;
            const Inflater::Status status = inflater.inflate(out + got, size - got, produced);
            got += produced;
            if (status == Inflater::Status::Damaged) throw damaged(package_.path(), name_, "сжатые данные испорчены");
            if (status == Inflater::Status::End) {
                d.streamEnded = true;
                d.remaining = 0;
                break;
            }
            // The stored bytes ran out before the deflated stream said it ended: what came is
            // all there is (an engine may still hold output it decoded ahead), and the
            // checksum below judges it.
            if (produced == 0 && inflater.pending() == before) {
                if (d.remaining == 0) break;
                // Input there, room for output, and neither moved: no engine gets further.
                throw damaged(package_.path(), name_, "сжатые данные испорчены");
            }
        }
    }
    if (got == 0) {
        // The member's end: its bytes must be the ones the directory vouched for. A count that
        // differs from the directory's is the caller's to tell.
        d.ended = true;
        if (d.crc != d.entry.crc) throw damaged(package_.path(), name_, "контрольная сумма не сходится");
        return 0;
    }
    d.crc = zipCrc32(d.crc, reinterpret_cast<const unsigned char*>(buffer), got);
    return got;
}

std::size_t MemberStream::read(char* buffer, std::size_t size) {
    // Never ask for more than the header promised plus one byte: the extra byte is how a
    // member that inflates past its declared size is caught without inflating the rest.
    const std::uint64_t allowed = declaredSize_ - inflated_ + 1;
    if (size > allowed) size = static_cast<std::size_t>(allowed);
    const std::size_t got = produce(buffer, size);
    if (got == 0 && size > 0 && inflated_ < declaredSize_)
        throw damaged(package_.path(), name_, "часть короче, чем объявлено в оглавлении");
    inflated_ += got;
    if (inflated_ > declaredSize_)
        throw damaged(package_.path(), name_, "часть длиннее, чем объявлено в оглавлении");
    if (inflated_ > kRatioCheckedAbove && inflated_ / kMaxCompressionRatio > compressedSize_)
        throw limitExceeded(package_.path(), name_, "часть распаковывается больше чем в " +
                                                        std::to_string(kMaxCompressionRatio) + " раз (zip-бомба)");
    return got;
}

}  // namespace terv::formats::xlsx
