#include "test_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <new>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veldrith::test {

std::filesystem::path data_dir() {
    // The source tree the tests were built from; away from it (the test programs built on Linux
    // and run on Windows beside a checkout, as in CI), the one of the repository whose build
    // holds the program: <repository>/build/<preset>/bin/<program>.
    const std::filesystem::path built = VELDRITH_TEST_DATA_DIR;
    std::error_code error;
    if (std::filesystem::is_directory(built, error)) {
        return built;
    }
    return executable_path().parent_path().parent_path().parent_path().parent_path() / "tests" /
           "data";
}

std::filesystem::path corpus_dir() {
    return VELDRITH_CORPUS_DIR;
}

std::filesystem::path xmlconf_dir() {
    return VELDRITH_XMLCONF_DIR;
}

std::vector<CaseTable> case_tables() {
    return {{"conformance", data_dir() / "conformance", false},
            {"lod_cases", data_dir() / "lod_cases", false},
            {"corpus", corpus_dir(), true}};
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::string with_line_break(std::string_view text, std::string_view line_break) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            result += line_break;
        } else {
            result += c;
        }
    }
    return result;
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void make_read_only(const std::filesystem::path& path) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
}

bool is_read_only(const std::filesystem::path& path) {
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
}

void ScratchDir::SetUp() {
    std::random_device random;
    dir = std::filesystem::temp_directory_path() /
          ("veldrith-test-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir);
}

void ScratchDir::TearDown() {
    std::error_code ignored;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    // Windows removes no read-only file.
    for (std::filesystem::recursive_directory_iterator it(dir, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        std::error_code each;
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add, each);
    }
    std::filesystem::remove_all(dir, ignored);
}

SortedBytes sort_bytes(const std::filesystem::path& dir, std::string_view input,
                       SortOptions options, const std::string& file_name) {
    const std::filesystem::path input_path = dir / file_name;
    write_bytes(input_path, input);
    if (options.export_dir.empty()) {
        options.export_dir = dir / "export";
    }
    SortedBytes sorted;
    sorted.outcome = run_sort(input_path, options);
    if (sorted.outcome.status == SortStatus::ok) {
        sorted.output = read_bytes(sorted.outcome.output_path);
    }
    return sorted;
}

namespace {

// The parent of the large map's item `i` (its place in the input), or -1.
long long large_map_parent(unsigned i, unsigned items) {
    if (i % 60 == 30) {
        return i - 30;
    }
    if (i % 60 == 31) {
        const unsigned across = (i + items - items / 2 - 31) % items;
        return across - across % 60;
    }
    return -1;
}

}  // namespace

std::string large_linked_map(unsigned items) {
    std::string xml = "<?xml version=\"1.0\"?>\n<CMapData>\n <entities>\n";
    for (unsigned i = 0; i < items; ++i) {
        const unsigned key = (i * 7919u) % items;
        const long long parent = large_map_parent(i, items);
        xml += "  <Item type=\"CEntityDef\">\n   <archetypeName>prop_" + std::to_string(key) +
               "</archetypeName>\n   <guid value=\"" + std::to_string(i + 1) +
               "\" />\n   <position x=\"1.5\" y=\"-2.25\" z=\"&amp;3\" />\n"
               "   <parentIndex value=\"" +
               std::to_string(parent) + "\" />\n   <numChildren value=\"" +
               std::to_string(i % 60 == 0 ? 2 : 0) +
               "\" />\n   <lodLevel>LODTYPES_DEPTH_HD</lodLevel>\n   <extensions />\n"
               "   <tintValue value=\"0\" />\n  </Item>\n";
    }
    return xml + " </entities>\n</CMapData>\n";
}

std::string broken_large_map_link(std::string_view xml, unsigned items) {
    // Each item's guid (its place in the input, plus one) and parentIndex value, in order.
    std::vector<unsigned long long> guids;
    std::vector<long long> links;
    const auto value_after = [&](std::string_view tag, std::size_t& at) {
        at = xml.find(tag, at);
        if (at == std::string_view::npos) {
            return std::string();
        }
        at += tag.size();
        return std::string(xml.substr(at, xml.find('"', at) - at));
    };
    for (std::size_t at = 0;;) {
        const std::string guid = value_after("<guid value=\"", at);
        const std::string link = value_after("<parentIndex value=\"", at);
        if (guid.empty() || link.empty()) {
            break;
        }
        guids.push_back(std::stoull(guid));
        links.push_back(std::stoll(link));
    }
    if (guids.size() != items) {
        return std::to_string(guids.size()) + " items read";
    }
    for (std::size_t at = 0; at < guids.size(); ++at) {
        const long long parent = large_map_parent(static_cast<unsigned>(guids[at] - 1), items);
        const long long link = links[at];
        if (parent < 0 ? link != -1
                       : link < 0 || static_cast<std::size_t>(link) >= guids.size() ||
                             guids[static_cast<std::size_t>(link)] !=
                                 static_cast<unsigned long long>(parent) + 1) {
            return "guid " + std::to_string(guids[at]) + " links to " + std::to_string(link);
        }
    }
    return {};
}

std::string file_error_box(const TextSet& set, const char* key, const std::filesystem::path& path,
                           const std::string& system_words) {
    return text_at(set, key) + "\n\n" + path_text(path) + ": " + system_words;
}

std::string status_name(SortStatus status) {
    switch (status) {
        case SortStatus::ok:
            return "ok";
        case SortStatus::not_xml:
            return "binary";
        case SortStatus::malformed:
            return "xml";
        case SortStatus::no_entities:
            return "struct";
        case SortStatus::failed:
            return "error";
        case SortStatus::duplicate_export:
            return "duplicate";
        case SortStatus::changed:
            return "changed";
        case SortStatus::same_file:
            return "same_file";
        case SortStatus::family_failed:
            return "family_failed";
        case SortStatus::split_family:
            return "split_family";
        case SortStatus::held_by_journal:
            return "held_by_journal";
        case SortStatus::internal_error:
            return "internal_error";
        case SortStatus::cancelled:
            return "cancelled";
    }
    return "?";
}

}  // namespace veldrith::test

namespace veldrith::test {

std::vector<DataCase> read_data_cases(const std::filesystem::path& table_dir) {
    std::vector<DataCase> cases;
    std::ifstream table(table_dir / "outcomes.tsv");
    if (!table) {
        ADD_FAILURE() << "missing case table in " << table_dir;
        return cases;
    }
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        if (line.empty()) {
            continue;
        }
        std::istringstream fields(line);
        DataCase data_case{table_dir, {}, {}, {}, "0", "0"};
        std::getline(fields, data_case.input, '\t');
        std::getline(fields, data_case.outcome, '\t');
        std::getline(fields, data_case.count, '\t');
        if (!std::getline(fields, data_case.held, '\t')) {
            data_case.held = "0";
        }
        if (!std::getline(fields, data_case.relinked, '\t')) {
            data_case.relinked = "0";
        }
        cases.push_back(data_case);
    }
    return cases;
}

std::string test_name(std::string text) {
    for (char& c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return text;
}

std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        // The lock file a run holds a folder with on Windows may stay: no work of a run.
        if (entry.path().filename() != ".veldrith.lock") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

StepFault out_of_memory_at(std::string step, std::string file_name) {
    return [step = std::move(step), file_name = std::move(file_name)](
               std::string_view at, const std::filesystem::path& file_path) {
        if (at == step && path_text(file_path.filename()) == file_name) {
            throw std::bad_alloc();
        }
    };
}

std::string file_call_name(FileCall call) {
    switch (call) {
        case FileCall::open_for_reading:
            return "open_for_reading";
        case FileCall::create_file:
            return "create_file";
        case FileCall::name_file:
            return "name_file";
        case FileCall::write_all:
            return "write_all";
        case FileCall::remove_file:
            return "remove_file";
        case FileCall::read_some:
            return "read_some";
        case FileCall::link_file:
            return "link_file";
        case FileCall::replace_file:
            return "replace_file";
        case FileCall::replace_with_scratch_file:
            return "replace_with_scratch_file";
        case FileCall::flush_to_disk:
            return "flush_to_disk";
        case FileCall::flush_folder:
            return "flush_folder";
        case FileCall::flush_moved:
            return "flush_moved";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const SeenFileCall& seen) {
    return out << file_call_name(seen.call) << "(" << path_text(seen.path) << ")";
}

FileCallLog::FileCallLog(FileCallHook fail) {
    set_file_call_hook(
        [seen = seen_, fail = std::move(fail)](FileCall call, const std::filesystem::path& path) {
            {
                const std::lock_guard lock(seen->mutex);
                seen->calls.push_back({call, path});
            }
            return fail ? fail(call, path) : 0;
        });
}

FileCallLog::~FileCallLog() {
    set_file_call_hook({});
}

std::vector<SeenFileCall> FileCallLog::seen(const std::vector<FileCall>& calls) const {
    const std::lock_guard lock(seen_->mutex);
    std::vector<SeenFileCall> found;
    for (const SeenFileCall& one : seen_->calls) {
        if (calls.empty() || std::find(calls.begin(), calls.end(), one.call) != calls.end()) {
            found.push_back(one);
        }
    }
    return found;
}

}  // namespace veldrith::test

namespace veldrith::test {

bool mark_hidden_and_system(const std::filesystem::path& folder) {
#ifdef _WIN32
    constexpr DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (SetFileAttributesW(folder.c_str(), marks) == 0) {
        return false;
    }
    const DWORD kept = GetFileAttributesW(folder.c_str());
    return kept != INVALID_FILE_ATTRIBUTES && (kept & marks) == marks;
#else
    (void)folder;
    return false;
#endif
}

}  // namespace veldrith::test
