#pragma once
// A scratch layout for the tests that drive cofferlane-cli: bank/ holds the bank, src/ the
// files to add, out/ extraction targets, capture/ the child's output. The bank is made by the
// CLI itself; Contents reads it back through the library.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "RobustSupport.h"
#include "bank/Bank.h"
#include "bank/BankEngine.h"

namespace cofferlane::robust {

inline constexpr const char* kCliPassword = "robust test";

// What a bank holds, as its user sees it: every listed file's name, plaintext and comment.
struct BankContents {
    OpenStatus status = OpenStatus::NotABank;
    std::vector<std::pair<std::string, Bytes>> files;
    std::vector<std::string> comments;
    std::vector<std::string> folders;
    bool allCrcGood = true;
    friend bool operator==(const BankContents&, const BankContents&) = default;
};

inline BankContents Contents(const std::string& bankPath,
                             const std::string& password = kCliPassword) {
    BankContents c;
    NullBankEvents quiet;
    BankEngine engine(quiet);
    Bank bank;
    c.status = engine.OpenBank(bank, bankPath, password).status;
    if (c.status != OpenStatus::Opened) return c;
    for (const auto& e : engine.ListFiles(bank)) {
        Bytes plain;
        const ExtractOutcome o = engine.GetFileTo(
            bank, e.bankIndex,
            [&](const std::uint8_t* d, std::size_t n) { plain.insert(plain.end(), d, d + n); });
        if (o != ExtractOutcome::Written) c.allCrcGood = false;
        c.files.emplace_back(e.record.FileName, std::move(plain));
        c.comments.push_back(e.record.Comment);
        c.folders.push_back(e.record.Folder);
    }
    return c;
}

class CliBank {
  public:
    explicit CliBank(const std::string& parent = std::filesystem::temp_directory_path())
        : m_scratch(parent), m_cli(m_scratch / "capture", m_scratch / "password") {
        for (const char* d : {"bank", "src", "out", "capture"})
            std::filesystem::create_directory(m_scratch / d);
        const std::string pw = std::string(kCliPassword) + "\n";
        WriteAll(m_scratch / "password", Bytes(pw.begin(), pw.end()));
        m_bank = m_scratch / "bank/vault.bnk";
    }

    // Creates the bank (Blowfish CBC unless told otherwise).
    void Create(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"create", m_bank};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult r = m_cli.Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // A source file of `size` pattern bytes in src/.
    std::string Source(const std::string& name, std::size_t size, unsigned seed) {
        const std::string path = m_scratch / ("src/" + name);
        WriteAll(path, RandomBytes(size, seed));
        return path;
    }
    void Add(const std::vector<std::string>& files) {
        std::vector<std::string> args = {"add", m_bank};
        args.insert(args.end(), files.begin(), files.end());
        const CliResult r = m_cli.Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    [[nodiscard]] const std::string& Bank() const { return m_bank; }
    [[nodiscard]] std::string Dir(const std::string& sub) const { return m_scratch / sub; }
    [[nodiscard]] CliRunner& Cli() { return m_cli; }
    [[nodiscard]] const ScratchDir& Scratch() const { return m_scratch; }

  private:
    ScratchDir m_scratch;
    CliRunner m_cli;
    std::string m_bank;
};

}  // namespace cofferlane::robust
