#pragma once
// The program's life: creates the windows in their fixed order behind the splash screen and
// runs the message loop until the main window closes.

namespace cofferlane {

class CofferlaneApplication;

int RunStartSequence(CofferlaneApplication& app);

// The desktop's icon theme, so that file types have icons where the platform names none
// (the offscreen and minimal platforms, a bare window manager).
void UseIconTheme();

// Registers the pictures compiled into the program (they live in a static library, whose
// resource registration the linker would otherwise drop).
void InitResources();

}  // namespace cofferlane
