// One window per user: a later start of the program hands its paths to the window already open
// and ends, so that files opened one program per file (Windows' "Open with" on several files,
// drops on the icon in quick succession) are still sorted together, LOD families whole.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace veldrith {

class ChannelListener;

// The name the user's first instance listens under: from the user's name and home folder, so
// that users of one machine each have theirs. VELDRITH_INSTANCE, when set, names it instead
// (tests, which must not meet a window the user has open).
std::string instance_name();

// The running first instance: while it lives, the paths later starts hand over are given to
// `deliver` on the listening thread, once they are all in (none: the user only started the
// program again). `deliver` says whether they were taken: those refused (the window is closing)
// go back to their start, which then opens a window of its own.
class FirstInstance {
  public:
    using Delivery = std::function<bool(std::vector<std::filesystem::path>)>;
    FirstInstance(std::unique_ptr<ChannelListener> listener, Delivery deliver);
    ~FirstInstance();  // stops listening; a caller already in is served first
    FirstInstance(const FirstInstance&) = delete;
    FirstInstance& operator=(const FirstInstance&) = delete;

  private:
    void serve();
    std::unique_ptr<ChannelListener> listener_;
    Delivery deliver_;
    std::thread thread_;
};

enum class HandOver {
    taken,    // the first instance has them
    no_one,   // no first instance listens
    refused,  // one answered but did not take them
};

// Hands `paths` (whole paths) to the first instance listening under `name`.
HandOver hand_to_first_instance(const std::string& name,
                                const std::vector<std::filesystem::path>& paths);

// What a start of the program is: the first instance (`first` listens), a later one whose paths
// the first took (it ends), or a window of its own when no channel can be had.
struct Startup {
    bool handed_over = false;
    std::unique_ptr<FirstInstance> first;
};

// Hands the paths over or becomes the first instance, whichever the moment allows: starts that
// come together (Windows starts one program per file) settle on one first instance.
Startup start_single_instance(const std::string& name,
                              const std::vector<std::filesystem::path>& paths,
                              FirstInstance::Delivery deliver);

}  // namespace veldrith
