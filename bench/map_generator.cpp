#include "map_generator.h"

#include <cstdint>
#include <cstdio>

namespace veldrith::bench {

namespace {

// A small fixed generator: the output must not depend on the standard library's engines.
struct Lcg {
    std::uint64_t state;
    std::uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

const char* const WORDS[] = {"prop", "Tree", "BARRIER", "conc", "Sign",  "lamp",   "Bench",
                             "rock", "WALL", "fence",   "Bin",  "crate", "PALLET", "cone"};
constexpr std::size_t WORD_COUNT = sizeof(WORDS) / sizeof(WORDS[0]);

std::string archetype_name(Lcg& random) {
    if (random.next() % 8 == 0) {
        char hash[16];
        std::snprintf(hash, sizeof hash, "0x%08x", random.next());
        return hash;
    }
    std::string name = WORDS[random.next() % WORD_COUNT];
    name += '_';
    name += WORDS[random.next() % WORD_COUNT];
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02u%c", random.next() % 100,
                  static_cast<char>('a' + random.next() % 4));
    return name + suffix;
}

std::string coordinate(Lcg& random) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f",
                  static_cast<double>(random.next() % 2000000) / 100.0 - 10000.0);
    return text;
}

}  // namespace

std::string generate_map(std::size_t entities, const MapLinksShape& links) {
    Lcg random{entities};
    std::string xml;
    xml.reserve(entities * 680 + 2048);
    xml +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CMapData>\n"
        " <name>" +
        links.name + "</name>\n" +
        (links.parent.empty() ? " <parent p2:nil=\"true\" "
                                "xmlns:p2=\"http://www.w3.org/2001/XMLSchema-instance\" />\n"
                              : " <parent>" + links.parent + "</parent>\n") +
        " <flags value=\"0\" />\n <contentFlags value=\"65\" />\n"
        " <streamingExtentsMin x=\"-9128.786\" y=\"-7872.884\" z=\"-940.059937\" />\n"
        " <streamingExtentsMax x=\"10871.2139\" y=\"12127.1162\" z=\"5059.94\" />\n"
        " <entities>\n";
    const auto field = [](const std::vector<long long>& values, std::size_t i, long long none) {
        return std::to_string(i < values.size() ? values[i] : none);
    };
    for (std::size_t i = 0; i < entities; ++i) {
        xml += "  <Item type=\"CEntityDef\">\n   <archetypeName>";
        xml += archetype_name(random);
        xml += "</archetypeName>\n   <flags value=\"32\" />\n   <guid value=\"";
        xml += std::to_string(random.next());
        xml += "\" />\n   <position x=\"" + coordinate(random) + "\" y=\"" + coordinate(random) +
               "\" z=\"" + coordinate(random) + "\" />\n";
        xml +=
            "   <rotation x=\"-0\" y=\"-0\" z=\"-0.551935732\" w=\"0.8338867\" />\n"
            "   <scaleXY value=\"1\" />\n   <scaleZ value=\"1\" />\n"
            "   <parentIndex value=\"" +
            field(links.parent_indices, i, -1) +
            "\" />\n   <lodDist value=\"500\" />\n"
            "   <childLodDist value=\"500\" />\n"
            "   <lodLevel>LODTYPES_DEPTH_HD</lodLevel>\n   <numChildren value=\"" +
            field(links.children_counts, i, 0) +
            "\" />\n"
            "   <priorityLevel>PRI_REQUIRED</priorityLevel>\n   <extensions />\n"
            "   <ambientOcclusionMultiplier value=\"255\" />\n"
            "   <artificialAmbientOcclusion value=\"255\" />\n"
            "   <tintValue value=\"0\" />\n  </Item>\n";
    }
    xml +=
        " </entities>\n <containerLods />\n <boxOccluders />\n <occludeModels />\n"
        " <physicsDictionaries />\n <instancedData />\n <timeCycleModifiers />\n"
        " <carGenerators />\n <LodLightsSoa />\n <DistantLodLightsSoa />\n"
        " <block>\n  <version value=\"0\" />\n  <flags value=\"0\" />\n"
        "  <time>16 December 2026 01:00</time>\n </block>\n</CMapData>\n";
    return xml;
}

}  // namespace veldrith::bench
