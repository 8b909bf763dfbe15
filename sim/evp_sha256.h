#pragma once
// SHA-256 of the received payload, computed by OpenSSL's libcrypto (EVP).
// A running hash that can be copied, so a report can finish a copy while the
// original goes on taking bytes.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct evp_md_ctx_st;

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    Sha256(const Sha256& other);
    Sha256& operator=(const Sha256& other);
    Sha256(Sha256&& other) noexcept = default;
    Sha256& operator=(Sha256&& other) noexcept = default;
    ~Sha256();

    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything updated so far; the object stays usable.
    Digest digest() const;

    static Digest of(std::span<const std::uint8_t> bytes);
    static std::string hex(const Digest& digest);

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    // Null only after a move; the next update or digest starts afresh.
    evp_md_ctx_st* context();

    std::unique_ptr<evp_md_ctx_st, FreeContext> m_context;
};
