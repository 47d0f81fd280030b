#include "texts.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "counted_texts.h"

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
          "Ce fichier a été modifié pendant son tri ; il n'est pas trié, pour ne perdre ni ce "
          "qui y a été enregistré ni ses liens LOD.\nTriez-le à nouveau."},
         {"err_same_file_msg",
          "Ce fichier est déjà dans l'ensemble sous un autre chemin : il n'est lu qu'une fois."},
         {"err_split_msg",
          "Sa famille LOD serait écrite à deux endroits, sur ses propres fichiers et dans le "
          "dossier nommé ci-dessous ; elle n'est pas triée, pour que ses liens restent justes.\n"
          "Nommez le dossier de la famille une seule fois, sans nommer ses cartes à part."},
         {"err_family_msg",
          "Une autre carte de sa famille LOD n'a pas pu être écrite ; celle-ci ne l'est pas non "
          "plus, pour que leurs liens restent justes.\nCorrigez la carte nommée ci-dessous, "
          "puis triez l'ensemble à nouveau."},
         {"err_held_msg",
          "Une exécution précédente a été interrompue pendant l'écriture de la famille LOD de "
          "cette carte, et le journal qu'elle a laissé (nommé ci-dessous) n'a pas pu être "
          "terminé ; cette carte n'est pas écrite tant qu'il ne l'est pas, pour que leurs liens "
          "restent justes.\nVoyez les fichiers que nomme le journal, puis triez à nouveau."},
         {"file_same", "{file} : même fichier que {earlier}, ignoré"},
         {"check_not_integer_index",
          "parentIndex n'est pas un entier : il peut désigner n'importe quelle entité de sa "
          "carte cible, qui restent toutes en place"},
         {"check_not_integer_children",
          "numChildren n'est pas un entier : l'entité reste en place"},
         {"check_parent_unreadable",
          "la carte parente \"{parent}\" est dans l'ensemble mais n'a pas pu être lue : ses "
          "liens sont laissés tels quels"},
         {"check_other_order",
          "cet enfant de <entities> n'est pas un Item et suit des Item : le tri le met avant "
          "eux"},
         {"btn_cancel", "Annuler"},
         {"set_result", "{sorted}, {failed}."},
         {"set_stopped", "Arrêté : {sorted}, {failed}, {cancelled}."},
         {"set_failures_title", "Fichiers non triés"},
         {"check_error", "erreur"},
         {"check_note", "remarque"},
         {"check_order",
          "l'entité {index} (\"{name}\") n'est pas à sa place : le tri la met en {place}"},
         {"check_negative_index",
          "parentIndex {value} est négatif : seul -1 veut dire sans parent"},
         {"check_index_range",
          "parentIndex {value} ne désigne aucune entité : la carte \"{map}\" en a {count}"},
         {"check_more_children",
          "l'entité {index} (\"{name}\") a {found} enfants dans l'ensemble, plus que son "
          "numChildren ({declared}) : elle reste en place"},
         {"check_fewer_children",
          "l'entité {index} (\"{name}\") n'a que {found} de ses {declared} enfants dans "
          "l'ensemble ; les autres sont ailleurs : elle reste en place"},
         {"check_duplicate_guid", "le guid {guid} est aussi celui de l'entité {index} de {file}"},
         {"check_shared_name",
          "le nom de carte \"{name}\" est aussi celui de {file}, mais aucune carte de ce nom "
          "n'a de lien LOD ni n'est désignée comme parent : chacune est triée à part"},
         {"check_hint", "Pour trier ces cartes, relancez la même commande sans --check."},
         {"check_duplicate_name",
          "le nom de carte \"{name}\" est aussi celui de {file} : leurs enfants ne peuvent être "
          "distingués"},
         {"check_parent_missing",
          "la carte parente \"{parent}\" n'est pas dans l'ensemble : ses liens restent tels "
          "quels"},
         {"check_name_differs", "le nom de carte \"{name}\" diffère du nom du fichier"},
         {"check_summary", "{maps} : {errors}, {notes}."},
         {"set_summary", "{sorted}, {failed}, {skipped} ; {held}, {relinked}."},
         {"fs_access_denied",
          "L'accès à ce fichier ou dossier est refusé.\n"
          "Vérifiez ses droits, ou placez Veldrith dans un dossier à vous (pas dans Program "
          "Files)."},
         {"fs_in_use",
          "Le fichier est ouvert dans un autre programme.\n"
          "Fermez-le dans ce programme (un éditeur, par exemple), puis réessayez."},
         {"fs_disk_full", "Le disque est plein.\nLibérez de la place, puis réessayez."},
         {"fs_folder_busy",
          "Une autre exécution de Veldrith trie ce dossier.\n"
          "Attendez qu'elle se termine, puis réessayez."},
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
         {"folder_no_maps", "ne contient aucune carte .ymap.xml"},
         {"fs_not_regular",
          "Ce n'est pas un fichier ordinaire, mais un tube, une socket ou un périphérique.\n"
          "Choisissez le fichier de la carte exportée par CodeWalker."},
         {"fs_other", "Le fichier n'a pas pu être lu ou écrit."},
         {"err_internal_msg",
          "Erreur interne : Veldrith s'est contredit en traitant ce fichier, qui n'y est pour "
          "rien.\nMerci de signaler cette erreur, avec le fichier si possible."},
         // --- The window's and the command line's edges: closing during a set, what nothing
         // foresaw, the command line's own words.
         {"labelled", "{label} : {text}"},
         {"close_running_title", "Tri en cours"},
         {"close_running_msg",
          "Un ensemble est en cours de tri : l'arrêter et fermer ?\n"
          "Les fichiers en cours sont terminés, aucun autre n'est commencé ; les liens LOD sont "
          "écrits en entier ou pas du tout."},
         {"close_stop", "Arrêter et fermer"},
         {"close_keep", "Continuer le tri"},
         {"err_unexpected_msg",
          "Une erreur inattendue s'est produite ; l'opération est abandonnée."},
         {"cli_usage",
          "usage : veldrith-sort [--lang fr|en] [--export-dir DOSSIER] [--jobs N] [--quiet] "
          "CHEMIN...\n"
          "        veldrith-sort --check [--lang fr|en] [--jobs N] [--quiet] CHEMIN...\n"},
         {"cli_help",
          "Trie les entités (CMapData > entities > Item) des exports XML de cartes de CodeWalker\n"
          "par archetypeName, sans tenir compte de la casse, réindente chaque document et l'écrit\n"
          "sous son propre nom dans le dossier d'export, comme le fait la fenêtre de Veldrith. Un\n"
          "parent LOD suit le tri quand l'ensemble contient exactement les enfants que déclare "
          "son\n"
          "numChildren, et leurs valeurs parentIndex sont réécrites vers sa nouvelle place ; les\n"
          "autres entités désignées par leur position gardent leur place. La carte parente d'une\n"
          "carte enfant est celle que nomme son <parent>.\n"
          "\n"
          "Un CHEMIN est un fichier, pris tel quel, ou un dossier : chaque fichier qu'il contient\n"
          "dont le nom finit par .ymap.xml, exporté sous le nom du dossier comme il s'y trouve "
          "(les\n"
          "liens vers des dossiers ne sont pas suivis). Les fichiers sont triés en parallèle et\n"
          "rapportés dans l'ordre donné.\n"
          "\n"
          "  --lang fr|en          langue des messages (fr_FR, EN... conviennent aussi ; par\n"
          "                        défaut : celle de LANGUAGE, sinon celle de l'utilisateur)\n"
          "  --export-dir DOSSIER  où vont les exports (par défaut : le dossier export à côté de\n"
          "                        ce programme)\n"
          "  --jobs N              fichiers triés à la fois (par défaut : un par cœur)\n"
          "  -q, --quiet           n'afficher que les échecs et le bilan (avec --check : que\n"
          "                        les erreurs)\n"
          "  --no-wait             si une autre exécution trie le même dossier, s'arrêter\n"
          "                        aussitôt (code 1) au lieu de l'attendre\n"
          "  --check               ne rien écrire : signaler ce qui empêche de trier l'ensemble\n"
          "                        en entier, chaque constat sous la forme\n"
          "                        'FICHIER:LIGNE:COLONNE: erreur|remarque : message', puis un\n"
          "                        bilan ; code de sortie 1 s'il y a des erreurs\n"
          "  --help                afficher ce texte\n"
          "  --version             afficher la version du programme\n"
          "  --                    prendre chaque argument suivant pour un chemin\n"
          "\n"
          "Chaque fichier trié affiche une ligne, avec le chemin de son export, sur la sortie\n"
          "standard ; chaque échec affiche une ligne 'FICHIER : erreur : message' sur l'erreur\n"
          "standard ('FICHIER:LIGNE:COLONNE: erreur : raison' pour une erreur XML), et le conseil\n"
          "de chaque sorte d'échec suit une fois, après le tri. Dans les chemins affichés, les\n"
          "caractères de contrôle et d'inversion du sens d'écriture sont échappés ('\\n',\n"
          "'\\x1b'...). Une ligne de bilan termine la sortie. Dans un terminal, le nombre de\n"
          "fichiers lus s'affiche sur l'erreur standard pendant le tri d'un ensemble (pas avec\n"
          "--quiet) ; les lignes viennent une fois chaque fichier de l'ensemble lu (une carte lue\n"
          "tard peut contenir les enfants d'une carte lue tôt).\n"
          "Code de sortie : 0 si chaque fichier a été trié, 1 si l'un a échoué ou si aucun "
          "fichier\n"
          ".ymap.xml n'a été trouvé, 2 pour une erreur d'utilisation.\n"},
         {"cli_no_file", "aucun fichier donné"},
         {"cli_unknown_language", "langue inconnue '{language}'"},
         {"cli_jobs", "--jobs : un nombre entier d'au moins 1 est attendu"},
         {"cli_check_options", "--check n'écrit rien : il ne prend pas --export-dir"},
         {"cli_unexpected_argument", "argument inattendu : {argument}"},
         {"cli_missing_value", "{option} : une valeur est attendue"},
         {"folder_waiting", "Une autre exécution de Veldrith trie ce dossier ; attente…"},
         {"folder_busy", "une autre exécution de Veldrith trie ce dossier"},
         {"journal_stuck",
          "Une famille LOD interrompue par une exécution précédente n'a pas pu être "
          "terminée ; rien n'en a été supprimé :"},
         // --- End of the edges' texts.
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
          "This file changed while it was being sorted; it is not sorted, so that neither what "
          "was saved in it nor its LOD links are lost.\nSort it again."},
         {"err_same_file_msg",
          "This file is already in the set under another path: it is read only once."},
         {"err_split_msg",
          "Its LOD family would be written to two places, over its own files and into the folder "
          "named below; it is not sorted, so that its links stay right.\nName the family's "
          "folder once, without naming its maps on their own."},
         {"err_family_msg",
          "Another map of its LOD family could not be written, so this one is not written "
          "either, to keep their links right.\nFix the map named below, then sort the set "
          "again."},
         {"err_held_msg",
          "An earlier run was interrupted while writing this map's LOD family, and the journal "
          "it left (named below) could not be completed; this map is not written until it is, "
          "to keep their links right.\nSee to the files the journal names, then sort again."},
         {"file_same", "{file}: same file as {earlier}, skipped"},
         {"check_not_integer_index",
          "parentIndex is not an integer: it may name any entity of the map it points into, "
          "and all of them stay in place"},
         {"check_not_integer_children", "numChildren is not an integer: the entity stays in place"},
         {"check_parent_unreadable",
          "parent map \"{parent}\" is in the set but could not be read: its links are left as "
          "they are"},
         {"check_other_order",
          "this child of <entities> is not an Item and follows Items: the sort puts it before "
          "them"},
         {"btn_cancel", "Cancel"},
         {"set_result", "{sorted}, {failed}."},
         {"set_stopped", "Stopped: {sorted}, {failed}, {cancelled}."},
         {"set_failures_title", "Files not sorted"},
         {"check_error", "error"},
         {"check_note", "note"},
         {"check_order",
          "entity {index} (\"{name}\") is out of order: the sort puts it at {place}"},
         {"check_negative_index", "parentIndex {value} is negative: only -1 means no parent"},
         {"check_index_range", "parentIndex {value} names no entity: map \"{map}\" has {count}"},
         {"check_more_children",
          "entity {index} (\"{name}\") has {found} children in the set, more than its "
          "numChildren ({declared}): it stays in place"},
         {"check_fewer_children",
          "entity {index} (\"{name}\") has {found} of its {declared} children in the set; the "
          "others are elsewhere: it stays in place"},
         {"check_duplicate_guid", "guid {guid} is also that of entity {index} in {file}"},
         {"check_shared_name",
          "map name \"{name}\" is also that of {file}, but no map of that name has LOD links "
          "or is named as a parent: each is sorted on its own"},
         {"check_hint", "To sort these maps, run the same command without --check."},
         {"check_duplicate_name",
          "map name \"{name}\" is also that of {file}: their children cannot be told apart"},
         {"check_parent_missing",
          "parent map \"{parent}\" is not in the set: its links are left as they are"},
         {"check_name_differs", "map name \"{name}\" differs from the file name"},
         {"check_summary", "{maps}: {errors}, {notes}."},
         {"set_summary", "{sorted}, {failed}, {skipped}; {held}, {relinked}."},
         {"fs_access_denied",
          "Access to this file or folder was refused.\n"
          "Check its permissions, or put Veldrith in a folder of your own (not in Program "
          "Files)."},
         {"fs_in_use",
          "The file is open in another program.\n"
          "Close it there (an editor, for example), then try again."},
         {"fs_disk_full", "The disk is full.\nFree some space, then try again."},
         {"fs_folder_busy",
          "Another Veldrith run is sorting this folder.\n"
          "Wait until it has finished, then try again."},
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
         {"folder_no_maps", "holds no .ymap.xml map"},
         {"fs_not_regular",
          "This is not a regular file but a pipe, a socket or a device.\n"
          "Choose the map's file as CodeWalker exported it."},
         {"fs_other", "The file could not be read or written."},
         {"err_internal_msg",
          "Internal error: Veldrith contradicted itself while handling this file, which is not "
          "at fault.\nPlease report this error, with the file if you can."},
         // --- The window's and the command line's edges: closing during a set, what nothing
         // foresaw, the command line's own words.
         {"labelled", "{label}: {text}"},
         {"close_running_title", "Sorting in progress"},
         {"close_running_msg",
          "A set is being sorted: stop it and close?\n"
          "The files in progress are finished and no other is started; LOD links are written "
          "whole or not at all."},
         {"close_stop", "Stop and close"},
         {"close_keep", "Keep sorting"},
         {"err_unexpected_msg", "Something unexpected went wrong; the operation was abandoned."},
         {"cli_usage",
          "usage: veldrith-sort [--lang fr|en] [--export-dir DIR] [--jobs N] [--quiet] PATH...\n"
          "       veldrith-sort --check [--lang fr|en] [--jobs N] [--quiet] PATH...\n"},
         {"cli_help",
          "Sorts the entity records (CMapData > entities > Item) of CodeWalker XML map exports by\n"
          "archetypeName, ignoring case, re-indents each document and writes it under its own "
          "name\n"
          "to the export folder, as the Veldrith window does. A LOD parent moves with the sort "
          "when\n"
          "the set holds exactly the children its numChildren declares, and their parentIndex\n"
          "values are rewritten to its new place; other entities that are pointed to by position\n"
          "keep their places. A child map's parent map is the one its <parent> names.\n"
          "\n"
          "A PATH is a file, taken as it is, or a folder: every file under it whose name ends in\n"
          ".ymap.xml, exported under the folder's name as they lie in it (links to folders are "
          "not\n"
          "followed). Files are sorted in parallel and reported in the order given.\n"
          "\n"
          "  --lang fr|en        language of the messages (fr_FR, EN... are taken too; default:\n"
          "                      LANGUAGE's, else the user's language)\n"
          "  --export-dir DIR    where the exports go (default: the export folder beside this\n"
          "                      program)\n"
          "  --jobs N            files sorted at once (default: one per core)\n"
          "  -q, --quiet         print only failures and the summary (with --check: only the\n"
          "                      errors)\n"
          "  --no-wait           when another run is sorting the same folder, stop at once\n"
          "                      (status 1) instead of waiting for it\n"
          "  --check             write nothing: report what keeps the set from sorting whole,\n"
          "                      each finding as 'FILE:LINE:COLUMN: error|note: message', then a\n"
          "                      summary; exit status 1 when there are errors\n"
          "  --help              show this text\n"
          "  --version           show the program's version\n"
          "  --                  treat every later argument as a path\n"
          "\n"
          "Each sorted file prints a line, with its export's path, on standard output; each\n"
          "failure prints one line 'FILE: error: message' on standard error\n"
          "('FILE:LINE:COLUMN: error: reason' for an XML error), and the advice for each kind of\n"
          "failure follows once, after the run. In printed paths, control characters and text\n"
          "direction overrides are escaped ('\\n', '\\x1b'...). A summary line ends the output.\n"
          "On a terminal, a count of the files read shows on standard error while a set runs\n"
          "(not with --quiet); the lines come once every file of the set is read (a map read late\n"
          "may hold the children of one read early).\n"
          "Exit status: 0 when every file was sorted, 1 when any failed or no .ymap.xml file was\n"
          "found, 2 for a usage error.\n"},
         {"cli_no_file", "no file given"},
         {"cli_unknown_language", "unknown language '{language}'"},
         {"cli_jobs", "--jobs: a whole number of at least 1 is needed"},
         {"cli_check_options", "--check writes nothing: it does not take --export-dir"},
         {"cli_unexpected_argument", "unexpected argument: {argument}"},
         {"cli_missing_value", "{option}: a value is needed"},
         {"folder_waiting", "Another Veldrith run is sorting this folder; waiting…"},
         {"folder_busy", "another Veldrith run is sorting this folder"},
         {"journal_stuck",
          "An interrupted LOD family left by an earlier run could not be completed; nothing of "
          "it was removed:"},
         // --- End of the edges' texts.
     }},
};

std::string CURRENT_LANG = "fr";

const TextSet& current_texts() {
    return text_at(texts, CURRENT_LANG);
}

std::string display_path(const std::filesystem::path& output_path) {
    return std::string(DISPLAY_PATH_PREFIX) + path_text(output_path.filename());
}

std::string xml_error_place(const TextSet& set, unsigned long line, unsigned long column,
                            std::string_view reason) {
    return filled_text(set, "err_xml_where",
                       {{"{line}", std::to_string(line)},
                        {"{column}", std::to_string(column)},
                        {"{reason}", reason}});
}

std::string fill_placeholders(std::string_view text, std::span<const Placeholder> values) {
    // One pass over the text: a value is never searched for placeholders, so a path or a name
    // that holds "{count}" stays as it is.
    std::string filled;
    filled.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            break;
        }
        filled.append(text.substr(at, open - at));
        const std::string_view placeholder = text.substr(open, close + 1 - open);
        const auto value = std::find_if(values.begin(), values.end(), [&](const auto& pair) {
            return pair.first == placeholder;
        });
        if (value == values.end()) {
            filled += '{';  // not one of ours: kept as written
            at = open + 1;
        } else {
            filled.append(value->second);
            at = close + 1;
        }
    }
    filled.append(text.substr(at));
    return filled;
}

std::string filled_text(
    const TextSet& set, std::string_view key,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    return fill_placeholders(text_at(set, key), values);
}

std::string labelled_text(std::string_view language, std::string_view label,
                          std::string_view text) {
    return filled_text(text_at(texts, language), "labelled",
                       {{"{label}", label}, {"{text}", text}});
}

namespace {
// The lines for entities held in place and links rewritten, each when there are any.
std::string lod_lines(std::string_view language, std::size_t held, std::size_t relinked) {
    std::string lines;
    if (held > 0) {
        lines += "\n" + counted_text(language, "held", held);
    }
    if (relinked > 0) {
        lines += "\n" + counted_text(language, "relinked", relinked);
    }
    return lines;
}
}  // namespace

std::string file_sorted_text(std::string_view language, std::string_view file, std::size_t count,
                             std::string_view export_path, std::size_t held, std::size_t relinked) {
    std::string text =
        counted_text(language, "file_sorted", count, {{"{file}", file}, {"{path}", export_path}});
    if (held > 0) {
        text += counted_text(language, "file_held", held);
    }
    if (relinked > 0) {
        text += counted_text(language, "file_relinked", relinked);
    }
    return text;
}

std::string set_summary_text(std::string_view language, std::size_t sorted, std::size_t failed,
                             std::size_t skipped, std::size_t held, std::size_t relinked) {
    return filled_text(text_at(texts, language), "set_summary",
                       {{"{sorted}", counted_text(language, "files_sorted", sorted)},
                        {"{failed}", counted_text(language, "files_failed", failed)},
                        {"{skipped}", counted_text(language, "files_skipped", skipped)},
                        {"{held}", counted_text(language, "entities_held", held)},
                        {"{relinked}", counted_text(language, "links_updated", relinked)}});
}

std::string set_result_text(std::string_view language, std::size_t sorted, std::size_t failed,
                            std::size_t cancelled, std::size_t held, std::size_t relinked) {
    return filled_text(text_at(texts, language), cancelled > 0 ? "set_stopped" : "set_result",
                       {{"{sorted}", counted_text(language, "files_sorted", sorted)},
                        {"{failed}", counted_text(language, "files_failed", failed)},
                        {"{cancelled}", counted_text(language, "files_not_started", cancelled)}}) +
           lod_lines(language, held, relinked);
}

std::string check_summary_text(std::string_view language, std::size_t maps, std::size_t errors,
                               std::size_t notes) {
    return filled_text(text_at(texts, language), "check_summary",
                       {{"{maps}", counted_text(language, "maps_checked", maps)},
                        {"{errors}", counted_text(language, "check_errors", errors)},
                        {"{notes}", counted_text(language, "check_notes", notes)}});
}

std::string success_text(std::string_view language, std::size_t count, std::string_view shown_path,
                         std::size_t held, std::size_t relinked) {
    return filled_text(text_at(texts, language), "success",
                       {{"{count}", std::to_string(count)}, {"{path}", shown_path}}) +
           lod_lines(language, held, relinked);
}

}  // namespace veldrith
