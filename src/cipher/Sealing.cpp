/*
 * Drives the caller's Blowfish1 component for codes 85..98 and DES1 for 101..114, running a full
 * sequence on each call: mode, IV, key, the string or file operation, then Burn. Because the
 * components outlive each call, a code inside a range but not in the list keeps whatever mode the
 * previous call left. Codes outside both ranges do nothing: strings come back empty and no file is
 * touched. Only Blowfish string operations report a nonzero result, through onFailure.
 */
#include "Sealing.h"

namespace cofferlane {

namespace {

void SetBlowfishMode(TBlowfish& bf, std::uint16_t code) {
    switch (code) {
        case 85:
            bf.SetCipherMode(TBlowfish::TCipherMode::ECB);
            break;
        case 88:
            bf.SetCipherMode(TBlowfish::TCipherMode::CBC);
            break;
        case 96:
            bf.SetCipherMode(TBlowfish::TCipherMode::CFB);
            break;
        case 98:
            bf.SetCipherMode(TBlowfish::TCipherMode::OFB);
            break;
        default:
            break;  // inside the range but not listed: the mode stands
    }
}

// Same mapping for the four DES codes; any other code leaves DES1's mode unchanged.
void SetDesMode(TDES& des, std::uint16_t code) {
    switch (code) {
        case 101:
            des.SetCipherMode(TDES::TCipherMode::ECB);
            break;
        case 104:
            des.SetCipherMode(TDES::TCipherMode::CBC);
            break;
        case 112:
            des.SetCipherMode(TDES::TCipherMode::CFB);
            break;
        case 114:
            des.SetCipherMode(TDES::TCipherMode::OFB);
            break;
        default:
            break;
    }
}

bool IsBlowfish(std::uint16_t code) {
    return code >= 85 && code <= 98;
}
bool IsDes(std::uint16_t code) {
    return code >= 101 && code <= 114;
}

// Seal picks EncryptString or DecryptString at compile time. output stays empty when the code lies
// in neither range.
template <bool Seal>
std::string StringOp(CipherComponents& c, std::uint16_t code, std::string_view ivText,
                     const std::uint8_t* key, std::string_view input,
                     const SealFailureHandler& onFailure) {
    std::string output;
    if (IsBlowfish(code)) {
        TBlowfish& bf = c.Blowfish1;
        // The Blowfish path sets the mode before the IV and key; the DES path sets it after
        // SetKey.
        SetBlowfishMode(bf, code);
        bf.SetIV(ivText);
        int rc = bf.SetKey(key, kBankKeySize);
        rc = Seal ? bf.EncryptString(input, output) : bf.DecryptString(input, output);
        // rc is reassigned by the string operation, so only that result decides whether a failure
        // is reported.
        if (rc != 0 && onFailure)
            onFailure(Seal ? "Internal Error running MainForm.Blowfish1.EncryptString"
                           : "Internal Error running MainForm.Blowfish1.DecryptString");
        // Burn runs whether or not the operation failed, so the next call must key the component
        // again.
        bf.Burn();
    } else if (IsDes(code)) {
        TDES& des = c.DES1;
        des.SetIV(ivText);
        (void)des.SetKey(key, kBankKeySize);
        SetDesMode(des, code);
        // As in the program, DES1's result is not examined.
        (void)(Seal ? des.EncryptString(input, output) : des.DecryptString(input, output));
        des.Burn();
    }
    return output;
}

// The caller sets the mode first; this handles IV, key, the file operation and Burn.
template <bool Seal, class Component>
void FileOp(Component& comp, std::string_view ivText, const std::uint8_t* key,
            const std::string& in, const std::string& out) {
    comp.SetIV(ivText);
    (void)comp.SetKey(key, kBankKeySize);
    try {
        (void)(Seal ? comp.EncryptFile(in, out) : comp.DecryptFile(in, out));
    } catch (...) {
        comp.Burn();
        throw;
    }
    comp.Burn();
}

}  // namespace

std::string SealString(CipherComponents& c, std::uint16_t cipherCode, std::string_view ivText,
                       const std::uint8_t* key, std::string_view text,
                       const SealFailureHandler& onFailure) {
    return StringOp<true>(c, cipherCode, ivText, key, text, onFailure);
}

std::string UnsealString(CipherComponents& c, std::uint16_t cipherCode, std::string_view ivText,
                         const std::uint8_t* key, std::string_view sealed,
                         const SealFailureHandler& onFailure) {
    return StringOp<false>(c, cipherCode, ivText, key, sealed, onFailure);
}

void SealFile(CipherComponents& c, std::uint16_t cipherCode, std::string_view ivText,
              const std::uint8_t* key, const std::string& inputPath,
              const std::string& outputPath) {
    if (IsBlowfish(cipherCode)) {
        // The mode is set here because FileOp does not set it.
        SetBlowfishMode(c.Blowfish1, cipherCode);
        FileOp<true>(c.Blowfish1, ivText, key, inputPath, outputPath);
    } else if (IsDes(cipherCode)) {
        SetDesMode(c.DES1, cipherCode);
        FileOp<true>(c.DES1, ivText, key, inputPath, outputPath);
    }
}

void UnsealFile(CipherComponents& c, std::uint16_t cipherCode, std::string_view ivText,
                const std::uint8_t* key, const std::string& inputPath,
                const std::string& outputPath) {
    if (IsBlowfish(cipherCode)) {
        // Same order as SealFile: mode first, then FileOp in decrypt form.
        SetBlowfishMode(c.Blowfish1, cipherCode);
        FileOp<false>(c.Blowfish1, ivText, key, inputPath, outputPath);
    } else if (IsDes(cipherCode)) {
        SetDesMode(c.DES1, cipherCode);
        FileOp<false>(c.DES1, ivText, key, inputPath, outputPath);
    }
}

}  // namespace cofferlane
