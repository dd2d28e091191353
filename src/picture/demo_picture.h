// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The background picture of the demo object, drawn by code: a water-treatment line with its
// inlet, settling tank, dosing tank and outlet, laid out to leave room for the demo's panels.
// Qt Gui only (no widgets): the station and kalvorctl draw the same picture.
#include <QImage>
#include <QString>

namespace kalvor::picture {

QImage make_demo_picture();

// Saves the picture as JPEG; false with a reason when it could not be written.
bool save_demo_picture(const QString& path, QString* error);

}  // namespace kalvor::picture
