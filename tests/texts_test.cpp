// The text table: both languages complete, the characters users see exact.
#include <gtest/gtest.h>

#include <type_traits>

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

TEST(Texts, FlagsAndSpacesAreTheExactCharacters) {
    // Regional indicators G B and F R, then one ordinary space.
    EXPECT_EQ(text_at(text_at(texts, "fr"), "lang_btn"),
              "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7 English");
    EXPECT_EQ(text_at(text_at(texts, "en"), "lang_btn"),
              "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(INITIAL_LANG_CAPTION, text_at(text_at(texts, "fr"), "lang_btn"));
    for (const auto& [key, text] : text_at(texts, "fr")) {
        EXPECT_EQ(text.find("\xC2\xA0"), std::string::npos) << key;      // no-break space
        EXPECT_EQ(text.find("\xE2\x80\xAF"), std::string::npos) << key;  // narrow no-break space
    }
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
                  "e en place : d'autres entit\xC3\xA9s y renvoient par sa position (LOD).",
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

// English: the singular for 1 only; French: for 0 and 1.
TEST(CountedTexts, TheFormAgreesWithTheCount) {
    struct Case {
        const char* language;
        std::size_t count;
        const char* expected;
    };
    for (const Case& c : {
             Case{"en", 0, "0 files sorted"},
             Case{"en", 1, "1 file sorted"},
             Case{"en", 2, "2 files sorted"},
             Case{"en", 21, "21 files sorted"},
             Case{"fr", 0, "0 fichier tri\u00e9"},
             Case{"fr", 1, "1 fichier tri\u00e9"},
             Case{"fr", 2, "2 fichiers tri\u00e9s"},
             Case{"fr", 1000000, "1000000 fichiers tri\u00e9s"},
         }) {
        EXPECT_EQ(counted_text(c.language, "files_sorted", c.count), c.expected)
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
         "1 fichier tri\u00e9, 1 en \u00e9chec, 1 ignor\u00e9 ; 1 entit\u00e9 laiss\u00e9e en "
         "place, 1 lien LOD mis \u00e0 jour."},
        {"set summary fr, zeros", set_summary_text("fr", 0, 0, 0, 0, 0),
         "0 fichier tri\u00e9, 0 en \u00e9chec, 0 ignor\u00e9 ; 0 entit\u00e9 laiss\u00e9e en "
         "place, 0 lien LOD mis \u00e0 jour."},
        {"set summary fr, twos", set_summary_text("fr", 2, 2, 2, 2, 2),
         "2 fichiers tri\u00e9s, 2 en \u00e9chec, 2 ignor\u00e9s ; 2 entit\u00e9s laiss\u00e9es "
         "en place, 2 liens LOD mis \u00e0 jour."},
        {"set result en", set_result_text("en", 1, 0, 0, 0, 0), "1 file sorted, 0 failed."},
        {"set result fr", set_result_text("fr", 3, 1, 0, 0, 0),
         "3 fichiers tri\u00e9s, 1 en \u00e9chec."},
        {"set stopped en", set_result_text("en", 1, 2, 1, 0, 0),
         "Stopped: 1 file sorted, 2 failed, 1 not started."},
        {"set stopped fr", set_result_text("fr", 0, 0, 2, 0, 0),
         "Arr\u00eat\u00e9 : 0 fichier tri\u00e9, 0 en \u00e9chec, 2 non commenc\u00e9s."},
        {"set result fr with its LOD lines", set_result_text("fr", 2, 0, 0, 1, 2),
         "2 fichiers tri\u00e9s, 0 en \u00e9chec.\n1 entit\u00e9 laiss\u00e9e en place : "
         "d'autres entit\u00e9s y renvoient par sa position (LOD).\n2 liens LOD mis \u00e0 jour "
         "selon le nouvel ordre."},
        {"file en, one entity", file_sorted_text("en", "a.xml", 1, "/e/a.xml", 0, 0),
         "a.xml: 1 entity sorted, saved in /e/a.xml"},
        {"file en, held and links", file_sorted_text("en", "a.xml", 3, "/e/a.xml", 2, 1),
         "a.xml: 3 entities sorted, saved in /e/a.xml (2 kept in place) (1 LOD link updated)"},
        {"file fr, held and links", file_sorted_text("fr", "a.xml", 0, "/e/a.xml", 2, 1),
         "a.xml : 0 entit\u00e9 tri\u00e9e, sauvegard\u00e9 dans /e/a.xml (2 entit\u00e9s "
         "laiss\u00e9es en place) (1 lien LOD mis \u00e0 jour)"},
        {"file fr, one held", file_sorted_text("fr", "a.xml", 5, "/e/a.xml", 1, 3),
         "a.xml : 5 entit\u00e9s tri\u00e9es, sauvegard\u00e9 dans /e/a.xml (1 entit\u00e9 "
         "laiss\u00e9e en place) (3 liens LOD mis \u00e0 jour)"},
        {"check en", check_summary_text("en", 1, 1, 0), "1 map checked: 1 error, 0 notes."},
        {"check en, more", check_summary_text("en", 3, 2, 1), "3 maps checked: 2 errors, 1 note."},
        {"check fr", check_summary_text("fr", 1, 0, 2),
         "1 carte v\u00e9rifi\u00e9e : 0 erreur, 2 remarques."},
        {"no maps en", counted_text("en", "no_maps", 1),
         "No .ymap.xml file found; 1 other file skipped."},
        {"no maps fr", counted_text("fr", "no_maps", 3),
         "Aucun fichier .ymap.xml trouv\u00e9 ; 3 autres fichiers ignor\u00e9s."},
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
        {"label holding the text's placeholder", labelled_text("fr", "{text}", "x"), "{text} : x"},
        {"unknown braces kept", fill_placeholders("{a} {b} {", {{"{a}", "{b}"}}), "{b} {b} {"},
        {"each occurrence", fill_placeholders("{a}-{a}", {{"{a}", "1"}}), "1-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.made, c.expected) << c.name;
    }
}

TEST(Texts, FrenchLinesSetTheirColonsApart) {
    EXPECT_EQ(labelled_text("fr", "a.xml", "Erreur XML"), "a.xml : Erreur XML");
    EXPECT_EQ(labelled_text("en", "a.xml", "XML Error"), "a.xml: XML Error");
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
