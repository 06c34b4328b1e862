#include "update/update_signature.h"

#include <sodium.h>

namespace morva {

namespace {

// What a signature covers: the header naming the file and version, then the file's bytes.
void signedBytes(crypto_sign_state& state, const QByteArray& head, QByteArrayView data)
{
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(head.constData()),
                       static_cast<unsigned long long>(head.size()));
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<unsigned long long>(data.size()));
}

} // namespace

std::optional<QByteArray> UpdateSignature::decodeKey(QByteArrayView setting)
{
    const QByteArray text = setting.toByteArray().trimmed();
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
    static_assert(crypto_sign_PUBLICKEYBYTES == PublicKeyBytes && crypto_sign_BYTES == SignatureBytes &&
                  crypto_sign_SECRETKEYBYTES == SecretKeyBytes);
    if (signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes || sodium_init() < 0)
        return false;
    crypto_sign_state state;
    signedBytes(state, header(name, version), data);
    QByteArray sig = signature.toByteArray();
    return crypto_sign_final_verify(&state, reinterpret_cast<unsigned char*>(sig.data()),
                                    reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

QByteArray UpdateSignature::sign(QByteArrayView data, QByteArrayView name, QByteArrayView version,
                                 QByteArrayView secretKey)
{
    if (secretKey.size() != SecretKeyBytes || sodium_init() < 0)
        return {};
    crypto_sign_state state;
    signedBytes(state, header(name, version), data);
    QByteArray signature(SignatureBytes, '\0');
    crypto_sign_final_create(&state, reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(secretKey.data()));
    return signature;
}

} // namespace morva
