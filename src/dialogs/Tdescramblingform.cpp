/*
 * The sealing wait window, reused for unsealing. It has the same form and size; only its object
 * name and banner picture differ.
 */
#include "Tdescramblingform.h"

#include <QIcon>
#include <QShowEvent>

#include "Centring.h"
#include "ProgressLook.h"
#include "ui_Tscramblingform.h"

namespace cofferlane {

Tdescramblingform::Tdescramblingform(QWidget* parent) : Tscramblingform(parent) {
    setObjectName(QStringLiteral("Tdescramblingform"));
    SetPicture(QStringLiteral(":/pictures/UnsealBanner.svg"));
}

}  // namespace cofferlane
