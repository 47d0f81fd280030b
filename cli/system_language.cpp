#include "system_language.h"

#include <cstdlib>

#include "ascii_case.h"
#include "texts.h"
#include "user_language.h"

namespace veldrith {

std::string language_code(std::string_view asked) {
    const std::string code = ascii_lower(std::string(asked.substr(0, asked.find_first_of("_-.@"))));
    return texts.find(code) != texts.end() ? code : std::string();
}

std::string first_listed_language(std::string_view list) {
    while (!list.empty()) {
        const std::size_t end = list.find(':');
        const std::string code = language_code(list.substr(0, end));
        if (!code.empty()) {
            return code;
        }
        list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    }
    return {};
}

std::string environment_language() {
    const char* list = std::getenv("LANGUAGE");
    if (list != nullptr && language_list_applies()) {
        std::string listed = first_listed_language(list);
        if (!listed.empty()) {
            return listed;
        }
    }
    return user_language();
}

}  // namespace veldrith
