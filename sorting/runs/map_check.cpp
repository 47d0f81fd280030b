#include "map_check.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "archetype_order.h"
#include "counted_texts.h"
#include "lod_families.h"
#include "parallel_work.h"
#include "sort_run.h"
#include "texts.h"

namespace veldrith {

namespace {

// What the check keeps of one map once it is read.
struct CheckedMap {
    std::optional<SortOutcome> failure;
    MapLinks links;                      // every item's links and rank, even in a map without links
    std::vector<EntityDetails> details;  // per item
    std::string names;
    std::string name;  // as written
    std::string parent;
    XmlPlace name_place;
    XmlPlace parent_place;
    // The first child of `entities` that is not an Item yet follows one (the sort moves it).
    std::optional<XmlPlace> other_after_items;
};

CheckedMap read_checked(const std::filesystem::path& input) {
    CheckedMap checked;
    LoadedMap loaded;
    MapDocument& document = loaded.document;
    SortOptions options;
    options.reading.lay_out = false;
    options.reading.record_details = true;
    const SortOutcome outcome = load_map(input, options, loaded);
    if (outcome.status != SortStatus::ok) {
        checked.failure = outcome;
        return checked;
    }
    // The order and the values are checked in every map, links or not.
    checked.links = map_links(document, loaded.ranks, true);
    for (std::size_t child = 0; child < document.records.size(); ++child) {
        if (document.records[child].is_item) {
            checked.details.push_back(document.details[child]);
        } else if (!checked.details.empty() && !checked.other_after_items) {
            checked.other_after_items = document.details[child].item;
        }
    }
    checked.names = std::move(document.names);
    checked.name = document.name;
    checked.parent = document.parent;
    checked.name_place = document.name_place;
    checked.parent_place = document.parent_place;
    return checked;
}

// A failed reading as a finding: an XML error where it lies, anything else for the whole file.
CheckFinding failure_finding(std::size_t entry, const SortOutcome& outcome,
                             const std::string& language) {
    const FailureMessage message = failure_message(outcome, language);
    CheckFinding finding{
        FindingKind::error, entry, {}, message.text.substr(0, message.text.find('\n'))};
    if (outcome.status == SortStatus::malformed) {
        finding.place = {outcome.xml_error.line, outcome.xml_error.column};
        finding.message = message.reason;
    }
    return finding;
}

// The name a file gives its map: its name without ".xml".
std::string file_map_key(const std::filesystem::path& input) {
    std::string name = path_text(input.filename());
    std::string key = map_key(name);
    if (key.ends_with(".xml")) {
        key.resize(key.size() - 4);
    }
    return map_key(key);
}

class Checker {
  public:
    Checker(const MapSet& set, const std::vector<CheckedMap>& maps, const std::string& language)
        : set_(set), maps_(maps), language_(language), text_(text_at(texts, language)) {}

    CheckReport run() {
        for (std::size_t entry = 0; entry < maps_.size(); ++entry) {
            if (maps_[entry].failure && maps_[entry].failure->status == SortStatus::same_file) {
                continue;  // read once, as its earlier mention
            }
            if (maps_[entry].failure) {
                add(failure_finding(entry, *maps_[entry].failure, language_));
            } else {
                owners_.push_back(entry);
                links_.push_back(&maps_[entry].links);
            }
        }
        report_.maps = owners_.size();
        families_ = find_families(links_);
        plans_ = plan_families(links_);
        for (std::size_t map = 0; map < owners_.size(); ++map) {
            check_names(map);
            check_links(map);
            check_children(map);
            check_order(map);
        }
        check_guids();
        std::stable_sort(report_.findings.begin(), report_.findings.end(),
                         [](const CheckFinding& a, const CheckFinding& b) {
                             return std::tie(a.entry, a.place.line, a.place.column) <
                                    std::tie(b.entry, b.place.line, b.place.column);
                         });
        return std::move(report_);
    }

  private:
    void add(CheckFinding finding) {
        // One finding, one line, whatever a name holds.
        for (char& c : finding.message) {
            if (c == '\n' || c == '\r' || c == '\t') {
                c = ' ';
            }
        }
        ++(finding.kind == FindingKind::error ? report_.errors : report_.notes);
        report_.findings.push_back(std::move(finding));
    }

    void add(FindingKind kind, std::size_t map, XmlPlace place, std::string message) {
        add({kind, owners_[map], place, std::move(message)});
    }

    const CheckedMap& checked(std::size_t map) const { return maps_[owners_[map]]; }

    std::string file(std::size_t map) const { return path_text(set_.entries[owners_[map]].input); }

    // A map as messages name it: its name, or its file's when it has none.
    std::string map_title(std::size_t map) const {
        return checked(map).name.empty() ? path_text(set_.entries[owners_[map]].input.filename())
                                         : checked(map).name;
    }

    std::string_view entity_name(std::size_t map, std::size_t item) const {
        const EntityDetails& details = checked(map).details[item];
        return std::string_view(checked(map).names)
            .substr(details.name_begin, details.name_end - details.name_begin);
    }

    // A text about one entity: `more` filled first, so that a name is never read as one.
    std::string entity_text(
        std::string_view key, std::size_t map, std::size_t item,
        std::initializer_list<std::pair<std::string_view, std::string_view>> more = {}) const {
        return fill_placeholders(
            filled_text(text_, key, more),
            {{"{index}", std::to_string(item)}, {"{name}", entity_name(map, item)}});
    }

    void check_names(std::size_t map) {
        const CheckedMap& one = checked(map);
        const MapLinks& links = *links_[map];
        if (families_.shared_name[map]) {
            // Maps of one name can only be mixed up through links: while none of them has any
            // and no map points into that name, the sort handles each whole.
            const bool linked = std::any_of(links_.begin(), links_.end(), [&](const MapLinks* o) {
                return (o->name == links.name && !o->linkless) || o->parent == links.name;
            });
            for (std::size_t other = 0; other < links_.size(); ++other) {
                if (other != map && links_[other]->name == links.name) {
                    add(linked ? FindingKind::error : FindingKind::note, map, one.name_place,
                        filled_text(text_, linked ? "check_duplicate_name" : "check_shared_name",
                                    {{"{name}", one.name}, {"{file}", file(other)}}));
                    break;
                }
            }
        } else if (!one.name.empty() &&
                   links.name != file_map_key(set_.entries[owners_[map]].input)) {
            add(FindingKind::note, map, one.name_place,
                filled_text(text_, "check_name_differs", {{"{name}", one.name}}));
        }
        if (!links.parent.empty() && families_.target[map] == NO_MAP &&
            std::none_of(links_.begin(), links_.end(),
                         [&](const MapLinks* other) { return other->name == links.parent; })) {
            // A map of the set that could not be read is known by its file's name only.
            const bool unreadable = std::any_of(maps_.begin(), maps_.end(), [&](const auto& other) {
                return other.failure &&
                       file_map_key(set_.entries[&other - maps_.data()].input) == links.parent;
            });
            add(FindingKind::note, map, one.parent_place,
                filled_text(text_, unreadable ? "check_parent_unreadable" : "check_parent_missing",
                            {{"{parent}", one.parent}}));
        }
    }

    void check_links(std::size_t map) {
        const MapLinks& links = *links_[map];
        const std::size_t target = families_.target[map];
        for (std::size_t item = 0; item < links.items.size(); ++item) {
            const std::int64_t value = links.items[item].parent_index;
            const XmlPlace place = checked(map).details[item].parent_index;
            if (value == NOT_INTEGER) {
                add(FindingKind::error, map, place, text_at(text_, "check_not_integer_index"));
            } else if (value != NO_VALUE && value < -1) {
                add(FindingKind::error, map, place,
                    filled_text(text_, "check_negative_index",
                                {{"{value}", std::to_string(value)}}));
            } else if (value >= 0 && target != NO_MAP &&
                       !names_item(value, links_[target]->item_count)) {
                add(FindingKind::error, map, place,
                    filled_text(text_, "check_index_range",
                                {{"{value}", std::to_string(value)},
                                 {"{map}", map_title(target)},
                                 {"{count}", std::to_string(links_[target]->item_count)}}));
            }
        }
    }

    void check_children(std::size_t map) {
        const std::vector<std::uint32_t>& children = families_.children[map];
        const std::vector<std::uint32_t>& maybe_children = families_.maybe_children[map];
        const MapLinks& links = *links_[map];
        for (std::size_t item = 0; item < links.items.size(); ++item) {
            const std::uint32_t found = children.empty() ? 0 : children[item];
            const std::uint32_t maybe = maybe_children.empty() ? 0 : maybe_children[item];
            const std::int64_t declared = links.items[item].num_children;
            const XmlPlace place = checked(map).details[item].item;
            const std::string found_text = std::to_string(found);
            const std::string declared_text = std::to_string(declared);
            if (maybe > 0) {
                add(FindingKind::note, map, place,
                    counted_text(
                        language_, "check_ambiguous_children", maybe,
                        {{"{index}", std::to_string(item)}, {"{name}", entity_name(map, item)}}));
            }
            if (declared == NOT_INTEGER) {
                add(FindingKind::error, map, checked(map).details[item].num_children,
                    text_at(text_, "check_not_integer_children"));
            } else if (declared <= 0 && found > 0) {
                add(FindingKind::error, map, place,
                    counted_text(
                        language_, "check_undeclared_children", found,
                        {{"{index}", std::to_string(item)}, {"{name}", entity_name(map, item)}}));
            } else if (declared > 0 && found > declared) {
                add(FindingKind::error, map, place,
                    entity_text("check_more_children", map, item,
                                {{"{found}", found_text}, {"{declared}", declared_text}}));
            } else if (declared > 0 && found < declared) {
                add(FindingKind::note, map, place,
                    entity_text("check_fewer_children", map, item,
                                {{"{found}", found_text}, {"{declared}", declared_text}}));
            }
        }
    }

    // The first child of `entities` that the sort would move.
    void check_order(std::size_t map) {
        const std::vector<std::uint32_t>& new_index = plans_[map].new_index;
        const std::optional<XmlPlace>& other = checked(map).other_after_items;
        for (std::size_t item = 0; item < new_index.size(); ++item) {
            const XmlPlace place = checked(map).details[item].item;
            if (other &&
                std::tie(other->line, other->column) < std::tie(place.line, place.column)) {
                break;
            }
            if (new_index[item] != item) {
                add(FindingKind::error, map, place,
                    entity_text("check_order", map, item,
                                {{"{place}", std::to_string(new_index[item])}}));
                return;
            }
        }
        if (other) {
            add(FindingKind::error, map, *other, text_at(text_, "check_other_order"));
        }
    }

    void check_guids() {
        struct Guid {
            std::uint64_t guid;
            std::size_t map;
            std::size_t item;
        };
        std::vector<Guid> guids;
        for (std::size_t map = 0; map < owners_.size(); ++map) {
            for (std::size_t item = 0; item < checked(map).details.size(); ++item) {
                if (checked(map).details[item].guid != 0) {
                    guids.push_back({checked(map).details[item].guid, map, item});
                }
            }
        }
        std::stable_sort(guids.begin(), guids.end(),
                         [](const Guid& a, const Guid& b) { return a.guid < b.guid; });
        for (std::size_t at = 1; at < guids.size(); ++at) {
            std::size_t first = at - 1;
            if (guids[at].guid != guids[first].guid) {
                continue;
            }
            while (first > 0 && guids[first - 1].guid == guids[at].guid) {
                --first;
            }
            const Guid& seen = guids[first];
            add(FindingKind::error, guids[at].map,
                checked(guids[at].map).details[guids[at].item].item,
                filled_text(text_, "check_duplicate_guid",
                            {{"{guid}", std::to_string(guids[at].guid)},
                             {"{index}", std::to_string(seen.item)},
                             {"{file}", file(seen.map)}}));
        }
    }

    const MapSet& set_;
    const std::vector<CheckedMap>& maps_;
    const std::string& language_;
    const TextSet& text_;
    std::vector<std::size_t> owners_;  // the entry of each map read
    std::vector<const MapLinks*> links_;
    Families families_;
    std::vector<MapPlan> plans_;
    CheckReport report_;
};

}  // namespace

CheckReport check_map_set(const MapSet& set, const std::string& language, unsigned jobs,
                          const SetProgress& progress) {
    std::size_t done = 0;
    std::vector<CheckedMap> maps(set.entries.size());
    std::vector<std::size_t> all(set.entries.size());
    for (std::size_t index = 0; index < all.size(); ++index) {
        all[index] = index;
    }
    run_parallel(
        all, jobs, nullptr,
        [&](std::size_t index) {
            const SetEntry& entry = set.entries[index];
            const SortOutcome outcome = guard_file_step("check", entry.input, [&] {
                // Nothing is written, so exports that would clash do not matter here.
                if (entry.settled && entry.settled->status != SortStatus::duplicate_export) {
                    maps[index].failure = *entry.settled;
                } else {
                    maps[index] = read_checked(entry.input);
                }
                return SortOutcome{};
            });
            if (outcome.status != SortStatus::ok) {
                maps[index] = CheckedMap{};
                maps[index].failure = outcome;
            }
        },
        [&](std::size_t) {
            if (progress) {
                progress(++done, set.entries.size());
            }
        });
    return Checker(set, maps, language).run();
}

}  // namespace veldrith
