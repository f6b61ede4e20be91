#pragma once
// The windows the engine shows while it works are each created once and then shown, advanced
// and hidden by the operation that uses them; each centres itself on the main window at every
// show.

#include "Taddstatus.h"

namespace cofferlane {

// Copying out of the bank.
class Textractstatus : public Taddstatus {
    Q_OBJECT
  public:
    explicit Textractstatus(QWidget* parent = nullptr);
};

}  // namespace cofferlane
