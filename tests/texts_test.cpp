// The text table: both languages complete, the characters users see exact.
#include <gtest/gtest.h>

#include "texts.h"

namespace veldrith {
namespace {

TEST(Texts, BothLanguagesHaveTheSameKeys) {
    const std::vector<std::string> keys = {"app_title",
                                           "btn_browse",
                                           "btn_cancel",
                                           "cancelled",
                                           "check_ambiguous_children",
                                           "check_duplicate_guid",
                                           "check_duplicate_name",
                                           "check_error",
                                           "check_fewer_children",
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
                                           "check_summary",
                                           "check_undeclared_children",
                                           "err_binary_msg",
                                           "err_binary_title",
                                           "err_changed_msg",
                                           "err_duplicate_msg",
                                           "err_family_msg",
                                           "err_same_file_msg",
                                           "err_struct_msg",
                                           "err_struct_title",
                                           "err_xml_msg",
                                           "err_xml_title",
                                           "err_xml_where",
                                           "file_kept",
                                           "file_relinked",
                                           "file_same",
                                           "file_sorted",
                                           "fs_access_denied",
                                           "fs_disk_full",
                                           "fs_file_in_the_way",
                                           "fs_folder_in_the_way",
                                           "fs_in_use",
                                           "fs_name_too_long",
                                           "fs_not_found",
                                           "fs_other",
                                           "fs_out_of_memory",
                                           "fs_read_only",
                                           "header",
                                           "instructions",
                                           "kept",
                                           "lang_btn",
                                           "relinked",
                                           "set_failures_title",
                                           "set_result",
                                           "set_stopped",
                                           "set_summary",
                                           "success",
                                           "wait"};
    ASSERT_EQ(texts.size(), 2u);
    for (const char* language : {"fr", "en"}) {
        std::vector<std::string> found;
        for (const auto& [key, text] : texts.at(language)) {
            found.push_back(key);
            EXPECT_FALSE(text.empty()) << language << " " << key;
        }
        EXPECT_EQ(found, keys) << language;
    }
}

TEST(Texts, FlagsAndSpacesAreTheExactCharacters) {
    // Regional indicators G B and F R, then one ordinary space.
    EXPECT_EQ(texts.at("fr").at("lang_btn"), "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7 English");
    EXPECT_EQ(texts.at("en").at("lang_btn"),
              "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 Fran\xC3\xA7"
              "ais");
    EXPECT_EQ(INITIAL_LANG_CAPTION, texts.at("fr").at("lang_btn"));
    for (const auto& [key, text] : texts.at("fr")) {
        EXPECT_EQ(text.find("\xC2\xA0"), std::string::npos) << key;      // no-break space
        EXPECT_EQ(text.find("\xE2\x80\xAF"), std::string::npos) << key;  // narrow no-break space
    }
    EXPECT_EQ(texts.at("fr").at("success"),
              "Succ\xC3\xA8s ! {count} entit\xC3\xA9s tri\xC3\xA9"
              "es.\nSauvegard\xC3\xA9 dans :\n{path}");
}

TEST(Texts, StartInFrench) {
    EXPECT_EQ(CURRENT_LANG, "fr");
    EXPECT_EQ(&current_texts(), &texts.at("fr"));
}

TEST(Texts, SuccessTextFillsCountAndDisplayPath) {
    struct Case {
        const char* language;
        std::size_t count;
        std::filesystem::path output;
        const char* expected;
        std::size_t kept = 0;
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
                  "1 entit\xC3\xA9s laiss\xC3\xA9"
                  "es en place : d'autres entit\xC3\xA9s y renvoient par leur position (LOD).",
                  1},
             Case{"en", 4, "/x/export/family.xml",
                  "Success! 4 entities sorted.\nSaved in:\n.../export/family.xml\n"
                  "1 entities kept in place: other entities refer to them by position (LOD).\n"
                  "3 LOD links updated to the new order.",
                  1, 3},
             Case{"fr", 2, "/x/export/family.xml",
                  "Succ\xC3\xA8s ! 2 entit\xC3\xA9s tri\xC3\xA9"
                  "es.\nSauvegard\xC3\xA9 dans :\n.../export/family.xml\n"
                  "5 liens LOD mis \xC3\xA0 jour selon le nouvel ordre.",
                  0, 5},
         }) {
        EXPECT_EQ(
            success_text(texts.at(c.language), c.count, display_path(c.output), c.kept, c.relinked),
            c.expected);
    }
}

}  // namespace
}  // namespace veldrith
