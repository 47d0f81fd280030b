// Where exports go and how they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace veldrith {

struct EntityOrder;
struct MapDocument;

// The folder that holds the running program.
std::filesystem::path get_app_path();

// `export` inside the program's folder, wherever the input or the working directory lies.
std::filesystem::path default_export_dir();

// An export written in full beside its place, not yet moved there.
struct StagedExport {
    std::filesystem::path target;
    std::filesystem::path scratch;
};

// Writes the document, with the children of `entities` in `order` and each item's parentIndex
// value given in `relink` (by index among the items; NO_INDEX or past its end: as it stands),
// to `export_dir` under the input's file name and returns that path. The export directory is
// created when nothing stands at its place. The file is written beside its target and then moved
// over it, so a failed run leaves any earlier export (or an input chosen from the export directory)
// whole. Throws std::system_error (std::filesystem::filesystem_error for the directory).
std::filesystem::path write_export(const MapDocument& document, const EntityOrder& order,
                                   const std::vector<std::uint32_t>& relink,
                                   const std::filesystem::path& input_path,
                                   const std::filesystem::path& export_dir);

// The first half of write_export: the export written to its scratch file, which the caller
// then commits or discards.
StagedExport stage_export(const MapDocument& document, const EntityOrder& order,
                          const std::vector<std::uint32_t>& relink,
                          const std::filesystem::path& input_path,
                          const std::filesystem::path& export_dir);

// Moves staged exports over their targets together: when one cannot be moved, those moved
// before it are put back as they were (the files they replace wait aside until every one is in
// place), every scratch file is removed and the failure is thrown, with `failed` the index of
// the export that could not be moved.
void commit_exports(const std::vector<StagedExport>& staged, std::size_t& failed);

// Removes a staged export's scratch file.
void discard_export(const StagedExport& staged) noexcept;

}  // namespace veldrith
