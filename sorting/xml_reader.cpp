#include "xml_reader.h"

#include <expat.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <new>
#include <set>
#include <string_view>

#include "platform_files.h"

namespace veldrith {

namespace {

struct Reader {
    XML_Parser parser = nullptr;
    const XmlCallbacks* callbacks = nullptr;
    std::exception_ptr failure;
    std::string refusal;  // why parsing was stopped, when we stopped it

    // In a document with an external DTD or parameter entities, expat drops references to
    // undeclared entities in attribute values without a word; those documents get every start
    // tag checked by hand.
    bool check_attribute_references = false;
    std::set<std::string, std::less<>> declared_entities;
    std::string raw_markup;
    bool capture_markup = false;
};

void stop(Reader& reader, std::string why) {
    reader.refusal = std::move(why);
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

// Finds a reference to an entity that expat does not know in a raw start tag.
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
            stop(reader, "undefined entity '" + std::string(unknown) + "' in an attribute");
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
    }
}

void XMLCALL on_entity_declaration(void* data, const XML_Char* name, int is_parameter_entity,
                                   const XML_Char* value, int, const XML_Char*, const XML_Char*,
                                   const XML_Char*, const XML_Char*) {
    Reader& reader = *static_cast<Reader*>(data);
    if (!is_parameter_entity && value != nullptr) {
        guarded(reader, [&] { reader.declared_entities.emplace(name); });
    }
}

void XMLCALL on_skipped_entity(void* data, const XML_Char* name, int is_parameter_entity) {
    // A skipped parameter entity only means the DTD was not read; a skipped general entity
    // would silently lose text.
    if (!is_parameter_entity) {
        stop(*static_cast<Reader*>(data), "undefined entity '" + std::string(name) + "'");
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

// Encodings expat does not know itself: single-byte character sets, mapped through ICU.
int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status)) {
        return XML_STATUS_ERROR;
    }
    const bool single_byte = ucnv_getMaxCharSize(converter) == 1;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (int byte = 0; byte < 256 && single_byte && U_SUCCESS(status); ++byte) {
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
        info->map[byte] = code_point;
    }
    ucnv_close(converter);
    if (!single_byte || U_FAILURE(status)) {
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
    const FileHandle file = open_file(path, "rb");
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
        const std::size_t read = std::fread(buffer, 1, static_cast<std::size_t>(chunk), file.get());
        if (std::ferror(file.get())) {
            throw_file_error(errno != 0 ? errno : EIO, path);
        }
        const bool at_end = std::feof(file.get()) != 0;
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
            result.message = reader.refusal.empty() ? XML_ErrorString(code) : reader.refusal;
            result.line = XML_GetCurrentLineNumber(parser.get());
            result.column = XML_GetCurrentColumnNumber(parser.get());
            return result;
        }
        if (at_end) {
            return {};
        }
    }
}

}  // namespace veldrith
