#include "texts.h"

#include <initializer_list>
#include <utility>

namespace veldrith {

const std::map<std::string, TextSet, std::less<>> texts = {
    {"fr",
     {
         {"app_title", "Veldrith"},
         {"header", "Veldrith (CodeWalker XML)"},
         {"instructions",
          "IMPORTANT : Exportez votre .ymap en .xml via CodeWalker d'abord.\n"
          "Ce logiciel ne lit pas les .ymap binaires du jeu."},
         {"btn_browse", "Ouvrir le fichier XML"},
         {"wait", "En attente d'un fichier..."},
         {"lang_btn", "🇬🇧 English"},
         {"success",
          "Succès ! {count} entités triées.\n"
          "Sauvegardé dans :\n"
          "{path}"},
         {"err_binary_title", "Format binaire détecté"},
         {"err_binary_msg",
          "Ce fichier est un .ymap binaire (format jeu).\n"
          "\n"
          "Le script ne traite que le TEXTE.\n"
          "1. Ouvrez-le avec CodeWalker.\n"
          "2. Faites 'File > Export XML'.\n"
          "3. Utilisez le fichier XML exporté."},
         {"err_struct_title", "Erreur Structure"},
         {"err_struct_msg",
          "Balise <entities> introuvable.\n"
          "Assurez-vous que c'est bien un export XML CodeWalker."},
         {"err_xml_title", "Erreur XML"},
         {"err_xml_where", "Ligne {line}, colonne {column} : {reason}"},
         {"err_xml_msg",
          "Le fichier contient des erreurs de syntaxe XML.\n"
          "Est-il corrompu ?"},
         {"cancelled", "Opération annulée."},
         {"err_duplicate_msg",
          "Un fichier précédent de cet ensemble écrit déjà cet export ; celui-ci n'est pas "
          "trié.\nRenommez l'un des deux, ou triez-les séparément."},
         {"err_changed_msg",
          "Ce fichier a été modifié pendant le tri de l'ensemble ; il n'est pas trié, pour ne "
          "pas mêler ses liens LOD d'avant et d'après.\nTriez l'ensemble à nouveau."},
         {"err_same_file_msg",
          "Ce fichier est déjà dans l'ensemble sous un autre chemin : il n'est lu qu'une fois."},
         {"err_family_msg",
          "Une autre carte de sa famille LOD n'a pas pu être écrite ; celle-ci ne l'est pas non "
          "plus, pour que leurs liens restent justes.\nCorrigez la carte nommée ci-dessous, "
          "puis triez l'ensemble à nouveau."},
         {"file_same", "{file} : même fichier que {earlier}, ignoré"},
         {"check_not_integer_index",
          "parentIndex n'est pas un entier : il peut désigner n'importe quelle entité de sa "
          "carte cible, qui restent toutes en place"},
         {"check_not_integer_children",
          "numChildren n'est pas un entier : l'entité reste en place"},
         {"check_ambiguous_children",
          "l'entité {index} (\"{name}\") est peut-être désignée par {found} parentIndex de "
          "cartes dont le parent nomme plusieurs cartes : elle reste en place"},
         {"check_parent_unreadable",
          "la carte parente \"{parent}\" est dans l'ensemble mais n'a pas pu être lue : ses "
          "liens sont laissés tels quels"},
         {"check_other_order",
          "cet enfant de <entities> n'est pas un Item et suit des Item : le tri le met avant "
          "eux"},
         {"btn_cancel", "Annuler"},
         {"set_result", "{sorted} fichiers triés, {failed} en échec."},
         {"set_stopped",
          "Arrêté : {sorted} fichiers triés, {failed} en échec, {cancelled} non commencés."},
         {"set_failures_title", "Fichiers non triés"},
         {"file_sorted", "{file} : {count} entités triées, sauvegardé dans {path}"},
         {"check_error", "erreur"},
         {"check_note", "remarque"},
         {"check_order",
          "l'entité {index} (\"{name}\") n'est pas à sa place : le tri la met en {place}"},
         {"check_negative_index",
          "parentIndex {value} est négatif : seul -1 veut dire sans parent"},
         {"check_index_range",
          "parentIndex {value} ne désigne aucune entité : la carte \"{map}\" en a {count}"},
         {"check_undeclared_children",
          "l'entité {index} (\"{name}\") est désignée par {found} parentIndex mais ne déclare "
          "aucun enfant (numChildren) : elle reste en place"},
         {"check_more_children",
          "l'entité {index} (\"{name}\") a {found} enfants dans l'ensemble, plus que son "
          "numChildren ({declared}) : elle reste en place"},
         {"check_fewer_children",
          "l'entité {index} (\"{name}\") n'a que {found} de ses {declared} enfants dans "
          "l'ensemble ; les autres sont ailleurs : elle reste en place"},
         {"check_duplicate_guid", "le guid {guid} est aussi celui de l'entité {index} de {file}"},
         {"check_duplicate_name",
          "le nom de carte \"{name}\" est aussi celui de {file} : leurs enfants ne peuvent être "
          "distingués"},
         {"check_parent_missing",
          "la carte parente \"{parent}\" n'est pas dans l'ensemble : ses liens restent tels "
          "quels"},
         {"check_name_differs", "le nom de carte \"{name}\" diffère du nom du fichier"},
         {"check_summary", "{maps} cartes vérifiées : {errors} erreurs, {notes} remarques."},
         {"file_kept", " ({kept} laissées en place)"},
         {"file_relinked", " ({relinked} liens LOD mis à jour)"},
         {"relinked", "{relinked} liens LOD mis à jour selon le nouvel ordre."},
         {"set_summary",
          "{sorted} fichiers triés, {failed} en échec, {skipped} ignorés ; {kept} entités "
          "laissées en place, {relinked} liens LOD mis à jour."},
         {"fs_access_denied",
          "L'accès à ce fichier ou dossier est refusé.\n"
          "Vérifiez ses droits, ou placez Veldrith dans un dossier à vous (pas dans Program "
          "Files)."},
         {"fs_in_use",
          "Le fichier est ouvert dans un autre programme.\n"
          "Fermez-le dans ce programme (un éditeur, par exemple), puis réessayez."},
         {"fs_disk_full", "Le disque est plein.\nLibérez de la place, puis réessayez."},
         {"fs_not_found",
          "Le fichier ou le dossier est introuvable.\n"
          "Vérifiez qu'il n'a pas été déplacé, renommé ou retiré avec son lecteur."},
         {"fs_name_too_long",
          "Le chemin est trop long pour le système.\n"
          "Placez la carte dans un dossier moins profond, ou raccourcissez son nom."},
         {"fs_read_only",
          "Le lecteur est en lecture seule.\n"
          "Placez Veldrith sur un lecteur où l'on peut écrire, puis réessayez."},
         {"fs_folder_in_the_way",
          "Un dossier se trouve là où un fichier est attendu.\n"
          "Choisissez un fichier, ou déplacez le dossier qui occupe la place de l'export, puis "
          "réessayez."},
         {"fs_file_in_the_way",
          "Un fichier se trouve là où un dossier est attendu.\n"
          "Renommez ou déplacez ce fichier, puis réessayez."},
         {"fs_out_of_memory",
          "La mémoire ne suffit pas pour ce fichier.\n"
          "Fermez d'autres programmes, puis réessayez."},
         {"fs_other", "Le fichier n'a pas pu être lu ou écrit."},
         {"kept",
          "{kept} entités laissées en place : d'autres entités y renvoient par leur position "
          "(LOD)."},
     }},
    {"en",
     {
         {"app_title", "Veldrith"},
         {"header", "Veldrith (CodeWalker XML)"},
         {"instructions",
          "IMPORTANT: Export your .ymap to .xml via CodeWalker first.\n"
          "This software does not read binary game .ymap files."},
         {"btn_browse", "Open XML File"},
         {"wait", "Waiting for file..."},
         {"lang_btn", "🇫🇷 Français"},
         {"success",
          "Success! {count} entities sorted.\n"
          "Saved in:\n"
          "{path}"},
         {"err_binary_title", "Binary Format Detected"},
         {"err_binary_msg",
          "This file appears to be a binary .ymap.\n"
          "\n"
          "This script only processes TEXT.\n"
          "1. Open it with CodeWalker.\n"
          "2. Go to 'File > Export XML'.\n"
          "3. Use the exported XML file."},
         {"err_struct_title", "Structure Error"},
         {"err_struct_msg",
          "<entities> tag not found.\n"
          "Please ensure this is a valid CodeWalker XML export."},
         {"err_xml_title", "XML Error"},
         {"err_xml_where", "Line {line}, column {column}: {reason}"},
         {"err_xml_msg",
          "The file contains XML syntax errors.\n"
          "Is it corrupt?"},
         {"cancelled", "Operation cancelled."},
         {"err_duplicate_msg",
          "An earlier file of this set already writes this export; this one is not sorted.\n"
          "Rename one of them, or sort them separately."},
         {"err_changed_msg",
          "This file changed while the set was being sorted; it is not sorted, so that its LOD "
          "links from before and after are not mixed.\nSort the set again."},
         {"err_same_file_msg",
          "This file is already in the set under another path: it is read only once."},
         {"err_family_msg",
          "Another map of its LOD family could not be written, so this one is not written "
          "either, to keep their links right.\nFix the map named below, then sort the set "
          "again."},
         {"file_same", "{file}: same file as {earlier}, skipped"},
         {"check_not_integer_index",
          "parentIndex is not an integer: it may name any entity of the map it points into, "
          "and all of them stay in place"},
         {"check_not_integer_children", "numChildren is not an integer: the entity stays in place"},
         {"check_ambiguous_children",
          "entity {index} (\"{name}\") may be named by {found} parentIndex values of maps whose "
          "parent names several maps: it stays in place"},
         {"check_parent_unreadable",
          "parent map \"{parent}\" is in the set but could not be read: its links are left as "
          "they are"},
         {"check_other_order",
          "this child of <entities> is not an Item and follows Items: the sort puts it before "
          "them"},
         {"btn_cancel", "Cancel"},
         {"set_result", "{sorted} files sorted, {failed} failed."},
         {"set_stopped",
          "Stopped: {sorted} files sorted, {failed} failed, {cancelled} not started."},
         {"set_failures_title", "Files not sorted"},
         {"file_sorted", "{file}: {count} entities sorted, saved in {path}"},
         {"check_error", "error"},
         {"check_note", "note"},
         {"check_order",
          "entity {index} (\"{name}\") is out of order: the sort puts it at {place}"},
         {"check_negative_index", "parentIndex {value} is negative: only -1 means no parent"},
         {"check_index_range", "parentIndex {value} names no entity: map \"{map}\" has {count}"},
         {"check_undeclared_children",
          "entity {index} (\"{name}\") is named by {found} parentIndex values but declares no "
          "children (numChildren): it stays in place"},
         {"check_more_children",
          "entity {index} (\"{name}\") has {found} children in the set, more than its "
          "numChildren ({declared}): it stays in place"},
         {"check_fewer_children",
          "entity {index} (\"{name}\") has {found} of its {declared} children in the set; the "
          "others are elsewhere: it stays in place"},
         {"check_duplicate_guid", "guid {guid} is also that of entity {index} in {file}"},
         {"check_duplicate_name",
          "map name \"{name}\" is also that of {file}: their children cannot be told apart"},
         {"check_parent_missing",
          "parent map \"{parent}\" is not in the set: its links are left as they are"},
         {"check_name_differs", "map name \"{name}\" differs from the file name"},
         {"check_summary", "{maps} maps checked: {errors} errors, {notes} notes."},
         {"file_kept", " ({kept} kept in place)"},
         {"file_relinked", " ({relinked} LOD links updated)"},
         {"relinked", "{relinked} LOD links updated to the new order."},
         {"set_summary",
          "{sorted} files sorted, {failed} failed, {skipped} skipped; {kept} entities kept in "
          "place, {relinked} LOD links updated."},
         {"fs_access_denied",
          "Access to this file or folder was refused.\n"
          "Check its permissions, or put Veldrith in a folder of your own (not in Program "
          "Files)."},
         {"fs_in_use",
          "The file is open in another program.\n"
          "Close it there (an editor, for example), then try again."},
         {"fs_disk_full", "The disk is full.\nFree some space, then try again."},
         {"fs_not_found",
          "The file or folder cannot be found.\n"
          "Check that it was not moved, renamed or removed with its drive."},
         {"fs_name_too_long",
          "The path is too long for the system.\n"
          "Move the map to a shallower folder, or shorten its name."},
         {"fs_read_only",
          "The drive is read-only.\n"
          "Put Veldrith on a drive that can be written to, then try again."},
         {"fs_folder_in_the_way",
          "A folder stands where a file is expected.\n"
          "Choose a file, or move the folder that stands in the export's place, then try "
          "again."},
         {"fs_file_in_the_way",
          "A file stands where a folder should be.\n"
          "Rename or move that file, then try again."},
         {"fs_out_of_memory",
          "There is not enough memory for this file.\n"
          "Close other programs, then try again."},
         {"fs_other", "The file could not be read or written."},
         {"kept", "{kept} entities kept in place: other entities refer to them by position (LOD)."},
     }},
};

std::string CURRENT_LANG = "fr";

const TextSet& current_texts() {
    return texts.find(CURRENT_LANG)->second;
}

std::string path_text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::string display_path(const std::filesystem::path& output_path) {
    return std::string(DISPLAY_PATH_PREFIX) + path_text(output_path.filename());
}

namespace {
void replace_first(std::string& text, std::string_view placeholder, std::string_view value) {
    const auto at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}
}  // namespace

std::string xml_error_place(const TextSet& set, unsigned long line, unsigned long column,
                            std::string_view reason) {
    std::string text = set.find("err_xml_where")->second;
    replace_first(text, "{line}", std::to_string(line));
    replace_first(text, "{column}", std::to_string(column));
    replace_first(text, "{reason}", reason);
    return text;
}

std::string fill_placeholders(
    std::string text, std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    for (const auto& [placeholder, value] : values) {
        replace_first(text, placeholder, value);
    }
    return text;
}

std::string filled_text(
    const TextSet& set, std::string_view key,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    return fill_placeholders(set.find(key)->second, values);
}

namespace {
// The text under `key` with its {placeholders} given numbers.
std::string with_counts(const TextSet& set, std::string_view key,
                        std::initializer_list<std::pair<std::string_view, std::size_t>> counts) {
    std::string text = set.find(key)->second;
    for (const auto& [placeholder, count] : counts) {
        replace_first(text, placeholder, std::to_string(count));
    }
    return text;
}

// The lines for entities kept in place and links rewritten, each when there are any.
std::string lod_lines(const TextSet& set, std::size_t kept, std::size_t relinked) {
    std::string lines;
    if (kept > 0) {
        lines += "\n" + with_counts(set, "kept", {{"{kept}", kept}});
    }
    if (relinked > 0) {
        lines += "\n" + with_counts(set, "relinked", {{"{relinked}", relinked}});
    }
    return lines;
}
}  // namespace

std::string file_sorted_text(const TextSet& set, std::string_view file, std::size_t count,
                             std::string_view export_path, std::size_t kept, std::size_t relinked) {
    std::string text = set.find("file_sorted")->second;
    replace_first(text, "{file}", file);
    replace_first(text, "{count}", std::to_string(count));
    replace_first(text, "{path}", export_path);
    if (kept > 0) {
        text += with_counts(set, "file_kept", {{"{kept}", kept}});
    }
    if (relinked > 0) {
        text += with_counts(set, "file_relinked", {{"{relinked}", relinked}});
    }
    return text;
}

std::string set_summary_text(const TextSet& set, std::size_t sorted, std::size_t failed,
                             std::size_t skipped, std::size_t kept, std::size_t relinked) {
    return with_counts(set, "set_summary",
                       {{"{sorted}", sorted},
                        {"{failed}", failed},
                        {"{skipped}", skipped},
                        {"{kept}", kept},
                        {"{relinked}", relinked}});
}

std::string set_result_text(const TextSet& set, std::size_t sorted, std::size_t failed,
                            std::size_t cancelled, std::size_t kept, std::size_t relinked) {
    return with_counts(set, cancelled > 0 ? "set_stopped" : "set_result",
                       {{"{sorted}", sorted}, {"{failed}", failed}, {"{cancelled}", cancelled}}) +
           lod_lines(set, kept, relinked);
}

std::string success_text(const TextSet& set, std::size_t count, std::string_view shown_path,
                         std::size_t kept, std::size_t relinked) {
    std::string text = set.find("success")->second;
    replace_first(text, "{count}", std::to_string(count));
    replace_first(text, "{path}", shown_path);
    return text + lod_lines(set, kept, relinked);
}

}  // namespace veldrith
