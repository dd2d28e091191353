// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/demo_picture.h"

#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace kalvor::picture {

namespace {

// The canvas size in pixels; every coordinate below is an absolute position on this 1184 by 800
// canvas.
constexpr int kWidth = 1184;
constexpr int kHeight = 800;

// Strokes the same polyline twice: first 16 px dark, then 9 px blue on top, so a dark rim of (16 -
// 9) / 2 = 3.5 px shows on each side. Flat caps end the pipe exactly at its first and last points.
void pipe(QPainter& p, const QPolygonF& path) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(70, 80, 90), 16, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPolyline(path);
    p.setPen(QPen(QColor(90, 160, 220), 9, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPolyline(path);
}

// A filled triangle with its point at `tip` and a 28 px high base `dx` behind it. A positive `dx`
// points it right and a negative one points it left.
void arrow(QPainter& p, QPointF tip, double dx) {
    QPolygonF a;
    a << tip << QPointF(tip.x() - dx, tip.y() - 14) << QPointF(tip.x() - dx, tip.y() + 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 160));
    p.drawPolygon(a);
}

// `level` is the filled fraction of the inner height, which is the tank height less 6 px of inset
// at top and bottom. For example, height 110 and level 0.75 give water (110 - 12) * 0.75 = 73.5 px
// high, with its top at bottom - 79.5. The name is centred in a box 40 px wider than the tank on
// each side, so longer labels still fit.
void tank(QPainter& p, const QRectF& r, double level, const QString& name) {
    QLinearGradient steel(r.topLeft(), r.topRight());
    steel.setColorAt(0, QColor(150, 160, 170));
    steel.setColorAt(0.5, QColor(225, 230, 235));
    steel.setColorAt(1, QColor(130, 140, 150));
    p.setPen(QPen(QColor(60, 70, 80), 3));
    p.setBrush(steel);
    p.drawRoundedRect(r, 10, 10);
    QRectF water(r.left() + 6, r.bottom() - (r.height() - 12) * level - 6, r.width() - 12,
                 (r.height() - 12) * level);
    QLinearGradient w(water.topLeft(), water.bottomLeft());
    w.setColorAt(0, QColor(110, 180, 235, 220));
    w.setColorAt(1, QColor(30, 90, 170, 230));
    p.setPen(Qt::NoPen);
    p.setBrush(w);
    p.drawRoundedRect(water, 6, 6);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(22);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(20, 30, 50));
    p.drawText(QRectF(r.left() - 40, r.bottom() + 6, r.width() + 80, 30), Qt::AlignCenter, name);
}

}  // namespace

QImage make_demo_picture() {
    // The format has no alpha channel; the gradient fill below covers the whole image before
    // anything else is drawn.
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient bg(0, 0, 0, kHeight);
    bg.setColorAt(0, QColor(236, 242, 248));
    bg.setColorAt(0.7, QColor(214, 222, 230));
    bg.setColorAt(1, QColor(188, 196, 204));
    p.fillRect(img.rect(), bg);
    p.setPen(QPen(QColor(200, 208, 216), 1));
    // A 40 px grid over the background gradient.
    for (int x = 0; x < kWidth; x += 40) p.drawLine(x, 0, x, kHeight);
    for (int y = 0; y < kHeight; y += 40) p.drawLine(0, y, kWidth, y);
    // The ground band fills the last 100 px of the canvas.
    p.fillRect(QRectF(0, 700, kWidth, 100), QColor(170, 176, 182));

    // Inlet, settling tank, dosing tank, outlet.
    pipe(p, {QPointF(0, 360), QPointF(90, 360)});
    // The arrow's point meets the pipe end at x 90, just left of the inlet tank's edge at x 100.
    arrow(p, QPointF(90, 360), 26);
    tank(p, QRectF(100, 290, 150, 110), 0.75, QStringLiteral("Ввод воды"));
    pipe(p, {QPointF(250, 345), QPointF(330, 345)});
    tank(p, QRectF(330, 230, 230, 190), 0.62, QStringLiteral("Отстойник"));
    pipe(p, {QPointF(560, 330), QPointF(630, 330)});
    tank(p, QRectF(630, 230, 210, 190), 0.55, QStringLiteral("Дозирование"));

    // Reagent tank and dosing pump feeding the dosing tank.
    tank(p, QRectF(960, 130, 140, 150), 0.4, QStringLiteral("Реагент"));
    // Runs from the reagent tank's right side down to the pump, whose circle is centred at (900,
    // 480) with radius 28, so x 928 is its right edge.
    pipe(p, {QPointF(1100, 255), QPointF(1140, 255), QPointF(1140, 480), QPointF(928, 480)});
    // Leaves the pump's top (480 - 28 = 452) and enters the dosing tank's top edge at y 230.
    pipe(p, {QPointF(900, 452), QPointF(900, 200), QPointF(735, 200), QPointF(735, 230)});
    p.setPen(QPen(QColor(60, 70, 80), 3));
    p.setBrush(QColor(240, 180, 60));
    // The pump is drawn after its pipes so that it covers their ends.
    p.drawEllipse(QPointF(900, 480), 28, 28);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(18);
    p.setFont(small);
    p.setPen(QColor(20, 30, 50));
    p.drawText(QRectF(880, 512, 240, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Насос-дозатор"));

    // Outlet to the discharge.
    pipe(p, {QPointF(840, 400), QPointF(860, 400), QPointF(860, 650), QPointF(280, 650)});
    // A negative `dx` points this arrow left, towards the discharge end of the pipe.
    arrow(p, QPointF(270, 650), -26);
    QFont label(QStringLiteral("DejaVu Sans"));
    label.setPixelSize(22);
    label.setBold(true);
    p.setFont(label);
    p.setPen(QColor(20, 30, 50));
    p.drawText(QRectF(290, 664, 200, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Сброс"));

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(20, 40, 80));
    p.drawText(QRectF(860, 20, 320, 80), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap,
               QStringLiteral("Водоподготовка,\nцех 2"));
    p.setFont(small);
    p.setPen(QColor(60, 60, 60));
    p.drawText(QRectF(300, 710, 860, 80), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Демонстрационный объект: четыре прибора на одной линии"));
    return img;
}

bool save_demo_picture(const QString& path, QString* error) {
    // The format is given explicitly, so the file is JPEG whatever extension `path` has.
    QImageWriter w(path, "jpeg");
    w.setQuality(90);
    if (w.write(make_demo_picture())) return true;
    // `error` may be null, in which case only the result reports the failure.
    if (error) *error = w.errorString();
    return false;
}

}  // namespace kalvor::picture
