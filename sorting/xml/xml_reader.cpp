#include "xml_reader.h"

#include <expat.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "file_digest.h"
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
    bool utf8_mark = false;  // the file begins with a UTF-8 byte order mark
    // No declaration names another encoding than UTF-8. (In a UTF-16 file no start tag begins
    // where a second reader may: that place is found by its bytes, `<Item` in ASCII.)
    bool utf8_input = true;
    // Whether the start tag at or past XmlCallbacks::hand_over_at is still to be met, and whether
    // it may be met in the bytes fed so far.
    bool hand_over_pending = false;
    bool hand_over_armed = false;
    bool handed_over = false;

    // Where a DTD may have left declarations unread (an external subset, parameter entities),
    // expat drops references to undeclared entities in attribute values without a word. In
    // documents with a DTD every place such a reference can be written is checked when expat
    // reads it, against the entities declared so far: attribute defaults (expanded as they are
    // declared) and start tags. References in content reach the skipped-entity handler.
    bool check_references = false;
    std::map<std::string, std::string, std::less<>> entities;  // general ones, by name: text
    std::map<std::string, std::string, std::less<>> parameter_entities;  // internal ones
    std::string raw_markup;
    bool capture_markup = false;
};

// Whether ICU takes an encoding name for UTF-8 ("utf8", "UTF-8", "cp1208", ...).
bool names_utf8(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    const char* canonical = ucnv_getAlias(name, 0, &status);
    return U_SUCCESS(status) && canonical != nullptr && std::strcmp(canonical, "UTF-8") == 0;
}

// The encoding name an XML declaration at the start of `head` gives, if any.
std::string_view declared_encoding(std::string_view head) {
    if (head.starts_with("\xEF\xBB\xBF")) {
        head.remove_prefix(3);
    }
    if (!head.starts_with("<?xml") || head.size() < 6 ||
        std::string_view(" \t\r\n").find(head[5]) == std::string_view::npos) {
        return {};
    }
    head = head.substr(0, head.find("?>"));
    const auto at = head.find("encoding");
    if (at == std::string_view::npos) {
        return {};
    }
    head.remove_prefix(at + 8);
    const auto quote = head.find_first_of("'\"");
    if (quote == std::string_view::npos ||
        head.substr(0, quote).find_first_not_of(" \t\r\n=") != std::string_view::npos) {
        return {};
    }
    const auto end = head.find(head[quote], quote + 1);
    return end == std::string_view::npos ? std::string_view()
                                         : head.substr(quote + 1, end - quote - 1);
}

// Expat's place (column counted from 0, a byte order mark included) as an editor shows it.
XmlPlace editor_place(const Reader& reader, XML_Size line, XML_Size column) {
    XmlPlace place{line, column + 1};
    if (reader.utf8_mark && place.line == 1 && place.column > 1) {
        --place.column;  // expat counts the mark; an editor does not show it
    }
    return place;
}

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

// The first entity that `markup`'s references need and that is not declared: directly, or
// through the replacement text of a declared one. Empty when there is none.
std::string undeclared_reference(std::string_view markup, const Reader& reader) {
    static constexpr std::string_view predefined[] = {"amp", "lt", "gt", "quot", "apos"};
    std::vector<std::string_view> texts{markup};  // still to scan, without recursion
    std::set<std::string_view> seen;
    while (!texts.empty()) {
        const std::string_view text = texts.back();
        texts.pop_back();
        for (auto at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
            const auto end = text.find(';', at);
            if (end == std::string_view::npos) {
                break;
            }
            const std::string_view name = text.substr(at + 1, end - at - 1);
            if (name.empty() || name[0] == '#' ||
                std::find(std::begin(predefined), std::end(predefined), name) !=
                    std::end(predefined)) {
                continue;
            }
            const auto found = reader.entities.find(name);
            if (found == reader.entities.end()) {
                return std::string(name);
            }
            if (seen.insert(found->first).second) {
                texts.push_back(found->second);
            }
        }
    }
    return {};
}

// The current markup exactly as written, through the default handler.
std::string_view current_markup(Reader& reader) {
    reader.raw_markup.clear();
    reader.capture_markup = true;
    XML_DefaultCurrent(reader.parser);
    reader.capture_markup = false;
    return reader.raw_markup;
}

// Stops the parse, and says so, when the markup `markup()` gives needs an undeclared entity.
template <class Markup>
bool refused_undeclared(Reader& reader, Markup&& markup) {
    guarded(reader, [&] {
        const std::string unknown = undeclared_reference(markup(), reader);
        if (!unknown.empty()) {
            stop(reader, "undefined entity", unknown);
        }
    });
    return !reader.refusal.empty() || reader.failure;
}

// Whether another reader takes over at the start tag now reported; asked once, at the first
// start tag at or past the place it reads from.
bool handed_over(Reader& reader) {
    const XmlCallbacks& callbacks = *reader.callbacks;
    const auto at = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(reader.parser));
    if (at < callbacks.hand_over_at) {
        return false;
    }
    reader.hand_over_pending = false;
    reader.hand_over_armed = false;
    // A DTD may declare entities and attribute defaults that a reader from the middle would miss.
    const bool exact =
        at == callbacks.hand_over_at && reader.utf8_input && !reader.check_references;
    guarded(reader, [&] { reader.handed_over = callbacks.hand_over(callbacks.user, exact); });
    if (reader.handed_over) {
        XML_StopParser(reader.parser, XML_FALSE);
    }
    return reader.handed_over || reader.failure;
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    Reader& reader = *static_cast<Reader*>(data);
    if (reader.hand_over_armed && handed_over(reader)) {
        return;
    }
    // Finding a place scans every byte since the last one found: only taken when wanted.
    const bool check = reader.check_references && attributes[0] != nullptr;
    if (check || reader.callbacks->start_place != nullptr) {
        // Taken first: in a document that expat converts (any encoding but UTF-8), passing the
        // tag to the default handler moves expat's place to the tag's end.
        const XML_Size line = XML_GetCurrentLineNumber(reader.parser);
        const XML_Size column = XML_GetCurrentColumnNumber(reader.parser);
        if (check && refused_undeclared(reader, [&] { return current_markup(reader); })) {
            reader.refused_line = line;
            reader.refused_column = column;
            return;
        }
        if (reader.callbacks->start_place != nullptr) {
            *reader.callbacks->start_place = editor_place(reader, line, column);
        }
    }
    guarded(reader,
            [&] { reader.callbacks->start_element(reader.callbacks->user, name, attributes); });
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    Reader& reader = *static_cast<Reader*>(data);
    if (reader.handed_over) {
        return;  // the end of an empty element taken over, which expat reports all the same
    }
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

// Called only for the declarations expat keeps (not those after an unread parameter entity).
void XMLCALL on_entity_declaration(void* data, const XML_Char* name, int is_parameter_entity,
                                   const XML_Char* value, int value_length, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
    Reader& reader = *static_cast<Reader*>(data);
    guarded(reader, [&] {
        // An external general entity is declared too; expat refuses it in attributes itself.
        const std::string text = value != nullptr ? std::string(value, value_length) : "";
        if (!is_parameter_entity) {
            reader.entities.emplace(name, text);
        } else if (value != nullptr) {
            reader.parameter_entities.emplace(name, text);
        }
    });
}

// The markup of an attribute default being declared: its literal, as the input holds it; or,
// for a declaration that a parameter entity brought in, that entity's whole text (expat shows
// where the reference stands, not the literal inside).
std::string_view default_markup(const Reader& reader) {
    int offset = 0;
    int size = 0;
    const char* context = XML_GetInputContext(reader.parser, &offset, &size);
    if (context == nullptr || offset >= size) {
        return {};
    }
    const std::string_view rest(context + offset, static_cast<std::size_t>(size - offset));
    if (rest[0] == '%') {
        const auto found = reader.parameter_entities.find(rest.substr(1, rest.find(';') - 1));
        return found != reader.parameter_entities.end() ? std::string_view(found->second)
                                                        : std::string_view();
    }
    return rest.substr(0, rest.find(rest[0], 1));
}

// Expat expands an attribute's default as the declaration is read, dropping what it cannot.
void XMLCALL on_attribute_declaration(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                      const XML_Char* default_value, int) {
    Reader& reader = *static_cast<Reader*>(data);
    if (reader.check_references && default_value != nullptr) {
        refused_undeclared(reader, [&] { return default_markup(reader); });
    }
}

void XMLCALL on_start_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Reader& reader = *static_cast<Reader*>(data);
    reader.check_references = true;
    XML_SetDefaultHandlerExpand(reader.parser, on_default);
}

void XMLCALL on_xml_declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    Reader& reader = *static_cast<Reader*>(data);
    if (encoding != nullptr && !names_utf8(encoding)) {
        reader.utf8_input = false;
        if (reader.utf8_mark) {
            stop(reader, "encoding specified in XML declaration is incorrect");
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

int XMLCALL on_external_entity(XML_Parser parser, const XML_Char* context, const XML_Char*,
                               const XML_Char*, const XML_Char*) {
    // Never read: a document must not pull another file into the export. An external DTD
    // subset or parameter entity (no context) is left unread, as a non-validating parser may;
    // expat then ignores the declarations that follow it. An external general entity would
    // put another file's text into the export: refused.
    if (context == nullptr) {
        return XML_STATUS_OK;
    }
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

constexpr std::size_t HEAD_SIZE = 1024;

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

Parser new_parser(const XML_Char* encoding) {
    Parser parser(XML_ParserCreate(encoding));
    if (!parser) {
        throw std::bad_alloc();
    }
    return parser;
}

// Sends the parser's events to `reader`.
void take_events(XML_Parser parser, Reader& reader) {
    reader.parser = parser;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_characters);
    XML_SetEntityDeclHandler(parser, on_entity_declaration);
    XML_SetAttlistDeclHandler(parser, on_attribute_declaration);
    XML_SetDoctypeDeclHandler(parser, on_start_doctype, nullptr);
    XML_SetXmlDeclHandler(parser, on_xml_declaration);
    XML_SetSkippedEntityHandler(parser, on_skipped_entity);
    XML_SetExternalEntityRefHandler(parser, on_external_entity);
    XML_SetUnknownEncodingHandler(parser, on_unknown_encoding, nullptr);
    // Internal parameter entities are expanded (their declarations count); external ones reach
    // on_external_entity, which reads nothing.
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_ALWAYS);
}

// A parse that failed for another reason than the document: what a callback threw, or memory
// that ran out, goes on to the caller.
void throw_unless_malformed(const Reader& reader) {
    if (reader.failure) {
        std::rethrow_exception(reader.failure);
    }
    if (XML_GetErrorCode(reader.parser) == XML_ERROR_NO_MEMORY) {
        throw std::bad_alloc();
    }
}

int chunk_size_for_parser(std::size_t chunk_size) {
    return static_cast<int>(std::clamp<std::size_t>(chunk_size, 1, INT_MAX));
}

}  // namespace

XmlReadResult read_xml_file(File file, const std::filesystem::path& path, std::size_t chunk_size,
                            const XmlCallbacks& callbacks) {
    const Parser parser = new_parser(nullptr);
    Reader reader;
    reader.callbacks = &callbacks;
    take_events(parser.get(), reader);
    reader.hand_over_pending =
        callbacks.hand_over != nullptr && callbacks.hand_over_at <= largest_hand_over_offset();

    // The first bytes, read ahead: another name of UTF-8 ("utf8") is handed to expat as UTF-8
    // before it parses the declaration (its own scheme for other encodings is limited to
    // single code units), and a byte order mark must agree with the declaration.
    std::string head(HEAD_SIZE, '\0');
    head.resize(read_up_to(file, head.data(), head.size(), path));
    if (callbacks.digest != nullptr) {
        callbacks.digest->add(head.data(), head.size());
    }
    reader.utf8_mark = head.starts_with("\xEF\xBB\xBF");
    const std::string encoding(declared_encoding(head));
    if (!encoding.empty() && names_utf8(encoding.c_str())) {
        XML_SetEncoding(parser.get(), "UTF-8");
    }

    const int chunk = chunk_size_for_parser(chunk_size);
    std::size_t head_fed = 0;
    std::uint64_t fed = 0;
    for (;;) {
        // Expat guesses the encoding from the first bytes it is given (two bytes "<\0" mean
        // UTF-16, one byte means UTF-8): it gets four at once, whatever the chunk size.
        const int piece = head_fed == 0 ? std::max(chunk, 4) : chunk;
        void* buffer = XML_GetBuffer(parser.get(), piece);
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        std::size_t read =
            std::min<std::size_t>(head.size() - head_fed, static_cast<std::size_t>(piece));
        if (read > 0) {
            std::memcpy(buffer, head.data() + head_fed, read);
            head_fed += read;
        } else {
            read =
                read_some(file, static_cast<char*>(buffer), static_cast<std::size_t>(chunk), path);
            if (callbacks.digest != nullptr) {
                callbacks.digest->add(static_cast<const char*>(buffer), read);
            }
        }
        if (callbacks.cancel != nullptr && callbacks.cancel->load(std::memory_order_relaxed)) {
            throw ReadingCancelled();
        }
        fed += read;
        reader.hand_over_armed = reader.hand_over_pending && fed > callbacks.hand_over_at;
        const bool at_end = read == 0;
        if (XML_ParseBuffer(parser.get(), static_cast<int>(read), at_end) != XML_STATUS_OK) {
            if (reader.handed_over) {
                return {};
            }
            throw_unless_malformed(reader);
            const XML_Error code = XML_GetErrorCode(parser.get());
            XmlReadResult result;
            result.status = XmlStatus::malformed;
            const bool refused = !reader.refusal.empty();
            XmlError& error = result.error;
            error.message = refused ? reader.refusal : XML_ErrorString(code);
            error.entity = reader.refused_entity;
            const XmlPlace place = editor_place(
                reader, refused ? reader.refused_line : XML_GetCurrentLineNumber(parser.get()),
                refused ? reader.refused_column : XML_GetCurrentColumnNumber(parser.get()));
            error.line = place.line;
            error.column = place.column;
            return result;
        }
        if (at_end) {
            return {};
        }
    }
}

std::uint64_t largest_hand_over_offset() {
    return static_cast<std::uint64_t>(std::numeric_limits<XML_Index>::max());
}

bool read_xml_file_from(File file, const std::filesystem::path& path, std::uint64_t offset,
                        std::string_view open_tags, std::size_t chunk_size,
                        const XmlCallbacks& callbacks, std::stop_token stop) {
    read_from(file, offset, path);
    const Parser parser = new_parser("UTF-8");
    Reader reader;
    // The open tags are the first reader's: their events were reported there.
    static constexpr XmlCallbacks SILENT{nullptr, [](void*, const char*, const char**) {},
                                         [](void*, const char*) {}, [](void*, const char*, int) {}};
    reader.callbacks = &SILENT;
    take_events(parser.get(), reader);
    if (XML_Parse(parser.get(), open_tags.data(), static_cast<int>(open_tags.size()), XML_FALSE) !=
        XML_STATUS_OK) {
        return false;
    }
    reader.callbacks = &callbacks;
    const int chunk = chunk_size_for_parser(chunk_size);
    for (;;) {
        if (stop.stop_requested()) {
            return false;
        }
        void* buffer = XML_GetBuffer(parser.get(), chunk);
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        const std::size_t read =
            read_some(file, static_cast<char*>(buffer), static_cast<std::size_t>(chunk), path);
        const bool at_end = read == 0;
        if (XML_ParseBuffer(parser.get(), static_cast<int>(read), at_end) != XML_STATUS_OK) {
            throw_unless_malformed(reader);
            return false;
        }
        if (at_end) {
            return true;
        }
    }
}

}  // namespace veldrith
