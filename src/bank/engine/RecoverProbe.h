#pragma once
// Reading what the records of a damaged bank no longer describe: the bytes between the records
// found, taken as a lost record's place followed by its data, and the plain size of a file from
// the padding of its last block. Only reads.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "bank/engine/RecoverPlan.h"
#include "bank/storage/File.h"
#include "cipher/SealContext.h"

namespace cofferlane::engine {

// Reads [span.from + record size, span.to) once: its CRC, whether a block of it is all zeros,
// and whether it decrypts under `seal` into a whole file (the padding of its last block). A
// lost record's fields are gone with it, so this is all that can be checked: neither the
// file's length nor its CRC is known, only that the stretch ends where the next record (or the
// file) begins. `step` is called after each chunk with the bytes read (a cancel may throw).
[[nodiscard]] SpanProbe ProbeSpan(File& file, const Span& span, const SealContext& seal,
                                  const std::function<void(std::uint64_t)>& step);

// The kind of file the first bytes of a plaintext show, as an extension ("pdf", "mkv"), or ""
// when they show none that is known.
[[nodiscard]] std::string GuessExtension(std::span<const std::uint8_t> head);

// A banked file's plaintext size from the padding of its last block; nullopt when the padding
// is not intact or the bytes cannot be read.
[[nodiscard]] std::optional<std::uint64_t> PlainSizeOf(File& file, const SealContext& seal,
                                                       std::uint64_t dataAt, std::uint32_t size);

}  // namespace cofferlane::engine
