/*
 * The add-status window, reused for extraction. It has its own object name, an empty title and a
 * wider banner, with a client width of 268 pixels and a 258x40 picture.
 */
#include "Textractstatus.h"

#include <QIcon>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_Taddstatus.h"

namespace cofferlane {

Textractstatus::Textractstatus(QWidget* parent) : Taddstatus(parent) {
    setObjectName(QStringLiteral("Textractstatus"));
    setWindowTitle(QString());
    SetPicture(QStringLiteral(":/pictures/ExtractBanner.svg"), 268);
}

}  // namespace cofferlane
