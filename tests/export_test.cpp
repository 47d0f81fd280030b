// Where exports land, how they replace what was there, and how failures are reported.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <optional>
#include <thread>

#include "export_file.h"
#include "export_ledger.h"
#include "folder_lock.h"
#include "map_set.h"
#include "platform_files.h"
#include "test_support.h"
#include "texts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

namespace veldrith::test {
namespace {

const std::string UNSORTED =
    "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
    "<Item><archetypeName>a</archetypeName></Item></entities></CMapData>";

using Export = ScratchDir;

// An unsorted map in `folder` (made when missing), as a user chooses it there.
std::filesystem::path unsorted_in(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    write_bytes(folder / "map.xml", UNSORTED);
    return folder / "map.xml";
}

SortOptions exporting_to(const std::filesystem::path& folder) {
    SortOptions options;
    options.export_dir = folder;
    return options;
}

// A map large enough to be read in two parts at once, while a core is free, is written byte for
// byte as when it is read on one, its links across the parts rewritten alike.
TEST_F(Export, LargeMapIsWrittenAlikeWithAndWithoutAFreeCore) {
    const std::string xml = large_linked_map();
    ASSERT_GT(xml.size(), DEFAULT_TWO_PARTS_FROM_SIZE);
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    SortOptions one_core;
    one_core.reading.spare_core = false;
    const SortedBytes alone = sort_bytes(dir / "one", xml, one_core);
    const SortedBytes beside = sort_bytes(dir / "two", xml);
    ASSERT_EQ(alone.outcome.status, SortStatus::ok);
    ASSERT_EQ(beside.outcome.status, SortStatus::ok);
    EXPECT_EQ(beside.outcome.count, 60000u);
    EXPECT_EQ(beside.outcome.relinked, alone.outcome.relinked);
    EXPECT_GT(beside.outcome.relinked, 1900u);  // of 2,000 links, a few keep their value
    EXPECT_TRUE(beside.output == alone.output);
    EXPECT_EQ(broken_large_map_link(xml), "");
    EXPECT_EQ(broken_large_map_link(beside.output), "");
    EXPECT_LT(beside.output.find("<archetypeName>prop_0<"),
              beside.output.find("<archetypeName>prop_1<"));
}

// A file sorted alone stops once cancelled, wherever it is (before its reading, inside either
// part of a large one, before its export is written): the earlier export stays as it was and
// nothing of the run is left beside it.
TEST_F(Export, ACancelledRunWritesNothing) {
    const std::string large = large_linked_map();
    for (const char* step : {"read", "second part", "plan"}) {
        SCOPED_TRACE(step);
        const std::filesystem::path folder = dir / step;
        std::filesystem::create_directories(folder / "export");
        write_bytes(folder / "map.xml", large);
        write_bytes(folder / "export" / "map.xml", "earlier");
        std::atomic<bool> cancel = false;
        const ScopedStepFault cancelled_there(
            [&](std::string_view reached, const std::filesystem::path&) {
                if (reached == step) {
                    cancel = true;
                }
            });
        SortOptions options = exporting_to(folder / "export");
        options.cancel = &cancel;
        EXPECT_EQ(run_sort(folder / "map.xml", options).status, SortStatus::cancelled);
        EXPECT_TRUE(cancel);
        EXPECT_EQ(read_bytes(folder / "export" / "map.xml"), "earlier");
        EXPECT_EQ(files_in(folder / "export"), std::vector<std::string>{"map.xml"});
    }
}

#ifndef _WIN32
// A pipe or a device named as a map is refused at once, never waited on (a FIFO would hold the
// open until a writer comes), and never read twice.
TEST_F(Export, PipesAndDevicesAreRefusedNotWaitedOn) {
    ASSERT_EQ(::mkfifo((dir / "fifo.ymap.xml").c_str(), 0600), 0);
    for (const std::filesystem::path& given :
         {dir / "fifo.ymap.xml", std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(given);
        const SortOutcome outcome = run_sort(given, exporting_to(dir / "export"));
        EXPECT_EQ(outcome.status, SortStatus::failed);
        EXPECT_EQ(outcome.file_problem, FileProblem::not_regular);
    }
    // In a folder, it is one of the files that are not maps.
    write_bytes(dir / "a.ymap.xml", UNSORTED);
    const MapSet set = gather_map_set({dir}, dir / "export");
    EXPECT_EQ(set.entries.size(), 1u);
    EXPECT_EQ(set.other_files, 1u);
}
#endif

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
    const std::filesystem::path chosen = unsorted_in(export_dir());
    const SortOptions options = exporting_to(export_dir());
    const SortOutcome outcome = run_sort(chosen, options);
    ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
    EXPECT_EQ(outcome.output_path, chosen);
    const std::string sorted = read_bytes(chosen);
    EXPECT_LT(sorted.find(">a<"), sorted.find(">b<"));
    EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{"map.xml"});

    // Sorting the sorted file again changes nothing.
    EXPECT_EQ(run_sort(chosen, options).status, SortStatus::ok);
    EXPECT_EQ(read_bytes(chosen), sorted);
}

// A file sorted alone while another run holds its export folder: nothing is written there.
TEST_F(Export, AFolderAnotherRunHoldsIsLeftAlone) {
    const std::filesystem::path chosen = unsorted_in(export_dir());
    const SortOptions options = exporting_to(export_dir());
    {
        const FolderLock other_run = try_lock_folder(export_dir());
        ASSERT_TRUE(other_run.held());
        const SortOutcome outcome = run_sort(chosen, options);
        EXPECT_EQ(outcome.status, SortStatus::failed);
        EXPECT_EQ(outcome.file_problem, FileProblem::folder_busy);
        EXPECT_EQ(read_bytes(chosen), UNSORTED);
    }
    EXPECT_EQ(run_sort(chosen, options).status, SortStatus::ok);
}

// An editor saves the chosen file while its sorted form is being written: the save stays.
TEST_F(Export, AFileSavedBeforeItsExportReplacesItIsNotOverwritten) {
    const std::filesystem::path chosen = unsorted_in(export_dir());
    const std::string saved = std::string(UNSORTED) + "<!-- saved -->\n";
    const FileCallLog log([&](FileCall call, const std::filesystem::path&) {
        if (call == FileCall::create_file) {
            write_bytes(chosen, saved);
        }
        return 0;
    });
    const SortOptions options = exporting_to(export_dir());
    const SortOutcome outcome = run_sort(chosen, options);
    EXPECT_EQ(outcome.status, SortStatus::changed);
    EXPECT_EQ(outcome.related_path, chosen);
    EXPECT_EQ(read_bytes(chosen), saved);
    EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{"map.xml"});
}

// A flush that fails after the move (the folder's; on Windows, the moved file's): the export is
// in place, and told so (told unwritten, the user would sort again what is already sorted, or
// look for the old file).
TEST_F(Export, AFlushFailingAfterTheMoveLeavesTheExportToldInPlace) {
    for (const FileCall failing : {FileCall::flush_folder, FileCall::flush_moved}) {
        SCOPED_TRACE(file_call_name(failing));
        const std::filesystem::path chosen = unsorted_in(export_dir());
        const FileCallLog log([failing](FileCall call, const std::filesystem::path&) {
            return call == failing ? DEVICE_FAILED : 0;
        });
        const SortOptions options = exporting_to(export_dir());
        const SortOutcome outcome = run_sort(chosen, options);
        EXPECT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
        const std::string sorted = read_bytes(chosen);
        EXPECT_LT(sorted.find(">a<"), sorted.find(">b<"));
        EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{"map.xml"});
    }
}

// A read-only earlier export, and a read-only input sorted in place, are replaced as any other
// file (POSIX systems rename over a file whatever its mode), byte for byte; the export is a new
// file, writable as every export.
TEST_F(Export, ReadOnlyFilesAreReplacedAsAnyOther) {
    std::filesystem::create_directories(dir / "reference");
    const SortedBytes expected = sort_bytes(dir / "reference", UNSORTED);
    ASSERT_EQ(expected.outcome.status, SortStatus::ok) << expected.outcome.failure;
    struct Row {
        const char* name;
        bool in_place;  // else over an earlier export
    };
    for (const Row& row :
         {Row{"an earlier export", false}, Row{"an input sorted in place", true}}) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path run = dir / (row.in_place ? "in_place" : "earlier");
        const std::filesystem::path target = run / "export" / "map.xml";
        std::filesystem::create_directories(run / "export");
        std::filesystem::path input;
        if (row.in_place) {
            input = unsorted_in(run / "export");
        } else {
            write_bytes(target, "earlier");
            input = unsorted_in(run);
        }
        make_read_only(target);
        ASSERT_TRUE(is_read_only(target));
        const SortOutcome outcome = run_sort(input, exporting_to(run / "export"));
        ASSERT_EQ(outcome.status, SortStatus::ok) << outcome.failure;
        EXPECT_EQ(read_bytes(target), expected.output);
        EXPECT_FALSE(is_read_only(target));
        EXPECT_EQ(files_in(run / "export"), std::vector<std::string>{"map.xml"});
    }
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
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.failure;
    EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{name});
}

// A failure the user can act on: how it is brought about, and what the run says of it.
struct FileFailureRow {
    std::string name;
    std::function<std::filesystem::path(const std::filesystem::path& dir)> prepare;  // input
    FileProblem problem;
    std::function<std::filesystem::path(const std::filesystem::path& dir)> concerned;
    std::string system_words;
};
void PrintTo(const FileFailureRow& row, std::ostream* out) {
    *out << row.name;
}

std::filesystem::path sortable_input(const std::filesystem::path& at) {
    write_bytes(at / "map.xml", UNSORTED);
    return at / "map.xml";
}

std::filesystem::path its_export(const std::filesystem::path& at) {
    return at / "export" / "map.xml";
}

std::vector<FileFailureRow> file_failures() {
    return {
        {"missing input", [](const std::filesystem::path& at) { return at / "missing.xml"; },
         FileProblem::not_found, [](const std::filesystem::path& at) { return at / "missing.xml"; },
         missing_file()},
        {"folder as input",
         [](const std::filesystem::path& at) {
             std::filesystem::create_directories(at / "folder.xml");
             return at / "folder.xml";
         },
         FileProblem::folder_in_the_way,
         [](const std::filesystem::path& at) { return at / "folder.xml"; }, folder_read_as_file()},
        {"export folder is a file",
         [](const std::filesystem::path& at) {
             write_bytes(at / "export", "not a folder");
             return sortable_input(at);
         },
         FileProblem::file_in_the_way, its_export, path_through_a_file()},
        {"a folder stands at the export",
         [](const std::filesystem::path& at) {
             std::filesystem::create_directories(at / "export" / "map.xml" / "inside");
             return sortable_input(at);
         },
         FileProblem::folder_in_the_way, its_export, export_onto_folder()},
    };
}

class FileFailures : public ScratchDir, public ::testing::WithParamInterface<FileFailureRow> {};

// Each failure the user can act on is told apart, names the path concerned and leaves no
// export or scratch file behind.
TEST_P(FileFailures, SayWhatWentWrong) {
    const FileFailureRow& c = GetParam();
    SortOptions options;
    options.export_dir = dir / "export";
    const SortOutcome outcome = run_sort(c.prepare(dir), options);
    EXPECT_EQ(outcome.status, SortStatus::failed);
    EXPECT_EQ(outcome.file_problem, c.problem) << outcome.failure;
    EXPECT_EQ(outcome.failure, path_text(c.concerned(dir)) + ": " + c.system_words);
    if (std::filesystem::is_directory(options.export_dir)) {
        const auto left = files_in(options.export_dir);
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"map.xml"});
    }
}

INSTANTIATE_TEST_SUITE_P(Export, FileFailures, ::testing::ValuesIn(file_failures()), RowName());

// Writing a map that was read for its records only is the program contradicting itself: an
// internal error to report, told as such in both languages, and nothing is written.
TEST_F(Export, AMapReadForItsRecordsOnlyIsAnInternalErrorToWrite) {
    write_bytes(dir / "map.xml", UNSORTED);
    SortOptions options;
    options.export_dir = export_dir();
    options.reading.lay_out = false;
    LoadedMap loaded;
    ASSERT_EQ(load_map(dir / "map.xml", options, loaded).status, SortStatus::ok);
    const SortOutcome outcome =
        write_map(loaded, plan_families({&loaded.links}).front(), dir / "map.xml", options);
    EXPECT_EQ(outcome.status, SortStatus::internal_error);
    EXPECT_EQ(outcome.failure,
              path_text(dir / "map.xml") + ": a map read for its links only cannot be written");
    for (const char* language : {"en", "fr"}) {
        const FailureMessage message = failure_message(outcome, language);
        EXPECT_FALSE(message.warning);
        EXPECT_EQ(message.title, ERROR_TITLE);
        EXPECT_EQ(message.text,
                  text_at(text_at(texts, language), "err_internal_msg") + "\n\n" + outcome.failure);
    }
    EXPECT_FALSE(std::filesystem::exists(export_dir()));
}

// What the user is told to do about a file problem, in both languages: to move Veldrith out of
// Program Files only for a place in it, to close or wait for the program that holds a file.
TEST(FileProblems, EachIsToldItsAdvice) {
    struct Row {
        const char* name;
        FileProblem problem;
        const char* key;
    };
    const Row rows[] = {
        {"access denied", FileProblem::access_denied, "fs_access_denied_plain"},
        {"access denied in Program Files", FileProblem::access_denied_in_programs,
         "fs_access_denied"},
        {"held by another program", FileProblem::in_use, "fs_in_use"},
        {"read-only drive", FileProblem::read_only, "fs_read_only"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SortOutcome outcome;
        outcome.status = SortStatus::failed;
        outcome.file_problem = row.problem;
        outcome.failure = "map.xml: the system's words";
        for (const char* language : {"en", "fr"}) {
            const FailureMessage message = failure_message(outcome, language);
            EXPECT_EQ(message.text,
                      text_at(text_at(texts, language), row.key) + "\n\n" + outcome.failure);
        }
    }
}

// Which paths lie in the folders where programs are installed: any below them, whatever the
// case of their names; none on systems without such folders.
TEST_F(Export, OnlyPathsInProgramsFoldersAreToldTheirs) {
#ifdef _WIN32
    EXPECT_FALSE(programs_folders().empty());
#else
    EXPECT_TRUE(programs_folders().empty());
#endif
    struct Row {
        std::string name;
        std::filesystem::path path;
        bool inside;
    };
    std::vector<Row> rows = {{"a scratch folder", dir / "map.xml", false}};
    for (const std::filesystem::path& folder : programs_folders()) {
        std::string upper = folder.string();
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        rows.push_back({"the folder itself", folder, true});
        rows.push_back({"a file deep in it", folder / "Veldrith" / "export" / "map.xml", true});
        rows.push_back({"its name in capitals", std::filesystem::path(upper) / "map.xml", true});
        rows.push_back({"a folder whose name begins alike",
                        folder.parent_path() / (folder.filename().string() + " Extra") / "map.xml",
                        false});
    }
    for (const Row& row : rows) {
        EXPECT_EQ(in_programs_folder(row.path), row.inside) << row.name << ": " << row.path;
    }
    // A refusal there is told as such, elsewhere as a plain refusal.
#ifdef _WIN32
    constexpr int ACCESS_DENIED = 5;  // ERROR_ACCESS_DENIED
#else
    constexpr int ACCESS_DENIED = EACCES;
#endif
    const FileCallLog log([](FileCall call, const std::filesystem::path&) {
        return call == FileCall::open_for_reading ? ACCESS_DENIED : 0;
    });
    for (const Row& row : rows) {
        const SortOutcome outcome = run_sort(row.path, exporting_to(export_dir()));
        EXPECT_EQ(outcome.status, SortStatus::failed) << row.name;
        EXPECT_EQ(outcome.file_problem,
                  row.inside ? FileProblem::access_denied_in_programs : FileProblem::access_denied)
            << row.name;
    }
}

// Which file systems keep a file's identifier when it is renamed, by the name and flags Windows
// gives them: the FAT family makes it from the place of the file's entry in its folder.
TEST(FileIdentities, LastRenamesButOnFat) {
    struct Row {
        const char* file_system;
        std::uint32_t flags;
        bool lasting;
    };
    const Row rows[] = {
        {"NTFS", OPENS_BY_FILE_ID, true},
        {"NTFS", 0, true},  // as Wine shows it
        {"ReFS", OPENS_BY_FILE_ID, true},
        {"FAT", 0, false},
        {"FAT32", 0, false},
        {"fat32", OPENS_BY_FILE_ID, false},
        {"exFAT", 0, false},
        {"SMB", OPENS_BY_FILE_ID, true},
        {"SMB", 0, false},
        {"", 0, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(identifiers_last_renames(row.file_system, row.flags), row.lasting)
            << row.file_system << " " << row.flags;
    }
}

// A failed file operation is a std::system_error with the system's code, and says the path
// concerned and the system's words; a failure no system call reported has a code of its own.
TEST_F(Export, FileFailuresCarryTheSystemsCode) {
    try {
        open_for_reading(dir / "missing.xml");
        ADD_FAILURE() << "opened a missing file";
    } catch (const std::system_error& thrown) {
        EXPECT_EQ(thrown.code(), system_code(MISSING_FILE));
        EXPECT_EQ(thrown.what(), path_text(dir / "missing.xml") + ": " + missing_file());
        const auto* failure = dynamic_cast<const FileFailure*>(&thrown);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->error().problem, FileProblem::not_found);
        EXPECT_EQ(failure->error().path, dir / "missing.xml");
        EXPECT_EQ(failure->error().system_text, missing_file());
    }
    const FileFailure taken(FileError{FileProblem::other, dir / "a", "no free name"});
    EXPECT_EQ(taken.code(), std::errc::file_exists);
    EXPECT_EQ(std::string(taken.what()), path_text(dir / "a") + ": no free name");
}

// A run clears the scratch files whose writers are gone from the folders it writes into, and
// leaves the ones still held, by this process too.
TEST_F(Export, ScratchFilesOfGoneWritersAreRemovedHeldOnesKept) {
    std::filesystem::create_directories(export_dir());
    ScratchFile held = create_scratch_file(export_dir(), export_dir() / "held.xml");
    if (held.path.empty()) {
        // Nameless while it is written, where the file system allows it: nothing to leave.
        EXPECT_EQ(files_in(export_dir()), std::vector<std::string>{});
        name_scratch_file(held, export_dir() / "held.xml");
    }
    ASSERT_TRUE(is_scratch_name(held.path.filename())) << held.path;
    write_bytes(export_dir() / ".veldrith-77.tmp", "a killed run's");
    for (const char* other : {".veldrith-.tmp", ".veldrith-7x.tmp", "veldrith-7.tmp"}) {
        EXPECT_FALSE(is_scratch_name(other)) << other;
        write_bytes(export_dir() / other, "not a scratch file");
    }

    const SortedBytes sorted = sort_bytes(dir, UNSORTED);
    ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.failure;
    std::vector<std::string> left{".veldrith-.tmp", ".veldrith-7x.tmp", "veldrith-7.tmp",
                                  path_text(held.path.filename()), "map.xml"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(files_in(export_dir()), left);

    discard_scratch_file(held);
    EXPECT_EQ(files_in(export_dir()),
              (std::vector<std::string>{".veldrith-.tmp", ".veldrith-7x.tmp", "map.xml",
                                        "veldrith-7.tmp"}));
}

// Only an export that replaces one of the run's inputs is flushed to the disk; once written, it
// is that input's only copy, so a second export over it is flushed too.
TEST_F(Export, OnlyExportsReplacingAnInputAreFlushed) {
    std::filesystem::create_directories(export_dir());
    write_bytes(dir / "map.xml", UNSORTED);
    write_bytes(export_dir() / "map.xml", "an earlier export");
    write_bytes(export_dir() / "chosen.xml", UNSORTED);
    ExportLedger ledger(file_identities({dir / "map.xml", export_dir() / "chosen.xml"}));
    EXPECT_FALSE(replaces_input(&ledger, export_dir() / "map.xml", dir / "map.xml"));
    EXPECT_FALSE(replaces_input(&ledger, export_dir() / "new.xml", dir / "new.xml"));
    EXPECT_TRUE(replaces_input(&ledger, export_dir() / "chosen.xml", export_dir() / "chosen.xml"));
    EXPECT_TRUE(replaces_input(nullptr, export_dir() / "chosen.xml", export_dir() / "chosen.xml"));
    EXPECT_FALSE(replaces_input(nullptr, export_dir() / "map.xml", dir / "map.xml"));

    SortOptions options;
    options.export_dir = export_dir();
    options.ledger = &ledger;
    ASSERT_EQ(run_sort(export_dir() / "chosen.xml", options).status, SortStatus::ok);
    EXPECT_TRUE(replaces_input(&ledger, export_dir() / "chosen.xml", export_dir() / "chosen.xml"));
    ASSERT_EQ(run_sort(dir / "map.xml", options).status, SortStatus::ok);
    EXPECT_FALSE(replaces_input(&ledger, export_dir() / "map.xml", dir / "map.xml"));
}

// An export that replaces its input is that map's only copy: its data reach the disk before it is
// moved into place, and the move (its folder's entries) before it is told done, alone or as a
// member of a family. Other exports are not flushed.
TEST_F(Export, AnExportOverItsInputIsFlushedWithItsFolderBeforeItIsDone) {
    const std::vector<FileCall> writes = {
        FileCall::flush_to_disk, FileCall::replace_with_scratch_file, FileCall::flush_folder};
    std::filesystem::create_directories(export_dir());
    write_bytes(export_dir() / "chosen.xml", UNSORTED);
    write_bytes(dir / "map.xml", UNSORTED);
    SortOptions options;
    options.export_dir = export_dir();
    {
        const FileCallLog log;
        ASSERT_EQ(run_sort(export_dir() / "chosen.xml", options).status, SortStatus::ok);
        EXPECT_EQ(log.seen(writes),
                  (std::vector<SeenFileCall>{
                      {FileCall::flush_to_disk, export_dir() / "chosen.xml"},
                      {FileCall::replace_with_scratch_file, export_dir() / "chosen.xml"},
                      {FileCall::flush_folder, export_dir()}}));
    }
    {
        const FileCallLog log;
        ASSERT_EQ(run_sort(dir / "map.xml", options).status, SortStatus::ok);
        EXPECT_EQ(log.seen(writes), (std::vector<SeenFileCall>{{FileCall::replace_with_scratch_file,
                                                                export_dir() / "map.xml"}}));
    }

    // A family sorted inside its folder: each member's move is followed by its folder's flush
    // before the next member goes in, and all of it before the set tells of the first member.
    const std::filesystem::path family = dir / "family";
    std::filesystem::copy(data_dir() / "lod_families" / "three_levels" / "inputs", family);
    const FileCallLog log;
    std::optional<std::vector<SeenFileCall>> at_first_report;
    const SetSummary summary = run_map_set(
        gather_map_set({family}, dir), SortOptions{}, 2, [&](const SetEntry&, const SortOutcome&) {
            if (!at_first_report) {
                at_first_report =
                    log.seen({FileCall::replace_with_scratch_file, FileCall::flush_folder});
            }
        });
    ASSERT_EQ(summary.sorted, 3u);
    ASSERT_TRUE(at_first_report.has_value());
    // The family's journal reaches the disk before its first move, and is gone after its last.
    std::vector<SeenFileCall> expected{{FileCall::flush_folder, dir}};
    for (const std::string& file : files_in(family)) {
        expected.push_back({FileCall::replace_with_scratch_file, family / file});
        expected.push_back({FileCall::flush_folder, family});
    }
    expected.push_back({FileCall::flush_folder, dir});
    EXPECT_EQ(*at_first_report, expected);
}

// A family exported into another folder: its moves are not flushed one by one, yet its folder
// is, once, before its journal goes, so that a power cut never leaves it half moved without one.
TEST_F(Export, AFamilyMovedInElsewhereReachesTheDiskBeforeItsJournalGoes) {
    const std::filesystem::path family = dir / "family";
    std::filesystem::copy(data_dir() / "lod_families" / "three_levels" / "inputs", family);
    const std::filesystem::path root = dir / "elsewhere";
    const FileCallLog log;
    const SetSummary summary = run_map_set(gather_map_set({family}, root), SortOptions{}, 2,
                                           [](const SetEntry&, const SortOutcome&) {});
    ASSERT_EQ(summary.sorted, 3u);
    std::vector<SeenFileCall> expected{{FileCall::flush_folder, root}};
    for (const std::string& file : files_in(family)) {
        expected.push_back({FileCall::replace_with_scratch_file, root / "family" / file});
    }
    expected.push_back({FileCall::flush_folder, root / "family"});
    expected.push_back({FileCall::flush_folder, root});
    EXPECT_EQ(log.seen({FileCall::replace_with_scratch_file, FileCall::flush_folder}), expected);
}

// An export complete in its scratch file beside `target`, holding `bytes`.
StagedExport staged_bytes(const std::filesystem::path& target, std::string_view bytes) {
    StagedExport staged;
    staged.target = target;
    staged.scratch = create_scratch_file(target.parent_path(), target);
    write_all(staged.scratch.file, bytes.data(), bytes.size(), target);
    return staged;
}

// Here (Linux; Wine, whose file system says NTFS) a scratch file's identity is known before its
// move and is the export's after it.
TEST_F(Export, AScratchFilesIdentityIsTheExportsOnceMoved) {
    std::filesystem::create_directories(export_dir());
    const std::filesystem::path target = export_dir() / "map.xml";
    StagedExport staged = staged_bytes(target, "sorted");
    const std::optional<FileIdentity> before = scratch_identity(staged.scratch);
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(move_into_place(nullptr, staged.scratch, target, false));
    EXPECT_EQ(file_identity(target), before);
}

// One file in `folder`/real under two names that the names alone do not tell apart: through a
// link to the folder; on Windows, in another case.
std::pair<std::filesystem::path, std::filesystem::path> one_file_two_names(
    const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "real");
#ifdef _WIN32
    return {folder / "real" / "map.xml", folder / "real" / "MAP.xml"};
#else
    std::filesystem::create_directory_symlink("real", folder / "link");
    return {folder / "real" / "map.xml", folder / "link" / "map.xml"};
#endif
}

// Moves through the run's ledger on threads started together: whether each was made.
std::vector<bool> move_together(ExportLedger& ledger, std::vector<StagedExport>& staged) {
    std::vector<char> made(staged.size());  // not vector<bool>: each thread writes its own
    std::vector<std::string> failures(staged.size());
    std::latch start(static_cast<std::ptrdiff_t>(staged.size()));
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < staged.size(); ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    made[i] = move_into_place(&ledger, staged[i].scratch, staged[i].target, false)
                                  ? 1
                                  : 0;
                } catch (const std::exception& failure) {
                    failures[i] = failure.what();
                }
            });
        }
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
    return {made.begin(), made.end()};
}

// Two threads moving exports into one file under two names race through the run's ledger, which
// holds no lock across the moves: one is made and the other refused, whichever comes first,
// whether the file is new or replaced; nothing is lost silently.
TEST_F(Export, OneFileUnderTwoNamesPassesTheLedgerOnce) {
    const auto [name, other_name] = one_file_two_names(export_dir());
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(name);
        if (round % 2 == 1) {
            write_bytes(name, "earlier");
        }
        ExportLedger ledger;
        std::vector<StagedExport> staged;
        staged.push_back(staged_bytes(name, "first"));
        staged.push_back(staged_bytes(other_name, "second"));
        const std::vector<bool> made = move_together(ledger, staged);
        EXPECT_NE(made[0], made[1]);
        EXPECT_EQ(read_bytes(name), made[0] ? "first" : "second");
        for (StagedExport& one : staged) {
            discard_export(one);
        }
        EXPECT_EQ(files_in(name.parent_path()).size(), 1u);
    }
}

// Moves to different files are all made, into one folder or several, new or replacing a file.
TEST_F(Export, MovesToDifferentFilesAreAllMade) {
    ExportLedger ledger;
    std::vector<StagedExport> staged;
    for (const char* folder : {"a", "b"}) {
        std::filesystem::create_directories(export_dir() / folder);
        for (int i = 0; i < 4; ++i) {
            const std::filesystem::path target =
                export_dir() / folder / (std::to_string(i) + ".xml");
            if (i % 2 == 1) {
                write_bytes(target, "earlier");
            }
            staged.push_back(staged_bytes(target, path_text(target)));
        }
    }
    EXPECT_EQ(move_together(ledger, staged), std::vector<bool>(staged.size(), true));
    for (const StagedExport& one : staged) {
        EXPECT_EQ(read_bytes(one.target), path_text(one.target));
    }
}

#ifdef _WIN32
// Another program (a scanner, an indexer, a sync client) holding the earlier export open as
// they do, sharing everything, until `release` is counted down.
// Futures rather than latches: the atomic waits beneath std::latch have lost wake-ups here.
std::jthread hold_open(const std::filesystem::path& path, std::promise<void>& held,
                       std::shared_future<void> release) {
    return std::jthread([&held, release, path] {
        const HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        held.set_value();
        release.wait();
        CloseHandle(holder);
    });
}
#endif

// Windows refuses to replace a file that another program has open; a hold of a moment is
// waited out, one that lasts is a failure that keeps the earlier export.
TEST_F(Export, AnExportHeldForAMomentByAnotherProgramIsReplacedOnceFree) {
#ifndef _WIN32
    GTEST_SKIP() << "an open file is replaced at once here";
#else
    const std::filesystem::path target = export_dir() / "map.xml";
    std::filesystem::create_directories(target.parent_path());
    for (const bool brief : {true, false}) {
        SCOPED_TRACE(brief ? "brief" : "lasting");
        write_bytes(target, "earlier");
        std::promise<void> held;
        std::promise<void> release;
        std::jthread holder = hold_open(target, held, release.get_future().share());
        held.get_future().wait();
        std::jthread releaser;
        if (brief) {
            releaser = std::jthread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                release.set_value();
            });
        }
        StagedExport staged = staged_bytes(target, "sorted");
        std::optional<std::string> failure;
        try {
            move_into_place(nullptr, staged.scratch, target, false);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Let go before anything else can fail: the holder is joined at the end of the loop.
        if (!brief) {
            release.set_value();
        }
        EXPECT_EQ(failure.has_value(), !brief) << failure.value_or("");
        EXPECT_EQ(read_bytes(target), brief ? "sorted" : "earlier");
    }
#endif
}

// A commit that cannot place every export says which one and why, and puts back those placed
// before it.
TEST_F(Export, ACommitTellsWhichExportWasNotPlacedAndWhy) {
    const auto [taken, other_name] = one_file_two_names(export_dir());
    const std::filesystem::path real = taken.parent_path();
    write_bytes(real / "first.xml", "earlier");
    std::filesystem::create_directories(real / "folder.xml" / "inside");
    ExportLedger ledger;
    std::vector<StagedExport> alone;
    alone.push_back(staged_bytes(taken, "taken"));
    ASSERT_EQ(commit_exports(alone, &ledger, {}).status, CommitStatus::placed);
    struct Case {
        const char* name;
        std::filesystem::path second;
        CommitStatus status;
    };
    for (const Case& c : {Case{"another export of the run", other_name, CommitStatus::refused},
                          Case{"a folder in the way", real / "folder.xml", CommitStatus::failed}}) {
        SCOPED_TRACE(c.name);
        std::vector<StagedExport> staged;
        staged.push_back(staged_bytes(real / "first.xml", "new"));
        staged.push_back(staged_bytes(c.second, "second"));
        const CommitResult result = commit_exports(staged, &ledger, {});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.at, 1u);
        ASSERT_EQ(static_cast<bool>(result.failure), c.status == CommitStatus::failed);
        if (result.failure) {
            try {
                std::rethrow_exception(result.failure);
            } catch (const FileFailure& failure) {
                EXPECT_EQ(failure.error().problem, FileProblem::folder_in_the_way);
                EXPECT_EQ(failure.error().path, real / "folder.xml");
            } catch (...) {
                ADD_FAILURE() << "not a FileFailure";
            }
        }
        EXPECT_EQ(read_bytes(real / "first.xml"), "earlier");
        EXPECT_EQ(read_bytes(taken), "taken");
        EXPECT_EQ(files_in(real), (std::vector<std::string>{"first.xml", "folder.xml", "map.xml"}));
    }
    std::vector<StagedExport> staged;
    staged.push_back(staged_bytes(real / "first.xml", "new"));
    staged.push_back(staged_bytes(real / "second.xml", "second"));
    const CommitResult result = commit_exports(staged, &ledger, {});
    EXPECT_EQ(result.status, CommitStatus::placed);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(read_bytes(real / "first.xml"), "new");
    EXPECT_EQ(read_bytes(real / "second.xml"), "second");
}

#ifndef _WIN32
// A read interrupted by a signal before it read anything (EINTR) is made again: the export is
// byte for byte what an uninterrupted run writes, the map read in two parts at once included.
TEST_F(Export, InterruptedReadsAreMadeAgain) {
    const std::string xml = large_linked_map(36000);
    ASSERT_GT(xml.size(), DEFAULT_TWO_PARTS_FROM_SIZE);
    std::filesystem::create_directories(dir / "plain");
    const SortedBytes plain = sort_bytes(dir / "plain", xml);
    ASSERT_EQ(plain.outcome.status, SortStatus::ok);
    struct Row {
        const char* name;
        bool every_other;  // else only the first read
    };
    for (const Row& row : {Row{"the first read", false}, Row{"every other read", true}}) {
        SCOPED_TRACE(row.name);
        const std::filesystem::path run = dir / (row.every_other ? "every_other" : "first");
        std::filesystem::create_directories(run);
        std::atomic<unsigned> reads = 0;
        std::atomic<unsigned> interrupted = 0;
        SortedBytes sorted;
        {
            const FileCallLog log([&](FileCall call, const std::filesystem::path&) {
                if (call != FileCall::read_some) {
                    return 0;
                }
                const unsigned read = reads++;
                if (read == 0 || (row.every_other && read % 2 == 0)) {
                    ++interrupted;
                    return EINTR;
                }
                return 0;
            });
            sorted = sort_bytes(run, xml);
        }
        ASSERT_EQ(sorted.outcome.status, SortStatus::ok) << sorted.outcome.failure;
        EXPECT_GE(interrupted.load(), row.every_other ? 2u : 1u);
        EXPECT_GT(reads.load(), interrupted.load());
        EXPECT_TRUE(sorted.output == plain.output);
    }
}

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
    EXPECT_EQ(sorted.outcome.failure.rfind(path_text(export_dir() / "map.xml") + ": ", 0), 0u)
        << sorted.outcome.failure;
    EXPECT_EQ(sorted.outcome.file_problem, FileProblem::access_denied);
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
    EXPECT_EQ(outcome.failure, path_text(export_dir() / "map.xml") + ": File too large");
    EXPECT_EQ(outcome.file_problem, FileProblem::disk_full);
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
                              }};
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
         {{"fr", "\n\nLigne 1, colonne 23\u00a0: balise mal appari\u00e9e"},
          {"en", "\n\nLine 1, column 23: mismatched tag"}}},
        {"<CMapData><other/></CMapData>", "error", "err_struct", {}},
    };
    write_bytes(export_dir(), "a file where the folder should be");
    for (const char* language : {"fr", "en"}) {
        CURRENT_LANG = language;
        const TextSet& set = text_at(texts, language);
        for (const Case& c : cases) {
            shown.clear();
            write_bytes(dir / "in.xml", c.input);
            SortOptions options;
            options.export_dir = dir / "unused";
            EXPECT_FALSE(sort_xml_by_archetype(dir / "in.xml", presenter, options).has_value());
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].kind, c.kind);
            EXPECT_EQ(shown[0].title, text_at(set, std::string(c.key) + "_title"));
            EXPECT_EQ(shown[0].text, text_at(set, std::string(c.key) + "_msg") +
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
        EXPECT_EQ(shown[0].text, file_error_box(set, "fs_file_in_the_way", export_dir() / "in.xml",
                                                path_through_a_file()));
    }
    CURRENT_LANG = "fr";
    EXPECT_FALSE(std::filesystem::exists(dir / "unused"));
}

}  // namespace
}  // namespace veldrith::test
