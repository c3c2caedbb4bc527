// The XML reader of the xlsx parts. Expat, a parser with decades of use behind it, is the
// reference: every well-formed document must give the same elements, attributes and texts
// through both, however the bytes are cut into chunks; every malformed one must be refused.
// Then what the readers of sheets and strings rely on: passing over an element, taking an
// element's text, and the fast lanes giving the same cells as the general way.
#include "tests/support/temp_dir.h"
#include "tests/support/zip_package.h"
#include "workbookdb/formats/format_error.h"
#include "workbookdb/formats/workbook.h"
#include "workbookdb/formats/xlsx/xml_reader.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace terv::formats::xlsx {
namespace {

const std::string kFile = "книга.xlsx";
// Given to the readers built here, so MalformedXml can demand that a refusal names this part.
const std::string kPart = "xl/worksheets/sheet1.xml";

// The bytes of a document handed out `chunk` at a time.
XmlSource chunked(const std::string& bytes, std::size_t chunk, std::size_t& at) {
    // The lambda holds the bytes and the position by reference, so both must outlive the source.
    // The position belongs to the caller, who starts a fresh one at 0 for each reader.
    return [&bytes, chunk, &at](char* buffer, std::size_t size) {
        // The smallest of the room offered, the chunk and what is left. Five bytes in chunks of 3
        // come out as 3, 2 and then 0, and the 0 repeats at every later call.
        const std::size_t n = std::min({size, chunk, bytes.size() - at});
        std::copy_n(bytes.data() + at, n, buffer);
        at += n;
        return n;
    };
}

// Events as one line each; texts between two element events are joined, since either parser
// may split them anywhere.
class EventLog {
public:
    // The attributes are a null-terminated array of names and values in turn, or null. Pending
    // text is flushed first, so that it stands before the tag it preceded.
    void start(std::string_view name, const char** attributes) {
        flush();
        std::string line = "<" + std::string(name);
        // Expat spells an attribute in a namespace as the URI, a space and the local name, so only
        // local names are logged. The loop steps by two, from one name to the next.
        for (const char** a = attributes; a && a[0]; a += 2) line += " " + std::string(localNameOf(a[0])) + "=[" + a[1] + "]";
        lines.push_back(line + ">");
    }
    void end(std::string_view name) {
        flush();
        lines.push_back("</" + std::string(name) + ">");
    }
    // Nothing is logged yet: pieces "ab" and "c" with no tag between them become the single line
    // text[abc] at the next flush.
    void text(std::string_view t) { pending_ += t; }
    // Empty text leaves no line, so an empty CDATA section does not show in the log. Whoever ends
    // a run must call this once more, or text after the last tag is lost.
    void flush() {
        if (!pending_.empty()) lines.push_back("text[" + pending_ + "]");
        pending_.clear();
    }
    std::vector<std::string> lines;

private:
    std::string pending_;
};

// Pulls events until End and returns their log. A FormatError from the reader passes through to
// the caller, which is how the refusal tests see it.
std::vector<std::string> readWithOurs(const std::string& bytes, std::size_t chunk) {
    std::size_t at = 0;
    const XmlSource source = chunked(bytes, chunk, at);
    XmlReader reader(source, kPart, kFile);
    EventLog log;
    // Left only by the return at End or by an exception, so there is no return after the loop.
    for (;;) {
        switch (reader.next()) {
        case XmlReader::Event::StartElement:
            log.start(reader.name(), reader.attributes());
            break;
        case XmlReader::Event::EndElement:
            log.end(reader.name());
            break;
        case XmlReader::Event::Text:
            log.text(reader.text());
            break;
        case XmlReader::Event::End:
            log.flush();
            return log.lines;
        }
    }
}

// Expat's handlers are plain C function pointers, so the lambdas given to it capture nothing and
// reach the log through the user data pointer to this struct.
struct ExpatRun {
    EventLog log;
    bool ok = true;
};

// The reference run, giving lines in the same form as readWithOurs. On a refusal the log holds
// only what came before the fault, so the caller checks ok before using it.
std::vector<std::string> readWithExpat(const std::string& bytes, bool& ok) {
    ExpatRun run;
    // A null encoding leaves Expat to find it from the byte order mark or the declaration, which
    // the UTF-16 and ISO-8859-1 documents need. In namespace mode Expat does not report xmlns
    // declarations as attributes, so equal logs mean that ours leaves them out too.
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    XML_SetUserData(parser, &run);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<ExpatRun*>(data)->log.start(localNameOf(name), attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<ExpatRun*>(data)->log.end(localNameOf(name)); });
    // Expat's text is not null-terminated; the length must go with it.
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        static_cast<ExpatRun*>(data)->log.text(std::string_view(text, static_cast<std::size_t>(length)));
    });
    // The whole document goes in one call marked as final, so elements still open at the end count
    // as an error.
    ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    run.log.flush();
    return run.log.lines;
}

// Widens each character with one zero byte, which is right for ASCII alone. A less-than sign
// becomes 3C 00 in little endian and 00 3C in big endian.
std::string utf16(const std::string& ascii, bool littleEndian, bool mark) {
    std::string out;
    // The mark is U+FEFF in the byte order chosen: FF FE or FE FF.
    if (mark) out += littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
        if (littleEndian) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

struct Document {
    const char* label;
    std::string bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of the bytes,
// which run to 400,000 in the longest document.
void PrintTo(const Document& c, std::ostream* os) { *os << c.label; }

// A tag with attributes a0 .. a<count - 1>, and then the names in `more`.
std::string manyAttributes(std::size_t count, const std::vector<std::string>& more = {}) {
    // A count of 2 with "b" in more gives a tag with a0="0" a1="1" b="x". Names in more are not
    // checked against the numbered ones, so a caller can repeat an attribute on purpose.
    std::string tag = "<many";
    for (std::size_t i = 0; i < count; ++i) tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    for (const std::string& name : more) tag += " " + name + "=\"x\"";
    return tag + "/>";
}

std::vector<Document> wellFormed() {
    // Longer than the largest chunk of 64 KiB, so the text is cut at every chunk size. The
    // document holds it twice around a reference, and all of it must join into one text line.
    const std::string longText(200000, 'x');
    // Some rows rest on XML's own rules. Line ends in text become \n, while tabs and line ends in
    // an attribute become spaces, so the value reads "one two three four five". A doubly escaped
    // ampersand is expanded once only. In the last row xmlns:x has to be among the names, since
    // Expat refuses x:a1 with an unbound prefix.
    return {
        {"declaration and root", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst count=\"1\"/>"},
        {"byte order mark", "\xEF\xBB\xBF<?xml version='1.0'?><a>б</a>"},
        {"cell shapes", "<sheetData><row r=\"1\" spans=\"1:3\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c>"
                        "<c r=\"B1\"><f>SUM(A1:A9)</f><v>4.5</v></c><c r=\"C1\" s=\"2\"/></row></sheetData>"},
        {"prefixes and namespaces", "<x:worksheet xmlns:x=\"urn:x\" xmlns:r=\"urn:r\"><x:sheet r:id=\"rId1\" x:name=\"Лист\"/></x:worksheet>"},
        {"references", "<t a=\"&lt;&amp;&gt;&quot;&apos;\">&#65;&#x42;&#1041;&#x1F600; &amp;amp; R&amp;D</t>"},
        {"line ends", "<t a=\"one\r\ntwo\tthree\nfour\rfive\">x\r\ny\rz\n</t>"},
        {"comments, instructions, CDATA", "<!-- before --><?keep it?><a><!-- a - b? still a comment --><?pi data?>"
                                           "<![CDATA[<not markup> & ]]]><b/><![CDATA[]]></a><!-- after -->"},
        {"white space around and in tags", "  \n<a   x = \"1\"\ty='2'  >\n  <b\n/>\n</a  >\n\n"},
        {"quotes in values", "<a x='say \"hi\"' y=\"it's &gt; it\"/>"},
        {"long text across chunks", "<a>" + longText + "&amp;" + longText + "</a>"},
        {"Cyrillic everywhere", "<лист имя=\"Раздел 1\"><ячейка>Строка — «текст»</ячейка></лист>"},
        {"UTF-16 little endian with mark", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"c\">d</a>", true, true)},
        {"UTF-16 big endian with mark", utf16("<a b=\"c\">d</a>", false, true)},
        {"UTF-16 without mark", utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>d</a>", true, false)},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xC0\">\xE9t\xE9</a>"},
        {"as many attributes as a tag may have", "<a>" + manyAttributes(kMaxXmlAttributes) + "</a>"},
        {"names alike but for a prefix or a letter", "<a>" + manyAttributes(40, {"x:a1", "A1", "a1_", "xmlns:x"}) + "</a>"},
    };
}

class WellFormedXml : public ::testing::TestWithParam<Document> {};

// The reference log is made once for each document and compared with ours at every chunk size, so
// a failure names both the document and the size.
TEST_P(WellFormedXml, GivesWhatExpatGivesHoweverTheBytesArrive) {
    const Document& doc = GetParam();
    bool expatOk = false;
    const std::vector<std::string> expected = readWithExpat(doc.bytes, expatOk);
    // Stops here if the table itself holds a document Expat refuses, so that a bad row is not
    // taken for a fault of our reader.
    ASSERT_TRUE(expatOk) << "the reference refuses the document";
    ASSERT_FALSE(expected.empty());
    // Chunks of 1 cut every multi-byte character, CR LF pair, reference and tag; 2, 3 and 7 move
    // the cuts about; 64 KiB hands all but the long document over whole.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64 * 1024}})
        EXPECT_EQ(readWithOurs(doc.bytes, chunk), expected) << "chunks of " << chunk;
}

INSTANTIATE_TEST_SUITE_P(Documents, WellFormedXml, ::testing::ValuesIn(wellFormed()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "UTF-16 without mark" becomes UTF_16_without_mark. Two labels that
                             // differ only in punctuation would collide, and GoogleTest refuses
                             // duplicate names.
                             std::string name = info.param.label;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// A refusal has to match on both counts: the kind, which tells damage from a limit, and a piece of
// the message, which shows that the intended check fired and not some other one.
struct Refusal {
    const char* label;
    std::string bytes;
    FormatError::Kind kind;
    const char* messagePart;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.label; }

std::vector<Refusal> refusals() {
    using Kind = FormatError::Kind;
    std::string deep;
    // One level more than allowed and never closed. The limit must be reported as the last tag
    // opens, before the end of input could turn it into an unclosed element of kind Damaged.
    for (int i = 0; i < kMaxXmlDepth + 1; ++i) deep += "<d>";
    // Where several faults could be named, the row fixes which one. With a299 and then a0 added
    // after 300 numbered attributes, a299 is the first repeat and must be the one reported. The
    // lone surrogate is the unit D800, bytes 00 D8, followed by a less-than sign and not by a low
    // surrogate; its length is given because the literal begins with a NUL.
    return {
        {"mismatched end", "<a><b></a></b>", Kind::Damaged, "</a>"},
        {"unclosed at the end", "<a><b>text", Kind::Damaged, "<b>"},
        {"end without start", "<a></a></a>", Kind::Damaged, "без открывающего"},
        {"two roots", "<a/><b/>", Kind::Damaged, "второй корневой"},
        {"text after the root", "<a/>tail", Kind::Damaged, "после корневого"},
        {"no element at all", "  \n ", Kind::Damaged, "ни одного элемента"},
        {"less-than in a value", "<a b=\"x<y\"/>", Kind::Damaged, "<"},
        {"repeated attribute", "<a b=\"1\" b=\"2\"/>", Kind::Damaged, "повторён"},
        {"unquoted value", "<a b=1/>", Kind::Damaged, "кавычках"},
        {"attributes run together", "<a b=\"1\"c=\"2\"/>", Kind::Damaged, "пробелом"},
        {"undefined entity", "<a>&nbsp;</a>", Kind::Damaged, "&nbsp;"},
        {"bare ampersand", "<a>fish & chips</a>", Kind::Damaged, "&"},
        {"reference to NUL", "<a>&#0;</a>", Kind::Damaged, "&#0;"},
        {"reference past Unicode", "<a>&#x110000;</a>", Kind::Damaged, "&#x110000;"},
        {"control character", std::string("<a>x\x01y</a>"), Kind::Damaged, "недопустимый знак"},
        {"broken UTF-8 in a value", "<a b=\"\xD0\"/>", Kind::Damaged, "недопустимый знак"},
        {"document type", "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", Kind::Damaged, "DTD"},
        {"declaration not first", "<a><?xml version=\"1.0\"?></a>", Kind::Damaged, "не в начале"},
        {"unclosed comment", "<a><!-- no end</a>", Kind::Damaged, "комментарий"},
        {"unclosed CDATA", "<a><![CDATA[ no end</a>", Kind::Damaged, "CDATA"},
        {"foreign encoding", "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a/>", Kind::Damaged, "windows-1251"},
        {"lone UTF-16 surrogate", utf16("<a>", true, true) + std::string("\x00\xD8", 2) + utf16("</a>", true, false),
         Kind::Damaged, "UTF-16"},
        {"nesting too deep", deep, Kind::LimitExceeded, "вложенность"},
        {"too many attributes", "<a>" + manyAttributes(kMaxXmlAttributes + 1) + "</a>", Kind::LimitExceeded, "больше 512 атрибутов"},
        {"a hundred thousand attributes", "<a>" + manyAttributes(100000) + "</a>", Kind::LimitExceeded, "больше 512 атрибутов"},
        {"attribute repeated among many", "<a>" + manyAttributes(300, {"a17"}) + "</a>", Kind::Damaged, "атрибут a17 повторён"},
        {"attribute repeated first among many", "<a>" + manyAttributes(300, {"b", "a299", "a0"}) + "</a>", Kind::Damaged,
         "атрибут a299 повторён"},
        {"attribute repeated among a few", "<a>" + manyAttributes(10, {"a9"}) + "</a>", Kind::Damaged, "атрибут a9 повторён"},
        {"tag too long", "<a b=\"" + std::string(kMaxXmlTagBytes, 'x') + "\"/>", Kind::LimitExceeded, "тег длиннее"},
    };
}

class MalformedXml : public ::testing::TestWithParam<Refusal> {};

// Passes only if a FormatError is thrown. Any other exception leaves the test body and is reported
// by GoogleTest as a failure.
TEST_P(MalformedXml, IsRefusedSayingWhatIsWrong) {
    const Refusal& c = GetParam();
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{64 * 1024}}) {
        // Documents above 100,000 bytes, such as the one with a hundred thousand attributes, are
        // not fed byte by byte; the 64 KiB pass still covers them.
        if (chunk == 1 && c.bytes.size() > 100000) continue;
        try {
            readWithOurs(c.bytes, chunk);
            // Reached only when the reader got to the end of the document without throwing.
            ADD_FAILURE() << "accepted, chunks of " << chunk;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(kPart), std::string::npos) << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, MalformedXml, ::testing::ValuesIn(refusals()), [](const auto& info) {
    std::string name = info.param.label;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(XmlReaderPosition, NamesTheLineAndColumnOfTheFault) {
    // The third line is two spaces, the c tag in columns 3 to 5, then the wrong end tag from
    // column 6. Lines and columns count from 1, and the position is that of the start of the
    // faulty tag.
    const std::string bytes = "<a>\n<b>\n  <c></b>\n</a>";
    // The position must not depend on the cuts: line and column have to be carried over from one
    // chunk to the next.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
        try {
            readWithOurs(bytes, chunk);
            ADD_FAILURE() << "accepted";
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("строке 3, позиции 6"), std::string::npos) << e.what();
        }
    }
}

TEST(XmlReaderSkip, PassesOverAnElementWhateverItHolds) {
    // Markup-like bytes in values, comments and CDATA, and an element of the same name inside.
    const std::string bytes = "<r><a x=\"1>2\" y='a/>'><a/><a q=\"/>\">in</a><!-- </a> --><![CDATA[</a>]]><?p </a>?>"
                              "<b>t&amp;</b></a><c>after</c></r>";
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64 * 1024}}) {
        // Starts again for each chunk size; a position left from the last round would make the
        // document look already read.
        std::size_t at = 0;
        const XmlSource source = chunked(bytes, chunk, at);
        XmlReader reader(source, kPart, kFile);
        ASSERT_EQ(reader.next(), XmlReader::Event::StartElement);  // r
        ASSERT_EQ(reader.next(), XmlReader::Event::StartElement);
        ASSERT_EQ(reader.name(), "a");
        // Called just after the start event of a. It takes everything up to and including the end
        // tag that matches, so the inner elements also named a must be counted and not taken for
        // the end.
        reader.skipElement();
        // Only r is still open, so the end of a has been consumed as well.
        EXPECT_EQ(reader.depth(), 1);
        ASSERT_EQ(reader.next(), XmlReader::Event::StartElement);
        EXPECT_EQ(reader.name(), "c") << "chunks of " << chunk;
        std::string text;
        // Takes the end tag of c along with its text, which is why the next event is the end of r.
        ASSERT_TRUE(reader.appendContentText(text, 100));
        EXPECT_EQ(text, "after");
        ASSERT_EQ(reader.next(), XmlReader::Event::EndElement);
        EXPECT_EQ(reader.name(), "r");
        EXPECT_EQ(reader.next(), XmlReader::Event::End);
    }
}

TEST(XmlReaderSkip, StillRefusesAnElementLeftOpen) {
    std::size_t at = 0;
    // Here b is never closed, so the end tag of a meets the wrong open element. Skipping must
    // still match names; counting starts and ends alone would not notice this at that tag.
    const std::string bytes = "<r><a><b></a></r>";
    const XmlSource source = chunked(bytes, 64, at);
    XmlReader reader(source, kPart, kFile);
    // The two calls open r and a, leaving the reader where skipElement is to start.
    reader.next();
    reader.next();
    EXPECT_THROW(reader.skipElement(), FormatError);
}

TEST(XmlReaderText, TakesAnElementsWholeTextInEveryShape) {
    struct Case {
        std::string element;
        std::string text;
    };
    // Text of nested elements counts, comments do not, and CDATA is taken as it stands: the sixth
    // case joins a, b, c and the CDATA content into one string. Both spellings of an empty element
    // give an empty text and still succeed.
    const std::vector<Case> cases = {
        {"<v>12.5</v>", "12.5"},
        {"<v>R&amp;D &#x41;</v>", "R&D A"},
        {"<v>line\r\nend</v>", "line\nend"},
        {"<v/>", ""},
        {"<v></v>", ""},
        {"<v>a<x>b<y/></x>c<!-- d --><![CDATA[<e>]]></v>", "abc<e>"},
        {"<x:v xmlns:x=\"urn:x\">pre</x:v>", "pre"},
    };
    for (const Case& c : cases) {
        // The element after it shows that the reader stops exactly behind the end tag, also for
        // the self-closing form, which has no end tag of its own.
        const std::string bytes = "<r>" + c.element + "<after/></r>";
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{64 * 1024}}) {
            std::size_t at = 0;
            const XmlSource source = chunked(bytes, chunk, at);
            XmlReader reader(source, kPart, kFile);
            reader.next();
            ASSERT_EQ(reader.next(), XmlReader::Event::StartElement) << c.element;
            // Begins with a character already there, to show that the text is appended and the old
            // content kept.
            std::string text = "=";
            ASSERT_TRUE(reader.appendContentText(text, 100));
            EXPECT_EQ(text, "=" + c.text) << c.element << ", chunks of " << chunk;
            ASSERT_EQ(reader.next(), XmlReader::Event::StartElement) << c.element;
            EXPECT_EQ(reader.name(), "after");
        }
    }
}

TEST(XmlReaderText, StopsAtTheLimit) {
    std::size_t at = 0;
    const std::string bytes = "<r><v>" + std::string(50, 'x') + "</v></r>";
    const XmlSource source = chunked(bytes, 7, at);
    XmlReader reader(source, kPart, kFile);
    reader.next();
    reader.next();
    std::string text;
    // Fifty characters against a limit of 49, so one too many is enough for false. The chunks of 7
    // make the text arrive in pieces, and the limit must hold over their sum.
    EXPECT_FALSE(reader.appendContentText(text, 49));
}

TEST(XmlText, AcceptsWhatXmlAllowsAndNothingElse) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The NUL case passes its length of 12, since a string made from the bare literal would end at
    // the NUL. Among the others, ED A0 80 would be U+D800, EF BF BE is U+FFFE and F4 90 80 80
    // would be U+110000, the first code past the range.
    const std::vector<Case> cases = {
        {"", true},
        {"plain ASCII, long enough for words of eight", true},
        {"tab\tline\ncarriage\r", true},
        {"Кириллица и латиница", true},
        {"\xE2\x82\xAC euro, \xF0\x9F\x98\x80 emoji", true},
        {"\xEF\xBF\xBD replacement character", true},
        {std::string("NUL \0 inside", 12), false},
        {"bell \x07", false},
        {"\xC0\x80 overlong", false},
        {"\xE0\x80\xAF overlong", false},
        {"\xED\xA0\x80 surrogate", false},
        {"\xEF\xBF\xBE not a character", false},
        {"\xEF\xBF\xBF not a character", false},
        {"\xF4\x90\x80\x80 past Unicode", false},
        {"\xF5\x80\x80\x80 no such lead", false},
        {"cut \xD0", false},
        {"cut \xE2\x82", false},
        {"lone continuation \x80", false},
        {"Кириллица\xD0 оборвана", false},
        // Runs of two-byte letters, checked several at a time, broken at every place of a run.
        {"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ ЖЖЖЖЖЖЖЖЖ€ЖЖЖЖЖЖЖЖЖЖЖЖ", true},
        {"ЖЖЖЖ\xC1\x81ЖЖЖЖЖЖЖЖ", false},
        {"ЖЖЖЖЖЖ\xD0\x41ЖЖЖЖЖЖ", false},
        {"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ\xD0", false},
        {"ЖЖЖЖЖЖЖ\x80\x80ЖЖЖЖЖЖЖЖ", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isXmlText(c.text), c.valid) << c.text;
}

// What XML 1.0 allows, decoded one character at a time with nothing clever about it.
bool allowedByXml(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t code = 0;
        std::size_t length = 0;
        // The smallest code that needs this many bytes. Anything below it was written longer than
        // necessary, which UTF-8 forbids.
        std::uint32_t least = 0;
        if (lead < 0x80) {
            code = lead, length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads C0 and C1 are left out because they could only spell codes below 0x80, and
            // those above F4 because they would start past U+10FFFF.
            code = lead & 0x1Fu, length = 2, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code = lead & 0x0Fu, length = 3, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07u, length = 4, least = 0x10000;
        } else {
            return false;
        }
        // Checked before the bytes that follow are read, so a character cut off by the end of the
        // text is refused without reading past it.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each following byte adds six bits. For Ж, D0 96, the lead gives 0x10, shifted to
            // 0x400, and 0x16 is added to make 0x416.
            code = (code << 6) | (next & 0x3Fu);
        }
        // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes are for, and is refused here.
        if (code < least) return false;
        // The gaps between the ranges are the control characters other than tab, LF and CR, the
        // surrogates D800 to DFFF, and FFFE and FFFF.
        const bool character = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                               (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!character) return false;
        i += length;
    }
    return true;
}

// Texts made of the pieces real and damaged text is made of, in every length and at every
// place, so that a fault where a stretch of bytes checked together ends cannot hide.
TEST(XmlText, AgreesWithADecoderOneCharacterAtATime) {
    // The order matters: the pieces that are valid on their own come first, the others after. The
    // NUL is built by count, since a literal holding only a NUL would give an empty string.
    const std::vector<std::string> pieces{
        "a", " ", "7", ":", "\t", "\n", "\r", "\x7F", "Ж", "ё", "\xC2\x80", "\xDF\xBF", "€", "\xEF\xBF\xBD", "\xF0\x9F\x98\x80",
        // damaged or not allowed
        std::string(1, '\0'), "\x01", "\x1F", "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xD0", "\xD0\x41", "\xE2\x82", "\xED\xA0\x80",
        "\xEF\xBF\xBE", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF"};
    // The index of the NUL, the first bad piece, after 15 good ones. It must change whenever a
    // good piece is added or removed.
    const std::size_t firstDamaged = 15;
    // A fixed seed gives the same texts on every run, so a failing round can be repeated. It must
    // not be zero: the shifts and exclusive ors below would then give zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // Returns a number from 0 to below - 1; below must not be 0, as it is the divisor.
    auto random = [&state](std::size_t below) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return static_cast<std::size_t>(state % below);
    };
    int valid = 0;
    int invalid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t count = random(40);
        // Mostly good pieces, as real text is; now and then one bad piece.
        const bool spoil = random(3) == 0;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random(firstDamaged)];
        // The place is a byte offset, so the bad piece may also land inside a multi-byte character
        // and split it. Adding 1 to the size allows the very end and keeps the divisor above zero
        // for an empty text.
        if (spoil) text.insert(random(text.size() + 1), pieces[firstDamaged + random(pieces.size() - firstDamaged)]);
        // The expected answer comes from the plain decoder, not from spoil, so the test does not
        // rely on how the pieces happen to combine.
        const bool want = allowedByXml(text);
        (want ? valid : invalid) += 1;
        ASSERT_EQ(isXmlText(text), want) << "round " << round << ": " << testing::PrintToString(text);
    }
    // Both answers were asked for often enough to mean something.
    EXPECT_GT(valid, 5000);
    // About one round in three is spoiled, some 6,700 of 20,000, so both bounds leave ample room.
    EXPECT_GT(invalid, 3000);
}

// ---- the fast lanes of the sheet reader against the general way --------------------------

std::vector<testsupport::ZipMember> packageWith(const std::string& sheetData, const std::string& strings) {
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The workbook names its sheet by rId1, and the relationships lead from there to the sheet
    // part. The rows and strings are inserted as they are, unescaped, so a test can pass any
    // markup, damaged markup included.
    return {
        {"xl/workbook.xml", "<workbook " + ns + "><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst " + ns + ">" + strings + "</sst>"},
    };
}

std::vector<std::string> cellsOf(const std::string& sheetData, const std::string& strings) {
    // Declared before the book, so that the book is destroyed first and the folder object outlives
    // it.
    testsupport::TempDir dir;
    testsupport::writeZip(dir.file("лист.xlsx"), packageWith(sheetData, strings));
    auto book = openWorkbook(dir.utf8("лист.xlsx"));
    // Both ends are included and count from 0: rows 0 to 1 and columns 0 to 2, six cells from A1
    // to C2, row by row.
    const RangeData data = book->readRange(0, CellRange{0, 0, 1, 2});
    std::vector<std::string> out;
    for (const Cell& cell : data.cells) {
        // The prefix keeps the kind in the comparison, so the text 1, the number 1 and a true
        // boolean do not look alike. std::to_string writes six decimals, hence n:2.000000 for 2.
        switch (cell.kind()) {
        case CellKind::Empty: out.push_back("-"); break;
        case CellKind::Text: out.push_back("t:" + std::string(cell.text())); break;
        case CellKind::Number: out.push_back("n:" + std::to_string(cell.number())); break;
        case CellKind::Boolean: out.push_back(cell.number() != 0 ? "b:1" : "b:0"); break;
        case CellKind::DateTime: out.push_back("d:" + std::to_string(cell.number())); break;
        case CellKind::Error: out.push_back("e:" + std::string(cell.text())); break;
        }
    }
    return out;
}

TEST(SheetShapes, UnusualSpellingsReadAsTheCommonOnes) {
    // The same two rows of cells as writers usually store them, and spelled in every way the
    // fast lanes leave to the general reader.
    const std::string commonSheet =
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>1+1</f><v>2</v></c><c r=\"C1\" t=\"b\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" t=\"str\"><f t=\"shared\" si=\"0\"/><v>x_x0041_</v></c>"
        "<c r=\"C2\" t=\"e\"><v>#N/A</v></c></row>";
    const std::string commonStrings = "<si><t>один</t></si><si><t xml:space=\"preserve\"> два </t></si>";
    // The variations are a prefixed cell, single quotes, a comment before the formula, the value 2
    // as a character reference, attributes in another order, an extra element after the value, a
    // space before the bracket, CDATA, and a place with dollar signs.
    const std::string unusualSheet =
        "<row r=\"1\">\n  <x:c xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" r=\"A1\" t=\"s\">"
        "<x:v>0</x:v></x:c>\n  <c r='B1'><!-- sum --><f>1+1</f><v>&#50;</v></c><c t=\"b\" r=\"C1\"><v>1</v><extLst/></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\" ><v>1</v></c><c r=\"B2\" t=\"str\"><f t=\"shared\" si=\"0\"/><v><![CDATA[x_x0041_]]></v></c>"
        "<c r=\"$C$2\" t=\"e\"><v>#N/A</v></c></row>";
    // The first string is split into two formatted runs that must join, and its phonetic reading
    // must stay out of the text. In the second, the reference stands for the letter в and the
    // outer spaces are kept.
    const std::string unusualStrings = "<si><r><rPr><b/></rPr><t>од</t></r><r><t>ин</t></r><rPh><t>ふ</t></rPh></si>"
                                       "<si><t xml:space=\"preserve\"> д&#x432;а </t></si>";
    // Written out by hand, so the two spellings cannot pass by being wrong in the same way. The
    // escape _x0041_ stands for A, which turns x_x0041_ into xA.
    const std::vector<std::string> expected = {"t:один", "n:2.000000", "b:1", "t: два ", "t:xA", "e:#N/A"};
    EXPECT_EQ(cellsOf(commonSheet, commonStrings), expected);
    EXPECT_EQ(cellsOf(unusualSheet, unusualStrings), expected);
}

// The cells of the first two rows and three columns, or the message of the read's refusal
// from the part's name on (the workbook lies in a temporary folder of its own each time).
std::vector<std::string> cellsOrRefusal(const std::string& sheetData, const std::string& strings) {
    try {
        return cellsOf(sheetData, strings);
    } catch (const FormatError& e) {
        const std::string message = e.what();
        // The text before the part's name is cut off, since the folder changes with every call and
        // would make equal refusals differ. A message without a part name is kept whole.
        const std::size_t part = message.find("xl/");
        // A single line whose prefix no cell line has, so a refusal never compares equal to a list
        // of cells.
        return {"refused: " + (part == std::string::npos ? message : message.substr(part))};
    }
}

TEST(SheetShapes, EveryCellTheFastLaneTakesReadsAsTheGeneralWayReadsIt) {
    // Each cell's start tag and content; the same cell with a comment after its start tag is
    // left to the general reader, and must come out the same, refusals word for word.
    struct Case {
        // Left without its closing bracket, so that the loop can end it either as a self-closing
        // tag or as a start tag.
        const char* tag;
        const char* content;
    };
    // No results are listed: a case passes when both ways agree, whatever the outcome. Several
    // cases stand on an edge: XFD is column 16,384 and XFE one past it, row 1,048,576 is the last
    // and 1,048,577 one past it, and string 7 is asked of a table of two.
    const Case cases[] = {
        {"<c r=\"A1\" s=\"0\" t=\"s\"", "<v>1</v>"},
        {"<c t=\"s\" r=\"B1\"", "<v>0</v>"},
        {"<c r=\"C1\" t=\"n\" s=\"123456789\"", "<v>-1.5E3</v>"},
        {"<c r=\"A1\"", "<v> 42 </v>"},
        {"<c r=\"B1\" t=\"b\"", "<v>1</v>"},
        {"<c r=\"C1\" t=\"b\"", "<v>false</v>"},
        {"<c r=\"A2\" t=\"e\"", "<v>#DIV/0!</v>"},
        {"<c r=\"B2\" t=\"str\"", "<f>A1&amp;\"y\"</f><v>x_x0041_y</v>"},
        {"<c r=\"C2\" t=\"str\"", "<f t=\"shared\" ref=\"C2:C3\" si=\"0\"/><v>Ж</v>"},
        {"<c r=\"A2\" t=\"d\"", "<v>2024-03-15T12:00:00</v>"},
        {"<c r=\"B1\"", ""},
        {"<c r=\"C2\" t=\"str\"", "<v></v>"},
        {"<c s=\"1\"", "<v>5</v>"},                          // no place: the next column
        {"<c r=\"XFD1\"", "<v>1</v>"},                       // the sheet's last column, outside the range
        {"<c r=\"A1048576\"", "<v>1</v>"},                   // the sheet's last row, past the range
        {"<c r=\"C1\"", "<f>1/0</f>"},                       // a formula never calculated
        // refused, the same way both ways
        {"<c r=\"A1\" t=\"b\"", "<v>2</v>"},
        {"<c r=\"A1\"", "<v>сорок</v>"},
        {"<c r=\"B1\" t=\"s\"", "<v>7</v>"},
        {"<c r=\"B1\" t=\"s\"", "<v>x</v>"},
        {"<c r=\"A2\" t=\"d\"", "<v>2024-02-30</v>"},
        {"<c r=\"A1\" t=\"q\"", "<v>1</v>"},
        {"<c r=\"A1\" s=\"x\"", "<v>1</v>"},
        {"<c r=\"A0\"", "<v>1</v>"},
        {"<c r=\"XFE1\"", "<v>1</v>"},
        {"<c r=\"A1048577\"", "<v>1</v>"},
        {"<c r=\"a1\"", "<v>1</v>"},
        {"<c r=\"A1\" r=\"B1\"", "<v>1</v>"},
        {"<c r=\"A1\"", "<v>1</v><v>2</v>"},
    };
    const std::string strings = "<si><t>один</t></si><si><t>два</t></si>";
    for (const Case& c : cases) {
        const std::string content = c.content;
        // Empty content gives the self-closing form, so the B1 case compares a cell with no end
        // tag against one that holds nothing but a comment.
        const std::string fast = std::string("<row r=\"1\">") + c.tag + (content.empty() ? "/>" : ">" + content + "</c>") + "</row>";
        // The same tag and content, with only the comment added. A comment carries no data, so any
        // difference in the result comes from the way the cell was read.
        const std::string general = std::string("<row r=\"1\">") + c.tag + "><!-- -->" + content + "</c></row>";
        EXPECT_EQ(cellsOrRefusal(fast, strings), cellsOrRefusal(general, strings)) << c.tag << c.content;
    }
}

}  // namespace
}  // namespace terv::formats::xlsx
