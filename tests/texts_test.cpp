// The text table: both languages complete, the characters users see exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <vector>

#include "counted_texts.h"
#include "texts.h"
#include "user_language.h"

namespace veldrith {
namespace {

TEST(Texts, BothLanguagesHaveTheSameKeys) {
    const std::vector<std::string> keys = {"app_title",
                                           "btn_browse",
                                           "btn_cancel",
                                           "cancelled",
                                           "check_duplicate_guid",
                                           "check_duplicate_name",
                                           "check_error",
                                           "check_fewer_children",
                                           "check_hint",
                                           "check_index_range",
                                           "check_more_children",
                                           "check_name_differs",
                                           "check_negative_index",
                                           "check_not_integer_children",
                                           "check_not_integer_index",
                                           "check_note",
                                           "check_order",
                                           "check_other_order",
                                           "check_parent_missing",
                                           "check_parent_unreadable",
                                           "check_shared_name",
                                           "check_summary",
                                           "cli_check_options",
                                           "cli_help",
                                           "cli_jobs",
                                           "cli_missing_value",
                                           "cli_no_file",
                                           "cli_unexpected_argument",
                                           "cli_unknown_language",
                                           "cli_usage",
                                           "close_keep",
                                           "close_running_msg",
                                           "close_running_title",
                                           "close_stop",
                                           "err_binary_msg",
                                           "err_binary_title",
                                           "err_changed_msg",
                                           "err_duplicate_msg",
                                           "err_family_msg",
                                           "err_held_msg",
                                           "err_internal_msg",
                                           "err_same_file_msg",
                                           "err_split_msg",
                                           "err_struct_msg",
                                           "err_struct_title",
                                           "err_unexpected_msg",
                                           "err_xml_msg",
                                           "err_xml_title",
                                           "err_xml_where",
                                           "file_same",
                                           "folder_busy",
                                           "folder_no_maps",
                                           "folder_waiting",
                                           "fs_access_denied",
                                           "fs_access_denied_plain",
                                           "fs_disk_full",
                                           "fs_file_in_the_way",
                                           "fs_folder_busy",
                                           "fs_folder_in_the_way",
                                           "fs_in_use",
                                           "fs_name_too_long",
                                           "fs_not_found",
                                           "fs_not_regular",
                                           "fs_other",
                                           "fs_out_of_memory",
                                           "fs_read_only",
                                           "fs_reserved_name",
                                           "header",
                                           "instructions",
                                           "journal_stuck",
                                           "labelled",
                                           "lang_btn",
                                           "set_failures_title",
                                           "set_result",
                                           "set_stopped",
                                           "set_summary",
                                           "success",
                                           "wait"};
    ASSERT_EQ(texts.size(), 2u);
    for (const char* language : {"fr", "en"}) {
        std::vector<std::string> found;
        for (const auto& [key, text] : text_at(texts, language)) {
            found.push_back(key);
            EXPECT_FALSE(text.empty()) << language << " " << key;
        }
        EXPECT_EQ(found, keys) << language;
    }
}

// The window's first texts, kept byte for byte as they have always read: their spaces before
// ":", "!" and "?" are ordinary ones and the waiting text ends in three full stops.
const std::vector<std::string_view> KEPT_TEXTS = {
    "app_title",      "header",        "instructions",     "btn_browse",     "wait",
    "lang_btn",       "success",       "err_binary_title", "err_binary_msg", "err_struct_title",
    "err_struct_msg", "err_xml_title", "err_xml_msg",      "cancelled"};

bool kept_text(std::string_view key) {
    return std::find(KEPT_TEXTS.begin(), KEPT_TEXTS.end(), key) != KEPT_TEXTS.end();
}

TEST(Texts, FlagsAndSpacesAreTheExactCharacters) {
    // Regional indicators G B and F R, then one ordinary space.
    EXPECT_EQ(text_at(text_at(texts, "fr"), "lang_btn"),
              "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7 English");
    EXPECT_EQ(text_at(text_at(texts, "en"), "lang_btn"),
              "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(INITIAL_LANG_CAPTION, text_at(text_at(texts, "fr"), "lang_btn"));
    for (const std::string_view key : KEPT_TEXTS) {
        const std::string& text = text_at(text_at(texts, "fr"), key);
        EXPECT_EQ(text.find("\xC2\xA0"), std::string::npos) << key;      // no-break space
        EXPECT_EQ(text.find("\xE2\x80\xAF"), std::string::npos) << key;  // narrow no-break space
    }
    EXPECT_EQ(text_at(text_at(texts, "fr"), "wait"), "En attente d'un fichier...");
    EXPECT_EQ(text_at(text_at(texts, "fr"), "success"),
              "Succ\xC3\xA8s ! {count} entit\xC3\xA9s tri\xC3\xA9"
              "es.\nSauvegard\xC3\xA9 dans :\n{path}");
}

// A key that a table does not hold is an error that names it, never a read past the table's end.
TEST(Texts, AMissingKeyIsAnErrorThatNamesIt) {
    EXPECT_EQ(text_at(text_at(texts, "en"), "wait"), "Waiting for file...");
    try {
        text_at(text_at(texts, "en"), "no_such_key");
        ADD_FAILURE() << "found a text that does not exist";
    } catch (const std::out_of_range& missing) {
        EXPECT_NE(std::string(missing.what()).find("\"no_such_key\""), std::string::npos)
            << missing.what();
    }
    EXPECT_THROW(text_at(texts, "de"), std::out_of_range);
    EXPECT_THROW(text_at(counted_texts, "de"), std::out_of_range);
    EXPECT_THROW(counted_text("en", "no_such_key", 1), std::out_of_range);
}

TEST(Texts, StartInFrench) {
    EXPECT_EQ(CURRENT_LANG, "fr");
    EXPECT_EQ(&current_texts(), &text_at(texts, "fr"));
}

TEST(Texts, SuccessTextFillsCountAndDisplayPath) {
    struct Case {
        const char* language;
        std::size_t count;
        std::filesystem::path output;
        const char* expected;
        std::size_t held = 0;
        std::size_t relinked = 0;
    };
    for (const Case& c : {
             Case{"en", 0, "/opt/veldrith/export/map.xml",
                  "Success! 0 entities sorted.\nSaved in:\n.../export/map.xml"},
             Case{"en", 1234567, "relative/export/a b.ymap",
                  "Success! 1234567 entities sorted.\nSaved in:\n.../export/a b.ymap"},
             Case{"fr", 2, "/x/export/{count}.xml",
                  "Succ\xC3\xA8s ! 2 entit\xC3\xA9s tri\xC3\xA9"
                  "es.\nSauvegard\xC3\xA9 dans :\n"
                  ".../export/{count}.xml"},
             Case{"en", 3, "/x/export/lod.xml",
                  "Success! 3 entities sorted.\nSaved in:\n.../export/lod.xml\n"
                  "2 entities kept in place: other entities refer to them by position (LOD).",
                  2},
             Case{"fr", 0, "/x/export/lod.xml",
                  "Succ\xC3\xA8s ! 0 entit\xC3\xA9s tri\xC3\xA9"
                  "es.\nSauvegard\xC3\xA9 dans :\n.../export/lod.xml\n"
                  "1 entit\xC3\xA9 laiss\xC3\xA9"
                  "e en place\u00a0: d'autres entit\xC3\xA9s la d\xC3\xA9signent par sa position "
                  "(LOD).",
                  1},
             Case{"en", 4, "/x/export/family.xml",
                  "Success! 4 entities sorted.\nSaved in:\n.../export/family.xml\n"
                  "1 entity kept in place: other entities refer to it by position (LOD).\n"
                  "3 LOD links updated to the new order.",
                  1, 3},
             Case{"fr", 2, "/x/export/family.xml",
                  "Succ\xC3\xA8s ! 2 entit\xC3\xA9s tri\xC3\xA9"
                  "es.\nSauvegard\xC3\xA9 dans :\n.../export/family.xml\n"
                  "5 liens LOD mis \xC3\xA0 jour selon le nouvel ordre.",
                  0, 5},
             // The result line's own count stays in plain digits; the LOD lines' are grouped.
             Case{"fr", 148547, "/x/export/big.xml",
                  "Succ\xC3\xA8s ! 148547 entit\xC3\xA9s tri\xC3\xA9"
                  "es.\nSauvegard\xC3\xA9 dans :\n.../export/big.xml\n"
                  "12\u202f000 liens LOD mis \xC3\xA0 jour selon le nouvel ordre.",
                  0, 12000},
             Case{"en", 148547, "/x/export/big.xml",
                  "Success! 148547 entities sorted.\nSaved in:\n.../export/big.xml\n"
                  "12,000 LOD links updated to the new order.",
                  0, 12000},
         }) {
        EXPECT_EQ(success_text(c.language, c.count, display_path(c.output), c.held, c.relinked),
                  c.expected);
    }
}

TEST(CountedTexts, BothLanguagesHaveTheSameKeysAndEachFormItsCount) {
    ASSERT_EQ(counted_texts.size(), 2u);
    std::vector<std::string> english;
    for (const auto& [key, pair] : text_at(counted_texts, "en")) {
        english.push_back(key);
    }
    std::vector<std::string> french;
    for (const auto& [key, pair] : text_at(counted_texts, "fr")) {
        french.push_back(key);
    }
    EXPECT_EQ(french, english);
    for (const auto& [language, set] : counted_texts) {
        for (const auto& [key, pair] : set) {
            for (const std::string* form : {&pair.one, &pair.more}) {
                EXPECT_NE(form->find("{count}"), std::string::npos) << language << " " << key;
                EXPECT_EQ(form->find("(s)"), std::string::npos) << language << " " << key;
            }
        }
    }
}

// English: the singular for 1 only; French: for 0 and 1. Counts from 10000 on are grouped by
// thousands as each language groups them; four digits stay together.
TEST(CountedTexts, TheFormAgreesWithTheCount) {
    struct Case {
        const char* language;
        std::size_t count;
        const char* expected;
        const char* key = "files_sorted";
    };
    for (const Case& c : {
             Case{"en", 0, "0 files sorted"},
             Case{"en", 1, "1 file sorted"},
             Case{"en", 2, "2 files sorted"},
             Case{"en", 21, "21 files sorted"},
             Case{"fr", 0, "0 fichier tri\u00e9"},
             Case{"fr", 1, "1 fichier tri\u00e9"},
             Case{"fr", 2, "2 fichiers tri\u00e9s"},
             Case{"fr", 1000000, "1\u202f000\u202f000 fichiers tri\u00e9s"},
             Case{"en", 1000000, "1,000,000 files sorted"},
             Case{"fr", 148547, "148\u202f547 entit\u00e9s laiss\u00e9es en place",
                  "entities_held"},
             Case{"en", 148547, "148,547 entities kept in place", "entities_held"},
             Case{"fr", 9999, "9999 entit\u00e9s laiss\u00e9es en place", "entities_held"},
             Case{"en", 9999, "9999 entities kept in place", "entities_held"},
             Case{"fr", 10000, "10\u202f000 entit\u00e9s laiss\u00e9es en place", "entities_held"},
             Case{"en", 10000, "10,000 entities kept in place", "entities_held"},
         }) {
        EXPECT_EQ(counted_text(c.language, c.key, c.count), c.expected)
            << c.language << " " << c.count;
    }
}

// Every line made of counts: each count with the words that agree with it.
TEST(CountedTexts, SetFileAndCheckLinesAgreeWithTheirCounts) {
    struct Case {
        const char* name;
        std::string made;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"set summary en, ones", set_summary_text("en", 1, 1, 1, 1, 1),
         "1 file sorted, 1 failed, 1 skipped; 1 entity kept in place, 1 LOD link updated."},
        {"set summary en, zeros", set_summary_text("en", 0, 0, 0, 0, 0),
         "0 files sorted, 0 failed, 0 skipped; 0 entities kept in place, 0 LOD links updated."},
        {"set summary fr, ones", set_summary_text("fr", 1, 1, 1, 1, 1),
         "1 fichier tri\u00e9, 1 en \u00e9chec, 1 ignor\u00e9\u202f; 1 entit\u00e9 laiss\u00e9e en "
         "place, 1 lien LOD mis \u00e0 jour."},
        {"set summary fr, zeros", set_summary_text("fr", 0, 0, 0, 0, 0),
         "0 fichier tri\u00e9, 0 en \u00e9chec, 0 ignor\u00e9\u202f; 0 entit\u00e9 laiss\u00e9e en "
         "place, 0 lien LOD mis \u00e0 jour."},
        {"set summary fr, twos", set_summary_text("fr", 2, 2, 2, 2, 2),
         "2 fichiers tri\u00e9s, 2 en \u00e9chec, 2 ignor\u00e9s\u202f; 2 entit\u00e9s "
         "laiss\u00e9es "
         "en place, 2 liens LOD mis \u00e0 jour."},
        {"set result en", set_result_text("en", 1, 0, 0, 0, 0), "1 file sorted, 0 failed."},
        {"set result fr", set_result_text("fr", 3, 1, 0, 0, 0),
         "3 fichiers tri\u00e9s, 1 en \u00e9chec."},
        {"set stopped en", set_result_text("en", 1, 2, 1, 0, 0),
         "Stopped: 1 file sorted, 2 failed, 1 not started."},
        {"set stopped fr", set_result_text("fr", 0, 0, 2, 0, 0),
         "Arr\u00eat\u00e9\u00a0: 0 fichier tri\u00e9, 0 en \u00e9chec, 2 non commenc\u00e9s."},
        {"set result fr with its LOD lines", set_result_text("fr", 2, 0, 0, 1, 2),
         "2 fichiers tri\u00e9s, 0 en \u00e9chec.\n1 entit\u00e9 laiss\u00e9e en place\u00a0: "
         "d'autres entit\u00e9s la d\u00e9signent par sa position (LOD).\n2 liens LOD mis "
         "\u00e0 jour selon le nouvel ordre."},
        {"file en, one entity", file_sorted_text("en", "a.xml", 1, "/e/a.xml", 0, 0),
         "a.xml: 1 entity sorted, saved in /e/a.xml"},
        {"file en, held and links", file_sorted_text("en", "a.xml", 3, "/e/a.xml", 2, 1),
         "a.xml: 3 entities sorted, saved in /e/a.xml (2 kept in place) (1 LOD link updated)"},
        {"file fr, held and links", file_sorted_text("fr", "a.xml", 0, "/e/a.xml", 2, 1),
         "a.xml\u00a0: 0 entit\u00e9 tri\u00e9e\u202f; export sauvegard\u00e9 dans /e/a.xml (2 "
         "entit\u00e9s "
         "laiss\u00e9es en place) (1 lien LOD mis \u00e0 jour)"},
        {"file fr, one held", file_sorted_text("fr", "a.xml", 5, "/e/a.xml", 1, 3),
         "a.xml\u00a0: 5 entit\u00e9s tri\u00e9es\u202f; export sauvegard\u00e9 dans /e/a.xml (1 "
         "entit\u00e9 "
         "laiss\u00e9e en place) (3 liens LOD mis \u00e0 jour)"},
        {"check en", check_summary_text("en", 1, 1, 0), "1 map checked: 1 error, 0 notes."},
        {"check en, more", check_summary_text("en", 3, 2, 1), "3 maps checked: 2 errors, 1 note."},
        {"check fr", check_summary_text("fr", 1, 0, 2),
         "1 carte v\u00e9rifi\u00e9e\u00a0: 0 erreur, 2 remarques."},
        {"no maps en", counted_text("en", "no_maps", 1),
         "No .ymap.xml file found; 1 other file skipped."},
        {"no maps fr", counted_text("fr", "no_maps", 3),
         "Aucun fichier .ymap.xml trouv\u00e9\u202f; 3 autres fichiers ignor\u00e9s."},
        {"file fr, thousands", file_sorted_text("fr", "a.xml", 148547, "/e/a.xml", 0, 0),
         "a.xml\u00a0: 148\u202f547 entit\u00e9s tri\u00e9es\u202f; export sauvegard\u00e9 "
         "dans /e/a.xml"},
        {"file en, thousands", file_sorted_text("en", "a.xml", 148547, "/e/a.xml", 0, 0),
         "a.xml: 148,547 entities sorted, saved in /e/a.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.expected) << c.name;
    }
}

// A value is never read for placeholders: a file or map named like one stays as it is.
TEST(Texts, PlaceholdersAreFilledInOnePass) {
    struct Case {
        const char* name;
        std::string made;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"file named like the count", file_sorted_text("en", "{count}.xml", 7, "/e/{path}", 0, 0),
         "{count}.xml: 7 entities sorted, saved in /e/{path}"},
        {"path named like the count",
         success_text("en", 2, display_path("/x/export/{count}{path}.xml")),
         "Success! 2 entities sorted.\nSaved in:\n.../export/{count}{path}.xml"},
        {"reason naming a placeholder",
         xml_error_place(text_at(texts, "en"), 3, 4, "undefined entity '{line}'"),
         "Line 3, column 4: undefined entity '{line}'"},
        {"label holding the text's placeholder", labelled_text("fr", "{text}", "x"),
         "{text}\u00a0: x"},
        {"unknown braces kept", fill_placeholders("{a} {b} {", {{"{a}", "{b}"}}), "{b} {b} {"},
        {"each occurrence", fill_placeholders("{a}-{a}", {{"{a}", "1"}}), "1-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.expected) << c.name;
    }
}

TEST(Texts, FrenchLinesSetTheirColonsApart) {
    EXPECT_EQ(labelled_text("fr", "a.xml", "Erreur XML"), "a.xml\u00a0: Erreur XML");
    EXPECT_EQ(labelled_text("en", "a.xml", "XML Error"), "a.xml: XML Error");
}

// Every French text of the program's own, and every form of a counted one: a no-break space
// before ":", a narrow one before ";", "!" and "?", never an ordinary one; "\u2026" for an
// ellipsis; guillemets for quotes.
TEST(Texts, FrenchTextsFollowFrenchTypography) {
    std::vector<std::pair<std::string, std::string>> own;
    for (const auto& [key, text] : text_at(texts, "fr")) {
        if (!kept_text(key)) {
            own.emplace_back(key, text);
        }
    }
    for (const auto& [key, pair] : text_at(counted_texts, "fr")) {
        own.emplace_back(key + " (one)", pair.one);
        own.emplace_back(key + " (more)", pair.more);
    }
    ASSERT_GT(own.size(), 80u);
    const std::string nbsp = "\u00a0";
    const std::string narrow = "\u202f";
    for (const auto& [key, text] : own) {
        for (const char mark : {':', ';', '!', '?'}) {
            EXPECT_EQ(text.find(std::string(" ") + mark), std::string::npos) << key << " " << mark;
        }
        EXPECT_EQ(text.find(nbsp + ";"), std::string::npos) << key;
        EXPECT_EQ(text.find(nbsp + "!"), std::string::npos) << key;
        EXPECT_EQ(text.find(nbsp + "?"), std::string::npos) << key;
        EXPECT_EQ(text.find(narrow + ":"), std::string::npos) << key;
        EXPECT_EQ(text.find("..."), std::string::npos) << key;
        EXPECT_EQ(text.find("\""), std::string::npos) << key;
        EXPECT_EQ(text.find("sauvegard\u00e9 dans :"), std::string::npos) << key;
    }
    const TextSet& french = text_at(texts, "fr");
    EXPECT_EQ(
        text_at(french, "close_running_msg"),
        "Un ensemble est en cours de tri\u00a0: l'arr\u00eater et fermer\u202f?\n"
        "Les fichiers en cours seront termin\u00e9s\u202f; aucun autre ne sera commenc\u00e9. "
        "Les liens LOD seront \u00e9crits en entier ou pas du tout.");
    EXPECT_EQ(
        filled_text(french, "check_order", {{"{index}", "0"}, {"{name}", "z"}, {"{place}", "2"}}),
        "l'entit\u00e9 0 (\u00ab\u00a0z\u00a0\u00bb) n'est pas \u00e0 sa place\u00a0: le tri "
        "la met \u00e0 la position 2");
    EXPECT_NE(text_at(french, "fs_not_found").find("(cl\u00e9 USB, disque)"), std::string::npos);
    EXPECT_TRUE(text_at(french, "cli_usage").starts_with("Utilisation\u00a0: veldrith-sort "));
}

// The digits of a count alone, as the counted texts fill them in.
TEST(CountedTexts, CountsGroupTheirThousands) {
    EXPECT_EQ(count_digits("fr", 0), "0");
    EXPECT_EQ(count_digits("en", 100000), "100,000");
}

// The help names the options first, with examples, then the LOD rules; no line passes 80
// columns but the one that names the export folder, whatever its length.
TEST(Texts, HelpFitsEightyColumnsAndNamesTheExportFolder) {
    const std::string folder = "/opt/veldrith/export";
    for (const char* language : {"fr", "en"}) {
        const std::string help = help_text(language, folder);
        EXPECT_TRUE(help.starts_with(text_at(text_at(texts, language), "cli_usage") + "\n"))
            << language;
        EXPECT_EQ(help.find("{export}"), std::string::npos) << language;
        EXPECT_NE(help.find("  " + folder + "\n"), std::string::npos) << language;
        const std::size_t options = help.find("  --export-dir ");
        const std::size_t examples = help.find("veldrith-sort --check --lang");
        const std::size_t lod = help.find("numChildren");
        EXPECT_LT(options, examples) << language;
        EXPECT_LT(examples, lod) << language;
        EXPECT_NE(options, std::string::npos) << language;
        std::size_t start = 0;
        while (start < help.size()) {
            const std::size_t end = help.find('\n', start);
            const std::string_view line(help.data() + start, end - start);
            // Columns are characters: UTF-8 continuation bytes take none.
            const auto columns = std::count_if(line.begin(), line.end(), [](char byte) {
                return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
            });
            EXPECT_LE(columns, 80) << language << ": " << line;
            start = end + 1;
        }
    }
}

// Paths are shown as the system writes them, and whatever their names hold, never by throwing.
TEST(Texts, PathTextKeepsOrReplacesWhatUtf8CannotSpell) {
    using Char = std::filesystem::path::value_type;
    if constexpr (std::is_same_v<Char, char>) {
        EXPECT_EQ(path_text("dir/a\xff\xfe.xml"), "dir/a\xff\xfe.xml");  // bytes as they are
    } else {
        const std::basic_string<Char> lone{Char('a'),    Char(0xD800), Char('/'),
                                           Char(0xDC00), Char(0xD83D), Char(0xDE00)};
        EXPECT_EQ(path_text(std::filesystem::path(lone)),
                  "a\xEF\xBF\xBD\\\xEF\xBF\xBD\xF0\x9F\x98\x80");
        EXPECT_EQ(path_text("C:/maps/a.xml"), "C:\\maps\\a.xml");
    }
    EXPECT_EQ(path_text(std::filesystem::path(u8"\u00e9t\u00e9 \u65e5.xml")),
              "\u00e9t\u00e9 \u65e5.xml");
}

TEST(UserLanguage, FrenchLocalesAreFrenchAndEverythingElseEnglish) {
    struct Case {
        const char* locale;
        const char* language;
    };
    for (const Case& c : {Case{"fr", "fr"}, Case{"fr_FR.UTF-8", "fr"}, Case{"fr_CA", "fr"},
                          Case{"fr_BE@euro", "fr"}, Case{"fr.UTF-8", "fr"}, Case{"C", "en"},
                          Case{"POSIX", "en"}, Case{"C.UTF-8", "en"}, Case{"en_GB.UTF-8", "en"},
                          Case{"de_DE", "en"}, Case{"fry_DE", "en"}, Case{"", "en"}}) {
        EXPECT_EQ(language_of_locale(c.locale), c.language) << c.locale;
    }
}

}  // namespace
}  // namespace veldrith
