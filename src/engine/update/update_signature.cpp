#include "update/update_signature.h"

#include <sodium.h>

namespace morva {

std::optional<QByteArray> UpdateSignature::decodeKey(QByteArrayView setting)
{
    const QByteArray text = setting.toByteArray().trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != PublicKeyBytes)
        return std::nullopt;
    return decoded.decoded;
}

bool UpdateSignature::verify(QByteArrayView data, QByteArrayView signature, QByteArrayView publicKey)
{
    static_assert(crypto_sign_PUBLICKEYBYTES == PublicKeyBytes && crypto_sign_BYTES == SignatureBytes);
    if (signature.size() != SignatureBytes || publicKey.size() != PublicKeyBytes || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

} // namespace morva
