// Where exports go and how they are written.
#pragma once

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

}  // namespace veldrith
