#include "texts.h"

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

std::string success_text(const TextSet& set, std::size_t count,
                         const std::filesystem::path& output_path, std::size_t kept) {
    std::string text = set.find("success")->second;
    replace_first(text, "{count}", std::to_string(count));
    replace_first(text, "{path}", display_path(output_path));
    if (kept > 0) {
        std::string line = set.find("kept")->second;
        replace_first(line, "{kept}", std::to_string(kept));
        text += "\n" + line;
    }
    return text;
}

}  // namespace veldrith
