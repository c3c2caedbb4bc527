/*
 * Recognises an OpenDocument spreadsheet by its mimetype and serves its sheets through the
 * Workbook interface. Opening checks the manifest first, then reads the sheet names, defined names
 * and calculation settings once, and these stay unchanged for the workbook's life. No cells are
 * kept: each readRange scans the package again into a fresh RangeAssembly, so a repeated read
 * costs the same as the first.
 */
#include "workbookdb/formats/limits.h"
#include "workbookdb/formats/ods/content.h"
#include "workbookdb/formats/ods/reader.h"
#include "workbookdb/formats/range_assembly.h"
#include "workbookdb/formats/xlsx/xml_handler.h"

#include <cstring>

namespace terv::formats {

namespace ods {
namespace {

constexpr std::string_view kMimetype = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view kTemplateMimetype = "application/vnd.oasis.opendocument.spreadsheet-template";
constexpr const char* kManifestMember = "META-INF/manifest.xml";

// A password-protected document keeps its manifest and mimetype in the clear and encrypts the
// parts; the manifest tells which, with an encryption-data element in the part's entry.
class ManifestHandler : public xlsx::XmlHandler {
public:
    bool contentEncrypted = false;

    void startElement(std::string_view name, const xlsx::XmlAttributes& attributes) override {
        if (name == "file-entry") {
            const char* path = attributes.get("full-path");
            // An entry without a path counts as some other part. The path must match in full, so
            // an encrypted picture or style part does not mark the cells as encrypted.
            inContent_ = path && (std::strcmp(path, kContentMember) == 0 || std::strcmp(path, "/content.xml") == 0);
        } else if (name == "encryption-data" && inContent_) {
            contentEncrypted = true;
            stopRequested = true;
        }
    }
    void endElement(std::string_view name) override {
        // Without this reset, encryption-data in a later entry would be charged to content.xml.
        if (name == "file-entry") inContent_ = false;
    }

private:
    bool inContent_ = false;
};

class OdsWorkbook : public Workbook {
public:
    explicit OdsWorkbook(std::unique_ptr<xlsx::ZipPackage> package) : ownPackage_(std::move(package)), package_(*ownPackage_) {
        // Must come before readStructure: encrypted content is not XML and would be reported as
        // damaged instead of password-protected. A package without a manifest goes straight on to
        // its content.
        if (package_.contains(kManifestMember)) {
            ManifestHandler manifest;
            auto stream = package_.open(kManifestMember);
            xlsx::parseXml(*stream, manifest, package_.path());
            if (manifest.contentEncrypted)
                throw FormatError(FormatError::Kind::Encrypted, "Книга \"" + package_.path() + "\" зашифрована: часть " +
                                                                    kContentMember + " защищена паролем");
        }
        structure_ = readStructure(package_);
        // Moves the names out, so from here on they are to be read from context_, not from
        // structure_.
        context_.names = std::move(structure_.formulaNames);
        context_.calculation = structure_.calculation;
    }

    const std::vector<std::string>& sheetNames() const override { return structure_.sheetNames; }
    const std::vector<DefinedName>& definedNames() const override { return structure_.definedNames; }
    const FormulaContext& formulaContext() const override { return context_; }

    RangeData readRange(std::size_t sheetIndex, const std::optional<CellRange>& rect, Formulas formulas = Formulas::Keep) override {
        checkSheetIndex(sheetIndex, structure_.sheetNames.size());
        const std::string& sheetName = structure_.sheetNames[sheetIndex];
        // The refusal may be thrown at once, when the sides that stop short of the sheet's edge
        // already give too many cells, or in finish(), when the open sides are measured. With no
        // rectangle both sides are open, and a sheet where no cell is placed comes back as the
        // single cell A1.
        RangeAssembly cells(rect, kSheetEdge, [this, &sheetName](std::uint64_t count) {
            return xlsx::limitExceeded(package_.path(), kContentMember,
                                       "лист «" + sheetName + "», в диапазоне " + std::to_string(count) +
                                           " ячеек, больше допустимых " + std::to_string(kMaxRangeCells));
        });
        scanSheet(package_, sheetIndex, sheetName, cells, formulas);
        return cells.finish();
    }

private:
    // Declared before package_, which is bound to the object it owns; members are initialised in
    // this order.
    std::unique_ptr<xlsx::ZipPackage> ownPackage_;
    const xlsx::ZipPackage& package_;
    Structure structure_;
    FormulaContext context_;
};

}  // namespace
}  // namespace ods

bool isOpenDocumentSpreadsheet(const xlsx::ZipPackage& package) {
    if (!package.contains("mimetype")) return false;
    auto stream = package.open("mimetype");
    // Room for the longer of the two names and one byte more, which tells a longer text apart.
    char buffer[80];
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until the end or a full buffer.
    while (got < sizeof buffer) {
        const std::size_t n = stream->read(buffer + got, sizeof buffer - got);
        if (n == 0) break;
        got += n;
    }
    const std::string_view text(buffer, got);
    // The names take 46 and 55 bytes and must match exactly: a trailing line break makes 47 and is
    // refused, and a text cut off at 80 equals neither.
    return text == ods::kMimetype || text == ods::kTemplateMimetype;
}

std::unique_ptr<Workbook> openOdsWorkbook(const std::string& utf8Path) {
    return openOdsWorkbook(std::make_unique<xlsx::ZipPackage>(utf8Path));
}

// The package must not be null, as the constructor dereferences it straight away.
std::unique_ptr<Workbook> openOdsWorkbook(std::unique_ptr<xlsx::ZipPackage> package) {
    return std::make_unique<ods::OdsWorkbook>(std::move(package));
}

}  // namespace terv::formats
