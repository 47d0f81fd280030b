#include "recovery_text.h"

#include "counted_texts.h"
#include "path_text.h"
#include "texts.h"

namespace veldrith {

std::string recovery_text(std::string_view language, const JournalRecovery& recovery,
                          const std::vector<std::filesystem::path>& left_aside) {
    std::string text;
    for (const CompletedCommit& commit : recovery.completed) {
        text += counted_text(language, commit.forward ? "journal_forward" : "journal_back",
                             commit.maps);
        text += '\n';
    }
    for (const std::string& stuck : recovery.stuck) {
        text += text_at(text_at(texts, language), "journal_stuck");
        text += '\n';
        text += stuck;
        text += '\n';
    }
    if (!left_aside.empty()) {
        text += counted_text(language, "kept_left_aside", left_aside.size());
        text += '\n';
        for (const std::filesystem::path& kept : left_aside) {
            text += path_text(kept);
            text += '\n';
        }
    }
    return text;
}

}  // namespace veldrith
