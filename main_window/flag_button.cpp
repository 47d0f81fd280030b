#include "flag_button.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace veldrith {

namespace {

constexpr char32_t REGIONAL_INDICATOR_A = 0x1F1E6;

bool is_regional_indicator(char32_t c) {
    return c >= REGIONAL_INDICATOR_A && c < REGIONAL_INDICATOR_A + 26;
}

// Flags are drawn in a grid of their own proportions, then scaled.
void draw_france(QPainter& painter) {  // 3 x 2
    painter.fillRect(QRectF(0, 0, 1, 2), QColor("#000091"));
    painter.fillRect(QRectF(1, 0, 1, 2), Qt::white);
    painter.fillRect(QRectF(2, 0, 1, 2), QColor("#e1000f"));
}

void draw_united_kingdom(QPainter& painter) {  // 60 x 30
    const QColor blue("#012169");
    const QColor red("#c8102e");
    painter.fillRect(QRectF(0, 0, 60, 30), blue);
    painter.setPen(QPen(Qt::white, 6));
    painter.drawLine(QLineF(0, 0, 60, 30));
    painter.drawLine(QLineF(0, 30, 60, 0));
    painter.setPen(QPen(red, 2));
    painter.drawLine(QLineF(0, 0, 60, 30));
    painter.drawLine(QLineF(0, 30, 60, 0));
    painter.fillRect(QRectF(25, 0, 10, 30), Qt::white);
    painter.fillRect(QRectF(0, 10, 60, 10), Qt::white);
    painter.fillRect(QRectF(27, 0, 6, 30), red);
    painter.fillRect(QRectF(0, 12, 60, 6), red);
}

}  // namespace

FlaggedCaption split_flag(const QString& caption) {
    const QList<uint> code_points = caption.left(4).toUcs4();
    if (code_points.size() < 2 || !is_regional_indicator(code_points[0]) ||
        !is_regional_indicator(code_points[1])) {
        return {QString(), caption};
    }
    QString region;
    for (int i = 0; i < 2; ++i) {
        region += QChar(u'A' + static_cast<char16_t>(code_points[i] - REGIONAL_INDICATOR_A));
    }
    return {region, caption.mid(4).trimmed()};
}

QPixmap flag_picture(const QString& region, int height, qreal device_pixel_ratio) {
    QSizeF grid;
    void (*draw)(QPainter&) = nullptr;
    if (region == u"FR") {
        grid = QSizeF(3, 2);
        draw = draw_france;
    } else if (region == u"GB") {
        grid = QSizeF(60, 30);
        draw = draw_united_kingdom;
    } else {
        return {};
    }
    const int width = qRound(height * grid.width() / grid.height());
    QPixmap picture(QSize(width, height) * device_pixel_ratio);
    picture.setDevicePixelRatio(device_pixel_ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width / grid.width(), height / grid.height());
    painter.setClipRect(QRectF(QPointF(0, 0), grid));
    draw(painter);
    return picture;
}

FlagButton::FlagButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

void FlagButton::init_drawn_option(QStyleOptionButton& option) const {
    initStyleOption(&option);
    const FlaggedCaption caption = split_flag(text());
    const int height = fontMetrics().ascent();
    const QPixmap flag = flag_picture(caption.region, height, devicePixelRatioF());
    if (flag.isNull()) {
        return;
    }
    option.text = caption.words;
    option.icon = QIcon(flag);
    option.iconSize = flag.deviceIndependentSize().toSize();
}

QSize FlagButton::sizeHint() const {
    QStyleOptionButton option;
    init_drawn_option(option);
    const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
    QSize content = text;
    if (!option.icon.isNull()) {
        content.rwidth() += option.iconSize.width() + 4;
        content.setHeight(std::max(text.height(), option.iconSize.height()));
    }
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
}

void FlagButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    init_drawn_option(option);
    painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace veldrith
