// Fixtures the updater's tests make at run time: a scratch folder, a test
// certificate authority with a loopback server certificate, minisign key
// pairs and signatures, and small Debian packages.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/scratch_folder.h"

namespace qv::shell::testing {

using qv::testing::ScratchFolder;

// Runs a program with its output discarded; returns its exit status.
int run_quietly(const std::vector<std::string>& argv);

inline void write_text(const std::filesystem::path& file, const std::string& text) {
    qv::testing::write_file(file, text);
}
inline std::string read_text(const std::filesystem::path& file) { return qv::testing::read_file(file); }

// Made once per test process with openssl.
struct TestCertificates {
    std::filesystem::path ca_file;      // the authority's certificate
    std::filesystem::path server_cert;  // for 127.0.0.1 and localhost, signed by the authority
    std::filesystem::path server_key;
};
const TestCertificates& test_certificates();
// From the same authority, for a name the tests never connect to.
const TestCertificates& misnamed_certificates();

// A minisign key pair made with `minisign -G -W`.
struct TestKeyPair {
    std::filesystem::path secret_key;
    std::string pubkey_base64;  // the public-key file in base64, as the settings hold it
};
const TestKeyPair& trusted_key();
const TestKeyPair& other_key();

enum class SignatureForm { prehashed, legacy };

// The ".minisig" file of `file` in base64, as the feed's "signature" holds it.
std::string sign_file(const TestKeyPair& key, const std::filesystem::path& file,
                      SignatureForm form = SignatureForm::prehashed);

// A Debian package named quorvalent that installs `program` as the
// packaged program (or, with an empty entry, carries no program at all).
std::filesystem::path make_test_package(const std::filesystem::path& folder, const std::string& version,
                                        const std::string& program,
                                        const std::string& entry = "usr/lib/quorvalent/quorvalent");

// A shell script that prints the version, standing in for the program.
std::string fake_program(const std::string& version);

}  // namespace qv::shell::testing
