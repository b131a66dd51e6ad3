/*
 * Exercises the minisign parsers and the verification with signatures made by the test support's
 * keys. The fixture writes a fresh installer file for each test; most tests sign it, then change
 * the file, the key or the decoded signature text and expect one particular error. The base64
 * helpers open and rebuild the outer layer, so that a single inner line can be altered while the
 * rest stays well formed.
 */
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "shell/updater/test_support.h"

namespace qv::shell {
namespace {

using testing::ScratchFolder;
using testing::SignatureForm;

std::string base64(const std::string& bytes) {
    // The encoded length includes the terminating null, which pop_back removes: one byte needs 5
    // places and gives 4 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

std::string unbase64(const std::string& text) {
    // Decoded bytes never outnumber the characters, so the text's length is room enough; resize
    // then trims to the real length.
    std::string out(text.size(), '\0');
    size_t length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(length);
    return out;
}

// Runs the production order of steps and returns the first error, so a test can tell a parse
// failure from a failed verification by its message.
Status verify(const std::string& pubkey, const std::string& signature, const std::filesystem::path& file) {
    auto key = parse_minisign_public_key(pubkey);
    if (!key) return key.error();
    auto sig = parse_minisign_signature(signature);
    if (!sig) return sig.error();
    return verify_minisign(*key, *sig, file);
}

class Minisign : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = folder_ / "installer.deb";
        // 200003 bytes are more than one read buffer, so the hashing of the prehashed form has to
        // carry its state over several reads.
        testing::write_text(file_, std::string(200000, 'q') + "end");
    }
    ScratchFolder folder_;
    std::filesystem::path file_;
};

TEST_F(Minisign, AcceptsBothSignatureFormsOfTheConfiguredKey) {
    for (SignatureForm form : {SignatureForm::prehashed, SignatureForm::legacy}) {
        const std::string signature = testing::sign_file(testing::trusted_key(), file_, form);
        auto parsed = parse_minisign_signature(signature);
        ASSERT_TRUE(parsed) << parsed.message();
        // Checked apart from the verification, so a wrong reading of the algorithm tag shows up as
        // such.
        EXPECT_EQ(parsed->prehashed, form == SignatureForm::prehashed);
        EXPECT_EQ(parsed->trusted_comment, "quorvalent test build");
        Status status = verify(testing::trusted_key().pubkey_base64, signature, file_);
        EXPECT_TRUE(status) << status.message();
    }
}

TEST_F(Minisign, ReadsTheKeyFileMinisignWrites) {
    const std::string& pubkey = testing::trusted_key().pubkey_base64;
    // With a 16-digit id the file has 113 bytes: 19 of prefix, 20 of "minisign public key ", 16 of
    // id, 56 for the 42-byte key in base64 and two newlines. In base64 that makes 38 groups of
    // four, or 152 characters.
    EXPECT_EQ(pubkey.size(), 152u);
    auto key = parse_minisign_public_key(pubkey);
    ASSERT_TRUE(key) << key.message();
    // The comment line names the same id that the key line carries
    // (minisign drops leading zeros there).
    const std::string file = unbase64(pubkey);
    const std::string marker = "minisign public key ";
    ASSERT_NE(file.find(marker), std::string::npos) << file;
    const unsigned long long id_in_comment = std::stoull(file.substr(file.find(marker) + marker.size()), nullptr, 16);
    // Compared as numbers and not as text, since key_id_text keeps leading zeros.
    EXPECT_EQ(id_in_comment, std::stoull(key_id_text(key->key_id), nullptr, 16));
}

TEST_F(Minisign, RefusesWhatTheKeyDidNotSign) {
    const std::string trusted = testing::trusted_key().pubkey_base64;
    // Both signatures are made while the file is still intact; the loop below rewrites it.
    const std::string good = testing::sign_file(testing::trusted_key(), file_);
    const std::string good_legacy = testing::sign_file(testing::trusted_key(), file_, SignatureForm::legacy);

    std::string forged_comment = unbase64(good);
    // The replacement has the same 10 characters as "quorvalent", so the layout holds and only the
    // comment's content differs. The file's own signature still matches, which lets the check
    // reach the global signature.
    forged_comment.replace(forged_comment.find("quorvalent test build"), 10, "forged one");

    struct Case {
        const char* name;
        std::string signature;
        bool corrupt_file;
        const char* message_start;
    };
    const Case cases[] = {
        {"another key", testing::sign_file(testing::other_key(), file_), false,
         "Signature verification failed: the installer was signed with the key "},
        {"corrupted file", good, true, "Signature verification failed: the installer does not match its signature"},
        {"corrupted file, legacy form", good_legacy, true,
         "Signature verification failed: the installer does not match its signature"},
        {"altered trusted comment", base64(forged_comment), false,
         "Signature verification failed: the trusted comment does not match its signature"},
    };
    for (const Case& c : cases) {
        // Written anew for each case, because a case before it may have left the corrupted file.
        // Only the last byte differs, so this also shows that the final, short read is covered.
        testing::write_text(file_, std::string(200000, 'q') + (c.corrupt_file ? "enD" : "end"));
        Status status = verify(trusted, c.signature, file_);
        ASSERT_FALSE(status) << c.name;
        // rfind from position 0 is a prefix test; the first case's message goes on with key ids,
        // which aren't spelled out here.
        EXPECT_EQ(status.message().rfind(c.message_start, 0), 0u) << c.name << ": " << status.message();
    }
}

TEST_F(Minisign, RejectsMalformedTexts) {
    const std::string good = unbase64(testing::sign_file(testing::trusted_key(), file_));
    std::string unknown_algorithm = good;
    {
        // Swap the signature line for one tagged with an unknown algorithm.
        size_t start = unknown_algorithm.find('\n') + 1;
        // From after the first newline to the second: the signature line, without its newline.
        size_t end = unknown_algorithm.find('\n', start);
        std::string line = unbase64(unknown_algorithm.substr(start, end - start));
        // The second byte belongs to the algorithm tag, so it becomes "Ex" while the length stays
        // 74 and the size check still passes.
        line[1] = 'x';
        unknown_algorithm.replace(start, end - start, base64(line));
    }
    struct Case {
        std::string signature;
        const char* message;
    };
    // Each entry gets one step further through the parser than the one before: outer base64, line
    // count, signature size, algorithm. "AAAA" is valid base64 but gives only 3 bytes.
    const Case signatures[] = {
        {"not base64!", "The signature could not be decoded, please check that it is a valid base64 string"},
        {base64("untrusted comment: x\n"),
         "The signature is not a valid minisign signature: it lacks its comment or signature lines"},
        {base64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"),
         "The signature is not a valid minisign signature: the signature line is malformed"},
        {base64(unknown_algorithm), "The signature is not a valid minisign signature: the algorithm `Ex` is unknown"},
    };
    for (const Case& c : signatures) {
        auto parsed = parse_minisign_signature(c.signature);
        ASSERT_FALSE(parsed) << c.message;
        EXPECT_EQ(parsed.message(), c.message);
    }
    // Reuses Case, with the `signature` field holding a public key text. The last entry has the
    // right 42 bytes, so only its "Xd" tag can be refused.
    const Case keys[] = {
        {"", "The updater pubkey is not a valid minisign public key: it lacks the comment line and the key line"},
        {"%%%", "The updater pubkey is not a valid minisign public key: it is not valid base64"},
        {base64("untrusted comment: k\n!!\n"),
         "The updater pubkey is not a valid minisign public key: the key line is not valid base64"},
        {base64("untrusted comment: k\n" + base64("Xd" + std::string(40, 'k')) + "\n"),
         "The updater pubkey is not a valid minisign public key: it is not an Ed25519 public key"},
    };
    for (const Case& c : keys) {
        auto parsed = parse_minisign_public_key(c.signature);
        ASSERT_FALSE(parsed) << c.message;
        EXPECT_EQ(parsed.message(), c.message);
    }
}

TEST_F(Minisign, ToleratesLineBreaksAroundTheOuterBase64) {
    const std::string signature = testing::sign_file(testing::trusted_key(), file_);
    // Line breaks are skipped only in the outer layer, as when a text is read from a file that
    // ends in a newline.
    Status status = verify(testing::trusted_key().pubkey_base64 + "\n", signature + "\r\n", file_);
    EXPECT_TRUE(status) << status.message();
}

}  // namespace
}  // namespace qv::shell
