#include "workbookdb/formats/xlsx/package.h"

#include "platform/input_file.h"
#include "workbookdb/formats/limits.h"

#include <zip.h>

namespace terv::formats::xlsx {

namespace {

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1ull << 30)) return std::to_string(bytes >> 30) + " ГиБ";
    if (bytes >= (1ull << 20)) return std::to_string(bytes >> 20) + " МиБ";
    return std::to_string(bytes) + " байт";
}

std::string prefix(const std::string& member) { return member.empty() ? std::string() : member + ": "; }

// The package file as libzip reads it: through the platform's file, whose positions are 64-bit
// on every system. libzip frees it with the source (ZIP_SOURCE_FREE).
struct PackageFile {
    explicit PackageFile(const std::string& utf8Path) : file(utf8Path) { zip_error_init(&error); }
    ~PackageFile() { zip_error_fini(&error); }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    platform::InputFile file;
    std::uint64_t size = 0;
    zip_error_t error;
};

zip_int64_t failWith(PackageFile& package, int code) {
    zip_error_set(&package.error, code, 0);
    return -1;
}

zip_int64_t readPackageFile(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    PackageFile& package = *static_cast<PackageFile*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return package.file.seek(0) ? 0 : failWith(package, ZIP_ER_SEEK);
    case ZIP_SOURCE_READ: {
        const std::size_t got = package.file.read(data, static_cast<std::size_t>(length));
        if (got < length && package.file.failed()) return failWith(package, ZIP_ER_READ);
        return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &package.error);
        if (!st) return -1;
        zip_stat_init(st);
        st->size = package.size;
        st->comp_size = package.size;
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&package.error, data, length);
    case ZIP_SOURCE_FREE:
        delete &package;
        return 0;
    case ZIP_SOURCE_SEEK: {
        const auto at = package.file.position();
        if (!at) return failWith(package, ZIP_ER_SEEK);
        const zip_int64_t target = zip_source_seek_compute_offset(*at, package.size, data, length, &package.error);
        if (target < 0) return -1;
        return package.file.seek(static_cast<std::uint64_t>(target)) ? 0 : failWith(package, ZIP_ER_SEEK);
    }
    case ZIP_SOURCE_TELL: {
        const auto at = package.file.position();
        return at ? static_cast<zip_int64_t>(*at) : failWith(package, ZIP_ER_TELL);
    }
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        return failWith(package, ZIP_ER_OPNOTSUPP);
    }
}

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

ZipPackage::ZipPackage(const std::string& utf8Path) : path_(utf8Path) {
    auto file = std::make_unique<PackageFile>(utf8Path);
    if (!file->file.isOpen())
        throw FormatError(FormatError::Kind::Unreadable, "Не удалось открыть файл для чтения: \"" + utf8Path + "\"");
    const auto size = file->file.size();
    file->size = size.value_or(0);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = size ? zip_source_function_create(readPackageFile, file.get(), &error) : nullptr;
    if (!source) {
        zip_error_fini(&error);
        throw FormatError(FormatError::Kind::Unreadable, "Не удалось прочитать файл: \"" + utf8Path + "\"");
    }
    file.release();  // the source's now
    archive_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive_) {
        const int code = zip_error_code_zip(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        switch (code) {
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
        case ZIP_ER_OPEN:
            throw FormatError(FormatError::Kind::Unreadable, "Не удалось прочитать файл: \"" + utf8Path + "\"");
        case ZIP_ER_MEMORY:
            throw limitExceeded(utf8Path, {}, "оглавление zip-архива не помещается в память");
        case ZIP_ER_MULTIDISK:
            throw damaged(utf8Path, {}, "многотомный zip-архив не поддерживается");
        default:
            throw damaged(utf8Path, {}, "оглавление zip-архива не читается (файл обрезан или испорчен)");
        }
    }
    zip_error_fini(&error);

    // One look at the directory: the parts are found by name many times over.
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
        if (name) entries_.emplace(normalisedName(name), static_cast<std::uint64_t>(i));  // the first of twins wins
    }
}

ZipPackage::~ZipPackage() {
    if (archive_) zip_discard(archive_);
}

std::int64_t ZipPackage::locate(std::string_view member) const {
    const auto found = entries_.find(normalisedName(member));
    return found == entries_.end() ? -1 : static_cast<std::int64_t>(found->second);
}

bool ZipPackage::contains(const std::string& member) const { return locate(member) >= 0; }

std::unique_ptr<MemberStream> ZipPackage::open(const std::string& member) const {
    const std::int64_t index = locate(member);
    if (index < 0) throw damaged(path_, member, "нет такой части в пакете");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0)
        throw damaged(path_, member, "запись оглавления не читается");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw FormatError(FormatError::Kind::Encrypted,
                          "Книга \"" + path_ + "\" зашифрована: часть " + member + " защищена паролем");
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    if (size > kMaxMemberSize)
        throw limitExceeded(path_, member, "часть объявлена размером " + sizeText(size) + ", больше допустимых " +
                                               sizeText(kMaxMemberSize));
    if (size > kRatioCheckedAbove && size / kMaxCompressionRatio > compressed)
        throw limitExceeded(path_, member, "часть сжата в " + std::to_string(compressed ? size / compressed : size) +
                                               " раз, так сжимают только подделки (zip-бомба)");
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(archive_));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_ENCRNOTSUPP || code == ZIP_ER_WRONGPASSWD)
            throw FormatError(FormatError::Kind::Encrypted,
                              "Книга \"" + path_ + "\" зашифрована: часть " + member + " защищена паролем");
        if (code == ZIP_ER_COMPNOTSUPP) throw damaged(path_, member, "неизвестный способ сжатия");
        throw damaged(path_, member, "часть не открывается (заголовок испорчен)");
    }
    return std::unique_ptr<MemberStream>(new MemberStream(*this, file, member, size, compressed));
}

MemberStream::MemberStream(const ZipPackage& package, zip_file* file, std::string name, std::uint64_t declaredSize,
                           std::uint64_t compressedSize)
    : package_(package), file_(file), name_(std::move(name)), declaredSize_(declaredSize),
      compressedSize_(compressedSize) {}

MemberStream::~MemberStream() { zip_fclose(file_); }

std::size_t MemberStream::read(char* buffer, std::size_t size) {
    // Never ask for more than the header promised plus one byte: the extra byte is how a
    // member that inflates past its declared size is caught without inflating the rest.
    const std::uint64_t allowed = declaredSize_ - inflated_ + 1;
    if (size > allowed) size = static_cast<std::size_t>(allowed);
    const zip_int64_t got = zip_fread(file_, buffer, size);
    if (got < 0) {
        const int code = zip_error_code_zip(zip_file_get_error(file_));
        if (code == ZIP_ER_CRC) throw damaged(package_.path(), name_, "контрольная сумма не сходится");
        if (code == ZIP_ER_READ || code == ZIP_ER_SEEK)
            throw damaged(package_.path(), name_, "файл обрывается посреди части");
        throw damaged(package_.path(), name_, "сжатые данные испорчены");
    }
    if (got == 0 && size > 0 && inflated_ < declaredSize_)
        throw damaged(package_.path(), name_, "часть короче, чем объявлено в оглавлении");
    inflated_ += static_cast<std::uint64_t>(got);
    if (inflated_ > declaredSize_)
        throw damaged(package_.path(), name_, "часть длиннее, чем объявлено в оглавлении");
    if (inflated_ > kRatioCheckedAbove && inflated_ / kMaxCompressionRatio > compressedSize_)
        throw limitExceeded(package_.path(), name_, "часть распаковывается больше чем в " +
                                                        std::to_string(kMaxCompressionRatio) + " раз (zip-бомба)");
    return static_cast<std::size_t>(got);
}

}  // namespace terv::formats::xlsx
