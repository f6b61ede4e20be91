#pragma once
// What the engine tests share beyond tests/support: a fresh bank, and where the committed
// fixtures are.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bank/Bank.h"
#include "bank/BankEngine.h"
#include "bank/BankIoError.h"
#include "support/Bytes.h"
#include "support/FaultyFileSystem.h"
#include "support/RecordingEvents.h"
#include "support/ScratchDir.h"

namespace cofferlane::test {

// A fresh bank at path with the given cipher code and password "secret".
inline Bank MakeBank(BankEngine& engine, const std::string& path, std::uint16_t code = 88,
                     const std::string& password = "secret") {
    Bank bank;
    bank.InitNew(path, code, password);
    EXPECT_TRUE(engine.CreateBank(bank));
    return bank;
}

// A bank of tests/data/hostile (password "hostile"), broken as its name says; tests open a
// copy (ScratchDir::Copy).
inline std::string HostileFixture(const std::string& name) {
    return std::string(COFFERLANE_TEST_DATA) + "/hostile/" + name;
}

}  // namespace cofferlane::test
