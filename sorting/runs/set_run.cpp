// run_map_set (map_set.h): a set's maps read, planned together and written, on every core.
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "annotated_mutex.h"
#include "export_ledger.h"
#include "file_digest.h"
#include "map_set.h"
#include "parallel_work.h"
#include "path_text.h"
#include "set_folders.h"

namespace veldrith {

namespace {

// The memory a loaded map holds: its laid-out bytes and what is known of its entities.
std::size_t held_memory(const LoadedMap& loaded) {
    const MapDocument& document = loaded.document;
    return document.bytes.memory() + document.records.capacity() * sizeof(EntityRecord) +
           document.children.capacity() * sizeof(CapturedChild) + document.keys.capacity() +
           loaded.ranks.capacity() * sizeof(std::uint32_t) +
           loaded.links.items.capacity() * sizeof(ItemLinks);
}

// A map whose export clashes with an earlier one's is read for its links all the same: it
// shares names and points at entities the others must not move.
bool read_for_links_only(const SetEntry& entry) {
    return entry.settled && entry.settled->status == SortStatus::duplicate_export;
}

std::set<FileIdentity> input_identities(const MapSet& set) {
    std::set<FileIdentity> inputs;
    for (const SetEntry& entry : set.entries) {
        if (entry.identity) {
            inputs.insert(*entry.identity);
        }
    }
    return inputs;
}

std::size_t count_maps_to_read(const MapSet& set) {
    return static_cast<std::size_t>(std::count_if(
        set.entries.begin(), set.entries.end(),
        [](const SetEntry& entry) { return !entry.settled || read_for_links_only(entry); }));
}

// What a map's first reading becomes.
enum class FirstReading {
    write_now,   // written at once (staged until the set is planned)
    retain,      // held for its second reading, when the budget has room
    links_only,  // its links alone are kept
};

// What the run holds of one entry. The thread that reads the entry holds it alone; so does the
// thread that commits its group, once every member is counted under the run's mutex (which
// carries what the members' threads wrote to it).
struct EntryState {
    std::optional<SortOutcome> outcome;  // written, failed, or (second reading) staged
    std::optional<MapLinks> links;       // read: its links
    MapPlan plan;
    // Its first reading, retained for its second while the set's budget lasts.
    std::optional<LoadedMap> retained;
    // Written at its first reading, before the set was planned (moved in once it is, unless a
    // map turns out to point into it), or by its second.
    std::optional<StagedExport> staged;
    std::size_t group = 0;
    // A journal that could not be completed names it: never written, nor its family.
    std::filesystem::path held_by;

    // Its staged export, if any, removed: it will not be moved in.
    void discard_staged() noexcept {
        if (staged) {
            discard_export(*staged);
            staged.reset();
        }
    }
};

// Maps written together or not at all: a parent map and the maps whose values follow its new
// order. Fixed once the set is planned.
struct Group {
    std::vector<std::size_t> members;  // entries, in the order of the set
    // An export replaces another file of the set: it waits until every map has been read.
    bool replaces_other_input = false;
    // Where its members' exports go, when some replace their inputs and others do not.
    std::filesystem::path over_inputs;
    std::filesystem::path elsewhere;
    bool split() const { return !over_inputs.empty() && !elsewhere.empty(); }
};

// How far a group's second readings have come. Once one member has started, the others start
// too, whatever Cancel says.
struct GroupProgress {
    std::size_t waiting = 0;  // members not yet staged or failed
    bool started = false;
    bool called_off = false;                   // cancelled before it started
    std::optional<std::size_t> failed_member;  // the first that could not be staged
};

// One run of a set: every map read once, and written then unless it has LOD links; the maps
// with links are read again and written, group by group, once the whole set has been read.
class SetRun {
  public:
    SetRun(const MapSet& set, const SortOptions& options, unsigned jobs,
           const SetProgress& progress, const std::atomic<bool>* cancel)
        : set_(set),
          options_(options),
          jobs_(jobs),
          progress_(progress),
          cancel_(cancel),
          inputs_(input_identities(set)),
          maps_to_read_(count_maps_to_read(set)),
          ledger_(inputs_),
          states_(set.entries.size()),
          total_readings_(set.entries.size()),
          told_(set.entries.size(), false) {}

    SetSummary run(const SetReport& report, const FolderWait& waiting) {
        report_ = &report;
        HeldFolders held;
        if (!set_.export_root.empty()) {
            try {
                held = hold_set_folders(set_, waiting, cancel_);
            } catch (const FileFailure&) {
                // A folder that cannot be made or locked (a file system without locks): each
                // file's write will say what stops it; what dead runs left is completed all the
                // same.
                held.recovery = complete_dead_journals(set_.export_root);
            }
        }
        // What an interrupted commit that could not be completed still needs stays.
        ledger_.spare(held.recovery.spared);
        recovered_ = std::move(held.recovery);
        if (!held.busy.empty()) {
            SetSummary summary;
            summary.busy_folder = held.busy;
            summary.cancelled = set_.entries.size();
            return summary;
        }
        read_first();
        plan();
        place_early_exports();
        read_second();
        SetSummary summary = summarize();
        summary.recovered = std::move(recovered_);
        summary.left_aside = ledger_.left_aside();
        return summary;
    }

  private:
    bool cancelled() const { return cancel_ != nullptr && cancel_->load(); }

    // On this thread, as run_parallel tells each reading done.
    void reading_finished() {
        ++readings_;
        if (progress_) {
            progress_(readings_, total_readings_);
        }
        tell_settled();
    }

    // An entry's outcome is final: nothing later in the run changes it. Any thread.
    void settle(std::size_t index) EXCLUDES(mutex_) {
        const MutexLock lock(mutex_);
        settled_.push_back(index);
    }

    // The entries settled since the last call, told on this thread as soon as they are (a long
    // set's lines come as its files finish), in the order of the set among themselves.
    void tell_settled() EXCLUDES(mutex_) {
        std::vector<std::size_t> settled;
        {
            const MutexLock lock(mutex_);
            settled.swap(settled_);
        }
        std::sort(settled.begin(), settled.end());
        for (const std::size_t index : settled) {
            tell(index);
        }
    }

    void tell(std::size_t index) {
        if (!told_[index] && states_[index].outcome) {
            told_[index] = true;
            (*report_)(set_.entries[index], *states_[index].outcome);
        }
    }

    SortOptions options_for(const SetEntry& entry) {
        SortOptions file_options = options_;
        file_options.export_dir = entry.export_dir;
        file_options.ledger = &ledger_;
        file_options.reading.spare_core =
            options_.reading.spare_core && (maps_to_read_ == 1 || jobs_ == 1);
        file_options.reading.lay_out_child_map = true;  // only a first reading may do without
        return file_options;
    }

    static bool replaces_own_input(const SetEntry& entry) {
        return entry.export_identity && entry.export_identity == entry.identity;
    }

    bool export_replaces_input(const SetEntry& entry) const {
        return entry.export_identity && inputs_.contains(*entry.export_identity);
    }

    // First reading: each map on its own.
    void read_first() {
        std::vector<std::size_t> all(states_.size());
        for (std::size_t index = 0; index < all.size(); ++index) {
            all[index] = index;
        }
        run_parallel(
            all, jobs_, cancel_,
            [this](std::size_t index) {
                first_reading(index);
                // A staged export waits for the plan; any other outcome stands.
                if (states_[index].outcome && !states_[index].staged) {
                    settle(index);
                }
            },
            [this](std::size_t) { reading_finished(); },
            [this](std::size_t index, const std::exception_ptr& failure) {
                // What no step of the file's work foresaw is that file's failure, never the
                // run's.
                EntryState& state = states_[index];
                state.outcome = failed_outcome(failure, set_.entries[index].input);
                state.links.reset();
                state.retained.reset();
                state.discard_staged();
                settle(index);
                reading_finished();
            });
        first_reading_complete_ = readings_ == states_.size();
    }

    void first_reading(std::size_t index) {
        const SetEntry& entry = set_.entries[index];
        EntryState& state = states_[index];
        if (entry.settled) {
            state.outcome = *entry.settled;
            if (!read_for_links_only(entry)) {
                return;
            }
        }
        state.held_by =
            holding_journal(recovered_, {entry.input, entry.export_dir / entry.input.filename()});
        if (!state.held_by.empty() && maps_to_read_ == 1) {
            state.outcome = outcome_naming(SortStatus::held_by_journal, state.held_by);
            return;
        }
        // While the budget lasts, a map with links is retained for its second reading, with a
        // digest that tells whether the file changed meanwhile; past it, a child map (nearly
        // always linked) is read for its links only.
        const bool may_retain = maps_to_read_ > 1 && !read_for_links_only(entry) &&
                                retained_bytes_.load() < options_.retained_maps_budget;
        SortOptions file_options = options_for(entry);
        file_options.reading.lay_out_child_map = maps_to_read_ == 1 || may_retain;
        file_options.reading.take_digest = may_retain;
        LoadedMap loaded;
        SortOutcome outcome = load_map(entry.input, file_options, loaded);
        if (outcome.status != SortStatus::ok) {
            if (!state.outcome) {
                state.outcome = std::move(outcome);  // a clashing export stays told as one
            }
            return;
        }
        loaded.links.never_written = read_for_links_only(entry);
        FirstReading use = first_reading_use(entry, loaded, may_retain);
        if (!state.held_by.empty() && use == FirstReading::write_now) {
            // Read, so that the plan joins it to its family, which then fails with it in the
            // second reading.
            use = may_retain && loaded.document.laid_out ? FirstReading::retain
                                                         : FirstReading::links_only;
        }
        if (use == FirstReading::write_now && maps_to_read_ == 1) {
            state.outcome = write_map(loaded, plan_families({&loaded.links}).front(), entry.input,
                                      file_options);
        } else if (use == FirstReading::write_now) {
            // Not moved in before the plan: a run killed between the readings must not leave a
            // map that another points into in its free order.
            StagedExport staged;
            state.outcome = stage_map(loaded, plan_families({&loaded.links}).front(), entry.input,
                                      file_options, staged);
            if (state.outcome->status == SortStatus::ok) {
                state.outcome = park(staged, *state.outcome, entry.input);
            }
            if (state.outcome->status == SortStatus::ok) {
                state.staged = std::move(staged);
            }
        }
        state.links = std::move(loaded.links);
        if (use == FirstReading::retain) {
            retain_if_room(loaded, state.retained);
        }
    }

    // A map without LOD links is written now, unless its export replaces a file of the set
    // (which waits until the set is planned, so that no map is read after something of this
    // run replaced it); so is the map of a set of one, which holds its families whole. A map
    // with links is written once the set is planned: its reading is retained for then, or
    // only its links are kept and it is read again. A map whose export clashes with another's
    // is never written: its links are kept for the plan.
    FirstReading first_reading_use(const SetEntry& entry, const LoadedMap& loaded,
                                   bool may_retain) const {
        if (read_for_links_only(entry)) {
            return FirstReading::links_only;
        }
        if (loaded.document.laid_out &&
            (maps_to_read_ == 1 || (loaded.links.linkless && !export_replaces_input(entry)))) {
            return FirstReading::write_now;
        }
        return may_retain && loaded.document.laid_out ? FirstReading::retain
                                                      : FirstReading::links_only;
    }

    // Retains a map's first reading when the budget has room for it; one that does not fit (or
    // that memory cannot shrink) is read again.
    void retain_if_room(LoadedMap& loaded, std::optional<LoadedMap>& retained) {
        try {
            loaded.document.bytes.shrink_to_fit();
        } catch (const std::bad_alloc&) {
            return;
        }
        const std::size_t size = held_memory(loaded);
        std::size_t before = retained_bytes_.load();
        do {
            if (before + size > options_.retained_maps_budget) {
                return;
            }
        } while (!retained_bytes_.compare_exchange_weak(before, before + size));
        retained = std::move(loaded);
    }

    // The LOD families of the whole set, planned together: the maps they concern are read
    // again and written, each group whole or not at all. Planned even when cancelled: the maps
    // written at their first reading go in once it is known that nothing points into them.
    void plan() {
        if (maps_to_read_ <= 1) {
            return;
        }
        std::vector<const MapLinks*> maps;
        std::vector<std::size_t> entry_of_map;
        std::vector<std::size_t> map_of_entry(states_.size(), NO_MAP);
        for (std::size_t index = 0; index < states_.size(); ++index) {
            if (states_[index].links) {
                map_of_entry[index] = maps.size();
                maps.push_back(&*states_[index].links);
                entry_of_map.push_back(index);
            }
        }
        std::vector<MapPlan> plans = plan_families(maps);
        for (std::size_t map = 0; map < maps.size(); ++map) {
            EntryState& state = states_[entry_of_map[map]];
            const bool written = state.outcome && state.outcome->status == SortStatus::ok;
            if (maps[map]->never_written) {
                state.links.reset();
            } else if (!state.outcome || (written && plans[map].affected)) {
                if (state.staged) {
                    // Written freely, yet pointed into: written again as planned.
                    state.discard_staged();
                    state.outcome.reset();
                }
                state.plan = std::move(plans[map]);
                state.plan.new_index = {};  // the second reading places its items again
                second_readings_.push_back(entry_of_map[map]);
            } else {
                state.links.reset();
            }
            if (state.retained && (!state.links || state.outcome)) {
                state.retained.reset();  // not written again, or not from this reading
            }
        }
        gather_groups(map_of_entry, entry_of_map);
        // Each group's members one after the other, so that a group finishes early.
        std::stable_sort(
            second_readings_.begin(), second_readings_.end(),
            [&](std::size_t a, std::size_t b) { return states_[a].group < states_[b].group; });
        total_readings_ += second_readings_.size();
    }

    // The maps written at their first reading that nothing points into, moved in now that the
    // plan says so, whatever Cancel says, as they are done; unless Cancel stopped the first
    // reading: a map never read may point into them, so none is written.
    void place_early_exports() {
        std::vector<std::size_t> early;
        for (std::size_t index = 0; index < states_.size(); ++index) {
            EntryState& state = states_[index];
            if (state.staged && !first_reading_complete_) {
                state.discard_staged();
                state.outcome.reset();
            } else if (state.staged) {
                early.push_back(index);
            }
        }
        run_parallel(
            early, jobs_, nullptr,
            [this](std::size_t index) {
                EntryState& state = states_[index];
                state.outcome = place_staged(*state.staged, *state.outcome,
                                             set_.entries[index].input, &ledger_);
                state.staged.reset();
                settle(index);
            },
            [this](std::size_t) { tell_settled(); },
            [this](std::size_t index, const std::exception_ptr& failure) {
                EntryState& state = states_[index];
                state.discard_staged();
                state.outcome = failed_outcome(failure, set_.entries[index].input);
                settle(index);
                tell_settled();
            });
    }

    // A staged export parked (see park_scratch_file), or why it could not be: discarded then.
    static SortOutcome park(StagedExport& staged, const SortOutcome& outcome,
                            const std::filesystem::path& input) {
        const SortOutcome parked = guard_file_step("park", input, [&] {
            park_scratch_file(staged.scratch, staged.target);
            return outcome;
        });
        if (parked.status != SortStatus::ok) {
            discard_export(staged);
        }
        return parked;
    }

    // The groups of the maps read a second time: members joined by the values that follow
    // another map's order.
    void gather_groups(const std::vector<std::size_t>& map_of_entry,
                       const std::vector<std::size_t>& entry_of_map) EXCLUDES(mutex_) {
        std::vector<std::size_t> root(states_.size());
        for (std::size_t index = 0; index < root.size(); ++index) {
            root[index] = index;
        }
        const auto find = [&](std::size_t index) {
            while (root[index] != index) {
                index = root[index] = root[root[index]];
            }
            return index;
        };
        for (const std::size_t index : second_readings_) {
            const std::size_t follows = states_[index].plan.follows;
            if (follows != NO_MAP && follows != map_of_entry[index]) {
                root[find(index)] = find(entry_of_map[follows]);
            }
        }
        std::vector<GroupProgress> progress;
        std::map<std::size_t, std::size_t> group_of_root;
        for (const std::size_t index : second_readings_) {
            const auto [found, added] = group_of_root.emplace(find(index), groups_.size());
            if (added) {
                groups_.emplace_back();
                progress.emplace_back();
            }
            Group& group = groups_[found->second];
            group.members.push_back(index);
            ++progress[found->second].waiting;
            const SetEntry& entry = set_.entries[index];
            group.replaces_other_input =
                group.replaces_other_input ||
                (entry.export_identity && entry.export_identity != entry.identity &&
                 inputs_.contains(*entry.export_identity));
            (replaces_own_input(entry) ? group.over_inputs : group.elsewhere) = entry.export_dir;
            states_[index].group = found->second;
        }
        const MutexLock lock(mutex_);
        group_progress_ = std::move(progress);
    }

    // Second reading: the maps with links, staged as planned and committed group by group.
    void read_second() EXCLUDES(mutex_) {
        run_parallel(
            second_readings_, jobs_, nullptr, [this](std::size_t index) { second_reading(index); },
            [this](std::size_t) { reading_finished(); },
            [this](std::size_t index, const std::exception_ptr& failure) {
                // Thrown before the member was counted (nothing throws after): it fails, and
                // its group with it.
                EntryState& state = states_[index];
                state.outcome = failed_outcome(failure, set_.entries[index].input);
                state.retained.reset();
                member_done(index);
                reading_finished();
            });
        // Exports that replace other files of the set go in once every map has been read.
        std::vector<std::pair<std::size_t, std::optional<std::size_t>>> waiting_groups;
        {
            const MutexLock lock(mutex_);
            for (std::size_t group = 0; group < groups_.size(); ++group) {
                if (groups_[group].replaces_other_input && group_progress_[group].waiting == 0) {
                    waiting_groups.emplace_back(group, group_progress_[group].failed_member);
                }
            }
        }
        for (const auto& [group, failed_member] : waiting_groups) {
            commit_group(group, failed_member);
        }
        tell_settled();
    }

    void second_reading(std::size_t index) {
        EntryState& state = states_[index];
        if (!start_member(state.group)) {
            state.outcome.reset();  // not written: cancelled
            state.links.reset();
            state.retained.reset();
            return;
        }
        if (!state.held_by.empty()) {
            // What its journal names may be half moved: its links are not to be trusted, and
            // writing it or its family would bake them in.
            state.outcome = outcome_naming(SortStatus::held_by_journal, state.held_by);
            state.retained.reset();
            state.links.reset();
            state.plan = {};
            member_done(index);
            return;
        }
        const Group& group = groups_[state.group];
        if (group.split()) {
            // Written partly over its inputs and partly elsewhere, the family would leave the
            // maps it does not replace pointing into an order written in another place.
            const SetEntry& entry = set_.entries[index];
            state.outcome =
                outcome_naming(SortStatus::split_family,
                               replaces_own_input(entry) ? group.elsewhere : group.over_inputs);
            state.retained.reset();
            state.links.reset();
            state.plan = {};
            member_done(index);
            return;
        }
        StagedExport staged;
        SortOutcome outcome = stage_again(index, staged);
        if (outcome.status == SortStatus::ok && group.members.size() > 1) {
            // A group waits for its last member with no file held open for each of the others.
            outcome = park(staged, outcome, set_.entries[index].input);
        }
        state.retained.reset();
        state.links.reset();
        state.plan = {};
        if (outcome.status == SortStatus::ok) {
            state.staged = std::move(staged);
        }
        state.outcome = std::move(outcome);
        member_done(index);
    }

    // Whether a member's group goes on: a group that has not started stops once cancelled.
    bool start_member(std::size_t group) EXCLUDES(mutex_) {
        const MutexLock lock(mutex_);
        GroupProgress& progress = group_progress_[group];
        if (!progress.started && (progress.called_off || cancelled())) {
            progress.called_off = true;
            return false;
        }
        progress.started = true;
        return true;
    }

    // The map staged as planned, from its retained first reading or read again; a file edited
    // since its first reading (on which the plan was made) is not written, nor one saved again
    // before its export replaces it.
    SortOutcome stage_again(std::size_t index, StagedExport& staged) {
        const SetEntry& entry = set_.entries[index];
        EntryState& state = states_[index];
        const SortOptions file_options = options_for(entry);
        if (state.retained) {
            // Taken before the file is read again: a save after it fails the move, never lost.
            state.retained->as_read = file_stamp(entry.input);
            const SortOutcome unchanged = guard_file_step("reread", entry.input, [&] {
                return file_digest(entry.input) == state.retained->document.digest
                           ? SortOutcome{}
                           : outcome_naming(SortStatus::changed, entry.input);
            });
            return unchanged.status == SortStatus::ok
                       ? stage_map(*state.retained, state.plan, entry.input, file_options, staged)
                       : unchanged;
        }
        LoadedMap loaded;
        const SortOutcome outcome = load_map(entry.input, file_options, loaded);
        if (outcome.status != SortStatus::ok) {
            return outcome;
        }
        return loaded.links == *state.links
                   ? stage_map(loaded, state.plan, entry.input, file_options, staged)
                   : outcome_naming(SortStatus::changed, entry.input);
    }

    // A member is staged, or has failed (its outcome says which): counted under the lock. The
    // last of its group collects the group and commits it outside the lock; every member is
    // counted then, so no other thread touches the group again. A group whose export replaces
    // another input of the set is left for the end. Nothing throws once the member is counted,
    // so none is counted twice.
    void member_done(std::size_t index) EXCLUDES(mutex_) {
        const std::size_t group = states_[index].group;
        std::optional<std::size_t> failed_member;
        {
            const MutexLock lock(mutex_);
            GroupProgress& progress = group_progress_[group];
            if (states_[index].outcome->status != SortStatus::ok && !progress.failed_member) {
                progress.failed_member = index;
            }
            if (--progress.waiting > 0 || groups_[group].replaces_other_input) {
                return;
            }
            failed_member = progress.failed_member;
        }
        commit_group(group, failed_member);
    }

    // Puts a collected group's staged exports in place, or, when a member failed, none of them.
    void commit_group(std::size_t group, std::optional<std::size_t> failed_member) noexcept
        EXCLUDES(mutex_) {
        try {
            if (!failed_member) {
                failed_member = put_in_place(groups_[group]);
            }
            if (failed_member) {
                abandon_group(groups_[group], failed_member);
            }
        } catch (...) {
            // Putting the group in place failed itself (memory): no member is told it was
            // sorted, and no early export stays in its free order.
            abandon_group(groups_[group], std::nullopt);
        }
        for (const std::size_t index : groups_[group].members) {
            settle(index);
        }
    }

    // Moves the group's staged exports in place together; the member whose export could not
    // be moved, if any (told why).
    std::optional<std::size_t> put_in_place(const Group& group) EXCLUDES(mutex_) {
        std::vector<StagedExport> staged;
        std::vector<std::size_t> owners;  // the member of each staged export
        staged.reserve(group.members.size());
        owners.reserve(group.members.size());
        for (const std::size_t index : group.members) {
            if (states_[index].staged) {
                staged.push_back(std::move(*states_[index].staged));
                owners.push_back(index);
                states_[index].staged.reset();
            }
        }
        const CommitResult committed = commit_exports(staged, &ledger_, set_.export_root);
        if (committed.status == CommitStatus::placed) {
            return std::nullopt;
        }
        const std::size_t failed_member = owners[committed.at];
        const std::filesystem::path& input = set_.entries[failed_member].input;
        switch (committed.status) {
            case CommitStatus::refused:
                states_[failed_member].outcome =
                    outcome_naming(SortStatus::duplicate_export, staged[committed.at].target);
                break;
            case CommitStatus::changed:
                states_[failed_member].outcome = outcome_naming(SortStatus::changed, input);
                break;
            default:
                states_[failed_member].outcome = failed_outcome(committed.failure, input);
        }
        return failed_member;
    }

    // The one way a group ends unwritten: its scratch files removed, and
    // each member that was ready told why: `failed_member` failed, or (none) memory ran out
    // while the group was put in place.
    void abandon_group(const Group& group, std::optional<std::size_t> failed_member)
        EXCLUDES(mutex_) {
        for (const std::size_t index : group.members) {
            EntryState& state = states_[index];
            state.discard_staged();
            if (index == failed_member || !state.outcome ||
                state.outcome->status != SortStatus::ok) {
                continue;
            }
            if (failed_member) {
                state.outcome =
                    outcome_naming(SortStatus::family_failed, set_.entries[*failed_member].input);
            } else {
                state.outcome->status = SortStatus::failed;
                state.outcome->file_problem = FileProblem::out_of_memory;
                state.outcome->failure = path_text(set_.entries[index].input);
            }
        }
    }

    // Each entry's outcome told, in the order of the set, and counted.
    SetSummary summarize() {
        SetSummary summary;
        summary.skipped = set_.other_files;
        for (std::size_t index = 0; index < states_.size(); ++index) {
            const std::optional<SortOutcome>& outcome = states_[index].outcome;
            if (!outcome) {
                continue;  // cancelled before it was read, or before its second reading
            }
            if (outcome->status == SortStatus::ok) {
                ++summary.sorted;
                summary.held += outcome->held;
                summary.relinked += outcome->relinked;
            } else if (outcome->status == SortStatus::same_file) {
                ++summary.skipped;
            } else {
                ++summary.failed;
            }
        }
        // What was not told as it settled (a cancelled run's), in the order of the set.
        for (std::size_t index = 0; index < states_.size(); ++index) {
            tell(index);
        }
        summary.cancelled =
            states_.size() - summary.sorted - summary.failed - (summary.skipped - set_.other_files);
        return summary;
    }

    const MapSet& set_;
    const SortOptions& options_;
    const unsigned jobs_;
    const SetProgress& progress_;
    const std::atomic<bool>* const cancel_;
    // The set's inputs, by identity: an export that would replace one (sorting inside the
    // export folder) waits until the set is planned.
    const std::set<FileIdentity> inputs_;
    const std::size_t maps_to_read_;  // a set of one map holds its families whole
    // The commits that dead runs left half done, completed before anything was read.
    JournalRecovery recovered_;
    // What the run knows of the files it writes; it guards itself.
    ExportLedger ledger_;
    std::atomic<std::size_t> retained_bytes_ = 0;  // of the maps retained between readings
    std::vector<EntryState> states_;               // per entry; see EntryState for who holds one
    std::vector<std::size_t> second_readings_;     // entries, each group's together
    std::vector<Group> groups_;
    // Readings done, and to do (maps with links are read twice): on the thread of the run.
    std::size_t readings_ = 0;
    std::size_t total_readings_ = 0;
    // Every map was read once (Cancel did not stop the first reading): no map left unread may
    // point into one written at its first reading.
    bool first_reading_complete_ = false;

    Mutex mutex_;
    std::vector<GroupProgress> group_progress_ GUARDED_BY(mutex_);  // per group
    std::vector<std::size_t> settled_ GUARDED_BY(mutex_);           // see settle
    std::vector<bool> told_;  // per entry: its outcome was reported (on the run's thread)
    const SetReport* report_ = nullptr;
};

}  // namespace

SetSummary run_map_set(const MapSet& set, const SortOptions& options, unsigned jobs,
                       const SetReport& report, const SetProgress& progress,
                       const std::atomic<bool>* cancel, const FolderWait& waiting) {
    return SetRun(set, options, jobs, progress, cancel).run(report, waiting);
}

}  // namespace veldrith
