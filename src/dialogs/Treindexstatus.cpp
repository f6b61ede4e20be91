/*
 * The add-status window, reused for re-indexing. It has its own object name, an empty title and
 * the same 249-pixel width as the add window.
 */
#include "Treindexstatus.h"

#include <QIcon>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_Taddstatus.h"

namespace cofferlane {

Treindexstatus::Treindexstatus(QWidget* parent) : Taddstatus(parent) {
    setObjectName(QStringLiteral("Treindexstatus"));
    setWindowTitle(QString());
    SetPicture(QStringLiteral(":/pictures/ReindexBanner.svg"), 249);
}

}  // namespace cofferlane
