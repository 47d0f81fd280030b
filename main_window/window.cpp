#include "window.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QTranslator>
#include <QVBoxLayout>
#include <memory>
#include <type_traits>

#include "arriving_paths.h"
#include "background_run.h"
#include "export_file.h"
#include "flag_button.h"
#include "set_command.h"
#include "sort_command.h"
#include "texts.h"
#include "window_events.h"

namespace veldrith {

QWidget* root = nullptr;
QFrame* top_frame = nullptr;
QPushButton* btn_lang = nullptr;
QLabel* label_title = nullptr;
QLabel* lbl_instruction = nullptr;
QPushButton* btn_browse = nullptr;
QLabel* lbl_result = nullptr;
QWidget* set_panel = nullptr;
QProgressBar* bar_progress = nullptr;
QPushButton* btn_cancel = nullptr;

std::string ICON_NAME = "ico_ymap.ico";

namespace {

constexpr const char* FONT_FAMILY = "Segoe UI";

QFont ui_font(int point_size, bool bold = false, bool italic = false) {
    QFont font(FONT_FAMILY, point_size);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// Stacks `widget` under the ones before it: `pad_y` pixels above and below (paddings of
// neighbours add up), `pad_x` left and right; centred at its natural size or stretched across.
void pack(QVBoxLayout* column, QWidget* widget, int pad_x, int pad_y, bool stretch_across) {
    column->addSpacing(pad_y);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(pad_x, 0, pad_x, 0);
    if (stretch_across) {
        row->addWidget(widget);
    } else {
        row->addWidget(widget, 0, Qt::AlignHCenter);
    }
    column->addLayout(row);
    column->addSpacing(pad_y);
}

QLabel* make_label(const char* name, const QFont& font) {
    auto* label = new QLabel(root);
    label->setObjectName(name);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The result line. Its text stays whole (for screen readers and whoever reads it back); each of
// its lines is drawn cut in the middle to the label's width, so that a long file name keeps its
// start and its end and the window keeps its size. While a line is cut, the tooltip shows the
// whole text, followed by the tooltip the line was given.
class ResultLabel : public QLabel {
  public:
    explicit ResultLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    QStringList shown_lines() const {
        const int width = contentsRect().width() - 2 * margin();
        QStringList lines = text().split(QLatin1Char('\n'));
        for (QString& line : lines) {
            line = fontMetrics().elidedText(line, Qt::ElideMiddle, width);
        }
        return lines;
    }

    // After any change of the text, the width, the font or the given tooltip.
    void follow_text() {
        const QString whole = text();
        QString tip = given_tooltip_;
        if (shown_lines().join(QLatin1Char('\n')) != whole) {
            tip = tip.isEmpty() ? whole : whole + QLatin1Char('\n') + tip;
        }
        if (tip != toolTip()) {
            own_tooltip_ = true;
            setToolTip(tip);
            own_tooltip_ = false;
        }
    }

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange && !own_tooltip_) {
            given_tooltip_ = toolTip();
            follow_text();
        } else if (event->type() == QEvent::ToolTip || event->type() == QEvent::FontChange) {
            follow_text();
        }
        return QLabel::event(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        follow_text();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        style()->drawItemText(
            &painter, area,
            static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
            isEnabled(), shown_lines().join(QLatin1Char('\n')), foregroundRole());
    }

  private:
    QString given_tooltip_;
    bool own_tooltip_ = false;
};

ResultLabel* result_label() {
    return static_cast<ResultLabel*>(lbl_result);
}

// A missing, unreadable or broken icon leaves the toolkit's default, without a word.
void set_window_icon() {
    try {
        const QIcon icon(to_qstring(path_text(resource_path(ICON_NAME))));
        if (!icon.availableSizes().isEmpty()) {
            root->setWindowIcon(icon);
        }
    } catch (...) {
    }
}

}  // namespace

QString to_qstring(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

std::filesystem::path to_path(const QString& text) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        return std::filesystem::path(QDir::toNativeSeparators(text).toStdWString());
    } else {
        return std::filesystem::path(QFile::encodeName(text).toStdString());
    }
}

void show_unexpected(const std::string& what) {
    std::string message = text_at(current_texts(), "err_unexpected_msg");
    if (!what.empty()) {
        message += "\n\n" + what;
    }
    QMessageBox::critical(root, to_qstring(std::string(ERROR_TITLE)), to_qstring(message));
}

void guarded(const std::function<void()>& command) noexcept {
    std::string what;
    try {
        command();
        return;
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    try {
        show_unexpected(what);
    } catch (...) {  // not even a box: the window goes on all the same
    }
}

void install_font_substitutes() {
    if (!QFontDatabase::hasFamily(FONT_FAMILY)) {
        QFont::insertSubstitution(FONT_FAMILY, "DejaVu Sans");
    }
}

std::filesystem::path resource_path(const std::filesystem::path& relative_path) {
    // share/veldrith beside the program (the Windows package) or beside its folder (bin/ of
    // an installation or of the build tree).
    std::error_code error;
    try {
        const std::filesystem::path program_dir = get_app_path();
        for (const auto& base : {program_dir, program_dir.parent_path()}) {
            const std::filesystem::path data = base / "share" / "veldrith";
            if (std::filesystem::is_directory(data, error)) {
                return data / relative_path;
            }
        }
    } catch (const std::exception&) {
    }
    return std::filesystem::absolute(std::filesystem::current_path()) / relative_path;
}

void build_window() {
    destroy_window();
    CURRENT_LANG = "fr";

    root = new QWidget;
    root->setObjectName("root");
    root->resize(500, 300);
    set_window_icon();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The user sizes the window, down to nothing if they like; its content never does.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    top_frame = new QFrame(root);
    top_frame->setObjectName("top_frame");
    auto* strip = new QHBoxLayout(top_frame);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->addStretch(1);
    pack(column, top_frame, 10, 5, true);

    btn_lang = new FlagButton(to_qstring(std::string(INITIAL_LANG_CAPTION)), top_frame);
    btn_lang->setObjectName("btn_lang");
    btn_lang->setFont(ui_font(8));
    btn_lang->setStyleSheet(
        "QPushButton { background-color: #f0f0f0; border: 2px groove #a0a0a0; "
        "padding: 2px 6px; }"
        "QPushButton:focus { border-color: #0078d7; }"
        "QPushButton:pressed { background-color: #d8d8d8; border-style: inset; }");
    btn_lang->setAutoDefault(true);  // Return and Enter press it when it has the focus
    strip->addWidget(btn_lang);
    QObject::connect(btn_lang, &QPushButton::clicked, [] { guarded(toggle_language); });

    label_title = make_label("label_title", ui_font(14, true));
    pack(column, label_title, 0, 5, false);

    lbl_instruction = make_label("lbl_instruction", ui_font(9));
    set_text_colour(lbl_instruction, QColor("#555555"));
    pack(column, lbl_instruction, 0, 5, false);

    btn_browse = new QPushButton(root);
    btn_browse->setObjectName("btn_browse");
    btn_browse->setFont(ui_font(10));
    // A flat face of its colour (the style would draw a gradient over it), with a visible
    // border, focus and pressed state.
    btn_browse->setStyleSheet(
        "QPushButton { background-color: #e1e1e1; border: 1px solid #adadad; }"
        "QPushButton:hover { border-color: #0078d7; }"
        "QPushButton:focus { border: 2px solid #0078d7; }"
        "QPushButton:pressed { background-color: #cce4f7; border-color: #005499; }");
    btn_browse->setAutoDefault(true);
    // 25 characters wide and 2 lines high, in units of the button's own font, plus its frame.
    const QFontMetrics metrics(btn_browse->font());
    btn_browse->setFixedSize(25 * metrics.horizontalAdvance(QLatin1Char('0')) + 12,
                             2 * metrics.lineSpacing() + 8);
    pack(column, btn_browse, 0, 20, false);
    QObject::connect(btn_browse, &QPushButton::clicked, [] { guarded(select_file); });

    lbl_result = new ResultLabel(root);
    lbl_result->setObjectName("lbl_result");
    lbl_result->setFont(ui_font(9, false, true));
    lbl_result->setAlignment(Qt::AlignCenter);
    set_text_colour(lbl_result, WAITING_COLOUR);
    // As wide as the window and centring its lines itself: a long line is cut in its middle
    // (its tooltip has it whole) instead of widening the window. A little room on each side
    // keeps the slanted last letter clear of the edge.
    lbl_result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbl_result->setContentsMargins(6, 0, 6, 0);
    pack(column, lbl_result, 0, 10, true);

    set_panel = new QWidget(root);
    set_panel->setObjectName("set_panel");
    auto* progress_row = new QHBoxLayout(set_panel);
    progress_row->setContentsMargins(0, 0, 0, 0);
    bar_progress = new QProgressBar(set_panel);
    bar_progress->setObjectName("bar_progress");
    bar_progress->setFont(ui_font(9));
    bar_progress->setFormat("%v / %m");
    progress_row->addWidget(bar_progress, 1);
    btn_cancel = new QPushButton(set_panel);
    btn_cancel->setObjectName("btn_cancel");
    btn_cancel->setFont(ui_font(9));
    btn_cancel->setAutoDefault(true);
    progress_row->addWidget(btn_cancel);
    QObject::connect(btn_cancel, &QPushButton::clicked, [] { guarded(cancel_run); });
    pack(column, set_panel, 20, 10, true);
    set_panel->hide();

    column->addStretch(1);
    btn_browse->setFocus();
    install_window_events();
    update_ui_text();
}

void destroy_window() {
    finish_run_now();  // its thread reports to the widgets
    forget_arriving_paths();
    delete root;
    root = nullptr;
    top_frame = nullptr;
    btn_lang = nullptr;
    label_title = nullptr;
    lbl_instruction = nullptr;
    btn_browse = nullptr;
    lbl_result = nullptr;
    set_panel = nullptr;
    bar_progress = nullptr;
    btn_cancel = nullptr;
    shown_export_folder.clear();
}

void update_ui_text() {
    follow_language_in_qt_texts();
    const TextSet& text = current_texts();
    root->setWindowTitle(to_qstring(text_at(text, "app_title")));
    label_title->setText(to_qstring(text_at(text, "header")));
    lbl_instruction->setText(to_qstring(text_at(text, "instructions")));
    btn_browse->setText(to_qstring(text_at(text, "btn_browse")));
    btn_lang->setText(to_qstring(text_at(text, "lang_btn")));
    btn_cancel->setText(to_qstring(text_at(text, "btn_cancel")));

    const QString shown = lbl_result->text();
    bool waiting = shown.isEmpty();
    for (const auto& [language, set] : texts) {
        waiting = waiting || shown == to_qstring(text_at(set, "wait"));
    }
    if (waiting) {
        lbl_result->setText(to_qstring(text_at(text, "wait")));  // its colour stays as it is
        result_label()->follow_text();
    }
}

void toggle_language() {
    CURRENT_LANG = CURRENT_LANG == "fr" ? "en" : "fr";
    update_ui_text();
}

void show_result(const std::string& text, const QColor& colour) {
    lbl_result->setText(to_qstring(text));
    result_label()->follow_text();
    set_text_colour(lbl_result, colour);
}

QStringList shown_result_lines() {
    return result_label()->shown_lines();
}

void follow_language_in_qt_texts() {
    // Loaded once, and owned by the application like the translators it holds.
    static QPointer<QTranslator> french;
    if (french == nullptr) {
        auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
        for (const QString& folder :
             {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
              QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
            if (translator->load(QStringLiteral("qtbase_fr"), folder)) {
                french = translator.release();
                break;
            }
        }
        if (french == nullptr) {
            return;  // Qt's texts stay in English
        }
    }
    QCoreApplication::removeTranslator(french);
    if (CURRENT_LANG == "fr") {
        QCoreApplication::installTranslator(french);
    }
}

}  // namespace veldrith
