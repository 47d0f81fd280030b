// The program's single window: its widgets, its texts and the language switch.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

namespace veldrith {

// The widgets, created once by build_window and kept until the program ends.
extern QWidget* root;
extern QFrame* top_frame;
extern QPushButton* btn_lang;
extern QLabel* label_title;
extern QLabel* lbl_instruction;
extern QPushButton* btn_browse;
extern QLabel* lbl_result;
// While a set of files runs, in the result line's place: its progress and a Cancel button.
extern QWidget* set_panel;
extern QProgressBar* bar_progress;
extern QPushButton* btn_cancel;

// The window icon's file name, found through resource_path.
extern std::string ICON_NAME;

inline const QColor WAITING_COLOUR{190, 190, 190};  // X11 "grey"
inline const QColor SUCCESS_COLOUR{"#008800"};
inline const QColor CANCELLED_COLOUR{"red"};

// "Segoe UI" where it is installed; DejaVu Sans elsewhere. The flags are pictures (FlagButton).
void install_font_substitutes();

// The startup sequence up to the event loop: French, the window at 500x300 with its icon, the
// widgets, their texts. Replaces any window built before.
void build_window();
void destroy_window();

// Shows the current language's texts; the result line follows only while it is waiting.
void update_ui_text();

// The language button's command.
void toggle_language();

// Where the program's data files are: share/veldrith beside the program (the Windows package)
// or beside the program's folder (an installation, the build tree); otherwise the current
// working directory.
std::filesystem::path resource_path(const std::filesystem::path& relative_path);

// Sets the result line's text and colour.
void show_result(const std::string& text, const QColor& colour);

// The result line as drawn: each line of lbl_result's text, cut in its middle where it is wider
// than the label, so that both ends of a long name show. The label's text() stays whole, and
// while a line is cut its tooltip has the whole text, above any tooltip it was given (the
// export's path).
QStringList shown_result_lines();

// Qt's own texts (file dialog, standard buttons) follow CURRENT_LANG: French from Qt's
// qtbase_fr.qm, in translations/ beside the program (the Windows package) or where Qt keeps
// its catalogs; nothing changes without one.
void follow_language_in_qt_texts();

// A UTF-8 text as a QString; bytes that are not UTF-8 (a POSIX file name may hold them) show as
// U+FFFD.
QString to_qstring(const std::string& utf8);
// A name from the toolkit (dialog, drop) as the path the system knows, without loss: its UTF-16
// units as they are on Windows (with backslashes), the bytes the toolkit names the file with
// elsewhere.
std::filesystem::path to_path(const QString& text);

// Runs one of the window's commands; what it did not foresee is told in a box and the window
// goes on.
void guarded(const std::function<void()>& command) noexcept;

// The box for what nothing foresaw, with what it said of itself (when anything).
void show_unexpected(const std::string& what);

}  // namespace veldrith
