#include "evp_sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

// libcrypto fails these only when it cannot allocate or the digest is
// missing from the build; neither leaves a usable hash.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("SHA-256: ") + what + " failed");
}

// Fetched once: EVP_sha256() leaves the provider lookup to every init, and
// the simulated board starts a hash per scan and per report.
const EVP_MD* sha256Method() {
    struct FreeMethod {
        void operator()(EVP_MD* method) const { EVP_MD_free(method); }
    };
    static const std::unique_ptr<EVP_MD, FreeMethod> fetched(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    return fetched ? fetched.get() : EVP_sha256();
}

EVP_MD_CTX* freshContext() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) throw std::bad_alloc();
    const bool ready = EVP_DigestInit_ex(context, sha256Method(), nullptr) == 1;
    if (!ready) EVP_MD_CTX_free(context);
    check(ready, "EVP_DigestInit_ex");
    return context;
}

}  // namespace

void Sha256::FreeContext::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : m_context(freshContext()) {}

Sha256::~Sha256() = default;

Sha256::Sha256(const Sha256& other) : m_context(freshContext()) { *this = other; }

Sha256& Sha256::operator=(const Sha256& other) {
    if (this == &other) return *this;
    if (!other.m_context) {
        m_context.reset();
        return *this;
    }
    check(EVP_MD_CTX_copy_ex(context(), other.m_context.get()) == 1, "EVP_MD_CTX_copy_ex");
    return *this;
}

evp_md_ctx_st* Sha256::context() {
    if (!m_context) m_context.reset(freshContext());
    return m_context.get();
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    check(EVP_DigestUpdate(context(), bytes.data(), bytes.size()) == 1, "EVP_DigestUpdate");
}

Sha256::Digest Sha256::digest() const {
    // Finishing ends a context, so finish a copy.
    Sha256 tail = *this;
    Digest out{};
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(tail.context(), out.data(), &length) == 1 && length == out.size(),
          "EVP_DigestFinal_ex");
    return out;
}

Sha256::Digest Sha256::of(std::span<const std::uint8_t> bytes) {
    Digest out{};
    unsigned int length = 0;
    check(EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, sha256Method(), nullptr) == 1 &&
              length == out.size(),
          "EVP_Digest");
    return out;
}

std::string Sha256::hex(const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}
