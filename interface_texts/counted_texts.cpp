#include "counted_texts.h"

#include <vector>

#include "texts.h"

namespace veldrith {

const std::map<std::string, CountedSet, std::less<>> counted_texts = {
    {"fr",
     {
         {"files_sorted", {"{count} fichier trié", "{count} fichiers triés"}},
         {"files_failed", {"{count} en échec", "{count} en échec"}},
         {"files_skipped", {"{count} ignoré", "{count} ignorés"}},
         {"files_not_started", {"{count} non commencé", "{count} non commencés"}},
         {"entities_held",
          {"{count} entité laissée en place", "{count} entités laissées en place"}},
         {"links_updated", {"{count} lien LOD mis à jour", "{count} liens LOD mis à jour"}},
         {"maps_checked", {"{count} carte vérifiée", "{count} cartes vérifiées"}},
         {"check_errors", {"{count} erreur", "{count} erreurs"}},
         {"check_notes", {"{count} remarque", "{count} remarques"}},
         // "Sauvegardé", as the window's result line says it.
         {"file_sorted",
          {"{file}\u00A0: {count} entité triée\u202F; export sauvegardé dans {path}",
           "{file}\u00A0: {count} entités triées\u202F; export sauvegardé dans {path}"}},
         {"file_held",
          {" ({count} entité laissée en place)", " ({count} entités laissées en place)"}},
         {"file_relinked", {" ({count} lien LOD mis à jour)", " ({count} liens LOD mis à jour)"}},
         {"held",
          {"{count} entité laissée en place\u00A0: d'autres entités la désignent par sa position "
           "(LOD).",
           "{count} entités laissées en place\u00A0: d'autres entités les désignent par leur "
           "position (LOD)."}},
         {"relinked",
          {"{count} lien LOD mis à jour selon le nouvel ordre.",
           "{count} liens LOD mis à jour selon le nouvel ordre."}},
         {"no_maps",
          {"Aucun fichier .ymap.xml trouvé\u202F; {count} autre fichier ignoré.",
           "Aucun fichier .ymap.xml trouvé\u202F; {count} autres fichiers ignorés."}},
         {"files_found",
          {"Recherche des fichiers .ymap.xml\u00A0: {count} trouvé",
           "Recherche des fichiers .ymap.xml\u00A0: {count} trouvés"}},
         {"check_undeclared_children",
          {"l'entité {index} («\u00A0{name}\u00A0») est désignée par {count} parentIndex mais "
           "ne déclare aucun enfant (numChildren)\u00A0: elle reste en place",
           "l'entité {index} («\u00A0{name}\u00A0») est désignée par {count} parentIndex mais "
           "ne déclare aucun enfant (numChildren)\u00A0: elle reste en place"}},
         {"journal_forward",
          {"Famille LOD de {count} carte interrompue par une exécution précédente\u00A0: "
           "terminée.",
           "Famille LOD de {count} cartes interrompue par une exécution précédente\u00A0: "
           "terminée."}},
         {"journal_back",
          {"Famille LOD de {count} carte interrompue par une exécution précédente\u00A0: remise "
           "dans son état d'avant.",
           "Famille LOD de {count} cartes interrompue par une exécution précédente\u00A0: remise "
           "dans son état d'avant."}},
         {"kept_left_aside",
          {"Une exécution précédente interrompue a laissé {count} carte mise de côté, telle "
           "qu'elle était avant cette exécution\u202F; rien n'en a été supprimé (comparez-la "
           "avec son export, puis supprimez-la)\u00A0:",
           "Une exécution précédente interrompue a laissé {count} cartes mises de côté, telles "
           "qu'elles étaient avant cette exécution\u202F; rien n'en a été supprimé (comparez-les "
           "avec leurs exports, puis supprimez-les)\u00A0:"}},
         {"folder_no_maps",
          {"ne contient aucune carte .ymap.xml, mais {count}\u00A0fichier .ymap binaire",
           "ne contient aucune carte .ymap.xml, mais {count}\u00A0fichiers .ymap binaires"}},
         {"cli_sorting",
          {"Tri\u00A0: {done}/{count}\u00A0carte", "Tri\u00A0: {done}/{count}\u00A0cartes"}},
         {"cli_checking",
          {"Vérification\u00A0: {done}/{count}\u00A0carte",
           "Vérification\u00A0: {done}/{count}\u00A0cartes"}},
         {"cli_stopping",
          {"Arrêt dès que les fichiers en cours seront terminés (encore {count} fichier)…",
           "Arrêt dès que les fichiers en cours seront terminés (encore {count} fichiers)…"}},
         {"cli_stopped",
          {"Arrêté\u00A0: {count} fichier non commencé.",
           "Arrêté\u00A0: {count} fichiers non commencés."}},
         {"check_ambiguous_children",
          {"l'entité {index} («\u00A0{name}\u00A0») est peut-être désignée par {count} "
           "parentIndex de cartes dont le parent nomme plusieurs cartes\u00A0: elle reste en "
           "place",
           "l'entité {index} («\u00A0{name}\u00A0») est peut-être désignée par {count} "
           "parentIndex de cartes dont le parent nomme plusieurs cartes\u00A0: elle reste en "
           "place"}},
     }},
    {"en",
     {
         {"files_sorted", {"{count} file sorted", "{count} files sorted"}},
         {"files_failed", {"{count} failed", "{count} failed"}},
         {"files_skipped", {"{count} skipped", "{count} skipped"}},
         {"files_not_started", {"{count} not started", "{count} not started"}},
         {"entities_held", {"{count} entity kept in place", "{count} entities kept in place"}},
         {"links_updated", {"{count} LOD link updated", "{count} LOD links updated"}},
         {"maps_checked", {"{count} map checked", "{count} maps checked"}},
         {"check_errors", {"{count} error", "{count} errors"}},
         {"check_notes", {"{count} note", "{count} notes"}},
         {"file_sorted",
          {"{file}: {count} entity sorted, saved in {path}",
           "{file}: {count} entities sorted, saved in {path}"}},
         {"file_held", {" ({count} kept in place)", " ({count} kept in place)"}},
         {"file_relinked", {" ({count} LOD link updated)", " ({count} LOD links updated)"}},
         {"held",
          {"{count} entity kept in place: other entities refer to it by position (LOD).",
           "{count} entities kept in place: other entities refer to them by position (LOD)."}},
         {"relinked",
          {"{count} LOD link updated to the new order.",
           "{count} LOD links updated to the new order."}},
         {"no_maps",
          {"No .ymap.xml file found; {count} other file skipped.",
           "No .ymap.xml file found; {count} other files skipped."}},
         {"files_found",
          {"Looking for .ymap.xml files: {count} found",
           "Looking for .ymap.xml files: {count} found"}},
         {"check_undeclared_children",
          {"entity {index} (\"{name}\") is named by {count} parentIndex value but declares no "
           "children (numChildren): it stays in place",
           "entity {index} (\"{name}\") is named by {count} parentIndex values but declares no "
           "children (numChildren): it stays in place"}},
         {"journal_forward",
          {"Finished the interrupted LOD family of {count} map left by an earlier run.",
           "Finished the interrupted LOD family of {count} maps left by an earlier run."}},
         {"journal_back",
          {"Put the interrupted LOD family of {count} map left by an earlier run back as it was.",
           "Put the interrupted LOD family of {count} maps left by an earlier run back as it "
           "was."}},
         {"kept_left_aside",
          {"An interrupted earlier run left {count} map set aside, as it was before that run; "
           "nothing of it was removed (compare it with its export, then delete it):",
           "An interrupted earlier run left {count} maps set aside, as they were before that "
           "run; nothing of them was removed (compare them with their exports, then delete "
           "them):"}},
         {"folder_no_maps",
          {"holds no .ymap.xml map, only {count} binary .ymap file",
           "holds no .ymap.xml map, only {count} binary .ymap files"}},
         {"cli_sorting", {"Sorting {done}/{count} map", "Sorting {done}/{count} maps"}},
         {"cli_checking", {"Checking {done}/{count} map", "Checking {done}/{count} maps"}},
         {"cli_stopping",
          {"Stopping once the files under way are finished ({count} file left)…",
           "Stopping once the files under way are finished ({count} files left)…"}},
         {"cli_stopped",
          {"Stopped: {count} file not started.", "Stopped: {count} files not started."}},
         {"check_ambiguous_children",
          {"entity {index} (\"{name}\") may be named by {count} parentIndex value of a map whose "
           "parent names several maps: it stays in place",
           "entity {index} (\"{name}\") may be named by {count} parentIndex values of maps whose "
           "parent names several maps: it stays in place"}},
     }},
};

std::string no_maps_note(std::string_view language, std::size_t binary_maps) {
    if (binary_maps == 0) {
        return text_at(text_at(texts, language), "folder_no_maps");
    }
    return counted_text(language, "folder_no_maps", binary_maps);
}

bool takes_one_form(std::string_view language, std::size_t count) {
    return language == "fr" ? count <= 1 : count == 1;
}

std::string count_digits(std::string_view language, std::size_t count) {
    const std::string digits = std::to_string(count);
    if (digits.size() <= 4) {
        return digits;
    }
    // French sets groups apart with a narrow no-break space, so that a count never breaks
    // across lines.
    const std::string_view separator = language == "fr" ? "\u202F" : ",";
    std::string grouped;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        if (at > 0 && (digits.size() - at) % 3 == 0) {
            grouped += separator;
        }
        grouped += digits[at];
    }
    return grouped;
}

std::string counted_text(
    std::string_view language, std::string_view key, std::size_t count,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    const CountedText& pair = text_at(text_at(counted_texts, language), key);
    const std::string number = count_digits(language, count);
    // {count} first among the values, each looked up in the one pass over the form.
    std::vector<Placeholder> all{{"{count}", number}};
    all.insert(all.end(), values.begin(), values.end());
    return fill_placeholders(takes_one_form(language, count) ? pair.one : pair.more, all);
}

}  // namespace veldrith
