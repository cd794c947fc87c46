# libsodium for the Windows build. Debian has no MinGW package of it, so the sources that
# Ed25519 signature checks and BLAKE2b need (and what sodium_init links in) are compiled from
# Debian's libsodium source package, which scripts/install-deps.sh unpacks (with Debian's
# patches) into CALLVANE_SODIUM_SOURCE_DIR. Nothing here is our own cryptography.
set(CALLVANE_SODIUM_SOURCE_DIR "/usr/local/src/callvane/libsodium"
    CACHE PATH "Debian's libsodium source tree, unpacked by scripts/install-deps.sh")
set(sodium "${CALLVANE_SODIUM_SOURCE_DIR}/src/libsodium")
if(NOT EXISTS "${sodium}/crypto_sign/ed25519/ref10/open.c")
  message(FATAL_ERROR "libsodium's sources are not in ${CALLVANE_SODIUM_SOURCE_DIR}: run scripts/install-deps.sh "
                      "as root (it unpacks Debian's libsodium source package there)")
endif()
enable_language(C)

add_library(callvane_sodium STATIC
  # Ed25519 verification: the signature check, the group arithmetic, SHA-512, the comparison
  ${sodium}/crypto_sign/ed25519/ref10/open.c
  ${sodium}/crypto_sign/ed25519/ref10/sign.c
  ${sodium}/crypto_core/ed25519/ref10/ed25519_ref10.c
  ${sodium}/crypto_hash/sha512/cp/hash_sha512_cp.c
  ${sodium}/crypto_verify/sodium/verify.c
  # BLAKE2b-512, for prehashed signatures
  ${sodium}/crypto_generichash/blake2b/ref/generichash_blake2b.c
  ${sodium}/crypto_generichash/blake2b/ref/blake2b-ref.c
  ${sodium}/crypto_generichash/blake2b/ref/blake2b-compress-ref.c
  # sodium_init, the memory helpers and the system's random source
  ${sodium}/sodium/core.c
  ${sodium}/sodium/runtime.c
  ${sodium}/sodium/utils.c
  ${sodium}/randombytes/randombytes.c
  ${sodium}/randombytes/sysrandom/randombytes_sysrandom.c
  # what sodium_init picks implementations of (portable versions only)
  ${sodium}/crypto_pwhash/argon2/argon2-core.c
  ${sodium}/crypto_pwhash/argon2/argon2-fill-block-ref.c
  ${sodium}/crypto_pwhash/argon2/blake2b-long.c
  ${sodium}/crypto_onetimeauth/poly1305/onetimeauth_poly1305.c
  ${sodium}/crypto_onetimeauth/poly1305/donna/poly1305_donna.c
  ${sodium}/crypto_scalarmult/curve25519/scalarmult_curve25519.c
  ${sodium}/crypto_scalarmult/curve25519/ref10/x25519_ref10.c
  ${sodium}/crypto_stream/chacha20/stream_chacha20.c
  ${sodium}/crypto_stream/chacha20/ref/chacha20_ref.c
  ${sodium}/crypto_stream/salsa20/stream_salsa20.c
  ${sodium}/crypto_stream/salsa20/ref/salsa20_ref.c
  ${sodium}/crypto_core/salsa/ref/core_salsa_ref.c
)
# What libsodium's configure finds for this compiler and target; no SIMD variants.
target_compile_definitions(callvane_sodium PUBLIC SODIUM_STATIC PRIVATE CONFIGURED=1 HAVE_TI_MODE NATIVE_LITTLE_ENDIAN)
target_include_directories(callvane_sodium SYSTEM PUBLIC ${sodium}/include PRIVATE ${sodium}/include/sodium)
target_compile_options(callvane_sodium PRIVATE -O2 -w)
target_link_libraries(callvane_sodium PRIVATE advapi32)
