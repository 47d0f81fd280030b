#include "export_file.h"

#include <algorithm>
#include <string>

#include "archetype_order.h"
#include "export_ledger.h"
#include "map_document.h"
#include "platform_files.h"
#include "texts.h"

namespace veldrith {

namespace {

// Gathers the document's many small pieces into large writes.
class FileWriter {
  public:
    FileWriter(File& file, const std::filesystem::path& target) : file_(file), target_(target) {
        staging_.reserve(STAGING_SIZE);
    }

    void write(const char* data, std::size_t size) {
        if (staging_.size() + size > STAGING_SIZE) {
            flush();
        }
        if (size >= STAGING_SIZE) {
            write_all(file_, data, size, target_);
        } else {
            staging_.append(data, size);
        }
    }

    void flush() {
        write_all(file_, staging_.data(), staging_.size(), target_);
        staging_.clear();
    }

  private:
    static constexpr std::size_t STAGING_SIZE = std::size_t{1} << 20;

    File& file_;
    const std::filesystem::path& target_;
    std::string staging_;
};

// The new parentIndex value of each child of `entities`, or NO_INDEX (none at all when no value
// changes).
std::vector<std::uint32_t> child_links(const MapDocument& document,
                                       const std::vector<std::uint32_t>& relink) {
    if (std::all_of(relink.begin(), relink.end(),
                    [](std::uint32_t value) { return value == NO_INDEX; })) {
        return {};
    }
    std::vector<std::uint32_t> links(document.records.size(), NO_INDEX);
    std::size_t item = 0;
    for (std::size_t child = 0; child < links.size() && item < relink.size(); ++child) {
        if (document.records[child].is_item) {
            links[child] = relink[item++];
        }
    }
    return links;
}

void write_document(FileWriter& writer, const MapDocument& document, const EntityOrder& order,
                    const std::vector<std::uint32_t>& relink) {
    const auto write_range = [&](std::size_t begin, std::size_t end) {
        document.bytes.for_each_piece(
            begin, end, [&](const char* data, std::size_t size) { writer.write(data, size); });
    };
    const std::vector<std::uint32_t> links = child_links(document, relink);
    // A child's bytes, its parentIndex value's digits replaced when it has a new one.
    const auto write_child = [&](std::size_t index) {
        const CapturedChild& child = document.children[index];
        const EntityRecord& record = document.records[index];
        if (links.empty() || links[index] == NO_INDEX) {
            write_range(child.begin, child.end);
            return;
        }
        const std::string digits = std::to_string(links[index]);
        write_range(child.begin, record.link_at);
        writer.write(digits.data(), digits.size());
        write_range(record.link_at + record.link_length, child.end);
    };
    if (document.children.empty()) {
        write_range(0, document.bytes.size());
        return;
    }
    // Tails that were white space only take the indentation of their new place: before the
    // next child of `entities`, or before the end tag of `entities` after the last one.
    const std::string between = document.line_break + std::string(2 * ITEM_DEPTH, ' ');
    const std::string after_last = document.line_break + std::string(2 * ENTITIES_DEPTH, ' ');
    write_range(0, document.children.front().begin);
    for (std::size_t i = 0; i < order.children.size(); ++i) {
        const CapturedChild& child = document.children[order.children[i]];
        write_child(order.children[i]);
        if (!child.blank_tail) {
            write_range(child.end, child.tail_end);
        } else {
            const std::string& indentation = i + 1 < order.children.size() ? between : after_last;
            writer.write(indentation.data(), indentation.size());
        }
    }
    write_range(document.children_end, document.bytes.size());
}

}  // namespace

std::filesystem::path get_app_path() {
    return executable_path().parent_path();
}

std::filesystem::path default_export_dir() {
    return get_app_path() / "export";
}

std::optional<std::filesystem::path> write_export(const MapDocument& document,
                                                  const EntityOrder& order,
                                                  const std::vector<std::uint32_t>& relink,
                                                  const std::filesystem::path& input_path,
                                                  const std::filesystem::path& export_dir,
                                                  ExportLedger* ledger) {
    ensure_folder(export_dir);
    clear_dead_scratch_files(ledger, export_dir);
    const std::filesystem::path output_path = export_dir / input_path.filename();
    ScratchFile scratch = create_scratch_file(export_dir, output_path);
    try {
        FileWriter writer(scratch.file, output_path);
        write_document(writer, document, order, relink);
        writer.flush();
        // Replacing one of the run's inputs replaces its only copy: the data reach the disk
        // before the move, and the move before the run goes on. Other exports keep their input.
        const bool durable = replaces_input(ledger, output_path, input_path);
        if (durable) {
            flush_to_disk(scratch.file, output_path);
        }
        if (!move_into_place(ledger, scratch, output_path, durable)) {
            discard_scratch_file(scratch);
            return std::nullopt;
        }
        if (durable) {
            flush_folder(export_dir);
        }
    } catch (...) {
        discard_scratch_file(scratch);
        throw;
    }
    return output_path;
}

}  // namespace veldrith
