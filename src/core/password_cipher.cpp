/*
 * Turns a password into printable text and back, using a key derived from a pass phrase.
 * Enciphering frames the text into 8-byte blocks, runs the cipher and encodes the result as
 * Base64; deciphering takes these steps in reverse and then checks the frame. The helpers report
 * failure as an empty optional, which both public functions turn into an empty string. No state is
 * kept between calls.
 */
#include "core/password_cipher.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

#include "core/options.h"

namespace kestrova {
namespace {

constexpr std::size_t kBlockSize = 8;
constexpr std::size_t kKeySize = 16;

using Key = std::array<unsigned char, kKeySize>;

// Lets unique_ptr release the OpenSSL object on each early return as well as on success.
struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// MD5 gives 16 bytes, exactly the two 8-byte keys the cipher takes, so the digest is used whole.
std::optional<Key> keyFromPassPhrase(std::string_view passPhrase) {
    Key key{};
    unsigned int length = 0;
    if (EVP_Digest(passPhrase.data(), passPhrase.size(), key.data(), &length, EVP_md5(), nullptr) !=
            1 ||
        length != kKeySize) {
        return std::nullopt;
    }
    return key;
}

// Runs two-key Triple-DES in ECB mode over whole blocks, without padding.
std::optional<std::string> runCipher(const Key& key, std::string_view input, bool encrypt) {
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
        EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!cipher || !context || input.size() % kBlockSize != 0) {
        return std::nullopt;
    }
    // Padding goes off before the first update: the text is already framed, and OpenSSL's own
    // padding would add a block when enciphering and expect one when deciphering.
    if (EVP_CipherInit_ex2(context.get(), cipher.get(), key.data(), nullptr, encrypt ? 1 : 0,
                           nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return std::nullopt;
    }
    // One spare block, the output room OpenSSL asks for beyond the input length; the real length
    // is set after the final call.
    std::string output(input.size() + kBlockSize, '\0');
    int written = 0;
    int finalWritten = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written + finalWritten));
    if (output.size() != input.size()) {
        return std::nullopt;
    }
    return output;
}

std::string encodeBase64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends: 8 bytes need 12 + 1, and the resize drops the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                 reinterpret_cast<const unsigned char*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Strict standard Base64: whole quads, the alphabet only, "=" only as the last one or two.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    // Checked here because EVP_DecodeBlock skips blanks around the text. A third "=" also fails,
    // since at most two were counted as padding.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isBase64Character(text[i])) {
            return std::nullopt;
        }
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()),
                                 static_cast<int>(text.size()));
    if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts each "=" as a zero byte: 12 characters ending in one "=" decode to 9
    // bytes, cut here to 8.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

}  // namespace

// The view may point into the settings, so it must not outlive that string or a change to it.
std::string_view effectivePassPhrase(const PlatformSettings& settings) {
    if (settings.PasswordPassPhrase.empty()) {
        return kBuiltInPassPhrase;
    }
    return settings.PasswordPassPhrase;
}

std::string EncipherPassword(std::string_view plain, std::string_view passPhrase) {
    if (plain.empty()) {
        return {};
    }
    auto key = keyFromPassPhrase(passPhrase);
    if (!key) {
        return {};
    }
    // A 10-byte password gives whole = 8 and rest = 2: the last block holds 2 characters, 5 zeros
    // and the count 2. With 8 bytes, rest is 0 and a final block still follows.
    std::size_t whole = plain.size() / kBlockSize * kBlockSize;
    std::size_t rest = plain.size() - whole;
    std::string framed(plain.substr(0, whole));
    std::string last(kBlockSize, '\0');
    last.replace(0, rest, plain.substr(whole));
    last[kBlockSize - 1] = static_cast<char>(rest);
    framed += last;
    auto enciphered = runCipher(*key, framed, true);
    if (!enciphered) {
        return {};
    }
    return encodeBase64(*enciphered);
}

std::string DecipherPassword(std::string_view stored, std::string_view passPhrase) {
    auto bytes = decodeBase64(stored);
    auto key = keyFromPassPhrase(passPhrase);
    if (!bytes || !key || bytes->empty() || bytes->size() % kBlockSize != 0) {
        return {};
    }
    auto framed = runCipher(*key, *bytes, false);
    if (!framed) {
        return {};
    }
    std::string_view last = std::string_view(*framed).substr(framed->size() - kBlockSize);
    auto rest = static_cast<unsigned char>(last[kBlockSize - 1]);
    // A wrong pass phrase usually shows here or in the zero check below, because the count must be
    // 0..7 and the filler all zeros.
    if (rest >= kBlockSize) {
        return {};
    }
    for (std::size_t i = rest; i < kBlockSize - 1; ++i) {
        if (last[i] != '\0') {
            return {};
        }
    }
    // Drops the final block but keeps its text bytes: 16 - 8 + 2 = 10.
    framed->resize(framed->size() - kBlockSize + rest);
    return *framed;
}

}  // namespace kestrova
