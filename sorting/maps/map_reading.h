// Reading a map export into a MapDocument.
#pragma once

#include <cstddef>
#include <filesystem>

#include "map_document.h"
#include "xml_reader.h"

namespace veldrith {

// Parses the file into `document` (which must be fresh). Throws as read_xml_file does.
XmlReadResult load_map_document(const std::filesystem::path& path, std::size_t chunk_size,
                                MapDocument& document);

}  // namespace veldrith
