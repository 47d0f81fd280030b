#include "chunk_agreement.h"

#include <fstream>
#include <sstream>

#include "sort_run.h"

namespace veldrith::test {

namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Everything a run shows its user, and the export it wrote.
std::string summary(const SortOutcome& outcome) {
    std::ostringstream text;
    text << static_cast<int>(outcome.status) << " count " << outcome.count << " kept "
         << outcome.kept << " xml " << outcome.xml_error.message << " '" << outcome.xml_error.entity
         << "' " << outcome.xml_error.line << ":" << outcome.xml_error.column << " failed "
         << outcome.description << "\n";
    if (outcome.status == SortStatus::ok) {
        text << file_bytes(outcome.output_path);
    }
    return std::move(text).str();
}

}  // namespace

std::string chunk_disagreement(std::string_view input, const std::filesystem::path& scratch) {
    const std::filesystem::path file = scratch / "input.xml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    std::string first;
    for (const std::size_t chunk :
         {DEFAULT_CHUNK_SIZE, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SortOptions options;
        options.export_dir = scratch / "export";
        options.line_break = "\n";
        options.chunk_size = chunk;
        const std::string result = summary(run_sort(file, options));
        if (first.empty()) {
            first = result;
        } else if (result != first) {
            return "chunk size " + std::to_string(chunk) + " gives\n" + result.substr(0, 400) +
                   "\nwhere whole reads give\n" + first.substr(0, 400);
        }
    }
    return {};
}

}  // namespace veldrith::test
