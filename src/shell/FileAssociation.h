#pragma once
// The .bnk file association of this desktop: a MIME type "application/x-cofferlane-bank"
// ("Cofferlane Bank", glob *.bnk) and a desktop entry for the program that opens it, both
// installed for the user under $XDG_DATA_HOME, with the program set as the default
// application for the type. The check reads the comment of the installed MIME type: the
// user's, else the one installed for every user (the package's, under $XDG_DATA_DIRS).

#include <QString>

namespace cofferlane {

class FileAssociation {
  public:
    static constexpr const char* kMimeType = "application/x-cofferlane-bank";
    static constexpr const char* kDescription = "Cofferlane Bank";

    // The description the desktop has for the bank type; "" when none is installed.
    [[nodiscard]] static QString InstalledDescription();

    // Writes the MIME type, the desktop entry and the default-application line.
    // Throws AppError("Error creating system registry entry") when a write fails; what
    // was written before stays.
    static void RegisterFileExt(const QString& executable);

    // Tests point the data and configuration folders somewhere private.
    static void SetRootsOverride(const QString& dataHome, const QString& configHome);
};

}  // namespace cofferlane
