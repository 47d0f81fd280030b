#include "xml_reader.h"

#include <expat.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "platform_files.h"

namespace veldrith {

namespace {

struct Reader {
    XML_Parser parser = nullptr;
    const XmlCallbacks* callbacks = nullptr;
    std::exception_ptr failure;
    std::string refusal;  // why parsing was stopped, when we stopped it
    std::string refused_entity;
    XML_Size refused_line = 0;  // where the refused markup begins
    XML_Size refused_column = 0;

    // In a document with an external DTD or parameter entities, expat drops references to
    // undeclared entities in attribute values without a word. In those documents every place
    // such a reference can be written is checked by hand: start tags as they come, and, once
    // the DTD is complete, the replacement texts of entities and the rest of the DTD as
    // written (attribute defaults, which a start tag may pull in).
    bool check_attribute_references = false;
    std::set<std::string, std::less<>> declared_entities;
    std::vector<std::string> dtd_texts;  // replacement texts of the internal entities
    bool in_dtd = false;
    std::string dtd_markup;  // the DTD's declarations as written, but entities and comments
    std::string raw_markup;
    bool capture_markup = false;
};

void stop(Reader& reader, std::string why, std::string_view entity = {}) {
    reader.refusal = std::move(why);
    reader.refused_entity = entity;
    reader.refused_line = XML_GetCurrentLineNumber(reader.parser);
    reader.refused_column = XML_GetCurrentColumnNumber(reader.parser);
    XML_StopParser(reader.parser, XML_FALSE);
}

template <class Call>
void guarded(Reader& reader, Call&& call) {
    try {
        call();
    } catch (...) {
        reader.failure = std::current_exception();
        XML_StopParser(reader.parser, XML_FALSE);
    }
}

// Finds a reference to an entity that expat does not know in raw markup.
std::string_view unknown_reference(std::string_view tag,
                                   const std::set<std::string, std::less<>>& declared) {
    static constexpr std::string_view predefined[] = {"amp", "lt", "gt", "quot", "apos"};
    for (auto at = tag.find('&'); at != std::string_view::npos; at = tag.find('&', at + 1)) {
        const auto end = tag.find(';', at);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view name = tag.substr(at + 1, end - at - 1);
        if (name.empty() || name[0] == '#') {
            continue;
        }
        if (std::find(std::begin(predefined), std::end(predefined), name) == std::end(predefined) &&
            declared.find(name) == declared.end()) {
            return name;
        }
    }
    return {};
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    Reader& reader = *static_cast<Reader*>(data);
    if (reader.check_attribute_references && attributes[0] != nullptr) {
        reader.raw_markup.clear();
        reader.capture_markup = true;
        XML_DefaultCurrent(reader.parser);
        reader.capture_markup = false;
        const std::string_view unknown =
            unknown_reference(reader.raw_markup, reader.declared_entities);
        if (!unknown.empty()) {
            stop(reader, "undefined entity", unknown);
            return;
        }
    }
    guarded(reader,
            [&] { reader.callbacks->start_element(reader.callbacks->user, name, attributes); });
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    Reader& reader = *static_cast<Reader*>(data);
    guarded(reader, [&] { reader.callbacks->end_element(reader.callbacks->user, name); });
}

void XMLCALL on_characters(void* data, const XML_Char* text, int length) {
    Reader& reader = *static_cast<Reader*>(data);
    guarded(reader, [&] { reader.callbacks->characters(reader.callbacks->user, text, length); });
}

void XMLCALL on_default(void* data, const XML_Char* text, int length) {
    Reader& reader = *static_cast<Reader*>(data);
    if (reader.capture_markup) {
        guarded(reader, [&] { reader.raw_markup.append(text, static_cast<std::size_t>(length)); });
    } else if (reader.in_dtd) {
        guarded(reader, [&] { reader.dtd_markup.append(text, static_cast<std::size_t>(length)); });
    }
}

void XMLCALL on_entity_declaration(void* data, const XML_Char* name, int is_parameter_entity,
                                   const XML_Char* value, int value_length, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    Reader& reader = *static_cast<Reader*>(data);
    if (!is_parameter_entity && value != nullptr) {
        guarded(reader, [&] {
            reader.declared_entities.emplace(name);
            reader.dtd_texts.emplace_back(value, static_cast<std::size_t>(value_length));
        });
    }
}

void XMLCALL on_start_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Reader*>(data)->in_dtd = true;
}

// Comments and processing instructions are not markup that references entities.
void XMLCALL on_comment(void*, const XML_Char*) {}
void XMLCALL on_processing_instruction(void*, const XML_Char*, const XML_Char*) {}

void XMLCALL on_end_doctype(void* data) {
    Reader& reader = *static_cast<Reader*>(data);
    reader.in_dtd = false;
    if (!reader.check_attribute_references) {
        return;
    }
    reader.dtd_texts.push_back(std::move(reader.dtd_markup));
    for (const std::string& text : reader.dtd_texts) {
        const std::string_view unknown = unknown_reference(text, reader.declared_entities);
        if (!unknown.empty()) {
            stop(reader, "undefined entity", unknown);
            return;
        }
    }
}

void XMLCALL on_skipped_entity(void* data, const XML_Char* name, int is_parameter_entity) {
    // A skipped parameter entity only means the DTD was not read; a skipped general entity
    // would silently lose text.
    if (!is_parameter_entity) {
        stop(*static_cast<Reader*>(data), "undefined entity", name);
    }
}

int XMLCALL on_not_standalone(void* data) {
    Reader& reader = *static_cast<Reader*>(data);
    reader.check_attribute_references = true;
    XML_SetDefaultHandlerExpand(reader.parser, on_default);
    return XML_STATUS_OK;
}

int XMLCALL on_external_entity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                               const XML_Char*) {
    // Never read: a document must not pull another file into the export.
    stop(*static_cast<Reader*>(XML_GetUserData(parser)), "external entities are not read");
    return XML_STATUS_ERROR;
}

// Names that ICU serves with a wider code page than the one they name, and the character set
// that is meant, less the bytes it leaves unassigned. TIS-620 is not windows-874: its bytes
// 0x80-0x9F are C1 controls, and it has no no-break space.
struct NarrowerName {
    const char* name;
    const char* character_set;
    unsigned char unassigned;
};
constexpr NarrowerName NARROWER_NAMES[] = {{"TIS-620", "ISO-8859-11", 0xA0}};

// Encodings expat does not know itself: single-byte character sets that agree with ASCII on
// its printable characters, mapped through ICU. A byte the character set leaves unassigned
// (or gives only a private-use character) is an error wherever it appears.
int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
    const char* character_set = name;
    int unassigned = -1;
    for (const NarrowerName& narrower : NARROWER_NAMES) {
        if (ucnv_compareNames(name, narrower.name) == 0) {
            character_set = narrower.character_set;
            unassigned = narrower.unassigned;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(character_set, &status);
    if (U_FAILURE(status)) {
        return XML_STATUS_ERROR;
    }
    bool usable = ucnv_getMaxCharSize(converter) == 1;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (int byte = 0; byte < 256 && usable && U_SUCCESS(status); ++byte) {
        const char input = static_cast<char>(byte);
        UChar output[4];
        UErrorCode conversion = U_ZERO_ERROR;
        ucnv_resetToUnicode(converter);
        const int32_t length = ucnv_toUChars(converter, output, 4, &input, 1, &conversion);
        int code_point = -1;
        if (U_SUCCESS(conversion) && length == 1 && !U16_IS_SURROGATE(output[0])) {
            code_point = output[0];
        } else if (U_SUCCESS(conversion) && length == 2 && U16_IS_LEAD(output[0]) &&
                   U16_IS_TRAIL(output[1])) {
            code_point = static_cast<int>(U16_GET_SUPPLEMENTARY(output[0], output[1]));
        }
        if (byte < 0x80) {
            // The parser reads these bytes as ASCII; a table that moves a printable one is
            // another script (EBCDIC, ISO 646 variants), and its control shuffles are not meant.
            usable = byte < 0x20 || byte == 0x7F || code_point == byte;
            code_point = byte;
        } else if (byte == unassigned || (code_point >= 0xE000 && code_point <= 0xF8FF)) {
            code_point = -1;
        }
        info->map[byte] = code_point;
    }
    ucnv_close(converter);
    if (!usable || U_FAILURE(status)) {
        return XML_STATUS_ERROR;
    }
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

XmlReadResult read_xml_file(const std::filesystem::path& path, std::size_t chunk_size,
                            const XmlCallbacks& callbacks) {
    File file = open_for_reading(path);
    const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        throw std::bad_alloc();
    }
    Reader reader;
    reader.parser = parser.get();
    reader.callbacks = &callbacks;
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_characters);
    XML_SetEntityDeclHandler(parser.get(), on_entity_declaration);
    XML_SetDoctypeDeclHandler(parser.get(), on_start_doctype, on_end_doctype);
    XML_SetCommentHandler(parser.get(), on_comment);
    XML_SetProcessingInstructionHandler(parser.get(), on_processing_instruction);
    XML_SetSkippedEntityHandler(parser.get(), on_skipped_entity);
    XML_SetNotStandaloneHandler(parser.get(), on_not_standalone);
    XML_SetExternalEntityRefHandler(parser.get(), on_external_entity);
    XML_SetUnknownEncodingHandler(parser.get(), on_unknown_encoding, nullptr);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    const int chunk = static_cast<int>(std::clamp<std::size_t>(chunk_size, 1, INT_MAX));
    for (;;) {
        void* buffer = XML_GetBuffer(parser.get(), chunk);
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        const std::size_t read =
            read_some(file, static_cast<char*>(buffer), static_cast<std::size_t>(chunk), path);
        const bool at_end = read == 0;
        if (XML_ParseBuffer(parser.get(), static_cast<int>(read), at_end) != XML_STATUS_OK) {
            if (reader.failure) {
                std::rethrow_exception(reader.failure);
            }
            const XML_Error code = XML_GetErrorCode(parser.get());
            if (code == XML_ERROR_NO_MEMORY) {
                throw std::bad_alloc();
            }
            XmlReadResult result;
            result.status = XmlStatus::malformed;
            const bool refused = !reader.refusal.empty();
            result.message = refused ? reader.refusal : XML_ErrorString(code);
            result.entity = reader.refused_entity;
            result.line = refused ? reader.refused_line : XML_GetCurrentLineNumber(parser.get());
            result.column =
                (refused ? reader.refused_column : XML_GetCurrentColumnNumber(parser.get())) + 1;
            return result;
        }
        if (at_end) {
            return {};
        }
    }
}

}  // namespace veldrith
