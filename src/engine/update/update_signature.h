#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace morva {

// Downloaded program files are only installed when the maintainers' Ed25519 key signed them for
// the place the update list gives them: each file's address + ".sig" holds the 64-byte signature
// (Ed25519ph, libsodium's crypto_sign_final_create, as the morva-sign tool writes it) of a short
// header naming the file and its version, followed by the file's bytes. A file signed for another
// name or version (an older executable, "changes.txt" listed as the executable) does not verify, nor
// does a signature of the bytes alone, as earlier releases made them.
class UpdateSignature {
public:
    static constexpr qsizetype PublicKeyBytes = 32;
    static constexpr qsizetype SecretKeyBytes = 64;
    static constexpr qsizetype SignatureBytes = 64;

    // The key as the UpdateKey setting holds it: the standard base64 text of the 32-byte public
    // key (44 characters, surrounding blanks ignored). Nothing when it is not exactly that.
    static std::optional<QByteArray> decodeKey(QByteArrayView setting);

    // True only for a signature made with the secret half of this public key over exactly these
    // bytes, for this file name and this version text (as the update list writes them, "v1.2.7.15").
    static bool verify(QByteArrayView data, QByteArrayView name, QByteArrayView version, QByteArrayView signature,
                       QByteArrayView publicKey);
    // The signature verify() accepts; empty when the secret key is not 64 bytes.
    static QByteArray sign(QByteArrayView data, QByteArrayView name, QByteArrayView version, QByteArrayView secretKey);

    // The same check for a file that arrives in pieces, so it never has to be held whole: add() each
    // piece in order, then finish() once with the signature.
    class Verifier {
    public:
        Verifier(QByteArrayView name, QByteArrayView version);
        ~Verifier();
        Verifier(const Verifier&) = delete;
        Verifier& operator=(const Verifier&) = delete;

        void add(QByteArrayView piece);
        bool finish(QByteArrayView signature, QByteArrayView publicKey);

    private:
        struct State;
        std::unique_ptr<State> m_state;
        bool m_finished = false;
    };

private:
    static QByteArray header(QByteArrayView name, QByteArrayView version);
};

} // namespace morva
