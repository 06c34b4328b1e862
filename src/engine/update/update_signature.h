#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace morva {

// Downloaded program files are only installed when the maintainers' Ed25519 key signed them: each
// file's address + ".sig" holds the 64-byte detached signature of the file's bytes (libsodium's
// crypto_sign_detached, as the morva-sign tool writes it).
class UpdateSignature {
public:
    static constexpr qsizetype PublicKeyBytes = 32;
    static constexpr qsizetype SignatureBytes = 64;

    // The key as the UpdateKey setting holds it: the standard base64 text of the 32-byte public
    // key (44 characters, surrounding blanks ignored). Nothing when it is not exactly that.
    static std::optional<QByteArray> decodeKey(QByteArrayView setting);

    // True only for a signature made with the secret half of this public key over exactly these bytes.
    static bool verify(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey);
};

} // namespace morva
