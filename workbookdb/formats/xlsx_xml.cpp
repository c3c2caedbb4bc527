#include "workbookdb/formats/xlsx_xml.h"

#include <expat.h>

#include <cstring>
#include <exception>
#include <vector>

namespace terv::formats::xlsx {

namespace {

constexpr char kNamespaceSeparator = ' ';
constexpr std::size_t kChunkSize = 64 * 1024;

struct ParseState {
    XML_Parser parser = nullptr;
    XmlHandler* handler = nullptr;
    int depth = 0;
    std::exception_ptr failure;  // C callbacks must not unwind through expat
    std::string refusal;         // a hostile construct met, in the user's words
    bool limit = false;
};

void stopWith(ParseState& state, std::exception_ptr failure) {
    if (!state.failure) state.failure = std::move(failure);
    XML_StopParser(state.parser, XML_FALSE);
}

void refuse(ParseState& state, std::string what, bool limit) {
    if (state.refusal.empty()) {
        state.refusal = std::move(what);
        state.limit = limit;
    }
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParseState*>(data);
    if (++state.depth > kMaxXmlDepth) {
        refuse(state, "вложенность элементов глубже " + std::to_string(kMaxXmlDepth), true);
        return;
    }
    try {
        state.handler->startElement(localNameOf(name), XmlAttributes(attributes));
        if (state.handler->stopRequested) XML_StopParser(state.parser, XML_FALSE);
    } catch (...) {
        stopWith(state, std::current_exception());
    }
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<ParseState*>(data);
    --state.depth;
    try {
        state.handler->endElement(localNameOf(name));
        if (state.handler->stopRequested) XML_StopParser(state.parser, XML_FALSE);
    } catch (...) {
        stopWith(state, std::current_exception());
    }
}

void XMLCALL onText(void* data, const XML_Char* text, int length) {
    auto& state = *static_cast<ParseState*>(data);
    try {
        state.handler->characters(std::string_view(text, static_cast<std::size_t>(length)));
    } catch (...) {
        stopWith(state, std::current_exception());
    }
}

// No part of a workbook has a document type; one is only ever there to declare entities.
void XMLCALL onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    refuse(*static_cast<ParseState*>(data), "объявление DTD в части книги не допускается", false);
}

void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {
    refuse(*static_cast<ParseState*>(data), "объявление сущности в части книги не допускается", false);
}

int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
}

class Parser {
public:
    Parser() : parser_(XML_ParserCreateNS(nullptr, kNamespaceSeparator)) {
        if (!parser_) throw std::bad_alloc();
    }
    ~Parser() { XML_ParserFree(parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    XML_Parser get() const { return parser_; }

private:
    XML_Parser parser_;
};

}  // namespace

std::string_view localNameOf(std::string_view qualified) {
    const auto separator = qualified.rfind(kNamespaceSeparator);
    return separator == std::string_view::npos ? qualified : qualified.substr(separator + 1);
}

const char* XmlAttributes::get(std::string_view localName) const {
    for (const char** a = raw_; a && a[0]; a += 2)
        if (localNameOf(a[0]) == localName) return a[1];
    return nullptr;
}

void parseXml(MemberStream& member, XmlHandler& handler, const std::string& filePath) {
    Parser parser;
    ParseState state;
    state.parser = parser.get();
    state.handler = &handler;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetStartDoctypeDeclHandler(parser.get(), onDoctype);
    XML_SetEntityDeclHandler(parser.get(), onEntity);
    XML_SetExternalEntityRefHandler(parser.get(), onExternalEntity);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    std::vector<char> buffer(kChunkSize);
    for (;;) {
        const std::size_t got = member.read(buffer.data(), buffer.size());
        const bool last = got == 0;
        const XML_Status status = XML_Parse(parser.get(), buffer.data(), static_cast<int>(got), last);
        if (state.failure) std::rethrow_exception(state.failure);
        if (!state.refusal.empty()) {
            throw state.limit ? limitExceeded(filePath, member.name(), state.refusal)
                              : damaged(filePath, member.name(), state.refusal);
        }
        if (handler.stopRequested) return;
        if (status != XML_STATUS_OK) {
            const XML_Error code = XML_GetErrorCode(parser.get());
            std::string detail = "ошибка XML в строке " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
                                 ", позиции " + std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1);
            if (const XML_LChar* text = XML_ErrorString(code)) detail += std::string(" (") + text + ")";
            throw damaged(filePath, member.name(), detail);
        }
        if (last) return;
    }
}

}  // namespace terv::formats::xlsx
