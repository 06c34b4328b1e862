/*
 * Wraps libsodium's multi-part signing so that every signature covers the output of header() first
 * and the data after it, binding the bytes to one name and version. A Verifier keeps the sign
 * state in its private State, takes pieces with add() and spends that state in a single finish();
 * verify() runs the same steps over one buffer, and sign() makes the matching signature. decodeKey
 * turns the UpdateKey setting into the raw public key.
 */
#include "update/update_signature.h"

#include <sodium.h>

namespace morva {

namespace {

void addBytes(crypto_sign_state& state, QByteArrayView bytes)
{
    // crypto_sign_update takes the length as unsigned long long.
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long long>(bytes.size()));
}

} // namespace

// What a signature covers: the header naming the file and version, then the file's bytes.
struct UpdateSignature::Verifier::State {
    crypto_sign_state sign;
};

UpdateSignature::Verifier::Verifier(QByteArrayView name, QByteArrayView version)
    : m_state(std::make_unique<State>())
{
    // The header goes in before any piece, in the same order sign() uses, or no signature would
    // match.
    crypto_sign_init(&m_state->sign);
    addBytes(m_state->sign, header(name, version));
}

UpdateSignature::Verifier::~Verifier() = default;

void UpdateSignature::Verifier::add(QByteArrayView piece)
{
    // Pieces after finish() are ignored, since the state is spent.
    if (!m_finished)
        addBytes(m_state->sign, piece);
}

bool UpdateSignature::Verifier::finish(QByteArrayView signature, QByteArrayView publicKey)
{
    static_assert(crypto_sign_PUBLICKEYBYTES == PublicKeyBytes && crypto_sign_BYTES == SignatureBytes &&
                  crypto_sign_SECRETKEYBYTES == SecretKeyBytes);
    // The state is spent by the final step: a second answer would be about other bytes.
    if (m_finished || signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes || sodium_init() < 0)
        return false;
    m_finished = true;
    // Copied because crypto_sign_final_verify takes the signature through a non-const pointer.
    QByteArray sig = signature.toByteArray();
    return crypto_sign_final_verify(&m_state->sign, reinterpret_cast<unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

std::optional<QByteArray> UpdateSignature::decodeKey(QByteArrayView setting)
{
    const QByteArray text = setting.toByteArray().trimmed();
    // Any byte outside the base64 alphabet fails the decode instead of being skipped; 44
    // characters with one '=' give the 32 bytes needed.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != PublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

QByteArray UpdateSignature::header(QByteArrayView name, QByteArrayView version)
{
    // Lengths first, so no name and version can be read as another pair.
    return "MORVA update signature 2\n" + QByteArray::number(name.size()) + ':' + name.toByteArray() + '\n' +
           QByteArray::number(version.size()) + ':' + version.toByteArray() + '\n';
}

bool UpdateSignature::verify(QByteArrayView data, QByteArrayView name, QByteArrayView version, QByteArrayView signature,
                             QByteArrayView publicKey)
{
    Verifier verifier(name, version);
    verifier.add(data);
    return verifier.finish(signature, publicKey);
}

QByteArray UpdateSignature::sign(QByteArrayView data, QByteArrayView name, QByteArrayView version,
                                 QByteArrayView secretKey)
{
    if (secretKey.size() != SecretKeyBytes || sodium_init() < 0)
        return {};
    crypto_sign_state state;
    crypto_sign_init(&state);
    addBytes(state, header(name, version));
    addBytes(state, data);
    QByteArray signature(SignatureBytes, '\0');
    // No length is asked for (nullptr); the signature is always SignatureBytes long.
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.data()));
    return signature;
}

} // namespace morva
