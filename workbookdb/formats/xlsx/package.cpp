#include "workbookdb/formats/xlsx/package.h"

#include "platform/paths.h"
#include "workbookdb/formats/limits.h"

#include <zip.h>

#include <cstdio>

namespace terv::formats::xlsx {

namespace {

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1ull << 30)) return std::to_string(bytes >> 30) + " ГиБ";
    if (bytes >= (1ull << 20)) return std::to_string(bytes >> 20) + " МиБ";
    return std::to_string(bytes) + " байт";
}

std::string prefix(const std::string& member) { return member.empty() ? std::string() : member + ": "; }

std::FILE* openForReading(const std::string& utf8Path) {
    const auto native = platform::toNativePath(utf8Path);
#ifdef _WIN32
    return _wfopen(native.c_str(), L"rb");
#else
    return std::fopen(native.c_str(), "rb");
#endif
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
    std::FILE* file = openForReading(utf8Path);
    if (!file)
        throw FormatError(FormatError::Kind::Unreadable, "Не удалось открыть файл для чтения: \"" + utf8Path + "\"");
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (!source) {
        std::fclose(file);
        zip_error_fini(&error);
        throw FormatError(FormatError::Kind::Unreadable, "Не удалось прочитать файл: \"" + utf8Path + "\"");
    }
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
}

ZipPackage::~ZipPackage() {
    if (archive_) zip_discard(archive_);
}

bool ZipPackage::contains(const std::string& member) const {
    return zip_name_locate(archive_, member.c_str(), ZIP_FL_NOCASE) >= 0;
}

std::unique_ptr<MemberStream> ZipPackage::open(const std::string& member) const {
    const zip_int64_t index = zip_name_locate(archive_, member.c_str(), ZIP_FL_NOCASE);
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
