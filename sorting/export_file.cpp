#include "export_file.h"

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "archetype_order.h"
#include "map_document.h"
#include "platform_files.h"
#include "texts.h"

namespace veldrith {

namespace {

// A new file beside `target`, created exclusively so that two runs never share one.
File create_temporary(const std::filesystem::path& target, std::filesystem::path& temporary) {
    std::random_device random;
    for (int attempt = 0; attempt <= 100; ++attempt) {
        const auto tag = (static_cast<unsigned long long>(random()) << 32) ^ random();
        // Short, whatever the target's name: a long name plus a suffix could pass the limit.
        std::string name = ".veldrith-";
        name += std::to_string(tag);
        name += ".tmp";
        temporary = target.parent_path() / name;
        try {
            File file = create_new_file(temporary);
            if (file.is_open()) {
                return file;
            }
        } catch (const FileFailure& failure) {
            // Report the file the user asked for, not our scratch name.
            FileError error = failure.error();
            error.path = target;
            throw FileFailure(std::move(error));
        }
    }
    throw FileFailure(FileError{FileProblem::other, target, "no free scratch file name"});
}

// Moves the file at `target` to `kept`, reporting a failure as `target`'s.
void move_aside(const std::filesystem::path& target, const std::filesystem::path& kept) {
    try {
        replace_file(target, kept);
    } catch (const FileFailure& failure) {
        remove_file_quietly(kept);
        FileError error = failure.error();
        error.path = target;
        throw FileFailure(std::move(error));
    }
}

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
                          const std::filesystem::path& export_dir) {
    ensure_folder(export_dir);
    StagedExport staged{export_dir / input_path.filename(), {}};
    File file = create_temporary(staged.target, staged.scratch);
    try {
        FileWriter writer(file, staged.target);
        write_document(writer, document, order, relink);
        writer.flush();
        close_file(file, staged.target);
    } catch (...) {
        file = File();
        remove_file_quietly(staged.scratch);
        throw;
    }
    return staged;
}

void discard_export(const StagedExport& staged) noexcept {
    remove_file_quietly(staged.scratch);
}

std::filesystem::path write_export(const MapDocument& document, const EntityOrder& order,
                                   const std::vector<std::uint32_t>& relink,
                                   const std::filesystem::path& input_path,
                                   const std::filesystem::path& export_dir) {
    const StagedExport staged = stage_export(document, order, relink, input_path, export_dir);
    std::size_t failed = 0;
    commit_exports({staged}, failed);
    return staged.target;
}

void commit_exports(const std::vector<StagedExport>& staged, std::size_t& failed) {
    if (staged.size() == 1) {
        failed = 0;
        try {
            replace_file(staged.front().scratch, staged.front().target);
        } catch (...) {
            discard_export(staged.front());
            throw;
        }
        return;
    }
    // What each export replaced, kept aside until every one is in place.
    std::vector<std::optional<std::filesystem::path>> aside(staged.size());
    std::size_t placed = 0;
    try {
        for (; placed < staged.size(); ++placed) {
            const StagedExport& one = staged[placed];
            if (path_kind(one.target) == PathKind::file) {
                std::filesystem::path kept;
                create_temporary(one.target, kept);  // a free name, closed at once
                move_aside(one.target, kept);
                aside[placed] = kept;
            }
            replace_file(one.scratch, one.target);
        }
    } catch (...) {
        failed = placed;
        // Back as they were, the last first; the one that failed may have been moved aside.
        for (std::size_t undo = placed + 1; undo-- > 0;) {
            try {
                if (aside[undo]) {
                    replace_file(*aside[undo], staged[undo].target);
                } else if (undo < placed) {
                    remove_file_quietly(staged[undo].target);
                }
            } catch (const FileFailure&) {
                // Nothing more can be done for it; the failure reported is the first one.
            }
        }
        for (const StagedExport& one : staged) {
            discard_export(one);
        }
        throw;
    }
    for (const auto& kept : aside) {
        if (kept) {
            remove_file_quietly(*kept);
        }
    }
}

}  // namespace veldrith
