// Reading a map export into a MapDocument.
#pragma once

#include <filesystem>

#include "load_options.h"
#include "map_document.h"
#include "xml_reader.h"

namespace veldrith {

// Parses the file into `document` (which must be fresh) as `options` say. Throws as
// read_xml_file does.
XmlReadResult load_map_document(const std::filesystem::path& path, const LoadOptions& options,
                                MapDocument& document);
// The same of `file`, open at `path` and standing at its start.
XmlReadResult load_map_document(File file, const std::filesystem::path& path,
                                const LoadOptions& options, MapDocument& document);

}  // namespace veldrith
