#pragma once
// The one error type for input/output failures of the engine. It carries what was being done
// (the current operation), the path and the cause, so that the error window, the CLI's stderr
// line and a test all see the same words.

#include <stdexcept>
#include <string>
#include <string_view>

namespace cofferlane {

enum class IoErrorKind {
    NotFound,      // a file or folder that must exist does not
    InUse,         // the bank is locked by another process (cause text "I/O error 32")
    NoSpace,       // disk full or quota
    AccessDenied,  // permissions, read-only file system
    Unsafe,        // a link or a folder owned by someone else where a private one is needed
    Damaged,       // a bank whose structure cannot be trusted (offsets, sizes outside the file)
    TooLong,       // a text that cannot be stored in its field
    NoFreeSlot,    // every slot of a table is taken (the banked files' offset table)
    SizeLimit,     // the bank would grow beyond the length its 32-bit offsets can name
    NotRegular,    // a pipe, device or socket where a regular file is needed
    Exists,        // a name that must be new is taken
    Other,
};

class BankIoError : public std::runtime_error {
  public:
    BankIoError(IoErrorKind kind, std::string operation, std::string path, std::string cause);

    // Builds the error for a failed system call from errno.
    [[nodiscard]] static BankIoError FromErrno(int err, std::string operation, std::string path);

    [[nodiscard]] IoErrorKind Kind() const noexcept { return m_kind; }
    [[nodiscard]] const std::string& Operation() const noexcept { return m_operation; }
    [[nodiscard]] const std::string& Path() const noexcept { return m_path; }
    // The error text; what() returns the same.
    [[nodiscard]] const std::string& Cause() const noexcept { return m_cause; }

    // The error window's text: "Error whilst " + operation + "\n" + path + ": " + cause, plus
    // the line "File is being used by another application" for the sharing conflict.
    [[nodiscard]] std::string Report() const;
    // The same on one line, for stderr: "Error whilst <operation>: <path>: <cause>".
    [[nodiscard]] std::string OneLine() const;

  private:
    IoErrorKind m_kind;
    std::string m_operation;
    std::string m_path;
    std::string m_cause;
};

inline constexpr std::string_view kInUseCause = "I/O error 32";
inline constexpr std::string_view kInUseExplanation = "File is being used by another application";

}  // namespace cofferlane
