/*
 * Builds the engine's input/output error, which carries a kind, the step that failed, the path and
 * a cause. FromErrno sorts an errno value into a kind. Report and OneLine turn the error into
 * text, as several lines or as one.
 */
#include "bank/BankIoError.h"

#include <cerrno>
#include <cstring>

namespace cofferlane {

// The cause is also the runtime_error message, so what() gives the cause alone, without step or
// path.
BankIoError::BankIoError(IoErrorKind kind, std::string operation, std::string path,
                         std::string cause)
    : std::runtime_error(cause),
      m_kind(kind),
      m_operation(std::move(operation)),
      m_path(std::move(path)),
      m_cause(std::move(cause)) {}

BankIoError BankIoError::FromErrno(int err, std::string operation, std::string path) {
    // An errno value not listed below stays Other and keeps its strerror text.
    IoErrorKind kind = IoErrorKind::Other;
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            kind = IoErrorKind::NotFound;
            break;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            kind = IoErrorKind::NoSpace;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            kind = IoErrorKind::AccessDenied;
            break;
        case ELOOP:
            kind = IoErrorKind::Unsafe;
            break;
        case EEXIST:
            kind = IoErrorKind::Exists;
            break;
        case EWOULDBLOCK:
            kind = IoErrorKind::InUse;
            break;
        default:
            break;
    }
    // InUse gets the fixed kInUseCause text instead of strerror, so that both formatters can
    // recognise it by comparing text.
    std::string cause = kind == IoErrorKind::InUse ? std::string(kInUseCause) : std::strerror(err);
    return {kind, std::move(operation), std::move(path), std::move(cause)};
}

std::string BankIoError::Report() const {
    std::string text = "Error whilst " + m_operation + "\n";
    if (!m_path.empty()) text += m_path + ": ";
    text += m_cause;
    // The check compares text, so any error whose cause equals kInUseCause gets the explanation,
    // including one built by the constructor.
    if (m_cause == kInUseCause) text += "\n" + std::string(kInUseExplanation);
    return text;
}

// For example: "Error whilst reading: /p/b.bank: No such file or directory".
std::string BankIoError::OneLine() const {
    std::string text = "Error whilst " + m_operation;
    if (!m_path.empty()) text += ": " + m_path;
    text += ": " + m_cause;
    if (m_cause == kInUseCause) text += " (" + std::string(kInUseExplanation) + ")";
    return text;
}

}  // namespace cofferlane
