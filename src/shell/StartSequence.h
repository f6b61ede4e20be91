#pragma once
// The program's life: creates the windows in their fixed order behind the splash screen and
// runs the message loop until the main window closes.

#include <QStringList>

namespace cofferlane {

class CofferlaneApplication;

// bankWords: the words of the bank named on the command line (see CommandLine.h).
int RunStartSequence(CofferlaneApplication& app, const QStringList& bankWords);

// The desktop's icon theme, so that file types have icons where the platform names none
// (the offscreen and minimal platforms, a bare window manager).
void UseIconTheme();

// Registers the pictures compiled into the program (they live in a static library, whose
// resource registration the linker would otherwise drop).
void InitResources();

}  // namespace cofferlane
