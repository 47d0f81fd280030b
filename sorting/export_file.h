// Where exports go and how they are written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace veldrith {

struct EntityOrder;
struct ExportLedger;
struct MapDocument;

// The folder that holds the running program.
std::filesystem::path get_app_path();

// `export` inside the program's folder, wherever the input or the working directory lies.
std::filesystem::path default_export_dir();

// Writes the document, with the children of `entities` in `order` and each item's parentIndex
// value given in `relink` (by index among the items; NO_INDEX or past its end: as it stands),
// to `export_dir` under the input's file name and returns that path. The export directory is
// created when nothing stands at its place, and cleared of the scratch files that dead runs left
// there. The file is written beside its target and then moved over it, so a failed or killed run
// leaves any earlier export (or an input chosen from the export directory) whole; when it
// replaces one of the run's inputs, the data and the move are flushed to the disk. With the run's
// `ledger`, an export whose target already came from another file of the run is not written:
// nothing then. Throws FileFailure (std::filesystem::filesystem_error for the directory).
std::optional<std::filesystem::path> write_export(const MapDocument& document,
                                                  const EntityOrder& order,
                                                  const std::vector<std::uint32_t>& relink,
                                                  const std::filesystem::path& input_path,
                                                  const std::filesystem::path& export_dir,
                                                  ExportLedger* ledger = nullptr);

}  // namespace veldrith
