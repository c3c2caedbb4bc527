/*
 * Reads an OLE2 compound file, a small file system inside one file, and hands out its root-level
 * streams by name. The constructor checks the header, then loads the allocation table, the
 * directory and the mini-stream in that order, since each is found through the one before.
 * openStream() turns a directory entry into a list of sectors, and CompoundStream::read() maps
 * stream offsets onto that list and fetches bytes on demand from the ByteSource. Sector links are
 * checked against the file's bounds and for loops, and each sector may belong to one chain only; a
 * breach throws FormatError.
 */
#include "workbookdb/formats/biff/compound_file.h"

#include "platform/input_file.h"
#include "workbookdb/formats/biff/strings.h"
#include "workbookdb/formats/biff/little_endian.h"
#include "workbookdb/formats/format_error.h"

#include <algorithm>
#include <cstring>

namespace terv::formats {
namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderSize = 512;
constexpr std::uint32_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniStreamCutoff = 4096;
constexpr std::uint32_t kDirEntrySize = 128;

// Chain entries from here up are markers, not sector numbers. The sector count is capped at this
// value, so no real sector can be taken for a marker.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

[[noreturn]] void damaged(const std::string& what) {
    throw FormatError(FormatError::Kind::Damaged, "книга повреждена: " + what);
}

std::string inQuotes(const std::string& name) { return "«" + name + "»"; }

// Folds only a–z; every other byte, those of multibyte UTF-8 included, has to match exactly.
char foldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// These phrases are in the genitive because they are set inside messages after words such as
// "сектор 5" or "цепочка".
const std::string kFatOwner = "таблицы размещения (FAT)";
const std::string kDifatOwner = "таблицы DIFAT";
const std::string kDirectoryOwner = "каталога";
const std::string kMiniFatOwner = "таблицы мини-секторов";
const std::string kMiniStreamOwner = "мини-потока";

}  // namespace

// Fewer than eight bytes give false rather than an error, so the start of any file may be passed.
bool CompoundFile::hasSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

namespace {

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        // Does no bounds check: callers keep the range within size(). The zero test matters
        // because an empty vector's data() may be null, which memcpy does not accept.
        if (count > 0) std::memcpy(out, bytes_.data() + offset, count);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& utf8Path) : path_(utf8Path), file_(utf8Path) {
        if (!file_.isOpen()) throw FormatError(FormatError::Kind::Unreadable, "не удаётся открыть файл: " + utf8Path);
        const auto size = file_.size();
        if (!size) throw FormatError(FormatError::Kind::Unreadable, "не удаётся прочитать файл: " + utf8Path);
        // The size is taken once, at opening; all later bounds are worked out from this value.
        size_ = *size;
    }

    std::uint64_t size() const override { return size_; }
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t count) override {
        if (count == 0) return;
        // Readers move forward through a stream: seek only when they jump.
        if (offset != position_ && !file_.seek(offset)) fail();
        // A short read is a failure too, so on return the whole of out is filled.
        if (file_.read(out, count) != count) fail();
        position_ = offset + count;
    }

private:
    [[noreturn]] void fail() {
        // After a failure the real file position is unknown. This value equals no usable offset,
        // so the next read has to seek.
        position_ = ~std::uint64_t{0};
        throw FormatError(FormatError::Kind::Unreadable, "не удаётся прочитать файл: " + path_);
    }

    std::string path_;
    platform::InputFile file_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> memorySource(std::vector<std::uint8_t> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<ByteSource> fileSource(const std::string& utf8Path) { return std::make_unique<FileSource>(utf8Path); }

CompoundFile::CompoundFile(std::vector<std::uint8_t> bytes) : CompoundFile(memorySource(std::move(bytes))) {}

CompoundFile::CompoundFile(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    fileSize_ = source_->size();
    std::uint8_t h[kHeaderSize] = {};
    // Reads no more than the file holds and leaves the rest of h zero. A short file without the
    // signature is thus "not a workbook", while one that has it is reported as damaged.
    source_->read(0, h, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kHeaderSize)));
    if (!hasSignature(std::span<const std::uint8_t>(h, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kHeaderSize)))))
        throw FormatError(FormatError::Kind::NotWorkbook, "файл не является составным документом OLE2");
    if (fileSize_ < kHeaderSize) damaged("заголовок составного файла обрезан");
    if (le16(h + 28) != 0xFFFE) damaged("неверный порядок байтов в заголовке составного файла");
    const std::uint16_t sectorShift = le16(h + 30);
    // The shift gives the sector size: 9 means 512 bytes and 12 means 4096. It also decides
    // version3_, which governs how readDirectory takes stream sizes.
    if (sectorShift == 9) {
        version3_ = true;
    } else if (sectorShift == 12) {
        version3_ = false;
    } else {
        damaged("недопустимый размер сектора составного файла (2^" + std::to_string(sectorShift) + ")");
    }
    sectorSize_ = 1u << sectorShift;
    // The mini-sector size is a shift as well: 2^6 = 64, which is kMiniSectorSize.
    if (le16(h + 32) != 6) damaged("недопустимый размер мини-сектора составного файла");
    if (le32(h + 56) != kMiniStreamCutoff) damaged("недопустимый порог мини-потока составного файла");
    // Guarantees at least one byte after the header's sector, so the subtraction below cannot
    // wrap.
    if (fileSize_ <= sectorSize_) damaged("в составном файле нет ни одного сектора");
    // The header fills sector -1; a last sector cut short is allowed as long as no stream
    // needs the missing bytes.
    const std::uint64_t dataBytes = fileSize_ - sectorSize_;
    // Rounds up to count a partial last sector: 1300 bytes with 512-byte sectors leave 788 after
    // the header, and (788 + 511) / 512 = 2 sectors, the second holding 276 bytes.
    const std::uint64_t sectors = (dataBytes + sectorSize_ - 1) / sectorSize_;
    sectorCount_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, kMaxRegularSector));
    // Zero means that no chain has claimed the sector yet; see claim().
    sectorOwner_.assign(sectorCount_, 0);

    // Only readFat needs this copy of the header's sector list, so it is released right after.
    headerDifat_.assign(h + 76, h + 76 + 4 * kHeaderDifatEntries);
    readFat(le32(h + 44), le32(h + 68), le32(h + 72));
    headerDifat_.clear();
    headerDifat_.shrink_to_fit();
    readDirectory(le32(h + 48));
    readMiniStorage(le32(h + 60));
    collectRootEntries();
}

// Sector n starts at (n + 1) * sectorSize_, as the header occupies the first place. In a file of
// 1300 bytes with 512-byte sectors, sector 1 starts at 1024 and has 276 bytes; sector 2 would
// start past the end and has 0.
std::uint64_t CompoundFile::sectorBytesInFile(std::uint32_t index) const {
    const std::uint64_t offset = (static_cast<std::uint64_t>(index) + 1) * sectorSize_;
    return offset >= fileSize_ ? 0 : std::min<std::uint64_t>(sectorSize_, fileSize_ - offset);
}

// The result is shorter than a sector when the file ends inside it, so callers compare its size
// with what they need before decoding.
std::vector<std::uint8_t> CompoundFile::tableSector(std::uint32_t index, const std::string& owner) const {
    if (index >= sectorCount_) damaged("сектор " + std::to_string(index) + " " + owner + " лежит за концом файла");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(sectorBytesInFile(index)));
    source_->read((static_cast<std::uint64_t>(index) + 1) * sectorSize_, data.data(), data.size());
    return data;
}

// Follows a chain through an allocation table, where table[s] is the sector after s: from start 3,
// with table[3] = 4 and table[4] = kEndOfChain, the result is 3, 4. Serves both the FAT and the
// mini-FAT; limit is the number of sectors that exist for the given table.
std::vector<std::uint32_t> CompoundFile::chain(std::uint32_t start, const std::vector<std::uint32_t>& table,
                                               std::uint32_t limit, const std::string& owner) const {
    std::vector<std::uint32_t> result;
    if (start == kEndOfChain) return result;
    std::vector<bool> seen(limit, false);
    std::uint32_t current = start;
    while (current != kEndOfChain) {
        if (current >= limit)
            damaged("цепочка секторов " + owner + " ссылается на сектор " + std::to_string(current) +
                    " за концом файла");
        // A separate test from the limit: the table may have fewer entries than there are sectors,
        // and it is indexed below.
        if (current >= table.size())
            damaged("цепочка секторов " + owner + " выходит за таблицу размещения");
        // Without this a chain that returns to an earlier sector would grow the result without
        // end.
        if (seen[current]) damaged("цепочка секторов " + owner + " замкнута в кольцо");
        seen[current] = true;
        result.push_back(current);
        current = table[current];
    }
    return result;
}

// Marks sectors as belonging to one chain. A mark is the owner's position in owners_ plus one, so
// the third owner registered writes 3, and 0 stays free. Regular and mini sectors have separate
// mark tables but share the list of owner names.
void CompoundFile::claim(std::vector<std::uint32_t>& owners, const std::vector<std::uint32_t>& sectors,
                         const std::string& owner, bool mini) {
    owners_.push_back(owner);
    const auto id = static_cast<std::uint32_t>(owners_.size());
    for (std::uint32_t s : sectors) {
        if (s >= owners.size()) damaged("сектор " + std::to_string(s) + " " + owner + " лежит за концом файла");
        if (owners[s] != 0) {
            const std::string& other = owners_[owners[s] - 1];
            const std::string kind = mini ? "мини-сектор " : "сектор ";
            // The same name means a repeat within one chain, which is worded differently from a
            // clash between two.
            if (other == owner) damaged(kind + std::to_string(s) + " используется дважды в цепочке " + owner);
            damaged(kind + std::to_string(s) + " используется дважды: в цепочке " + owner + " и в цепочке " + other);
        }
        owners[s] = id;
    }
}

void CompoundFile::readFat(std::uint32_t fatSectorCount, std::uint32_t firstDifat, std::uint32_t difatCount) {
    // Checked before the reserve calls, so a wild count in the header cannot ask for more memory
    // than the file's sectors warrant.
    if (fatSectorCount == 0 || fatSectorCount > sectorCount_)
        damaged("неверное число секторов таблицы размещения (" + std::to_string(fatSectorCount) + ")");
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(fatSectorCount);
    // The header holds the first 109 sector numbers. A file with 111 FAT sectors takes 109 here
    // and the last 2 from the first DIFAT sector.
    for (std::uint32_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatSectorCount; ++i)
        fatSectors.push_back(le32(headerDifat_.data() + 4 * i));

    // The rest of the list lives in a chain of DIFAT sectors, each ending with the next one's number.
    std::vector<std::uint32_t> difatSectors;
    std::vector<bool> seen(sectorCount_, false);
    // One entry of each DIFAT sector is the link to the next: 512 / 4 - 1 = 127 sector numbers.
    const std::uint32_t perDifat = sectorSize_ / 4 - 1;
    std::uint32_t current = firstDifat;
    while (fatSectors.size() < fatSectorCount) {
        // More FAT sectors are still wanted here, so an end marker or a used-up DIFAT count means
        // the list is incomplete.
        if (current == kEndOfChain || current == kFreeSector || difatSectors.size() >= difatCount)
            damaged("список секторов таблицы размещения (DIFAT) обрывается раньше времени");
        if (current >= sectorCount_)
            damaged("цепочка " + kDifatOwner + " ссылается на сектор за концом файла");
        if (seen[current]) damaged("цепочка " + kDifatOwner + " замкнута в кольцо");
        seen[current] = true;
        difatSectors.push_back(current);
        const auto data = tableSector(current, kDifatOwner);
        if (data.size() < sectorSize_) damaged("сектор " + kDifatOwner + " обрезан");
        for (std::uint32_t i = 0; i < perDifat && fatSectors.size() < fatSectorCount; ++i)
            fatSectors.push_back(le32(data.data() + 4 * i));
        current = le32(data.data() + 4 * perDifat);
    }

    claim(sectorOwner_, difatSectors, kDifatOwner, false);
    // Also refuses FAT sector numbers past the end of the file and repeated ones, before any of
    // them is read.
    claim(sectorOwner_, fatSectors, kFatOwner, false);
    fat_.reserve(static_cast<std::size_t>(fatSectorCount) * (sectorSize_ / 4));
    // List order matters: fat_ is indexed by sector number, so with 512-byte sectors the second
    // FAT sector must supply entries 128 to 255.
    for (std::uint32_t s : fatSectors) {
        const auto data = tableSector(s, kFatOwner);
        if (data.size() < sectorSize_) damaged("сектор " + kFatOwner + " обрезан");
        for (std::uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(le32(data.data() + 4 * i));
    }
}

void CompoundFile::readDirectory(std::uint32_t firstSector) {
    auto sectors = chain(firstSector, fat_, sectorCount_, kDirectoryOwner);
    // chain() returns nothing when the start is already the end marker. Past this point there is
    // at least one full sector, so entries_ is not empty when its front is read below.
    if (sectors.empty()) damaged("в составном файле нет каталога");
    claim(sectorOwner_, sectors, kDirectoryOwner, false);
    const std::uint32_t perSector = sectorSize_ / kDirEntrySize;
    entries_.reserve(sectors.size() * perSector);
    for (std::uint32_t s : sectors) {
        const auto data = tableSector(s, kDirectoryOwner);
        if (data.size() < sectorSize_) damaged("сектор каталога обрезан");
        for (std::uint32_t i = 0; i < perSector; ++i) {
            const std::uint8_t* e = data.data() + i * kDirEntrySize;
            Entry entry;
            entry.type = e[66];
            // Other types are obsolete; such an entry is treated as unused.
            if (entry.type != 1 && entry.type != 2 && entry.type != 5) entry.type = 0;
            const std::uint16_t nameBytes = le16(e + 64);
            if (entry.type != 0) {
                // The length is in bytes of UTF-16, hence even and at most 64, which also keeps
                // the loop below inside the name field.
                if (nameBytes > 64 || nameBytes % 2 != 0) damaged("неверная длина имени в записи каталога");
                std::u16string name;
                // Leaves out the last unit, the terminator: "AB" is stored with a length of 6, and
                // k takes 0 and 2. A length of 0 gives an empty name.
                for (std::uint16_t k = 0; k + 2u < nameBytes; k += 2)
                    name.push_back(static_cast<char16_t>(le16(e + k)));
                entry.name = utf16ToUtf8(name);
            }
            entry.left = le32(e + 68);
            entry.right = le32(e + 72);
            entry.child = le32(e + 76);
            entry.start = le32(e + 116);
            // Version 3 files may leave garbage in the size's high half; the format says to ignore it.
            entry.size = version3_ ? le32(e + 120) : le64(e + 120);
            // Unused entries are stored too, because left, right and child are positions in this
            // list and skipping one would shift the rest.
            entries_.push_back(std::move(entry));
        }
    }
    if (entries_.front().type != 5) damaged("первая запись каталога не является корнем");
}

// Loads the mini-stream, which packs small streams into 64-byte units, and its own allocation
// table. The root entry's start and size describe it, so the directory must already be read.
void CompoundFile::readMiniStorage(std::uint32_t firstMiniFat) {
    const Entry& root = entries_.front();
    // With no mini-stream the mini-sector count stays 0, and openStream refuses a small non-empty
    // stream as damaged.
    if (root.size == 0) return;
    auto streamSectors = chain(root.start, fat_, sectorCount_, kMiniStreamOwner);
    // Comes before the reserve below, so the stated size is bounded by sectors that are really in
    // the chain.
    if (root.size > static_cast<std::uint64_t>(streamSectors.size()) * sectorSize_)
        damaged("мини-поток длиннее своей цепочки секторов");
    claim(sectorOwner_, streamSectors, kMiniStreamOwner, false);

    auto fatSectors = chain(firstMiniFat, fat_, sectorCount_, kMiniFatOwner);
    claim(sectorOwner_, fatSectors, kMiniFatOwner, false);
    for (std::uint32_t s : fatSectors) {
        const auto data = tableSector(s, kMiniFatOwner);
        if (data.size() < sectorSize_) damaged("сектор таблицы мини-секторов обрезан");
        for (std::uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(le32(data.data() + 4 * i));
    }

    miniStream_.reserve(static_cast<std::size_t>(root.size));
    for (std::uint32_t s : streamSectors) {
        // The chain may be longer than the size needs; the spare sectors are claimed but not read.
        if (miniStream_.size() >= root.size) break;
        const auto data = tableSector(s, kMiniStreamOwner);
        // The last piece is cut to the stated size: 700 bytes in 512-byte sectors are taken as 512
        // and 188.
        const std::size_t want = std::min<std::uint64_t>(sectorSize_, root.size - miniStream_.size());
        // A sector the file cuts short is accepted if the bytes wanted from it are present.
        if (data.size() < want) damaged("мини-поток обрезан");
        miniStream_.insert(miniStream_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(want));
    }
    // Rounds up as for sectors: 700 bytes make (700 + 63) / 64 = 11 mini-sectors.
    miniSectorCount_ = static_cast<std::uint32_t>((root.size + kMiniSectorSize - 1) / kMiniSectorSize);
    miniSectorOwner_.assign(miniSectorCount_, 0);
}

void CompoundFile::collectRootEntries() {
    // The root's children form a red-black tree through left/right links; walk all of it
    // rather than trusting its ordering, and refuse links that point back into it.
    std::vector<bool> seen(entries_.size(), false);
    // The root is marked beforehand, so a link back to it counts as a loop.
    seen[0] = true;
    std::vector<std::uint32_t> pending;
    if (entries_[0].child != kNoStream) pending.push_back(entries_[0].child);
    while (!pending.empty()) {
        const std::uint32_t index = pending.back();
        pending.pop_back();
        if (index >= entries_.size()) damaged("запись каталога ссылается на несуществующую запись");
        if (seen[index]) damaged("дерево каталога замкнуто в кольцо");
        seen[index] = true;
        const Entry& e = entries_[index];
        if (e.type == 0 || e.type == 5) damaged("дерево каталога ссылается на пустую запись");
        // The entry's own child is not followed, so what lies inside a nested storage is not
        // listed.
        rootEntries_.push_back(index);
        if (e.left != kNoStream) pending.push_back(e.left);
        if (e.right != kNoStream) pending.push_back(e.right);
    }
    // The walk yields tree order; sorting restores directory order, so of two streams with
    // matching names findRootStream returns the one with the lower position.
    std::sort(rootEntries_.begin(), rootEntries_.end());
}

// Only entries of type 2 qualify, so a storage with the same name is passed over. The pointer
// leads into entries_, which does not change after construction.
const CompoundFile::Entry* CompoundFile::findRootStream(std::string_view name) const {
    for (std::size_t i : rootEntries_)
        if (entries_[i].type == 2 && equalsIgnoringAsciiCase(entries_[i].name, name)) return &entries_[i];
    return nullptr;
}

bool CompoundFile::hasStream(std::string_view name) const { return findRootStream(name) != nullptr; }

// Resolves a stream's sectors without reading its contents. The result keeps a plain pointer to
// this object, which must therefore stay alive and in place as long as the stream is read.
CompoundStream CompoundFile::openStream(std::string_view name) {
    auto* found = const_cast<Entry*>(findRootStream(name));
    if (found == nullptr)
        throw FormatError(FormatError::Kind::Damaged, "книга повреждена: нет потока «" + std::string(name) + "»");
    Entry& entry = *found;
    const std::string owner = "потока " + inQuotes(entry.name);
    CompoundStream stream;
    stream.file_ = this;
    stream.name_ = entry.name;
    stream.size_ = entry.size;
    // An empty stream needs no sectors, so its start field is not examined.
    if (entry.size == 0) return stream;

    // The size decides the place: 4095 bytes lie in 64 mini-sectors, 4096 bytes in regular
    // sectors.
    if (entry.size < kMiniStreamCutoff) {
        stream.mini_ = true;
        stream.sectors_ = chain(entry.start, miniFat_, miniSectorCount_, owner);
        if (entry.size > static_cast<std::uint64_t>(stream.sectors_.size()) * kMiniSectorSize)
            damaged("поток " + inQuotes(entry.name) + " длиннее своей цепочки секторов");
        // A stream may be opened again; claiming its sectors a second time would report them as
        // used twice.
        if (!entry.claimed) claim(miniSectorOwner_, stream.sectors_, owner, true);
    } else {
        stream.sectors_ = chain(entry.start, fat_, sectorCount_, owner);
        if (entry.size > static_cast<std::uint64_t>(stream.sectors_.size()) * sectorSize_)
            damaged("поток " + inQuotes(entry.name) + " длиннее своей цепочки секторов");
        if (!entry.claimed) claim(sectorOwner_, stream.sectors_, owner, false);
    }
    entry.claimed = true;
    return stream;
}

std::vector<std::uint8_t> CompoundFile::readStream(std::string_view name) {
    const CompoundStream stream = openStream(name);
    // openStream has checked the size against the length of the chain, so this allocation cannot
    // exceed what the sectors could hold.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(stream.size()));
    stream.read(0, out.data(), out.size());
    return out;
}

// Copies a range by turning the offset into a place in sectors_ and going on run by run. The range
// must lie within the stream; a count of 0 at its very end is allowed.
void CompoundStream::read(std::uint64_t offset, std::uint8_t* out, std::size_t count) const {
    // Subtracts instead of adding offset and count, whose sum could overflow.
    if (offset > size_ || count > size_ - offset) damaged("чтение за концом потока " + inQuotes(name_));
    const std::uint32_t unit = mini_ ? kMiniSectorSize : file_->sectorSize_;
    while (count > 0) {
        const std::size_t index = static_cast<std::size_t>(offset / unit);
        const std::uint32_t within = static_cast<std::uint32_t>(offset % unit);
        // Sectors that follow each other in the file are read in one go.
        std::size_t run = 1;
        // Extends the run while the next sector is adjacent and bytes are still wanted. With
        // sectors 5, 6, 9 of 512 bytes, offset 100 and count 1000, the first run covers 5 and 6
        // and gives 2 * 512 - 100 = 924 bytes; the other 76 come from sector 9.
        while (index + run < sectors_.size() && sectors_[index + run] == sectors_[index + run - 1] + 1 &&
               static_cast<std::uint64_t>(run) * unit - within < count)
            ++run;
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(run) * unit - within));
        const std::uint32_t first = sectors_[index];
        if (mini_) {
            const std::uint64_t at = static_cast<std::uint64_t>(first) * kMiniSectorSize + within;
            // The last mini-sector may be partial, so a valid number does not yet mean that all
            // the bytes are there.
            if (at + step > file_->miniStream_.size()) damaged("поток " + inQuotes(name_) + " выходит за мини-поток");
            std::memcpy(out, file_->miniStream_.data() + at, step);
        } else {
            // Adds one for the header's sector: sector 5 at offset 100 within it is byte 6 * 512 +
            // 100 = 3172 of the file.
            const std::uint64_t at = (static_cast<std::uint64_t>(first) + 1) * unit + within;
            // A stream that the file cuts short is noticed here, when the absent bytes are asked
            // for, and not when it is opened.
            if (first >= file_->sectorCount_ || at + step > file_->fileSize_)
                damaged("поток " + inQuotes(name_) + " обрезан: файл кончается раньше");
            file_->source_->read(at, out, step);
        }
        out += step;
        offset += step;
        count -= step;
    }
}

}  // namespace terv::formats
