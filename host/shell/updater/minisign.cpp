/*
 * Parses minisign public keys and signatures and verifies a file against them with libsodium. Both
 * parsers undo an outer base64 layer, split the text into lines and decode the base64 lines
 * inside, checking sizes before they copy fixed-size fields out. verify_minisign takes the two
 * parsed results, compares key ids, then checks the file's signature and the one over the trusted
 * comment. Parsing proves only the form; nothing about the file is established until
 * verify_minisign succeeds.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/files.h"

namespace qv::shell {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr const char* verification_failed = "Signature verification failed";

// The function-local static runs sodium_init once, on first use, however many callers or threads
// arrive.
void ensure_sodium() {
    static const int initialised = sodium_init();
    (void)initialised;
}

// Standard base64; the outer texts may carry line breaks or spaces.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, const char* ignore) {
    // `ignore` lists characters to skip; null skips none, which keeps the inner lines strict.
    ensure_sodium();
    // Four characters give at most three bytes, and the extra 3 cover a remainder: 152 characters
    // reserve 117 bytes for at most 114.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first character it can't use and may still
    // return success. Comparing `end` with the end of the text is what turns trailing junk into a
    // failure.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The views point into the caller's text, which must outlive them. A final newline adds no empty
// line: "a\nb\n" gives two lines, as does "a\r\nb".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The caller must already have checked that `bytes` holds at least offset + N bytes; nothing is
// checked here.
template <size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, size_t offset) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
}

// What the file's signature covers: the file itself, or its BLAKE2b-512.
Result<std::string> signed_message(const std::filesystem::path& file, bool prehashed) {
    // The older form signs the raw bytes, so the whole file has to be in memory; the prehashed
    // form reads it in pieces.
    if (!prehashed) {
        std::string bytes;
        if (auto failure = read_file(file, bytes)) return wrap_error("could not read the download", *failure);
        return bytes;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return wrap_error("could not read the download", os_error_text(errno));
    crypto_generichash_state state;
    // Without a key and with the maximum length of 64 bytes, libsodium's generic hash is plain
    // BLAKE2b-512. The length given here must equal the one passed to the final call.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    // The last, short read sets the stream's fail state yet still delivers bytes, so gcount
    // decides whether to go on. A file of 200003 bytes comes as three full buffers of 65536 and
    // one of 3395.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    // Reaching the end also ends the loop; only bad() tells a read error from it, and without this
    // check a partial file would be hashed as if whole.
    if (in.bad()) return wrap_error("could not read the download", os_error_text(errno));
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
    return digest;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_file) {
    const std::string prefix = "The updater pubkey is not a valid minisign public key";
    // `lines` will view the buffer in `file`, so `file` must stay alive until the key line is
    // decoded.
    auto file = decode_base64(base64_file, " \t\r\n");
    if (!file) return wrap_error(prefix, "it is not valid base64");
    std::vector<std::string_view> lines = lines_of(view_of(*file));
    // The key line follows the untrusted comment.
    if (lines.size() < 2 || lines[0].substr(0, untrusted_prefix.size()) != untrusted_prefix) {
        return wrap_error(prefix, "it lacks the comment line and the key line");
    }
    auto key = decode_base64(lines[1], nullptr);
    if (!key) return wrap_error(prefix, "the key line is not valid base64");
    // 42 bytes are the 2-byte tag "Ed", the 8-byte key id and the 32-byte key, hence the offsets 2
    // and 10 below.
    if (key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
        return wrap_error(prefix, "it is not an Ed25519 public key");
    }
    MinisignPublicKey out;
    copy_into(out.key_id, *key, 2);
    copy_into(out.key, *key, 10);
    return out;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
    auto file = decode_base64(base64_file, " \t\r\n");
    if (!file) return make_error("The signature could not be decoded, please check that it is a valid base64 string");
    const std::string prefix = "The signature is not a valid minisign signature";
    std::vector<std::string_view> lines = lines_of(view_of(*file));
    // The line count is tested first, which makes the indexing after it valid. Lines beyond the
    // fourth are ignored.
    if (lines.size() < 4 || lines[0].substr(0, untrusted_prefix.size()) != untrusted_prefix ||
        lines[2].substr(0, trusted_prefix.size()) != trusted_prefix) {
        return wrap_error(prefix, "it lacks its comment or signature lines");
    }
    auto signature = decode_base64(lines[1], nullptr);
    // 74 bytes: a 2-byte algorithm tag, the 8-byte key id and the 64-byte signature.
    if (!signature || signature->size() != 74) return wrap_error(prefix, "the signature line is malformed");
    const std::string algorithm(signature->begin(), signature->begin() + 2);
    // The tags differ only in case: "Ed" signs the file itself, "ED" its hash.
    if (algorithm != "Ed" && algorithm != "ED") return wrap_error(prefix, "the algorithm `" + algorithm + "` is unknown");
    auto global = decode_base64(lines[3], nullptr);
    if (!global || global->size() != 64) return wrap_error(prefix, "the trusted comment's signature is malformed");

    MinisignSignature out;
    out.prehashed = algorithm == "ED";
    copy_into(out.key_id, *signature, 2);
    copy_into(out.signature, *signature, 10);
    // Kept without its prefix, because the global signature covers only the text after it.
    out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(out.global_signature, *global, 0);
    return out;
}

std::string key_id_text(const KeyId& id) {
    // minisign prints the id as a little-endian 64-bit number.
    std::string text;
    char digits[3];
    // Walks from the last byte to the first: an id stored as 01 followed by seven zero bytes
    // prints as "0000000000000001". Zeros are kept, so the text always has 16 digits.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        std::snprintf(digits, sizeof digits, "%02X", *it);
        text += digits;
    }
    return text;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       const std::filesystem::path& file) {
    ensure_sodium();
    // Comparing ids first gives a wrong key its own message; a matching id proves nothing by
    // itself, and the checks below decide.
    if (signature.key_id != key.key_id) {
        return wrap_error(verification_failed, "the installer was signed with the key " + key_id_text(signature.key_id) +
                                                   ", not with the configured key " + key_id_text(key.key_id));
    }
    auto message = signed_message(file, signature.prehashed);
    if (!message) return wrap_error(verification_failed, message.message());
    if (crypto_sign_verify_detached(signature.signature.data(), reinterpret_cast<const unsigned char*>(message->data()),
                                    message->size(), key.key.data()) != 0) {
        return wrap_error(verification_failed, "the installer does not match its signature");
    }
    // The signed text is the 64 raw signature bytes followed directly by the comment, which ties
    // the comment to this signature. A 21-character comment makes 85 bytes.
    std::string global_message(signature.signature.begin(), signature.signature.end());
    global_message += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global_message.data()),
                                    global_message.size(), key.key.data()) != 0) {
        return wrap_error(verification_failed, "the trusted comment does not match its signature");
    }
    return ok_status();
}

}  // namespace qv::shell
