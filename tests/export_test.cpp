// Where exports land, how they replace what was there, and how failures are reported.
#include <fstream>
#include <map>

#include "export_file.h"
#include "test_support.h"
#include "texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace veldrith::test {
namespace {

const std::string UNSORTED =
    "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
    "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>";

using Export = ScratchDir;

TEST_F(Export, DefaultFolderIsBesideTheProgram) {
#ifdef __linux__
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(get_app_path(), program.parent_path());
#endif
    EXPECT_EQ(default_export_dir(), get_app_path() / "export");

    const std::string name = "default-" + dir.filename().string() + ".ymap";
    write_bytes(dir / name, UNSORTED);
    const auto result = sort_xml_by_archetype(dir / name, Presenter{});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->output_path, default_export_dir() / name);
    EXPECT_EQ(result->count, 2u);
    EXPECT_TRUE(std::filesystem::remove(result->output_path));
}

TEST_F(Export, ReplacesAFileChosenFromTheExportFolder) {
    std::filesystem::create_directories(export_dir());
    const std::filesystem::path chosen = export_dir() / "map.xml";
    write_bytes(chosen, UNSORTED);
    SortOptions options;
    options.export_dir = export_dir();
    const SortOutcome outcome = run_sort(chosen, options);
    ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.description;
    EXPECT_EQ(outcome.output_path, chosen);
    const std::string sorted = read_bytes(chosen);
    EXPECT_LT(sorted.find(">a<"), sorted.find(">b<"));
    EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{"map.xml"});

    // Sorting the sorted file again changes nothing.
    EXPECT_EQ(run_sort(chosen, options).status, SortStatus::ok);
    EXPECT_EQ(read_bytes(chosen), sorted);
}

TEST_F(Export, SameNameFromAnotherFolderReplacesTheEarlierExport) {
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    write_bytes(dir / "one" / "map.xml", UNSORTED);
    write_bytes(dir / "two" / "map.xml", "<CMapData><entities/></CMapData>");
    SortOptions options;
    options.export_dir = export_dir() / "nested" / "deeper";  // missing parents are made
    EXPECT_EQ(run_sort(dir / "one" / "map.xml", options).count, 2u);
    const SortOutcome second = run_sort(dir / "two" / "map.xml", options);
    EXPECT_EQ(second.count, 0u);
    EXPECT_NE(read_bytes(second.output_path).find("<entities />"), std::string::npos);
    EXPECT_EQ(files_in(options.export_dir), std::vector<std::string>{"map.xml"});
}

TEST_F(Export, LongestFileNamesCanBeExported) {
    const std::string name = std::string(251, 'n') + ".xml";  // 255 bytes, the usual limit
    const SortedBytes sorted = sort_bytes(dir, UNSORTED, {}, name);
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.description;
    EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{name});
}

TEST_F(Export, UnreadableInputIsAnError) {
    SortOptions options;
    options.export_dir = export_dir();
    const SortOutcome missing = run_sort(dir / "missing.xml", options);
    EXPECT_EQ(missing.status, SortStatus::failed);
    EXPECT_EQ(missing.description, path_text(dir / "missing.xml") + ": No such file or directory");

    const SortOutcome folder = run_sort(dir, options);
    EXPECT_EQ(folder.status, SortStatus::failed);
    EXPECT_EQ(folder.description, path_text(dir) + ": " + std::string(FOLDER_READ_AS_FILE));
    EXPECT_FALSE(std::filesystem::exists(export_dir()));
}

TEST_F(Export, ExportStandingAsAFileIsAnError) {
    write_bytes(export_dir(), "not a folder");
    const SortedBytes sorted = sort_bytes(dir, UNSORTED);
    EXPECT_EQ(sorted.outcome.status, SortStatus::failed);
    EXPECT_EQ(sorted.outcome.description,
              path_text(export_dir() / "map.xml") + ": " + std::string(PATH_THROUGH_A_FILE));
    EXPECT_EQ(read_bytes(export_dir()), "not a folder");
}

#ifndef _WIN32
// Makes a folder unwritable even for root, where the file system allows it.
bool make_unwritable(const std::filesystem::path& folder) {
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (access(folder.c_str(), W_OK) != 0) {
        return true;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    const bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) {
        close(fd);
    }
    return done;
}

void make_writable(const std::filesystem::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) {
        close(fd);
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST_F(Export, ReadOnlyExportFolderIsAnErrorAndKeepsTheOldExport) {
    std::filesystem::create_directories(export_dir());
    write_bytes(export_dir() / "map.xml", "old");
    if (!make_unwritable(export_dir())) {
        make_writable(export_dir());
        GTEST_SKIP() << "cannot make a folder read-only here";
    }
    const SortedBytes sorted = sort_bytes(dir, UNSORTED);
    make_writable(export_dir());
    EXPECT_EQ(sorted.outcome.status, SortStatus::failed);
    EXPECT_EQ(sorted.outcome.description.rfind(path_text(export_dir() / "map.xml") + ": ", 0), 0u)
        << sorted.outcome.description;
    EXPECT_EQ(read_bytes(export_dir() / "map.xml"), "old");
    EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{"map.xml"});
}

// A write that fails halfway (here: past the file size limit) leaves the earlier export whole
// and no scratch file behind.
TEST_F(Export, FailedWriteKeepsTheOldExportAndLeavesNoScratchFile) {
    std::filesystem::create_directories(export_dir());
    write_bytes(export_dir() / "map.xml", "old");
    std::string big = "<CMapData><entities>";
    for (int i = 0; i < 20000; ++i) {
        big += "<Item><archetypeName>n" + std::to_string(i) + "</archetypeName></Item>";
    }
    big += "</entities></CMapData>";
    write_bytes(dir / "map.xml", big);

    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = 100000;
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    SortOptions options;
    options.export_dir = export_dir();
    const SortOutcome outcome = run_sort(dir / "map.xml", options);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(outcome.status, SortStatus::failed);
    EXPECT_EQ(outcome.description, path_text(export_dir() / "map.xml") + ": File too large");
    EXPECT_EQ(read_bytes(export_dir() / "map.xml"), "old");
    EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{"map.xml"});
}
#endif

// The boxes a run shows, in the language current when it starts.
TEST_F(Export, FailuresAreShownInTheCurrentLanguage) {
    struct Shown {
        std::string kind, title, text;
    };
    std::vector<Shown> shown;
    const Presenter presenter{[&](const std::string& title, const std::string& text) {
                                  shown.push_back({"warning", title, text});
                              },
                              [&](const std::string& title, const std::string& text) {
                                  shown.push_back({"error", title, text});
                              },
                              {}};
    struct Case {
        std::string input;
        const char* kind;
        const char* key;  // texts under key + "_title" and key + "_msg"; none for "Error"
        std::map<std::string, std::string> place;  // the XML error box's last line, by language
    };
    const std::vector<Case> cases = {
        {"RSC7 binary", "warning", "err_binary", {}},
        {"<CMapData><entities></CMapData>",
         "error",
         "err_xml",
         {{"fr", "\n\nLigne 1, colonne 23 : balise mal appari\u00e9e"},
          {"en", "\n\nLine 1, column 23: mismatched tag"}}},
        {"<CMapData><other/></CMapData>", "error", "err_struct", {}},
    };
    write_bytes(export_dir(), "a file where the folder should be");
    for (const char* language : {"fr", "en"}) {
        CURRENT_LANG = language;
        const TextSet& set = texts.at(language);
        for (const Case& c : cases) {
            shown.clear();
            write_bytes(dir / "in.xml", c.input);
            SortOptions options;
            options.export_dir = dir / "unused";
            EXPECT_FALSE(sort_xml_by_archetype(dir / "in.xml", presenter, options).has_value());
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, c.kind);
            EXPECT_EQ(shown[0].title, set.at(std::string(c.key) + "_title"));
            EXPECT_EQ(shown[0].text, set.at(std::string(c.key) + "_msg") +
                                         (c.place.empty() ? std::string() : c.place.at(language)));
        }
        shown.clear();
        write_bytes(dir / "in.xml", UNSORTED);
        SortOptions options;
        options.export_dir = export_dir();
        EXPECT_FALSE(sort_xml_by_archetype(dir / "in.xml", presenter, options).has_value());
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, "error");
        EXPECT_EQ(shown[0].title, "Error");
        EXPECT_EQ(shown[0].text,
                  path_text(export_dir() / "in.xml") + ": " + std::string(PATH_THROUGH_A_FILE));
    }
    CURRENT_LANG = "fr";
    EXPECT_FALSE(std::filesystem::exists(dir / "unused"));
}

}  // namespace
}  // namespace veldrith::test
