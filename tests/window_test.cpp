// The window, driven as a user would: real widgets, the real file dialog, real message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTranslator>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "arriving_paths.h"
#include "background_run.h"
#include "counted_texts.h"
#include "export_file.h"
#include "flag_button.h"
#include "folder_lock.h"
#include "instance_channel.h"
#include "program.h"
#include "set_command.h"
#include "single_instance.h"
#include "sort_command.h"
#include "test_support.h"
#include "test_watchdog.h"
#include "texts.h"
#include "window.h"

// Readable failures: GoogleTest finds this beside QString.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace veldrith::test {
namespace {

QString q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}
QString fr(const char* key) {
    return q(texts.at("fr").at(key));
}
QString en(const char* key) {
    return q(texts.at("en").at(key));
}
QColor text_colour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText);
}

// Acts on each dialog the moment it is shown, from inside the modal loop that runs it; nothing
// waits on a clock, and a dialog that never opens leaves nothing pending.
class ModalDriver : public QObject {
  public:
    explicit ModalDriver(std::function<void(QDialog*)> act) : act_(std::move(act)) {
        QApplication::instance()->installEventFilter(this);
    }
    ~ModalDriver() override { QApplication::instance()->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* dialog = qobject_cast<QDialog*>(object);
        if (event->type() == QEvent::Show && dialog != nullptr) {
            QMetaObject::invokeMethod(
                dialog,
                [this, dialog] {
                    EXPECT_EQ(QApplication::activeModalWidget(), dialog);
                    act_(dialog);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    std::function<void(QDialog*)> act_;
};

struct Box {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QWidget* owner = nullptr;
    QMessageBox::StandardButtons buttons;
};

// Presses the browse button and picks `files` in the file dialog (cancels it when there are
// none); a message box (or the list of a set's failures) that follows is read and closed.
std::optional<Box> browse_files(const std::vector<std::filesystem::path>& files) {
    std::optional<Box> box;
    int dialogs = 0;
    ModalDriver driver([&](QDialog* dialog) {
        if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) {
            ++dialogs;
            EXPECT_EQ(chooser->parentWidget(), root);
            EXPECT_TRUE(chooser->isModal());
            EXPECT_EQ(chooser->windowTitle(), q(current_texts().at("btn_browse")));
            EXPECT_EQ(chooser->nameFilters(), QStringList{"CodeWalker XML (*.xml *.ymap)"});
            EXPECT_EQ(chooser->fileMode(), QFileDialog::ExistingFiles);
            if (files.empty()) {
                chooser->reject();
                return;
            }
            if (files.size() == 1) {
                chooser->selectFile(q(path_text(files[0])));
            } else {  // as typed in the dialog: quoted names in one folder
                chooser->setDirectory(q(path_text(files[0].parent_path())));
                QString names;
                for (const auto& file : files) {
                    names += "\"" + q(path_text(file.filename())) + "\" ";
                }
                chooser->selectFile(names.trimmed());
            }
            chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        } else if (auto* message = qobject_cast<QMessageBox*>(dialog)) {
            EXPECT_FALSE(box.has_value()) << "a second box";
            box = Box{message->icon(), message->windowTitle(), message->text(),
                      message->parentWidget(), message->standardButtons()};
            message->button(QMessageBox::Ok)->click();
        } else if (dialog->objectName() == "set_failures") {
            EXPECT_FALSE(box.has_value()) << "a second box";
            box = Box{QMessageBox::NoIcon, dialog->windowTitle(),
                      dialog->findChild<QPlainTextEdit*>()->toPlainText(), dialog->parentWidget(),
                      QMessageBox::Ok};
            dialog->accept();
        } else {
            ADD_FAILURE() << "unexpected dialog";
            dialog->reject();
        }
    });
    QTest::mouseClick(btn_browse, Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QTest::qWaitFor([] { return !run_going(); }));  // a set's box comes at its end
    return box;
}

std::optional<Box> browse(const std::filesystem::path& file) {
    return browse_files(file.empty() ? std::vector<std::filesystem::path>{}
                                     : std::vector<std::filesystem::path>{file});
}

const std::string SORTABLE =
    "<CMapData><entities><Item><archetypeName>b</archetypeName></Item>"
    "<Item><archetypeName>A</archetypeName></Item><Item/></entities></CMapData>";

// A LOD family copied into the scratch folder under names of this test's own (the maps name
// each other by their map names, not their files): its parent map and its two child maps.
struct Family {
    std::filesystem::path parent, east, west;
};

class Window : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        ICON_NAME = "ico_ymap.ico";
        build_window();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    }
    void TearDown() override {
        gate_.release();  // a set held by a test goes on, so that its thread can be joined
        destroy_window();
        open_folder = saved_open_folder_;
        gather_set = saved_gather_set_;
        run_set = saved_run_set_;
        std::error_code ignored;
        for (const auto& name : exported_) {
            std::filesystem::remove_all(default_export_dir() / name, ignored);
        }
        ScratchDir::TearDown();
    }

    // An input in the scratch folder whose export, beside the test program, is cleaned up.
    std::filesystem::path input(const std::string& bytes, const std::string& suffix = ".xml") {
        const std::string name = dir.filename().string() + suffix;
        write_bytes(dir / name, bytes);
        exported_.push_back(name);
        return dir / name;
    }

    void expect_result(const QString& text, const QColor& colour) {
        EXPECT_EQ(lbl_result->text(), text);
        EXPECT_EQ(text_colour(lbl_result), colour);
    }

    // A folder of map exports (`names`, each sortable) in the scratch folder, exported beside
    // the test program under its name, which is returned.
    std::string maps_folder(const std::string& suffix, const std::vector<std::string>& names) {
        const std::string folder = dir.filename().string() + suffix;
        exported_.push_back(folder);
        for (const std::string& name : names) {
            std::filesystem::create_directories((dir / folder / name).parent_path());
            write_bytes(dir / folder / name, SORTABLE);
        }
        return folder;
    }

    // Holds a run's thread where a test chooses, until the test lets it go (at the latest when
    // the test ends).
    struct Gate {
        std::atomic<bool> open = false;
        void wait() { open.wait(false); }
        void release() {
            open = true;
            open.notify_all();
        }
        void reset() { open = false; }
    };
    Gate gate_;

    Family family() {
        const std::filesystem::path inputs =
            data_dir() / "lod_families" / "parent_and_two_children" / "inputs";
        const auto copy = [&](const std::string& file) {
            return input(read_bytes(inputs / file), "-" + file);
        };
        return {copy("fam_lod.ymap.xml"), copy("fam_hd_east.ymap.xml"),
                copy("fam_hd_west.ymap.xml")};
    }

    // Each export as the family's expected one, with the line breaks of the system.
    static void expect_family_exported(const Family& family) {
        const std::filesystem::path expected =
            data_dir() / "lod_families" / "parent_and_two_children" / "expected";
        for (const auto& [input, name] : {std::pair{family.parent, "fam_lod.ymap.xml"},
                                          {family.east, "fam_hd_east.ymap.xml"},
                                          {family.west, "fam_hd_west.ymap.xml"}}) {
            EXPECT_EQ(read_bytes(default_export_dir() / input.filename()),
                      with_line_break(read_bytes(expected / name), NATIVE_LINE_BREAK))
                << name;
        }
    }

    std::vector<std::string> exported_;
    std::function<void(const QUrl&)> saved_open_folder_ = open_folder;
    decltype(gather_set) saved_gather_set_ = gather_set;
    decltype(run_set) saved_run_set_ = run_set;
};

QString success(const char* language, int count, const std::filesystem::path& file) {
    return q(success_text(language, count, display_path(file)));
}

TEST_F(Window, StartsInFrenchWaitingInGrey) {
    EXPECT_EQ(root->windowTitle(), "Veldrith");
    EXPECT_EQ(root->size(), QSize(500, 300));
    EXPECT_EQ(label_title->text(), fr("header"));
    EXPECT_EQ(lbl_instruction->text(), fr("instructions"));
    EXPECT_EQ(btn_browse->text(), fr("btn_browse"));
    EXPECT_EQ(btn_lang->text(), QString::fromUtf8("\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7 English"));
    expect_result(fr("wait"), QColor(190, 190, 190));
    EXPECT_EQ(text_colour(lbl_instruction), QColor("#555555"));
    EXPECT_TRUE(btn_lang->styleSheet().contains("#f0f0f0"));
    EXPECT_TRUE(btn_lang->styleSheet().contains("groove"));
    EXPECT_TRUE(btn_browse->styleSheet().contains("#e1e1e1"));
}

TEST_F(Window, WidgetsStandInOrderWithTheirFonts) {
    struct Expected {
        QWidget* widget;
        const char* name;
        int points;
        bool bold;
        bool italic;
    };
    const std::vector<Expected> expected = {
        {btn_lang, "btn_lang", 8, false, false},
        {label_title, "label_title", 14, true, false},
        {lbl_instruction, "lbl_instruction", 9, false, false},
        {btn_browse, "btn_browse", 10, false, false},
        {lbl_result, "lbl_result", 9, false, true},
    };
    EXPECT_EQ(root->objectName(), "root");
    EXPECT_EQ(top_frame->objectName(), "top_frame");
    EXPECT_EQ(btn_lang->parentWidget(), top_frame);
    for (const Expected& e : expected) {
        EXPECT_EQ(e.widget->objectName(), e.name);
        EXPECT_EQ(e.widget->font().family(), "Segoe UI") << e.name;
        EXPECT_EQ(e.widget->font().pointSize(), e.points) << e.name;
        EXPECT_EQ(e.widget->font().bold(), e.bold) << e.name;
        EXPECT_EQ(e.widget->font().italic(), e.italic) << e.name;
    }
    // Linux stands DejaVu Sans in for Segoe UI (Windows machines have Segoe UI, Wine its own).
    if (!QFontDatabase::hasFamily("Segoe UI") && QSysInfo::kernelType() == "linux") {
        EXPECT_EQ(QFontInfo(label_title->font()).family(), "DejaVu Sans");
    }

    // Resized, the window keeps the order, the centring and the strip along the top.
    root->resize(800, 500);
    ASSERT_TRUE(QTest::qWaitFor([] { return root->width() == 800; }));
    QApplication::processEvents();
    int previous_bottom = top_frame->geometry().bottom();
    EXPECT_EQ(top_frame->geometry().left(), 10);
    EXPECT_EQ(top_frame->geometry().right(), 800 - 10 - 1);
    EXPECT_EQ(top_frame->geometry().top(), 5);
    EXPECT_EQ(btn_lang->geometry().right(), top_frame->width() - 1);
    for (QWidget* widget :
         {static_cast<QWidget*>(label_title), static_cast<QWidget*>(lbl_instruction),
          static_cast<QWidget*>(btn_browse), static_cast<QWidget*>(lbl_result)}) {
        EXPECT_GT(widget->geometry().top(), previous_bottom) << widget->objectName().toStdString();
        EXPECT_NEAR(widget->geometry().center().x(), 400, 1) << widget->objectName().toStdString();
        previous_bottom = widget->geometry().bottom();
    }
    EXPECT_EQ(btn_browse->geometry().top() - lbl_instruction->geometry().bottom() - 1, 5 + 20);
}

TEST_F(Window, BrowseButtonIsTwentyFiveCharactersByTwoLines) {
    const QFontMetrics metrics(btn_browse->font());
    const int character = metrics.horizontalAdvance(QLatin1Char('0'));
    EXPECT_GE(btn_browse->width(), 25 * character);
    EXPECT_LE(btn_browse->width(), 25 * character + 16);  // and a narrow frame
    EXPECT_GE(btn_browse->height(), 2 * metrics.lineSpacing());
    EXPECT_LT(btn_browse->height(), 3 * metrics.lineSpacing());
}

TEST_F(Window, LanguageButtonSwitchesBackAndForth) {
    QTest::mouseClick(btn_lang, Qt::LeftButton);
    EXPECT_EQ(CURRENT_LANG, "en");
    EXPECT_EQ(label_title->text(), en("header"));
    EXPECT_EQ(lbl_instruction->text(), en("instructions"));
    EXPECT_EQ(btn_browse->text(), en("btn_browse"));
    EXPECT_EQ(btn_lang->text(), QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 Fran\xC3\xA7"
                                                  "ais"));
    expect_result(en("wait"), QColor(190, 190, 190));

    QTest::mouseClick(btn_lang, Qt::LeftButton);
    EXPECT_EQ(CURRENT_LANG, "fr");
    EXPECT_EQ(btn_browse->text(), fr("btn_browse"));
    EXPECT_EQ(btn_lang->text(), fr("lang_btn"));
    expect_result(fr("wait"), QColor(190, 190, 190));
}

// The flag is a picture, not a glyph: it shows without an emoji font, at the height of the
// button's own text, and the words beside it are the caption's.
TEST_F(Window, LanguageButtonDrawsItsFlag) {
    struct Flag {
        const char* language;  // shown now; the button offers the other one
        QString words;         // the caption beside the flag
        QColor blue;           // of the flag on the button
    };
    const auto pixel_count = [](const QImage& image, const QColor& colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                count += image.pixelColor(x, y) == colour ? 1 : 0;
            }
        }
        return count;
    };
    for (const Flag& flag : {Flag{"fr", "English", QColor("#012169")},
                             Flag{"en", "Fran\u00e7ais", QColor("#000091")}}) {
        SCOPED_TRACE(flag.language);
        if (CURRENT_LANG != flag.language) {
            QTest::mouseClick(btn_lang, Qt::LeftButton);
        }
        EXPECT_EQ(split_flag(btn_lang->text()).words, flag.words);
        EXPECT_GT(pixel_count(btn_lang->grab().toImage(), flag.blue), 10);
        const QFontMetrics metrics(btn_lang->font());
        EXPECT_LT(btn_lang->height(), 2 * metrics.height() + 8);  // no emoji font's tall line
    }
    EXPECT_TRUE(split_flag("English").region.isEmpty());
    EXPECT_TRUE(flag_picture("DE", 10, 1.0).isNull());
    EXPECT_EQ(flag_picture("GB", 10, 2.0).size(), QSize(40, 20));
}

TEST_F(Window, SortsAFileChosenInTheDialog) {
    const std::filesystem::path file = input(SORTABLE, ".ymap");
    EXPECT_FALSE(browse(file).has_value());
    const std::filesystem::path exported = default_export_dir() / file.filename();
    expect_result(success("fr", 2, exported), SUCCESS_COLOUR);
    EXPECT_TRUE(lbl_result->text().endsWith(q(".../export/" + file.filename().string())));
    const std::string bytes = read_bytes(exported);
    EXPECT_LT(bytes.find(">A<"), bytes.find(">b<"));

    // In English, a run after a success replaces its message.
    QTest::mouseClick(btn_lang, Qt::LeftButton);
    ASSERT_TRUE(browse(input("<CMapData><entities>", "-bad.xml")).has_value());
    expect_result(en("cancelled"), CANCELLED_COLOUR);
    EXPECT_FALSE(browse(file).has_value());
    expect_result(success("en", 2, exported), SUCCESS_COLOUR);
}

TEST_F(Window, EachFailureShowsItsBoxThenCancelledInRed) {
    struct Case {
        const char* what;
        std::string bytes;
        QMessageBox::Icon icon;
        const char* key;  // none: the "Error" box
        bool has_place;   // the text ends with where the document broke, and why
    };
    const std::vector<Case> cases = {
        {"binary", "RSC7\x01\x02\x03", QMessageBox::Warning, "err_binary", false},
        {"xml", "<CMapData>\n<entities></CMapData>", QMessageBox::Critical, "err_xml", true},
        {"struct", "<CMapData><other/></CMapData>", QMessageBox::Critical, "err_struct", false},
        {"error", SORTABLE, QMessageBox::Critical, nullptr, false},
    };
    const std::map<std::string, QString> places = {
        {"fr", "\n\nLigne 2, colonne 13\u00a0: balise mal appari\u00e9e"},
        {"en", "\n\nLine 2, column 13: mismatched tag"}};
    for (const char* language : {"fr", "en"}) {
        if (CURRENT_LANG != language) {
            QTest::mouseClick(btn_lang, Qt::LeftButton);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + " " + c.what);
            const std::filesystem::path file = input(c.bytes, std::string("-") + c.what + ".xml");
            const std::filesystem::path target = default_export_dir() / file.filename();
            if (c.key == nullptr) {
                std::filesystem::create_directories(target);  // a folder where the export goes
            }
            const std::optional<Box> box = browse(file);
            ASSERT_TRUE(box.has_value());
            EXPECT_EQ(box->icon, c.icon);
            EXPECT_EQ(box->owner, root);
            EXPECT_EQ(box->buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            if (c.key != nullptr) {
                EXPECT_EQ(box->title, q(texts.at(language).at(std::string(c.key) + "_title")));
                EXPECT_EQ(box->text, q(texts.at(language).at(std::string(c.key) + "_msg")) +
                                         (c.has_place ? places.at(language) : QString()));
            } else {
                EXPECT_EQ(box->title, "Error");
                EXPECT_EQ(box->text, q(file_error_box(texts.at(language), "fs_folder_in_the_way",
                                                      target, export_onto_folder())));
            }
            expect_result(q(texts.at(language).at("cancelled")), CANCELLED_COLOUR);
            EXPECT_EQ(std::filesystem::is_regular_file(target), false);
        }
    }
}

TEST_F(Window, CancelledDialogChangesNothing) {
    EXPECT_FALSE(browse({}).has_value());
    expect_result(fr("wait"), QColor(190, 190, 190));

    const std::filesystem::path good = input(SORTABLE);
    browse(good);
    const QString shown = lbl_result->text();
    EXPECT_FALSE(browse({}).has_value());
    expect_result(shown, SUCCESS_COLOUR);

    browse(input("<broken", "-broken.xml"));
    EXPECT_FALSE(browse({}).has_value());
    expect_result(fr("cancelled"), CANCELLED_COLOUR);
}

TEST_F(Window, LanguageSwitchKeepsAResultAsShown) {
    const std::filesystem::path good = input(SORTABLE);
    browse(good);
    const QString success_fr = lbl_result->text();
    QTest::mouseClick(btn_lang, Qt::LeftButton);
    EXPECT_EQ(btn_browse->text(), en("btn_browse"));
    expect_result(success_fr, SUCCESS_COLOUR);

    browse(input("RSC7", "-binary.xml"));
    expect_result(en("cancelled"), CANCELLED_COLOUR);
    QTest::mouseClick(btn_lang, Qt::LeftButton);
    EXPECT_EQ(btn_browse->text(), fr("btn_browse"));
    expect_result(en("cancelled"), CANCELLED_COLOUR);
}

TEST_F(Window, IconIsSetWhenItsFileIsThere) {
    EXPECT_EQ(resource_path(ICON_NAME),
              get_app_path().parent_path() / "share" / "veldrith" / "ico_ymap.ico");
    const QList<QSize> sizes = root->windowIcon().availableSizes();
    for (const int side : {16, 32, 48, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    }
}

TEST_F(Window, MissingOrBrokenIconChangesNothingElse) {
    write_bytes(dir / "broken.ico", "this is not an icon");
    for (const std::filesystem::path& icon : {dir / "missing.ico", dir / "broken.ico"}) {
        SCOPED_TRACE(icon.filename().string());
        ICON_NAME = icon.string();  // an absolute name stands for itself
        build_window();
        root->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
        EXPECT_TRUE(root->windowIcon().availableSizes().isEmpty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(root->windowTitle(), "Veldrith");
        expect_result(fr("wait"), QColor(190, 190, 190));
    }
}

// A long result line is cut to the window's width, never a reason to resize the window; its
// tooltip has the whole line and the whole path.
TEST_F(Window, LongResultLineLeavesTheWindowItsSize) {
    const std::filesystem::path file = input(SORTABLE, "-" + std::string(180, 'n') + ".xml");
    EXPECT_FALSE(browse(file).has_value());
    QApplication::sendPostedEvents();
    EXPECT_TRUE(lbl_result->text().endsWith(q(file.filename().string())));
    EXPECT_EQ(root->size(), QSize(500, 300));
    EXPECT_LE(lbl_result->geometry().right(), root->width());
    EXPECT_EQ(lbl_result->toolTip(),
              lbl_result->text() + "\n" +
                  QDir::toNativeSeparators(q(path_text(default_export_dir() / file.filename()))));

    // A short result after it: still the size the user gave.
    EXPECT_FALSE(browse(input(SORTABLE, ".xml")).has_value());
    QApplication::sendPostedEvents();
    EXPECT_EQ(root->size(), QSize(500, 300));
}

TEST_F(Window, ShrinksFreelyKeepingOrderAndCentring) {
    for (const QSize size : {QSize(300, 200), QSize(60, 40), QSize(900, 700)}) {
        SCOPED_TRACE(size.width());
        root->resize(size);
        QApplication::sendPostedEvents();
        EXPECT_EQ(root->size(), size);
        EXPECT_LT(label_title->y(), lbl_instruction->y());
        EXPECT_LT(lbl_instruction->y(), btn_browse->y());
        EXPECT_LT(btn_browse->y(), lbl_result->y());
        if (size.width() >= btn_browse->width()) {  // centred wherever it fits
            EXPECT_NEAR(btn_browse->geometry().center().x(), size.width() / 2, 1);
        }
    }
}

// The browse button's face is its flat colour, inside a visible border; pressed, it changes.
TEST_F(Window, BrowseButtonFaceIsFlatWithBorderAndPressedState) {
    const auto face_colour = [] {
        const QImage image = btn_browse->grab().toImage();
        return image.pixelColor(4, image.height() / 2);  // left of the caption
    };
    EXPECT_EQ(face_colour(), QColor("#e1e1e1"));
    const QImage image = btn_browse->grab().toImage();
    EXPECT_NE(image.pixelColor(0, image.height() / 2), QColor("#e1e1e1"));
    EXPECT_EQ(image.pixelColor(4, 4), QColor("#e1e1e1"));  // no gradient from top to bottom
    btn_browse->setDown(true);
    EXPECT_NE(face_colour(), QColor("#e1e1e1"));
    btn_browse->setDown(false);
}

// The browse button has the focus at start; Space and Return press the focused button.
TEST_F(Window, KeyboardPressesTheFocusedButton) {
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root));
    EXPECT_EQ(QApplication::focusWidget(), btn_browse);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), btn_lang);
    QTest::keyClick(btn_lang, Qt::Key_Return);
    EXPECT_EQ(CURRENT_LANG, "en");
    QTest::keyClick(btn_lang, Qt::Key_Enter);
    EXPECT_EQ(CURRENT_LANG, "fr");
    QTest::keyClick(btn_lang, Qt::Key_Space);
    EXPECT_EQ(CURRENT_LANG, "en");

    QTest::keyClick(btn_lang, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), btn_browse);
    int dialogs = 0;
    ModalDriver driver([&](QDialog* dialog) {
        ++dialogs;
        dialog->reject();
    });
    QTest::keyClick(btn_browse, Qt::Key_Space);
    QTest::keyClick(btn_browse, Qt::Key_Return);
    EXPECT_EQ(dialogs, 2);
}

// Drops, as the toolkit delivers them: whether the drag is accepted, then the drop.
bool drag_accepted(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(250, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root, &enter);
    return enter.isAccepted();
}
void drop(const QList<QUrl>& urls) {
    drag_accepted(urls);  // a drop always follows the drag's entry
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(250, 150), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(root, &event);
}

// The drop event returns before the sort starts (the sort, and any box it shows, follow on the
// next turn of the event loop), so that the program the file came from is not held.
TEST_F(Window, DroppedFileIsSortedAfterTheDropReturns) {
    const std::filesystem::path file = input(SORTABLE);
    const QUrl url = QUrl::fromLocalFile(q(path_text(file)));
    EXPECT_TRUE(drag_accepted({url}));
    drop({url});
    expect_result(fr("wait"), WAITING_COLOUR);
    EXPECT_FALSE(std::filesystem::exists(default_export_dir() / file.filename()));
    const QString sorted = success("fr", 2, default_export_dir() / file.filename());
    EXPECT_TRUE(QTest::qWaitFor([&] { return lbl_result->text() == sorted; }));
    expect_result(sorted, SUCCESS_COLOUR);

    // A broken file dropped shows its box, as when it is chosen in the dialog.
    const QUrl broken = QUrl::fromLocalFile(q(path_text(input("<CMapData>", "-bad.xml"))));
    std::optional<QString> box_title;
    ModalDriver driver([&](QDialog* dialog) {
        box_title = dialog->windowTitle();
        dialog->accept();
    });
    drop({broken});
    EXPECT_FALSE(box_title.has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return box_title.has_value(); }));
    EXPECT_EQ(box_title, fr("err_xml_title"));
    expect_result(fr("cancelled"), CANCELLED_COLOUR);
}

// Shift held over the window proposes a move; a source told that its files moved deletes them
// (Explorer does), so every stage of the drag ends as a copy, and a drag that cannot be copied
// is refused.
TEST_F(Window, DropsAreCopiesEvenWhenAMoveIsProposed) {
    const std::filesystem::path file = input(SORTABLE);
    const std::string folder = dir.filename().string() + "-moved";
    exported_.push_back(folder);
    std::filesystem::create_directories(dir / folder);
    write_bytes(dir / folder / "a.ymap.xml", SORTABLE);
    struct Source {
        const char* what;
        std::filesystem::path path;
    };
    for (const Source& source : {Source{"file", file}, Source{"folder", dir / folder}}) {
        SCOPED_TRACE(source.what);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(q(path_text(source.path)))});
        const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(QPoint(250, 150), both, &data, Qt::LeftButton, Qt::ShiftModifier);
        QDragMoveEvent move(QPoint(260, 150), both, &data, Qt::LeftButton, Qt::ShiftModifier);
        QDropEvent dropped(QPointF(260, 150), both, &data, Qt::LeftButton, Qt::ShiftModifier);
        for (QDropEvent* event :
             {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &dropped}) {
            SCOPED_TRACE(static_cast<int>(event->type()));
            ASSERT_EQ(event->proposedAction(), Qt::MoveAction);  // what Shift asks for
            QApplication::sendEvent(root, event);
            EXPECT_TRUE(event->isAccepted());
            EXPECT_EQ(event->dropAction(), Qt::CopyAction);
        }
        EXPECT_TRUE(QTest::qWaitFor([] {
            return !run_going() && lbl_result->text() != fr("wait") &&
                   text_colour(lbl_result) == SUCCESS_COLOUR;
        }));
        EXPECT_TRUE(std::filesystem::exists(source.path));
        show_result("", WAITING_COLOUR);

        // A source that offers only a move gets nothing accepted.
        QDragEnterEvent move_only(QPoint(250, 150), Qt::MoveAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
        QApplication::sendEvent(root, &move_only);
        EXPECT_FALSE(move_only.isAccepted());
        QDropEvent move_only_drop(QPointF(250, 150), Qt::MoveAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
        QApplication::sendEvent(root, &move_only_drop);
        EXPECT_FALSE(move_only_drop.isAccepted());
        QApplication::processEvents();  // a sort would have been queued
        EXPECT_EQ(lbl_result->text(), "");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(default_export_dir() / file.filename()));
    EXPECT_TRUE(std::filesystem::is_regular_file(default_export_dir() / folder / "a.ymap.xml"));
}

TEST_F(Window, DropOfRemoteFilesOrNothingIsRefused) {
    const QUrl one = QUrl::fromLocalFile(q(path_text(input(SORTABLE))));
    for (const QList<QUrl>& urls :
         {QList<QUrl>{QUrl("https://example.org/map.xml")},
          QList<QUrl>{one, QUrl("https://example.org/map.xml")}, QList<QUrl>{}}) {
        EXPECT_FALSE(drag_accepted(urls));
        drop(urls);
        QApplication::processEvents();  // a sort would have been queued
        expect_result(fr("wait"), WAITING_COLOUR);
    }
    EXPECT_FALSE(std::filesystem::exists(default_export_dir() / one.fileName().toStdString()));
}

QString set_line(std::size_t sorted, std::size_t failed, std::size_t cancelled = 0) {
    return q(set_result_text("fr", sorted, failed, cancelled, 0, 0));
}

// Several files chosen at once run as a set: no box per failure, one list at the end.
TEST_F(Window, SeveralChosenFilesRunAsASet) {
    const std::filesystem::path good = input(SORTABLE, "-good.xml");
    const std::filesystem::path bad = input("<CMapData><entities></CMapData>", "-bad.xml");
    const std::optional<Box> box = browse_files({good, bad});
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, fr("set_failures_title"));
    EXPECT_EQ(box->owner, root);
    // Each failed file by its name as the system writes it, with the single-file box's text.
    const auto native = [](std::filesystem::path path) {
        return q(path_text(path.make_preferred()));
    };
    EXPECT_TRUE(box->text.startsWith(native(bad) + "\n" + fr("err_xml_msg")));
    EXPECT_FALSE(box->text.contains(native(good)));
    expect_result(set_line(1, 1), CANCELLED_COLOUR);
    EXPECT_FALSE(set_panel->isVisible());
    EXPECT_TRUE(std::filesystem::is_regular_file(default_export_dir() / good.filename()));
}

// A dropped folder stands for its map exports, exported under its name; the window stays
// responsive meanwhile, with the progress bar and Cancel in the result line's place.
TEST_F(Window, DroppedFolderRunsAsASetWithProgress) {
    const std::string folder = dir.filename().string() + "-maps";
    exported_.push_back(folder);
    std::filesystem::create_directories(dir / folder / "sub");
    write_bytes(dir / folder / "a.ymap.xml", SORTABLE);
    write_bytes(dir / folder / "sub" / "b.ymap.xml", SORTABLE);
    write_bytes(dir / folder / "notes.txt", "skipped");
    const QUrl url = QUrl::fromLocalFile(q(path_text(dir / folder)));
    EXPECT_TRUE(drag_accepted({url}));
    drop({url});
    EXPECT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    EXPECT_TRUE(set_panel->isVisible());
    EXPECT_FALSE(lbl_result->isVisible());
    EXPECT_EQ(btn_cancel->text(), fr("btn_cancel"));
    EXPECT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    EXPECT_EQ(bar_progress->maximum(), 2);
    EXPECT_EQ(bar_progress->value(), 2);
    expect_result(set_line(2, 0), SUCCESS_COLOUR);
    EXPECT_TRUE(lbl_result->isVisible());
    EXPECT_TRUE(
        std::filesystem::is_regular_file(default_export_dir() / folder / "sub" / "b.ymap.xml"));
}

// A LOD family across files: the maps with links are read a second time (the bar grows by
// them) and the line counts the links rewritten.
TEST_F(Window, DroppedFamilyFolderSaysHowManyLinksFollowed) {
    const std::string folder = dir.filename().string() + "-family";
    exported_.push_back(folder);
    std::filesystem::copy(data_dir() / "lod_families" / "parent_and_two_children" / "inputs",
                          dir / folder);
    drop({QUrl::fromLocalFile(q(path_text(dir / folder)))});
    EXPECT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    EXPECT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    expect_result(q(set_result_text("fr", 3, 0, 0, 0, 3)), SUCCESS_COLOUR);
    EXPECT_EQ(bar_progress->maximum(), 6);
}

// One file holding its own family: the success text adds the links rewritten.
TEST_F(Window, OneFileFamilySaysHowManyLinksFollowed) {
    const std::filesystem::path file = input(
        read_bytes(data_dir() / "lod_families" / "children_inside" / "inputs" / "village.ymap.xml"),
        ".ymap.xml");
    EXPECT_FALSE(browse(file).has_value());
    expect_result(q(success_text("fr", 6, display_path(file), 0, 2)), SUCCESS_COLOUR);
}

// Cancel: no file is started any more; what finished stays, and the line says how far it got.
// Every file's reading is held until Cancel is pressed, so that Cancel always lands while most of
// the set is still to do.
TEST_F(Window, CancelStopsTheSetAfterTheFilesInProgress) {
    constexpr std::size_t FILES = 40;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < FILES; ++i) {
        names.push_back("m" + std::to_string(i) + ".ymap.xml");
    }
    const std::string folder = maps_folder("-many", names);
    // Shared with the set's threads, which may outlive this body when it fails early.
    const auto reading = std::make_shared<std::atomic<std::size_t>>(0);
    const ScopedStepFault hold(
        [this, reading](std::string_view step, const std::filesystem::path&) {
            if (step == "read") {
                ++*reading;
                gate_.wait();
            }
        });
    drop({QUrl::fromLocalFile(q(path_text(dir / folder)))});
    ASSERT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    // A file in progress: the folder is walked and the files counted (a cancel before that
    // sorts nothing).
    ASSERT_TRUE(QTest::qWaitFor([&] { return reading->load() > 0; }));
    EXPECT_TRUE(QTest::qWaitFor([] { return bar_progress->maximum() == static_cast<int>(FILES); }));
    QTest::mouseClick(btn_cancel, Qt::LeftButton);
    EXPECT_FALSE(btn_cancel->isEnabled());
    gate_.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    // The files in progress finished, yet none went in: a file never read might point into any
    // of them. No other started.
    EXPECT_LT(reading->load(), FILES);
    EXPECT_TRUE(files_in(default_export_dir() / folder).empty());
    expect_result(set_line(0, 0, FILES), CANCELLED_COLOUR);
}

// Files given to the program (dropped on its icon or a shortcut, "Send to", "Open with") run as
// if dropped on the window, once it shows: one file as a chosen file, a folder as a set, and a
// path it cannot use (missing, or an option) gets the box a dropped missing file gets.
TEST_F(Window, ArgumentsRunAsIfDroppedOnTheWindow) {
    const std::filesystem::path file = input(SORTABLE);
    const std::string folder = dir.filename().string() + "-given";
    exported_.push_back(folder);
    std::filesystem::create_directories(dir / folder / "sub");
    write_bytes(dir / folder / "a.ymap.xml", SORTABLE);
    write_bytes(dir / folder / "sub" / "b.ymap.xml", SORTABLE);
    const std::filesystem::path missing = dir / "missing.ymap.xml";
    const auto native = [](std::filesystem::path path) {
        return q(path_text(path.make_preferred()));
    };
    struct Row {
        const char* name;
        QStringList arguments;  // after the program's name
        QString line;           // the result line it ends with
        QColor colour;
        QString box;  // the start of the list of failed files, if one shows
    };
    const std::vector<Row> rows = {
        {"no arguments", {}, fr("wait"), WAITING_COLOUR, {}},
        {"one file",
         {q(path_text(file))},
         success("fr", 2, default_export_dir() / file.filename()),
         SUCCESS_COLOUR,
         {}},
        {"a folder", {q(path_text(dir / folder))}, set_line(2, 0), SUCCESS_COLOUR, {}},
        {"a missing path",
         {q(path_text(missing))},
         set_line(0, 1),
         CANCELLED_COLOUR,
         native(missing) + "\n"},
        {"an option", {"--help"}, set_line(0, 1), CANCELLED_COLOUR, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        show_result(texts.at("fr").at("wait"), WAITING_COLOUR);
        std::optional<QString> box;
        ModalDriver driver([&](QDialog* dialog) {
            EXPECT_EQ(dialog->objectName(), "set_failures");
            EXPECT_EQ(dialog->parentWidget(), root);
            box = dialog->findChild<QPlainTextEdit*>()->toPlainText();
            dialog->accept();
        });
        sort_program_arguments(QStringList{"veldrith"} + row.arguments);
        expect_result(fr("wait"), WAITING_COLOUR);  // nothing runs before the event loop turns
        if (row.line != fr("wait")) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return lbl_result->text() == row.line; }))
                << lbl_result->text().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
        } else {
            QApplication::processEvents();
        }
        expect_result(row.line, row.colour);
        if (row.colour == CANCELLED_COLOUR) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return box.has_value(); }));
            EXPECT_TRUE(box->startsWith(row.box)) << box->toStdString();
            EXPECT_TRUE(box->contains(q(missing_file()))) << box->toStdString();
        } else {
            EXPECT_FALSE(box.has_value());
        }
        EXPECT_TRUE(root->isVisible());
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(default_export_dir() / file.filename()));
    EXPECT_TRUE(
        std::filesystem::is_regular_file(default_export_dir() / folder / "sub" / "b.ymap.xml"));
}

// Removes what a channel leaves in the file system (a socket killed with its program, the lock
// file beside it); on Windows there is nothing.
void remove_channel_files(const std::string& name) {
#ifndef _WIN32
    std::error_code ignored;
    std::filesystem::remove(channel_address(name), ignored);
    std::filesystem::remove(channel_address(name).string() + ".lock", ignored);
#else
    (void)name;
#endif
}

// The window as the first instance: what later starts hand over reaches it under a name of the
// test's own, so that a window the user has open, or another test run, is never met.
class FirstWindow : public Window {
  protected:
    void SetUp() override {
        Window::SetUp();
        name_ = "channel-" + dir.filename().string();
        std::unique_ptr<ChannelListener> listener;
        ASSERT_EQ(ChannelListener::listen(name_, listener), ChannelListener::Outcome::listening);
        first_ = std::make_unique<FirstInstance>(std::move(listener), post_arriving_paths);
    }
    void TearDown() override {
        first_.reset();
        remove_channel_files(name_);
        Window::TearDown();
    }

    // A later start's hand-over, made from a thread of its own as from another program, while
    // the window's loop goes on.
    HandOver hand_over(std::vector<std::filesystem::path> paths) const {
        std::future<HandOver> handed =
            std::async(std::launch::async, [&] { return hand_to_first_instance(name_, paths); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            20000));
        return handed.get();
    }

    std::string name_;
    std::unique_ptr<FirstInstance> first_;
};

// "Open with" on a LOD family's maps starts the program once per map: the parent given to the
// first, the children handed over by a later start, all sorted as one set whose links follow.
TEST_F(FirstWindow, LaterStartsPathsRunWithTheFirstsAsOneSet) {
    const Family lod = family();
    sort_program_arguments({"veldrith", q(path_text(lod.parent))});
    EXPECT_EQ(hand_over({lod.east}), HandOver::taken);
    EXPECT_EQ(hand_over({lod.west, lod.east}), HandOver::taken);
    EXPECT_TRUE(QTest::qWaitFor([] { return waiting_paths().size() == 3; }));
    EXPECT_EQ(waiting_paths(), (std::vector{lod.parent, lod.east, lod.west}));
    EXPECT_FALSE(run_going());  // until the arrivals pause
    EXPECT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    EXPECT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    expect_result(q(set_result_text("fr", 3, 0, 0, 0, 3)), SUCCESS_COLOUR);
    expect_family_exported(lod);
    EXPECT_TRUE(waiting_paths().empty());
}

// Paths that arrive while a run goes are the next set, started by itself when the run ends.
TEST_F(FirstWindow, PathsArrivingDuringARunAreTheNextSet) {
    const std::string folder = maps_folder("-first", {"a.ymap.xml"});
    const Family lod = family();
    const auto gathered = std::make_shared<std::vector<std::vector<std::filesystem::path>>>();
    gather_set = [this, gathered](const std::vector<std::filesystem::path>& paths,
                                  const std::filesystem::path& export_root,
                                  const std::atomic<bool>* cancel, const GatherProgress& found) {
        gathered->push_back(paths);  // one run at a time
        if (gathered->size() == 1) {
            gate_.wait();
        }
        return saved_gather_set_(paths, export_root, cancel, found);
    };
    drop({QUrl::fromLocalFile(q(path_text(dir / folder)))});
    ASSERT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    EXPECT_EQ(hand_over({lod.parent, lod.east}), HandOver::taken);
    EXPECT_EQ(hand_over({lod.west}), HandOver::taken);
    EXPECT_TRUE(QTest::qWaitFor([] { return waiting_paths().size() == 3; }));
    // Held while the run goes, however long it takes.
    EXPECT_FALSE(
        QTest::qWaitFor([] { return waiting_paths().empty(); }, 3 * ARRIVAL_PAUSE.count()));
    EXPECT_TRUE(run_going());
    gate_.release();
    EXPECT_TRUE(QTest::qWaitFor([] { return waiting_paths().empty(); }));
    EXPECT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    ASSERT_EQ(gathered->size(), 2u);
    EXPECT_EQ(gathered->at(0), std::vector{dir / folder});
    EXPECT_EQ(gathered->at(1), (std::vector{lod.parent, lod.east, lod.west}));
    expect_result(q(set_result_text("fr", 3, 0, 0, 0, 3)), SUCCESS_COLOUR);
    expect_family_exported(lod);
}

// A start without paths only brings the window forward.
TEST_F(FirstWindow, AStartWithoutPathsBringsTheWindowForward) {
    root->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([] { return root->isMinimized(); }));
    EXPECT_EQ(hand_over({}), HandOver::taken);
    EXPECT_TRUE(QTest::qWaitFor([] { return !root->isMinimized(); }));
    EXPECT_TRUE(root->isVisible());
    EXPECT_TRUE(waiting_paths().empty());
    QApplication::processEvents();
    EXPECT_FALSE(run_going());
    expect_result(fr("wait"), WAITING_COLOUR);
}

// Paths that reach a window already closed go back to their start, which then opens a window
// of its own: told taken, they would be lost with the closing window.
TEST_F(FirstWindow, PathsArrivingAsTheWindowClosesGoBack) {
    const Family lod = family();
    root->close();
    ASSERT_FALSE(root->isVisible());
    EXPECT_EQ(hand_over({lod.parent}), HandOver::refused);
    QApplication::processEvents();
    EXPECT_TRUE(waiting_paths().empty());
    EXPECT_FALSE(root->isVisible());
}

// Leaves what a listener killed without warning leaves: a socket no one listens on; on
// Windows, where a pipe goes with the last handle to it, nothing.
void leave_dead_listener(const std::string& name) {
#if defined(_WIN32)
    std::unique_ptr<ChannelListener> listener;
    ASSERT_EQ(ChannelListener::listen(name, listener), ChannelListener::Outcome::listening);
#else
    const std::filesystem::path path = channel_address(name);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
    ASSERT_TRUE(std::filesystem::exists(path));
#endif
}

class SingleInstance : public ScratchDir {
  protected:
    void SetUp() override {
        ScratchDir::SetUp();
        name_ = "channel-" + dir.filename().string();
    }
    void TearDown() override {
        remove_channel_files(name_);
        ScratchDir::TearDown();
    }
    std::string name_;
};

// The name is held by a live listener only: one left by a crash is taken over.
TEST_F(SingleInstance, NameLeftByACrashIsTakenOver) {
    leave_dead_listener(name_);
    EXPECT_EQ(hand_to_first_instance(name_, {dir}), HandOver::no_one);
    std::vector<std::filesystem::path> delivered;
    std::atomic<int> deliveries = 0;
    {
        std::unique_ptr<ChannelListener> listener;
        ASSERT_EQ(ChannelListener::listen(name_, listener), ChannelListener::Outcome::listening);
        std::unique_ptr<ChannelListener> second;
        EXPECT_EQ(ChannelListener::listen(name_, second), ChannelListener::Outcome::held);
        EXPECT_EQ(second, nullptr);
        const FirstInstance first(std::move(listener),
                                  [&](std::vector<std::filesystem::path> paths) {
                                      delivered = std::move(paths);
                                      ++deliveries;
                                      return true;
                                  });
        // Names as the system spells them, whatever their characters.
        const std::filesystem::path odd = dir / std::filesystem::u8path("é 漢 ✓.ymap.xml");
        EXPECT_EQ(hand_to_first_instance(name_, {odd, dir}), HandOver::taken);
        EXPECT_EQ(deliveries, 1);  // before the answer
        EXPECT_EQ(delivered, (std::vector{odd, dir}));
    }
    // A listener that ended in order leaves the name free.
    EXPECT_EQ(hand_to_first_instance(name_, {dir}), HandOver::no_one);
    std::unique_ptr<ChannelListener> again;
    EXPECT_EQ(ChannelListener::listen(name_, again), ChannelListener::Outcome::listening);
}

// Starts that come together settle on one first instance, which gets every start's paths.
TEST_F(SingleInstance, StartsTogetherSettleOnOneFirst) {
    constexpr int STARTS = 6;
    std::mutex lock;
    std::vector<std::filesystem::path> delivered;
    const auto deliver = [&](std::vector<std::filesystem::path> paths) {
        const std::scoped_lock held(lock);
        delivered.insert(delivered.end(), paths.begin(), paths.end());
        return true;
    };
    std::vector<Startup> startups(STARTS);
    {
        std::vector<std::jthread> starts;
        for (int at = 0; at < STARTS; ++at) {
            starts.emplace_back([&, at] {
                startups[static_cast<std::size_t>(at)] = start_single_instance(
                    name_, {dir / ("m" + std::to_string(at) + ".ymap.xml")}, deliver);
            });
        }
    }
    int firsts = 0;
    std::vector<std::filesystem::path> handed;
    for (int at = 0; at < STARTS; ++at) {
        const Startup& startup = startups[static_cast<std::size_t>(at)];
        EXPECT_NE(startup.first != nullptr, startup.handed_over) << at;
        firsts += startup.first != nullptr ? 1 : 0;
        if (startup.handed_over) {
            handed.push_back(dir / ("m" + std::to_string(at) + ".ymap.xml"));
        }
    }
    EXPECT_EQ(firsts, 1);
    const std::scoped_lock held(lock);
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, handed);
}

// A click on the success line opens the export's folder; other lines do nothing on click.
TEST_F(Window, ClickOnSuccessOpensTheExportFolder) {
    std::vector<QUrl> opened;
    open_folder = [&](const QUrl& folder) { opened.push_back(folder); };
    QTest::mouseClick(lbl_result, Qt::LeftButton);
    EXPECT_TRUE(opened.empty());

    EXPECT_FALSE(browse(input(SORTABLE)).has_value());
    EXPECT_EQ(lbl_result->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(lbl_result, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(q(path_text(default_export_dir()))));

    ASSERT_TRUE(browse(input("<CMapData>", "-bad.xml")).has_value());
    QTest::mouseClick(lbl_result, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(lbl_result->toolTip().isEmpty());
    EXPECT_NE(lbl_result->cursor().shape(), Qt::PointingHandCursor);
}

QUrl folder_url(const std::filesystem::path& folder) {
    return QUrl::fromLocalFile(q(path_text(folder)));
}

// Closing the window while a set runs asks first, in the window's language; keeping on changes
// nothing, stopping works as Cancel does and the window closes once the set has stopped.
// One file is sorted away from the window too: while it is held, the window answers (the
// language switches), its browse button waits, and Cancel, before the reading or after it,
// writes nothing.
TEST_F(Window, ASingleFileRunsAwayFromTheWindowAndCancelWritesNothing) {
    for (const char* held_at : {"read", "plan"}) {
        SCOPED_TRACE(held_at);
        const std::filesystem::path file =
            input(SORTABLE, std::string("-held-") + held_at + ".xml");
        const auto reached = std::make_shared<std::atomic<bool>>(false);
        const ScopedStepFault hold(
            [this, reached, held_at](std::string_view step, const std::filesystem::path&) {
                if (step == held_at) {
                    *reached = true;
                    gate_.wait();
                }
            });
        drop({QUrl::fromLocalFile(q(path_text(file)))});
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached->load(); }));
        EXPECT_TRUE(run_going());
        EXPECT_TRUE(set_panel->isVisible());
        EXPECT_FALSE(btn_browse->isEnabled());
        const QString instruction = lbl_instruction->text();
        QTest::mouseClick(btn_lang, Qt::LeftButton);
        EXPECT_NE(lbl_instruction->text(), instruction);
        QTest::mouseClick(btn_lang, Qt::LeftButton);
        int boxes = 0;
        ModalDriver driver([&](QDialog* dialog) {
            ++boxes;
            dialog->accept();
        });
        QTest::mouseClick(btn_cancel, Qt::LeftButton);
        gate_.release();
        ASSERT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
        expect_result(fr("cancelled"), CANCELLED_COLOUR);
        EXPECT_TRUE(btn_browse->isEnabled());
        EXPECT_EQ(boxes, 0);
        EXPECT_FALSE(std::filesystem::exists(default_export_dir() / file.filename()));
        gate_.reset();
    }
}

// One file waits, as a set does, for a folder that another run holds, saying so; then sorts.
TEST_F(Window, ASingleFileWaitsForItsFolder) {
    const std::filesystem::path file = input(SORTABLE, "-waiting.xml");
    std::filesystem::create_directories(default_export_dir());
    std::optional<FolderLock> other(try_lock_folder(default_export_dir()));
    ASSERT_TRUE(other->held());
    drop({QUrl::fromLocalFile(q(path_text(file)))});
    EXPECT_TRUE(QTest::qWaitFor([] { return bar_progress->format() == fr("folder_waiting"); }));
    EXPECT_TRUE(run_going());
    other.reset();
    ASSERT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    expect_result(success("fr", 2, default_export_dir() / file.filename()), SUCCESS_COLOUR);
}

// Closing the window while one file runs asks as for a set; stopping writes nothing.
TEST_F(Window, ClosingWhileAFileRunsAsksFirst) {
    const std::filesystem::path file = input(SORTABLE, "-closing.xml");
    const auto reached = std::make_shared<std::atomic<bool>>(false);
    const ScopedStepFault hold(
        [this, reached](std::string_view step, const std::filesystem::path&) {
            if (step == "read") {
                *reached = true;
                gate_.wait();
            }
        });
    drop({QUrl::fromLocalFile(q(path_text(file)))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached->load(); }));
    int questions = 0;
    ModalDriver driver([&](QDialog* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        ++questions;
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == fr("close_stop")) {
                button->click();
            }
        }
    });
    EXPECT_FALSE(root->close());
    EXPECT_EQ(questions, 1);
    gate_.release();
    EXPECT_TRUE(QTest::qWaitFor([] { return !root->isVisible(); }));
    EXPECT_FALSE(run_going());
    EXPECT_FALSE(std::filesystem::exists(default_export_dir() / file.filename()));
}

TEST_F(Window, ClosingWhileASetRunsAsksFirst) {
    const std::string folder = maps_folder("-closing", {"a.ymap.xml", "b.ymap.xml", "c.ymap.xml"});
    run_set = [this](const MapSet& set, const SortOptions& options, unsigned jobs,
                     const SetReport& report, const SetProgress& progress,
                     const std::atomic<bool>* cancel) {
        gate_.wait();
        return run_map_set(set, options, jobs, report, progress, cancel);
    };
    drop({folder_url(dir / folder)});
    ASSERT_TRUE(QTest::qWaitFor([] { return run_going(); }));

    struct Answer {
        const char* language;
        const char* choice;  // the button pressed
    };
    for (const Answer& answer : {Answer{"fr", "close_keep"}, Answer{"en", "close_stop"}}) {
        SCOPED_TRACE(answer.choice);
        if (CURRENT_LANG != answer.language) {
            QTest::mouseClick(btn_lang, Qt::LeftButton);
        }
        const TextSet& text = texts.at(answer.language);
        int questions = 0;
        ModalDriver driver([&](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(box, nullptr);
            ++questions;
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->windowTitle(), q(text.at("close_running_title")));
            EXPECT_EQ(box->text(), q(text.at("close_running_msg")));
            QStringList choices;
            QAbstractButton* pressed = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                choices.push_back(button->text());
                if (button->text() == q(text.at(answer.choice))) {
                    pressed = button;
                }
            }
            choices.sort();
            QStringList expected{q(text.at("close_keep")), q(text.at("close_stop"))};
            expected.sort();
            EXPECT_EQ(choices, expected);
            EXPECT_EQ(box->escapeButton()->text(), q(text.at("close_keep")));
            ASSERT_NE(pressed, nullptr);
            pressed->click();
        });
        EXPECT_FALSE(root->close());
        EXPECT_EQ(questions, 1);
        EXPECT_TRUE(root->isVisible());
        EXPECT_TRUE(run_going());
    }
    EXPECT_FALSE(btn_cancel->isEnabled());  // stopping

    // Closed again while it stops: no second question.
    int dialogs = 0;
    ModalDriver driver([&](QDialog* dialog) {
        ++dialogs;
        dialog->reject();
    });
    EXPECT_FALSE(root->close());
    gate_.release();
    EXPECT_TRUE(QTest::qWaitFor([] { return !root->isVisible(); }));
    EXPECT_FALSE(run_going());
    EXPECT_EQ(dialogs, 0);  // nor the list of failures
    EXPECT_FALSE(std::filesystem::exists(default_export_dir() / folder));
}

// After a set, the result line's tooltip names the folder that holds its exports, and a click
// opens it; after a set that wrote nothing, neither.
TEST_F(Window, ResultLineAfterASetOpensItsExportFolder) {
    std::vector<QUrl> opened;
    open_folder = [&](const QUrl& folder) { opened.push_back(folder); };
    EXPECT_FALSE(browse(input(SORTABLE)).has_value());  // a single file's folder first

    const std::string folder = maps_folder("-opened", {"a.ymap.xml", "sub/b.ymap.xml"});
    drop({folder_url(dir / folder)});
    ASSERT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    ASSERT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    const std::filesystem::path exports = default_export_dir() / folder;
    EXPECT_EQ(lbl_result->toolTip(), QDir::toNativeSeparators(q(path_text(exports))));
    EXPECT_EQ(lbl_result->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(lbl_result, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder_url(exports));

    const std::optional<Box> box = browse_files(
        {input("<CMapData>", "-bad1.xml"), input("<CMapData><entities>", "-bad2.xml")});
    ASSERT_TRUE(box.has_value());
    expect_result(set_line(0, 2), CANCELLED_COLOUR);
    EXPECT_TRUE(lbl_result->toolTip().isEmpty());
    EXPECT_NE(lbl_result->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(lbl_result, Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
}

// A set without a single map export says so in red, with the other files it passed over.
TEST_F(Window, FolderWithoutMapsSaysSoInRed) {
    const std::string folder = dir.filename().string() + "-notes";
    std::filesystem::create_directories(dir / folder / "sub");
    write_bytes(dir / folder / "notes.txt", "not a map");
    write_bytes(dir / folder / "sub" / "readme.xml", "not a map either");
    for (const char* language : {"fr", "en"}) {
        if (CURRENT_LANG != language) {
            QTest::mouseClick(btn_lang, Qt::LeftButton);
        }
        // The box names the folder that held none.
        QString listed;
        ModalDriver driver([&](QDialog* dialog) {
            if (auto* list = dialog->findChild<QPlainTextEdit*>()) {
                listed = list->toPlainText();
            }
            dialog->accept();
        });
        drop({folder_url(dir / folder)});
        ASSERT_TRUE(QTest::qWaitFor([] { return run_going(); }));
        ASSERT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
        expect_result(q(counted_text(language, "no_maps", 2)), CANCELLED_COLOUR);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listed.isEmpty(); }));
        EXPECT_EQ(listed, q(path_text(dir / folder) + "\n" + no_maps_note(language, 0) + "\n\n"));
    }
    EXPECT_FALSE(std::filesystem::exists(default_export_dir() / folder));
}

// Folders are walked on the set's thread: the window stays responsive, the bar says how many
// files were found, and Cancel stops the walk; nothing is sorted then.
TEST_F(Window, FoldersAreWalkedAwayFromTheWindowAndCancelStopsTheWalk) {
    const std::string folder =
        maps_folder("-walked", {"a.ymap.xml", "sub/b.ymap.xml", "sub/deeper/c.ymap.xml"});
    std::atomic<bool> held = false;
    gather_set = [this, &held](const std::vector<std::filesystem::path>& paths,
                               const std::filesystem::path& export_root,
                               const std::atomic<bool>* cancel, const GatherProgress& found) {
        return gather_map_set(paths, export_root, cancel, [&](std::size_t count) {
            found(count);
            if (count == 1 && !held) {  // the first folder read: held there
                held = true;
                gate_.wait();
            }
        });
    };
    drop({folder_url(dir / folder)});
    ASSERT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    EXPECT_TRUE(set_panel->isVisible());
    EXPECT_TRUE(btn_cancel->isEnabled());
    const QString one_found = q(counted_text("fr", "files_found", 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar_progress->text() == one_found; }));
    EXPECT_TRUE(held);

    QTest::mouseClick(btn_lang, Qt::LeftButton);  // the window answers meanwhile
    EXPECT_EQ(btn_browse->text(), en("btn_browse"));
    EXPECT_EQ(bar_progress->text(), one_found);  // the set keeps the language it began in
    QTest::mouseClick(btn_cancel, Qt::LeftButton);
    EXPECT_FALSE(btn_cancel->isEnabled());
    gate_.release();
    ASSERT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    expect_result(fr("cancelled"), CANCELLED_COLOUR);
    EXPECT_FALSE(std::filesystem::exists(default_export_dir() / folder));
}

// What nothing foresaw, in a set's walk or its run, is told in a box; the window is not left
// running, and the next set works.
TEST_F(Window, UnexpectedFailureInASetIsToldAndTheWindowGoesOn) {
    const std::string folder = maps_folder("-faulty", {"a.ymap.xml", "b.ymap.xml"});
    struct Fault {
        const char* where;
        std::function<void()> inject;
    };
    const std::vector<Fault> faults = {
        {"walk",
         [] {
             gather_set = [](const std::vector<std::filesystem::path>&,
                             const std::filesystem::path&, const std::atomic<bool>*,
                             const GatherProgress&) -> MapSet {
                 throw std::runtime_error("injected fault");
             };
         }},
        {"run",
         [] {
             run_set = [](const MapSet&, const SortOptions&, unsigned, const SetReport&,
                          const SetProgress&, const std::atomic<bool>*) -> SetSummary {
                 throw std::runtime_error("injected fault");
             };
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.where);
        fault.inject();
        std::optional<Box> box;
        ModalDriver driver([&](QDialog* dialog) {
            auto* message = qobject_cast<QMessageBox*>(dialog);
            ASSERT_NE(message, nullptr);
            box = Box{message->icon(), message->windowTitle(), message->text(),
                      message->parentWidget(), message->standardButtons()};
            message->button(QMessageBox::Ok)->click();
        });
        drop({folder_url(dir / folder)});
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.has_value(); }));
        EXPECT_EQ(box->icon, QMessageBox::Critical);
        EXPECT_EQ(box->title, "Error");
        EXPECT_EQ(box->text, fr("err_unexpected_msg") + "\n\ninjected fault");
        EXPECT_EQ(box->owner, root);
        EXPECT_FALSE(run_going());
        EXPECT_TRUE(btn_browse->isEnabled());
        EXPECT_FALSE(set_panel->isVisible());
        expect_result(fr("cancelled"), CANCELLED_COLOUR);
        gather_set = saved_gather_set_;
        run_set = saved_run_set_;
    }
    drop({folder_url(dir / folder)});
    ASSERT_TRUE(QTest::qWaitFor([] { return run_going(); }));
    ASSERT_TRUE(QTest::qWaitFor([] { return !run_going(); }));
    expect_result(set_line(2, 0), SUCCESS_COLOUR);
}

// A handler that meets the unforeseen tells it and the window goes on.
TEST_F(Window, UnexpectedFailureInAHandlerIsToldAndTheWindowGoesOn) {
    open_folder = [](const QUrl&) { throw std::runtime_error("no file manager"); };
    EXPECT_FALSE(browse(input(SORTABLE)).has_value());
    std::optional<QString> text;
    {
        ModalDriver driver([&](QDialog* dialog) {
            text = qobject_cast<QMessageBox*>(dialog)->text();
            dialog->accept();
        });
        QTest::mouseClick(lbl_result, Qt::LeftButton);
    }
    EXPECT_EQ(text, fr("err_unexpected_msg") + "\n\nno file manager");
    EXPECT_FALSE(browse(input(SORTABLE, "-again.xml")).has_value());
    EXPECT_EQ(text_colour(lbl_result), SUCCESS_COLOUR);
}

// Names from the dialog or a drop reach the files whole: as UTF-16 with backslashes on
// Windows, as the bytes the toolkit names them with elsewhere.
TEST_F(Window, PathsFromTheToolkitReachTheFilesWhole) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        EXPECT_EQ(to_path("C:/maps/a.xml").native(), L"C:\\maps\\a.xml");
        const QString lone = QString("a") + QChar(0xD800) + QString(".xml");
        EXPECT_EQ(to_path(lone).native(), std::wstring(L"a") + wchar_t(0xD800) + L".xml");
    } else {
        EXPECT_EQ(to_path(QString::fromUtf8("/maps/\xC3\xA9t\xC3\xA9.xml")).native(),
                  "/maps/\xC3\xA9t\xC3\xA9.xml");
    }
}

// A name that is not UTF-8 (Linux allows any bytes) is shown with replacement characters, and
// the file is sorted all the same.
TEST_F(Window, NamesThatAreNotUtf8AreShownReplacedAndSorted) {
    if constexpr (!std::is_same_v<std::filesystem::path::value_type, char>) {
        GTEST_SKIP() << "names are UTF-16 here";
    }
    const std::string folder = maps_folder("-latin1", {"ok-\xE9.ymap.xml"});
    write_bytes(dir / folder / "bad-\xE9.ymap.xml", "<CMapData><entities></CMapData>");
    std::optional<QString> failures;
    ModalDriver driver([&](QDialog* dialog) {
        failures = dialog->findChild<QPlainTextEdit*>()->toPlainText();
        dialog->accept();
    });
    drop({folder_url(dir / folder)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures.has_value(); }));
    EXPECT_TRUE(failures->startsWith(q(path_text(dir / folder)) + "/bad-\uFFFD.ymap.xml\n"))
        << failures->toStdString();
    expect_result(set_line(1, 1), CANCELLED_COLOUR);
    EXPECT_TRUE(
        std::filesystem::is_regular_file(default_export_dir() / folder / "ok-\xE9.ymap.xml"));
}

// ---- The result line cut to the window's width, Qt's own texts in the window's language, and
// what the program does before any window: its options and a display it cannot open.

class ResultLineCut : public Window {
  protected:
    // Each line of the text is drawn, and each fits inside the label.
    static void expect_lines_fit() {
        const QStringList lines = shown_result_lines();
        EXPECT_EQ(lines.size(), lbl_result->text().count(QLatin1Char('\n')) + 1);
        for (const QString& line : lines) {
            EXPECT_LE(lbl_result->fontMetrics().horizontalAdvance(line),
                      lbl_result->contentsRect().width())
                << line.toStdString();
        }
    }
    static void resize_to(int width) {
        root->resize(width, 300);
        ASSERT_TRUE(QTest::qWaitFor([width] {
            return lbl_result->width() < width + 1 && lbl_result->width() > width - 40;
        }));
    }
};

TEST_F(ResultLineCut, LongNameKeepsBothEndsAndTheTooltipHasItWhole) {
    const std::filesystem::path file =
        input(SORTABLE, "-hei_dlc_" + std::string(120, 'x') + "_part_01.ymap.xml");
    EXPECT_FALSE(browse(file).has_value());
    const std::filesystem::path exported = default_export_dir() / file.filename();
    const QString whole = success("fr", 2, exported);
    const QString path = QDir::toNativeSeparators(q(path_text(exported)));
    expect_result(whole, SUCCESS_COLOUR);  // the label's text stays whole
    EXPECT_EQ(root->size(), QSize(500, 300));
    expect_lines_fit();
    const QString shown = shown_result_lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(shown.left(8), whole.left(8));
    EXPECT_TRUE(shown.endsWith("_part_01.ymap.xml")) << shown.toStdString();
    EXPECT_EQ(lbl_result->toolTip(), whole + "\n" + path);
    EXPECT_EQ(lbl_result->cursor().shape(), Qt::PointingHandCursor);

    // Wide enough, nothing is cut and the tooltip is the path alone; narrower, cut again.
    resize_to(2400);
    EXPECT_EQ(shown_result_lines().join(QLatin1Char('\n')), whole);
    EXPECT_EQ(lbl_result->toolTip(), path);
    resize_to(300);
    expect_lines_fit();
    EXPECT_EQ(lbl_result->toolTip(), whole + "\n" + path);

    // The other language leaves the line as shown, still cut to fit.
    QTest::mouseClick(btn_lang, Qt::LeftButton);
    expect_result(whole, SUCCESS_COLOUR);
    expect_lines_fit();
    EXPECT_EQ(lbl_result->toolTip(), whole + "\n" + path);
}

TEST_F(ResultLineCut, EachLineIsCutOnItsOwn) {
    const std::string held =
        "1200 entit\u00e9s laiss\u00e9es en place : " + std::string(150, 'y') + " (LOD).";
    const std::string text = "2 entit\u00e9s tri\u00e9es\n" + held + "\n" + held;
    show_result(text, SUCCESS_COLOUR);
    expect_lines_fit();
    const QStringList lines = shown_result_lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], q("2 entit\u00e9s tri\u00e9es"));  // short enough: as it is
    EXPECT_TRUE(lines[1].startsWith(q("1200 entit\u00e9s"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" (LOD).")) << lines[1].toStdString();
    EXPECT_EQ(lbl_result->toolTip(), q(text));

    show_result("court", SUCCESS_COLOUR);
    EXPECT_EQ(shown_result_lines(), QStringList{"court"});
    EXPECT_TRUE(lbl_result->toolTip().isEmpty());

    // Even the waiting line, in a window made narrow.
    show_result(texts.at("fr").at("wait"), WAITING_COLOUR);
    resize_to(60);
    expect_lines_fit();
    EXPECT_EQ(lbl_result->toolTip(), fr("wait"));
}

bool has_qt_french() {
    QTranslator probe;
    return probe.load("qtbase_fr", QCoreApplication::applicationDirPath() + "/translations") ||
           probe.load("qtbase_fr", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

class QtTexts : public Window {};

TEST_F(QtTexts, DialogsAndButtonsFollowTheWindowsLanguage) {
    if (!has_qt_french()) {
        GTEST_SKIP() << "Qt's qtbase_fr.qm is not installed";
    }
    const auto cancel_button = [] {
        QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Yes | QMessageBox::Cancel,
                        root);
        return box.button(QMessageBox::Cancel)->text();
    };
    const auto file_dialog_cancel = [] {
        QString text;
        ModalDriver driver([&text](QDialog* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            if (chooser != nullptr) {
                text = chooser->findChild<QDialogButtonBox*>()
                           ->button(QDialogButtonBox::Cancel)
                           ->text();
            }
            dialog->reject();
        });
        QTest::mouseClick(btn_browse, Qt::LeftButton);
        return text;
    };
    EXPECT_EQ(cancel_button(), "Annuler");
    EXPECT_EQ(file_dialog_cancel(), "Annuler");
    QTest::mouseClick(btn_lang, Qt::LeftButton);
    EXPECT_EQ(cancel_button(), "Cancel");
    EXPECT_EQ(file_dialog_cancel(), "Cancel");
    QTest::mouseClick(btn_lang, Qt::LeftButton);
    EXPECT_EQ(cancel_button(), "Annuler");
}

// The real program: "Open with" on a family's three maps starts three at once; one stays and
// sorts them as one set, the others hand their map over and end with 0. A start without paths
// ends too. Killed, the first leaves its name to the next start.
TEST_F(Window, ProgramsStartedTogetherSortTheirMapsInOneWindow) {
    const std::string name = "channel-" + dir.filename().string();
    const Family lod = family();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELDRITH_INSTANCE", q(name));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    const auto start = [&](QProcess& program, const QStringList& arguments) {
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(q(path_text(dir)));
        program.start(q(VELDRITH_WINDOW_PROGRAM), arguments);
        return program.waitForStarted(60000);
    };
    const auto ended_well = [](const QProcess& program) {
        return program.state() == QProcess::NotRunning &&
               program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    };
    std::array<QProcess, 3> starts;
    const std::array<std::filesystem::path, 3> maps = {lod.parent, lod.east, lod.west};
    for (std::size_t at = 0; at < starts.size(); ++at) {
        // Each map by a name relative to the program's folder.
        ASSERT_TRUE(start(starts[at], {q(path_text(maps[at].filename()))}));
    }
    const auto running = [&] {
        return std::count_if(starts.begin(), starts.end(), [](const QProcess& program) {
            return program.state() != QProcess::NotRunning;
        });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return running() == 1; }, 60000));
    EXPECT_EQ(std::count_if(starts.begin(), starts.end(), ended_well), 2);
    QProcess& first = *std::find_if(starts.begin(), starts.end(), [](const QProcess& program) {
        return program.state() != QProcess::NotRunning;
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(maps.begin(), maps.end(), [](const std::filesystem::path& map) {
                return std::filesystem::is_regular_file(default_export_dir() / map.filename());
            });
        },
        60000));
    expect_family_exported(lod);

    QProcess again;
    ASSERT_TRUE(start(again, {}));
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_TRUE(ended_well(again));
    EXPECT_EQ(first.state(), QProcess::Running);

    first.kill();
    ASSERT_TRUE(first.waitForFinished(60000));
    QProcess next;
    ASSERT_TRUE(start(next, {}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return hand_to_first_instance(name, {}) == HandOver::taken; },
                                60000));
    next.kill();
    EXPECT_TRUE(next.waitForFinished(60000));
    remove_channel_files(name);
}

#ifndef _WIN32  // there, a windowed program shows these in a box
// Sets environment variables (none: removed) for the programs this test starts, and puts them
// back afterwards.
class ScopedVariables {
  public:
    explicit ScopedVariables(const std::vector<std::pair<const char*, const char*>>& variables) {
        for (const auto& [name, value] : variables) {
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                          ? std::optional<QByteArray>(qgetenv(name))
                                          : std::nullopt);
            value != nullptr ? qputenv(name, value) : qunsetenv(name);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

  private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

class WindowProgram : public ScratchDir {};

TEST_F(WindowProgram, HelpAndVersionPrintAndExit) {
    const ProgramRun help = test::run_program(VELDRITH_WINDOW_PROGRAM, {"--help"}, dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: veldrith ")) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(test::run_program(VELDRITH_WINDOW_PROGRAM, {"-h"}, dir).out, help.out);

    const ProgramRun version = test::run_program(VELDRITH_WINDOW_PROGRAM, {"--version"}, dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "veldrith " VELDRITH_VERSION "\n");

    const ProgramRun unknown =
        test::run_program(VELDRITH_WINDOW_PROGRAM, {dir / "a.xml", "--bogus"}, dir);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with("veldrith: unknown option --bogus")) << unknown.err;
}

TEST_F(WindowProgram, DisplayWithoutServerIsSaidPlainly) {
    if (std::filesystem::exists("/tmp/.X11-unix/X99")) {
        GTEST_SKIP() << "an X server may be listening on :99";
    }
    const ScopedVariables variables(
        {{"DISPLAY", ":99"}, {"QT_QPA_PLATFORM", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    const ProgramRun run = test::run_program(VELDRITH_WINDOW_PROGRAM, {}, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("veldrith: cannot open the display :99")) << run.err;
    EXPECT_NE(run.err.find("veldrith-sort"), std::string::npos);
    // The options need no display.
    EXPECT_EQ(test::run_program(VELDRITH_WINDOW_PROGRAM, {"--version"}, dir).status, 0);
}
#endif

}  // namespace
}  // namespace veldrith::test

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    veldrith::install_font_substitutes();
    ::testing::InitGoogleTest(&argc, argv);
    veldrith::test::watch_for_hung_tests(std::chrono::minutes(2));
    return RUN_ALL_TESTS();
}
