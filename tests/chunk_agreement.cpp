#include "chunk_agreement.h"

#include <fstream>
#include <sstream>

#include "path_text.h"
#include "sort_run.h"

namespace veldrith::test {

namespace {

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

// Everything a run shows its user, and the export it wrote. Fed a few bytes at a time, expat may
// name another fault of the same broken document (junk after the root is one), so the XML
// error's words and place are compared only between pieces of a real file's sizes.
std::string summary(const SortOutcome& outcome, bool error_details) {
    std::ostringstream text;
    text << static_cast<int>(outcome.status) << " count " << outcome.count << " held "
         << outcome.held << " relinked " << outcome.relinked << " failed " << outcome.failure
         << " related " << path_text(outcome.related_path) << "\n";
    if (error_details) {
        text << "xml " << outcome.xml_error.message << " '" << outcome.xml_error.entity << "' "
             << outcome.xml_error.line << ":" << outcome.xml_error.column << "\n";
    }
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
    SortOptions options;
    options.export_dir = scratch / "export";
    options.reading.line_break = "\n";
    const SortOutcome whole = run_sort(file, options);
    const std::string expected[] = {summary(whole, false), summary(whole, true)};
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        options.reading.chunk_size = chunk;
        const bool details = chunk >= 4096;
        const std::string result = summary(run_sort(file, options), details);
        if (result != expected[details]) {
            return "chunk size " + std::to_string(chunk) + " gives\n" + result.substr(0, 400) +
                   "\nwhere whole reads give\n" + expected[details].substr(0, 400);
        }
    }
    options = SortOptions();
    options.export_dir = scratch / "export";
    options.reading.line_break = "\n";
    options.reading.two_parts_from_size = 0;
    for (const std::size_t offset : item_tag_offsets(input, 8)) {
        options.reading.second_part_search = offset;
        const std::string result = summary(run_sort(file, options), true);
        if (result != expected[1]) {
            return "two parts from byte " + std::to_string(offset) + " give\n" +
                   result.substr(0, 400) + "\nwhere whole reads give\n" +
                   expected[1].substr(0, 400);
        }
    }
    return {};
}

std::vector<std::size_t> item_tag_offsets(std::string_view input, std::size_t most) {
    std::vector<std::size_t> offsets;
    for (auto at = input.find("<Item"); at != std::string_view::npos;
         at = input.find("<Item", at + 1)) {
        offsets.push_back(at);
    }
    if (offsets.size() > most) {
        std::vector<std::size_t> spread;
        for (std::size_t i = 0; i < most; ++i) {
            spread.push_back(offsets[i * (offsets.size() - 1) / (most - 1)]);
        }
        offsets = std::move(spread);
    }
    return offsets;
}

}  // namespace veldrith::test
