#include "map_reading.h"

#include <optional>
#include <stdexcept>

#include "fault_points.h"
#include "file_digest.h"
#include "map_loader.h"
#include "platform_files.h"
#include "second_part.h"

namespace veldrith {

namespace {

// Whether a test stands a fault in for the lists' disagreement (the step "disagree").
bool disagreement_injected(const std::filesystem::path& path) {
    try {
        test_fault_point("disagree", path);
    } catch (...) {
        return true;
    }
    return false;
}

}  // namespace

XmlReadResult load_map_document(const std::filesystem::path& path, const LoadOptions& options,
                                MapDocument& document) {
    return load_map_document(open_for_reading(path), path, options, document);
}

XmlReadResult load_map_document(File file, const std::filesystem::path& path,
                                const LoadOptions& options, MapDocument& document) {
    document.line_break = options.line_break;
    loading::Loader loader(document, options);
    if (loader.laying_out) {
        loader.writer.declaration();
    }
    XmlCallbacks callbacks{&loader, loading::on_start, loading::on_end, loading::on_characters};
    if (options.record_details) {
        callbacks.start_place = &loader.place;
    }
    ContentDigest digest;
    if (options.take_digest) {
        callbacks.digest = &digest;
    }
    callbacks.cancel = options.cancel;
    const std::uint64_t size = file_size(file).value_or(0);
    loader.expected_bytes = size;  // a second part's lists join the first's
    std::optional<loading::SecondPart> second;
    if (options.spare_core) {
        // A second part needs the whole document laid out, and a reader of its own bytes.
        if (size >= options.two_parts_from_size && options.lay_out && options.lay_out_child_map &&
            !options.record_details && !options.take_digest) {
            const std::uint64_t from =
                options.second_part_search == UINT64_MAX ? size / 2 : options.second_part_search;
            loading::plan_second_part(file, path, from, options.chunk_size, loader, callbacks,
                                      second);
        }
        if (!second) {
            // Laid out, a map takes about the room it takes on disk.
            document.bytes.prepare_blocks_ahead(static_cast<std::size_t>(size));
        }
    }
    XmlReadResult result = read_xml_file(std::move(file), path, options.chunk_size, callbacks);
    document.bytes.stop_preparing();
    second.reset();  // a second reading not taken stops
    if (options.take_digest) {
        document.digest = digest.value();
    }
    loading::trim_xml_space(document.name);
    loading::trim_xml_space(document.parent);
    document.laid_out = loader.laying_out;
    if (result.status == XmlStatus::ok && document.has_entities && document.laid_out) {
        if (!document.read_in_two_parts) {
            document.children = loader.writer.take_captured();
            document.children_end = loader.writer.captured_end();
        }
        // Both lists follow the same start tags; they can only differ through a fault here.
        if (document.children.size() != document.records.size() || disagreement_injected(path)) {
            throw std::logic_error("entity records and their bytes disagree");
        }
    }
    return result;
}

}  // namespace veldrith
