#include "xml_reasons.h"

#include <map>
#include <string>

namespace veldrith {

namespace {

// The parser's descriptions of the errors a document can cause, and the refusals of the
// reader's own, in French.
const std::map<std::string_view, std::string_view> FRENCH_REASONS = {
    {"out of memory", "mémoire insuffisante"},
    {"syntax error", "erreur de syntaxe"},
    {"no element found", "aucun élément trouvé"},
    {"not well-formed (invalid token)", "mal formé (symbole invalide)"},
    {"unclosed token", "symbole non fermé"},
    {"partial character", "caractère incomplet"},
    {"mismatched tag", "balise mal appariée"},
    {"duplicate attribute", "attribut en double"},
    {"junk after document element", "contenu après l'élément racine"},
    {"illegal parameter entity reference", "référence à une entité paramètre interdite"},
    {"undefined entity", "entité non définie"},
    {"recursive entity reference", "référence récursive à une entité"},
    {"asynchronous entity", "entité asynchrone"},
    {"reference to invalid character number", "référence à un numéro de caractère invalide"},
    {"reference to binary entity", "référence à une entité binaire"},
    {"reference to external entity in attribute",
     "référence à une entité externe dans un attribut"},
    {"XML or text declaration not at start of entity",
     "déclaration XML ou de texte ailleurs qu'au début"},
    {"unknown encoding", "encodage inconnu"},
    {"encoding specified in XML declaration is incorrect",
     "l'encodage indiqué dans la déclaration XML est incorrect"},
    {"unclosed CDATA section", "section CDATA non fermée"},
    {"error in processing external entity reference",
     "erreur dans le traitement d'une référence à une entité externe"},
    {"document is not standalone", "le document n'est pas autonome"},
    {"unexpected parser state - please send a bug report", "état inattendu de l'analyseur"},
    {"entity declared in parameter entity", "entité déclarée dans une entité paramètre"},
    {"incomplete markup in parameter entity", "balisage incomplet dans une entité paramètre"},
    {"XML declaration not well-formed", "déclaration XML mal formée"},
    {"text declaration not well-formed", "déclaration de texte mal formée"},
    {"illegal character(s) in public id", "caractères interdits dans l'identifiant public"},
    {"limit on input amplification factor (from DTD and entities) breached",
     "limite d'amplification de l'entrée (DTD et entités) dépassée"},
    {"external entities are not read", "les entités externes ne sont pas lues"},
};

}  // namespace

std::string xml_reason(std::string_view language, std::string_view english,
                       std::string_view entity) {
    std::string reason(english);
    if (language == "fr") {
        const auto found = FRENCH_REASONS.find(english);
        if (found != FRENCH_REASONS.end()) {
            reason = found->second;
        }
    }
    if (!entity.empty()) {
        // French quotes a name in guillemets, kept on the name's line by no-break spaces.
        const bool french = language == "fr";
        reason += french ? " \u00AB\u00A0" : " '";
        reason += entity;
        reason += french ? "\u00A0\u00BB" : "'";
    }
    return reason;
}

}  // namespace veldrith
