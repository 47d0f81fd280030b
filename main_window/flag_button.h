// A push button whose caption may begin with a flag emoji (two regional indicator letters).
// The flag is drawn as a picture beside the rest of the caption, so it shows on systems whose
// fonts have no flag glyphs (Windows among them); text() keeps the whole caption, for
// accessibility and for whoever reads it back.
#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QString>

namespace veldrith {

class FlagButton : public QPushButton {
  public:
    FlagButton(const QString& caption, QWidget* parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // The caption as drawn: the flag as the icon, the words after it as the text.
    void init_drawn_option(QStyleOptionButton& option) const;
};

// The flag of a region ("GB", "FR") `height` device-independent pixels high, for a screen of
// `device_pixel_ratio`; a null pixmap for regions it does not know.
QPixmap flag_picture(const QString& region, int height, qreal device_pixel_ratio);

// Splits a caption that begins with a flag emoji into its region ("GB") and the words after it;
// an empty region when it does not.
struct FlaggedCaption {
    QString region;
    QString words;
};
FlaggedCaption split_flag(const QString& caption);

}  // namespace veldrith
