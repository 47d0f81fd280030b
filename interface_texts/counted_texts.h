// Texts that hold a count, each as a pair: the form that goes with one and the form that goes
// with more. English takes the first for 1 only ("1 file", "0 files"); French for 0 and 1
// ("0 fichier", "2 fichiers").
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace veldrith {

struct CountedText {
    std::string one;
    std::string more;
};

// Key ("files_sorted", ...) to its pair, in one language.
using CountedSet = std::map<std::string, CountedText, std::less<>>;

// Language code ("fr", "en") to its counted texts. Both sets have the same keys.
extern const std::map<std::string, CountedSet, std::less<>> counted_texts;

// What is said of a folder given for a set that held no map export, nor (when `binary_maps` is 0)
// any binary map either.
std::string no_maps_note(std::string_view language, std::size_t binary_maps);

// Whether `count` takes the first form of a pair in `language`.
bool takes_one_form(std::string_view language, std::size_t count);

// `count` in decimal digits, grouped by thousands from 10000 on as the language groups them
// (a narrow no-break space in French, "148,547" in English); four digits stay together in both.
std::string count_digits(std::string_view language, std::size_t count);

// The form of `key` that agrees with `count` in `language`, with {count} and `values` filled in
// one pass; {count} as count_digits writes it.
std::string counted_text(
    std::string_view language, std::string_view key, std::size_t count,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values = {});

}  // namespace veldrith
