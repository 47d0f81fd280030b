#include "export_file.h"

#include <algorithm>
#include <exception>
#include <optional>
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

StagedExport stage_export(const MapDocument& document, const EntityOrder& order,
                          const std::vector<std::uint32_t>& relink,
                          const std::filesystem::path& input_path,
                          const std::filesystem::path& export_dir, ExportLedger* ledger) {
    ensure_folder(export_dir);
    clear_dead_scratch_files(ledger, export_dir);
    StagedExport staged;
    staged.target = export_dir / input_path.filename();
    staged.scratch = create_scratch_file(export_dir, staged.target);
    try {
        FileWriter writer(staged.scratch.file, staged.target);
        write_document(writer, document, order, relink);
        writer.flush();
        // Replacing one of the run's inputs replaces its only copy: the data reach the disk
        // before the move, and the move before the run goes on. Other exports keep their input.
        staged.durable = replaces_input(ledger, staged.target, input_path);
        if (staged.durable) {
            flush_to_disk(staged.scratch.file, staged.target);
        }
    } catch (...) {
        discard_scratch_file(staged.scratch);
        throw;
    }
    return staged;
}

void discard_export(StagedExport& staged) noexcept {
    discard_scratch_file(staged.scratch);
}

namespace {

// A second name for the file at `target`, so that it can be put back: a hard link where the
// file system has them, else the file itself moved aside. Named so that no clean-up of scratch
// files ever takes it for one.
struct KeptFile {
    std::filesystem::path path;
    bool linked = false;  // the target still holds it too
};

KeptFile keep_aside(const std::filesystem::path& target) {
    KeptFile kept;
    for (int attempt = 0; attempt < 100; ++attempt) {
        kept.path = target.parent_path() / new_scratch_name().replace_extension(".kept");
        if (path_kind(kept.path) != PathKind::none) {
            continue;
        }
        if (link_file(target, kept.path)) {
            kept.linked = true;
            return kept;
        }
        if (path_kind(kept.path) == PathKind::none) {
            replace_file(target, kept.path);
            return kept;
        }
    }
    throw FileFailure(FileError{FileProblem::other, target, "no free name to keep it aside"});
}

// Moves one staged export into place; false when the ledger refuses it.
bool commit_one(StagedExport& staged, ExportLedger* ledger) {
    if (!move_into_place(ledger, staged.scratch, staged.target, staged.durable)) {
        return false;
    }
    if (staged.durable) {
        flush_folder(staged.target.parent_path());
    }
    return true;
}

}  // namespace

CommitResult commit_exports(std::vector<StagedExport>& staged, ExportLedger* ledger) noexcept {
    CommitResult result;
    // What each export replaced, reachable under a second name until every one is in place (one
    // export alone needs none: its move is one step).
    std::vector<std::optional<KeptFile>> kept;
    std::size_t placed = 0;
    try {
        kept.resize(staged.size() > 1 ? staged.size() : 0);
        for (; placed < staged.size(); ++placed) {
            StagedExport& one = staged[placed];
            if (!kept.empty() && path_kind(one.target) == PathKind::file) {
                kept[placed] = keep_aside(one.target);
            }
            if (!commit_one(one, ledger)) {
                result.status = CommitStatus::refused;
                break;
            }
        }
    } catch (...) {
        result.status = CommitStatus::failed;
        result.failure = std::current_exception();
    }
    if (result.status == CommitStatus::placed) {
        for (const auto& one : kept) {
            if (one) {
                remove_file_quietly(one->path);
            }
        }
        return result;
    }
    result.at = placed;
    // Back as they were, the last first; the one that failed may have been moved aside.
    for (std::size_t undo = std::min(placed + 1, kept.size()); undo-- > 0;) {
        try {
            if (kept[undo] && (undo < placed || !kept[undo]->linked)) {
                replace_file(kept[undo]->path, staged[undo].target);
            } else if (kept[undo]) {
                remove_file_quietly(kept[undo]->path);
            } else if (undo < placed) {
                remove_file_quietly(staged[undo].target);
            }
        } catch (...) {
            // Nothing more can be done for it; the failure told is the first one.
        }
    }
    for (StagedExport& one : staged) {
        discard_export(one);
    }
    return result;
}

}  // namespace veldrith
