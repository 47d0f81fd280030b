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
         {"err_xml_where", "Ligne {line}, colonne {column}\u00A0: {reason}"},
         {"err_xml_msg",
          "Le fichier contient des erreurs de syntaxe XML.\n"
          "Est-il corrompu ?"},
         {"cancelled", "Opération annulée."},
         {"err_duplicate_msg",
          "Un fichier précédent de cet ensemble écrit déjà cet export\u202F; celui-ci n'est pas "
          "trié.\nRenommez l'un des deux ou triez-les séparément."},
         {"err_changed_msg",
          "Ce fichier a été modifié pendant son tri\u202F; il n'est pas trié, pour ne perdre ni "
          "ce qui y a été enregistré ni ses liens LOD.\nTriez-le à nouveau."},
         {"err_same_file_msg",
          "Ce fichier est déjà dans l'ensemble sous un autre chemin\u00A0: il n'est lu qu'une "
          "fois."},
         {"err_split_msg",
          "Sa famille LOD serait écrite à deux endroits, par-dessus ses propres fichiers et dans "
          "le dossier nommé ci-dessous\u202F; elle n'est pas triée, pour que ses liens restent "
          "justes.\nNommez le dossier de la famille une seule fois, sans nommer aussi ses cartes "
          "une à une."},
         {"err_family_msg",
          "Une autre carte de sa famille LOD n'a pas pu être écrite\u202F; celle-ci ne l'est pas "
          "non plus, pour que leurs liens restent justes.\nCorrigez la carte nommée ci-dessous, "
          "puis triez l'ensemble à nouveau."},
         {"err_held_msg",
          "Une exécution précédente a été interrompue pendant l'écriture de la famille LOD de "
          "cette carte, et le journal qu'elle a laissé (nommé ci-dessous) n'a pas pu être "
          "terminé\u202F; cette carte n'est pas écrite tant qu'il ne l'est pas, pour que leurs "
          "liens restent justes.\nExaminez les fichiers que nomme le journal, puis triez à "
          "nouveau."},
         {"file_same", "{file}\u00A0: même fichier que {earlier}, ignoré"},
         {"check_not_integer_index",
          "parentIndex n'est pas un entier\u00A0: il peut désigner n'importe quelle entité de "
          "la carte visée, et toutes y restent donc en place"},
         {"check_not_integer_children",
          "numChildren n'est pas un entier\u00A0: l'entité reste en place"},
         {"check_parent_unreadable",
          "la carte parente «\u00A0{parent}\u00A0» est dans l'ensemble mais n'a pas pu être "
          "lue\u00A0: ses liens sont laissés tels quels"},
         {"check_other_order",
          "cet enfant de <entities> n'est pas un Item mais suit des Item\u00A0: le tri le place "
          "avant eux"},
         {"btn_cancel", "Annuler"},
         {"set_result", "{sorted}, {failed}."},
         {"set_stopped", "Arrêté\u00A0: {sorted}, {failed}, {cancelled}."},
         {"set_failures_title", "Fichiers non triés"},
         {"check_error", "erreur"},
         {"check_note", "remarque"},
         {"check_order",
          "l'entité {index} («\u00A0{name}\u00A0») n'est pas à sa place\u00A0: le tri la met à "
          "la position {place}"},
         {"check_negative_index",
          "parentIndex {value} est négatif\u00A0: seul -1 signifie «\u00A0sans parent\u00A0»"},
         {"check_index_range",
          "parentIndex {value} ne désigne aucune entité\u00A0: la carte «\u00A0{map}\u00A0» "
          "n'en compte que {count}"},
         {"check_more_children",
          "l'entité {index} («\u00A0{name}\u00A0») a {found} enfants dans l'ensemble, plus que "
          "son numChildren ({declared})\u00A0: elle reste en place"},
         {"check_fewer_children",
          "l'entité {index} («\u00A0{name}\u00A0») n'a que {found} de ses {declared} enfants "
          "dans l'ensemble, les autres étant ailleurs\u00A0: elle reste en place"},
         {"check_duplicate_guid", "le guid {guid} est aussi celui de l'entité {index} de {file}"},
         {"check_shared_name",
          "le nom de carte «\u00A0{name}\u00A0» est aussi celui de {file}, mais aucune carte de "
          "ce nom n'a de lien LOD ni n'est désignée comme parent\u00A0: chacune est triée à part"},
         {"check_hint", "Pour trier ces cartes, relancez la même commande sans --check."},
         {"check_duplicate_name",
          "le nom de carte «\u00A0{name}\u00A0» est aussi celui de {file}\u00A0: leurs enfants "
          "ne peuvent pas être distingués"},
         {"check_parent_missing",
          "la carte parente «\u00A0{parent}\u00A0» n'est pas dans l'ensemble\u00A0: ses liens "
          "sont laissés tels quels"},
         {"check_name_differs", "le nom de carte «\u00A0{name}\u00A0» diffère du nom du fichier"},
         {"check_summary", "{maps}\u00A0: {errors}, {notes}."},
         {"set_summary", "{sorted}, {failed}, {skipped}\u202F; {held}, {relinked}."},
         {"fs_access_denied",
          "L'accès à ce fichier ou à ce dossier est refusé. Seuls les administrateurs peuvent "
          "écrire dans Program Files.\n"
          "Placez Veldrith dans un dossier qui vous appartient (pas dans Program Files), puis "
          "réessayez."},
         {"fs_access_denied_plain",
          "L'accès à ce fichier ou à ce dossier est refusé.\n"
          "Vérifiez ses autorisations, ou choisissez un dossier qui vous appartient, puis "
          "réessayez."},
         {"fs_in_use",
          "Le fichier est ouvert dans un autre programme.\n"
          "Fermez-le dans ce programme (un éditeur, par exemple) ou attendez qu'il le libère, "
          "puis réessayez."},
         {"fs_disk_full", "Le disque est plein.\nLibérez de la place, puis réessayez."},
         {"fs_folder_busy",
          "Une autre exécution de Veldrith trie ce dossier.\n"
          "Attendez qu'elle se termine, puis réessayez."},
         {"fs_not_found",
          "Le fichier ou le dossier est introuvable.\n"
          "Vérifiez qu'il n'a été ni déplacé ni renommé, et que son support (clé USB, disque) "
          "est toujours branché."},
         {"fs_name_too_long",
          "Le chemin est trop long pour le système.\n"
          "Placez la carte dans un dossier moins profond, ou raccourcissez son nom."},
         {"fs_read_only",
          "Le lecteur est en lecture seule.\n"
          "Placez Veldrith sur un lecteur accessible en écriture, puis réessayez."},
         {"fs_folder_in_the_way",
          "Un dossier se trouve là où un fichier est attendu.\n"
          "Choisissez un fichier, ou déplacez le dossier qui occupe la place de l'export, puis "
          "réessayez."},
         {"fs_file_in_the_way",
          "Un fichier se trouve là où un dossier est attendu.\n"
          "Renommez ou déplacez ce fichier, puis réessayez."},
         {"fs_out_of_memory",
          "La mémoire est insuffisante pour ce fichier.\n"
          "Fermez d'autres programmes, puis réessayez."},
         {"folder_no_maps", "ne contient aucune carte .ymap.xml"},
         {"fs_not_regular",
          "Ce n'est pas un fichier ordinaire, mais un tube, un socket ou un périphérique.\n"
          "Choisissez le fichier de la carte exportée par CodeWalker."},
         {"fs_reserved_name",
          "L'export porterait un nom que Windows se réserve, et que l'Explorateur ne pourrait ni "
          "ouvrir ni supprimer.\n"
          "Renommez la carte ou son dossier\u00A0: sans point ni espace à la fin du nom, et sans "
          "CON, PRN, AUX, NUL, COM1 à COM9 ni LPT1 à LPT9 avant le premier point."},
         {"fs_other", "Le fichier n'a pas pu être lu ou écrit."},
         {"err_internal_msg",
          "Erreur interne\u00A0: Veldrith s'est contredit en traitant ce fichier, qui n'y est "
          "pour rien.\nMerci de signaler cette erreur, avec le fichier si possible."},
         // --- The window's and the command line's edges: closing during a set, what nothing
         // foresaw, the command line's own words.
         {"labelled", "{label}\u00A0: {text}"},
         {"close_running_title", "Tri en cours"},
         {"close_running_msg",
          "Un ensemble est en cours de tri\u00A0: l'arrêter et fermer\u202F?\n"
          "Les fichiers en cours seront terminés\u202F; aucun autre ne sera commencé. Les liens "
          "LOD seront écrits en entier ou pas du tout."},
         {"close_stop", "Arrêter et fermer"},
         {"close_keep", "Continuer le tri"},
         {"err_unexpected_msg",
          "Une erreur inattendue s'est produite\u202F; l'opération est abandonnée."},
         {"cli_usage",
          "Utilisation\u00A0: veldrith-sort [--lang fr|en] [--export-dir DOSSIER] [--jobs N]\n"
          "                            [--quiet] [--no-wait] CHEMIN…\n"
          "              veldrith-sort --check [--lang fr|en] [--jobs N] [--quiet] CHEMIN…\n"},
         // {export} is the default export folder, filled in when the help is shown.
         {"cli_help",
          "Trie les entités (CMapData > entities > Item) des exports XML de cartes de\n"
          "CodeWalker par archetypeName, sans tenir compte de la casse, et écrit chaque\n"
          "document, réindenté, sous son propre nom dans le dossier d'export, comme le fait\n"
          "la fenêtre de Veldrith.\n"
          "\n"
          "Un CHEMIN est un fichier, pris tel quel, ou un dossier\u00A0: chaque fichier qu'il\n"
          "contient dont le nom finit par .ymap.xml, exporté sous le nom du dossier comme\n"
          "il s'y trouve (les liens vers des dossiers ne sont pas suivis). Les fichiers\n"
          "sont triés en parallèle et rapportés dans l'ordre donné.\n"
          "\n"
          "Options\u00A0:\n"
          "  --lang fr|en          langue des messages (fr_FR, EN… conviennent aussi)\u202F;\n"
          "                        par défaut, celle de LANGUAGE, sinon celle de\n"
          "                        l'utilisateur\n"
          "  --export-dir DOSSIER  où vont les exports\u202F; par défaut, le dossier export\n"
          "                        à côté de ce programme\u00A0:\n"
          "                        {export}\n"
          "  --jobs N              nombre de fichiers triés à la fois\u202F; par défaut, un\n"
          "                        par cœur\n"
          "  -q, --quiet           n'afficher que les échecs et le bilan (avec --check\u00A0:\n"
          "                        que les erreurs)\n"
          "  --no-wait             si une autre exécution trie le même dossier, s'arrêter\n"
          "                        aussitôt (code 1) au lieu de l'attendre\n"
          "  --check               ne rien écrire\u00A0: signaler ce qui empêche de trier\n"
          "                        l'ensemble en entier, chaque constat sous la forme\n"
          "                        «\u00A0FICHIER:LIGNE:COLONNE: erreur|remarque\u00A0: "
          "message\u00A0»,\n"
          "                        puis un bilan\u202F; code de sortie 1 s'il y a des erreurs\n"
          "  --help                afficher ce texte\n"
          "  --version             afficher la version du programme\n"
          "  --                    prendre chaque argument suivant pour un chemin\n"
          "\n"
          "Exemples\u00A0:\n"
          "  veldrith-sort carte.ymap.xml\n"
          "      trie une carte et l'écrit dans le dossier d'export par défaut\n"
          "  veldrith-sort --export-dir triées cartes\n"
          "      trie chaque .ymap.xml du dossier cartes et l'écrit dans triées/cartes\n"
          "  veldrith-sort --check --lang en cartes\n"
          "      vérifie l'ensemble sans rien écrire, avec les messages en anglais\n"
          "\n"
          "Liens LOD\u00A0: un parent LOD suit le tri quand l'ensemble contient exactement les\n"
          "enfants que déclare son numChildren, et leurs valeurs parentIndex sont réécrites\n"
          "vers sa nouvelle place\u202F; les autres entités désignées par leur position\n"
          "gardent leur place. La carte parente d'une carte enfant est celle que nomme\n"
          "son <parent>.\n"
          "\n"
          "Chaque fichier trié affiche une ligne, avec le chemin de son export, sur la\n"
          "sortie standard\u202F; chaque échec affiche une ligne «\u00A0FICHIER\u00A0: "
          "erreur\u00A0: "
          "message\u00A0»\n"
          "sur l'erreur standard («\u00A0FICHIER:LIGNE:COLONNE: erreur\u00A0: raison\u00A0» pour "
          "une\n"
          "erreur XML), et le conseil de chaque sorte d'échec suit une fois, après le tri.\n"
          "Dans les chemins affichés, les caractères de contrôle et d'inversion du sens\n"
          "d'écriture sont échappés (\\n, \\x1b…). Une ligne de bilan termine la sortie.\n"
          "Dans un terminal, le nombre de fichiers lus s'affiche sur l'erreur standard\n"
          "pendant le tri d'un ensemble (pas avec --quiet)\u202F; les lignes n'apparaissent\n"
          "qu'une fois tous les fichiers de l'ensemble lus (une carte lue tard peut\n"
          "contenir les enfants d'une carte lue tôt).\n"
          "\n"
          "Code de sortie\u00A0: 0 si chaque fichier a été trié, 1 si l'un a échoué ou si\n"
          "aucun fichier .ymap.xml n'a été trouvé, 2 pour une erreur d'utilisation.\n"},
         {"cli_no_file", "aucun fichier donné"},
         {"cli_unknown_language", "langue inconnue «\u00A0{language}\u00A0»"},
         {"cli_jobs", "--jobs\u00A0: un nombre entier d'au moins 1 est attendu"},
         {"cli_check_options", "--check n'écrit rien\u00A0: il n'accepte pas --export-dir"},
         {"cli_unexpected_argument", "argument inattendu\u00A0: {argument}"},
         {"cli_missing_value", "{option}\u00A0: une valeur est attendue"},
         {"folder_waiting", "Une autre exécution de Veldrith trie ce dossier\u202F; en attente…"},
         {"folder_busy", "une autre exécution de Veldrith trie ce dossier"},
         {"journal_stuck",
          "Une famille LOD interrompue par une exécution précédente n'a pas pu être "
          "terminée\u202F; rien n'en a été supprimé\u00A0:"},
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
          "Access to this file or folder was refused. Only administrators may write in Program "
          "Files.\n"
          "Put Veldrith in a folder of your own (not in Program Files), then try again."},
         {"fs_access_denied_plain",
          "Access to this file or folder was refused.\n"
          "Check its permissions, or choose a folder of your own, then try again."},
         {"fs_in_use",
          "The file is open in another program.\n"
          "Close it there (an editor, for example) or wait until that program lets it go, then "
          "try again."},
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
         {"fs_reserved_name",
          "The export would bear a name that Windows keeps for itself, which Explorer could "
          "neither open nor delete.\n"
          "Rename the map or its folder: no dot or space at the end of the name, and no CON, PRN, "
          "AUX, NUL, COM1 to COM9 or LPT1 to LPT9 before its first dot."},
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
          "usage: veldrith-sort [--lang fr|en] [--export-dir DIR] [--jobs N] [--quiet]\n"
          "                     [--no-wait] PATH...\n"
          "       veldrith-sort --check [--lang fr|en] [--jobs N] [--quiet] PATH...\n"},
         // {export} is the default export folder, filled in when the help is shown.
         {"cli_help",
          "Sorts the entity records (CMapData > entities > Item) of CodeWalker XML map\n"
          "exports by archetypeName, ignoring case, and writes each document, re-indented,\n"
          "under its own name to the export folder, as the Veldrith window does.\n"
          "\n"
          "A PATH is a file, taken as it is, or a folder: every file under it whose name\n"
          "ends in .ymap.xml, exported under the folder's name as they lie in it (links to\n"
          "folders are not followed). Files are sorted in parallel and reported in the\n"
          "order given.\n"
          "\n"
          "Options:\n"
          "  --lang fr|en        language of the messages (fr_FR, EN... are taken too);\n"
          "                      default: LANGUAGE's, else the user's language\n"
          "  --export-dir DIR    where the exports go; default: the export folder beside\n"
          "                      this program,\n"
          "                      {export}\n"
          "  --jobs N            files sorted at once; default: one per core\n"
          "  -q, --quiet         print only failures and the summary (with --check: only\n"
          "                      the errors)\n"
          "  --no-wait           when another run is sorting the same folder, stop at once\n"
          "                      (status 1) instead of waiting for it\n"
          "  --check             write nothing: report what keeps the set from sorting\n"
          "                      whole, each finding as\n"
          "                      'FILE:LINE:COLUMN: error|note: message', then a summary;\n"
          "                      exit status 1 when there are errors\n"
          "  --help              show this text\n"
          "  --version           show the program's version\n"
          "  --                  treat every later argument as a path\n"
          "\n"
          "Examples:\n"
          "  veldrith-sort map.ymap.xml\n"
          "      sorts one map into the default export folder\n"
          "  veldrith-sort --export-dir sorted maps\n"
          "      sorts every .ymap.xml file under maps into sorted/maps\n"
          "  veldrith-sort --check --lang fr maps\n"
          "      checks the set without writing anything, with the messages in French\n"
          "\n"
          "LOD links: a LOD parent moves with the sort when the set holds exactly the\n"
          "children its numChildren declares, and their parentIndex values are rewritten\n"
          "to its new place; other entities that are pointed to by position keep their\n"
          "places. A child map's parent map is the one its <parent> names.\n"
          "\n"
          "Each sorted file prints a line, with its export's path, on standard output;\n"
          "each failure prints one line 'FILE: error: message' on standard error\n"
          "('FILE:LINE:COLUMN: error: reason' for an XML error), and the advice for each\n"
          "kind of failure follows once, after the run. In printed paths, control\n"
          "characters and text direction overrides are escaped ('\\n', '\\x1b'...). A\n"
          "summary line ends the output. On a terminal, a count of the files read shows\n"
          "on standard error while a set runs (not with --quiet); the lines come once\n"
          "every file of the set is read (a map read late may hold the children of one\n"
          "read early).\n"
          "\n"
          "Exit status: 0 when every file was sorted, 1 when any failed or no .ymap.xml\n"
          "file was found, 2 for a usage error.\n"},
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

std::string help_text(std::string_view language, std::string_view export_dir) {
    const TextSet& set = text_at(texts, language);
    return text_at(set, "cli_usage") + "\n" +
           filled_text(set, "cli_help", {{"{export}", export_dir}});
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
