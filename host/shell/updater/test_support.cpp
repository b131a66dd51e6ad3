/*
 * Makes the fixtures for the updater's tests by running openssl, minisign and dpkg-deb as child
 * processes. Keys and certificates are made on first use, kept in function-local statics and
 * shared by later callers, with their files in one folder for the whole process. A failed command
 * throws, and as a static whose initializer throws stays uninitialized, the next call tries again.
 */
#include "shell/updater/test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sodium.h>

extern char** environ;

namespace qv::shell::testing {

namespace fs = std::filesystem;

namespace {

void run_or_throw(const std::vector<std::string>& argv) {
    if (run_quietly(argv) != 0) throw std::runtime_error("fixture command failed: " + argv[0]);
}

std::string base64_of(const std::string& bytes) {
    // The encoded length includes the terminating NUL: three bytes need 5, of which 4 remain after
    // the resize.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Lives until the test process ends, for the fixtures made once.
const ScratchFolder& process_folder() {
    static const ScratchFolder folder;
    return folder;
}

// The name becomes the file name, and -f overwrites existing files, so each key pair needs its own
// name. -W makes a key without a password, which avoids a prompt.
TestKeyPair make_key_pair(const std::string& name) {
    const fs::path dir = process_folder().path();
    TestKeyPair key{dir / (name + ".key"), {}};
    const fs::path public_key = dir / (name + ".pub");
    run_or_throw({"minisign", "-G", "-W", "-f", "-p", public_key.string(), "-s", key.secret_key.string()});
    // Encodes the whole public key file, comment line included, not just the key.
    key.pubkey_base64 = base64_of(read_text(public_key));
    return key;
}

}  // namespace

// Returns the exit code, or -1 when the command could not be started, could not be waited for or
// was ended by a signal. argv must hold at least the program name, which is looked up in PATH.
int run_quietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // posix_spawnp wants non-const pointers; these point into argv, which outlives the call.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With standard input on /dev/null, a command that asks a question meets end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


namespace {

struct TestAuthority {
    fs::path certificate;
    fs::path key;
};

// One authority signs every server certificate here, so a client that trusts its file can verify
// all their chains.
const TestAuthority& test_authority() {
    static const TestAuthority authority = [] {
        const fs::path dir = process_folder().path();
        TestAuthority a{dir / "ca.pem", dir / "ca.key"};
        run_or_throw({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", a.key.string(), "-out", a.certificate.string(), "-days", "2", "-subj",
                      "/CN=Quorvalent Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                      "keyUsage=critical,keyCertSign,cRLSign"});
        return a;
    }();
    return authority;
}

// The name serves as both the common name and the file stem, so it must differ between
// certificates.
TestCertificates make_server_certificate(const std::string& name, const std::string& alt_names) {
    const TestAuthority& authority = test_authority();
    const fs::path dir = process_folder().path();
    TestCertificates c{authority.certificate, dir / (name + ".pem"), dir / (name + ".key")};
    const fs::path request = dir / (name + ".csr");
    const fs::path extensions = dir / (name + ".ext");
    run_or_throw({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                  c.server_key.string(), "-out", request.string(), "-subj", "/CN=" + name});
    // The extensions go in a file of their own because the signing step takes them from -extfile.
    write_text(extensions, "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                           "subjectAltName=" + alt_names + "\n");
    run_or_throw({"openssl", "x509", "-req", "-in", request.string(), "-CA", authority.certificate.string(), "-CAkey",
                  authority.key.string(), "-CAcreateserial", "-out", c.server_cert.string(), "-days", "2", "-extfile",
                  extensions.string()});
    return c;
}

}  // namespace

const TestCertificates& test_certificates() {
    static const TestCertificates certs = make_server_certificate("loopback", "IP:127.0.0.1,DNS:localhost");
    return certs;
}

const TestCertificates& misnamed_certificates() {
    // Same authority, but a name that does not match the loopback server: the chain verifies while
    // the host name does not.
    static const TestCertificates certs = make_server_certificate("elsewhere", "DNS:updates.invalid");
    return certs;
}

const TestKeyPair& trusted_key() {
    static const TestKeyPair key = make_key_pair("trusted");
    return key;
}

const TestKeyPair& other_key() {
    static const TestKeyPair key = make_key_pair("other");
    return key;
}

// The signature file is written beside the signed file, read and removed, leaving only its base64
// text.
std::string sign_file(const TestKeyPair& key, const fs::path& file, SignatureForm form) {
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_key.string(), "-m", file.string(),
                                     "-x", signature.string(), "-t", "quorvalent test build"};
    if (form == SignatureForm::legacy) argv.push_back("-l");
    run_or_throw(argv);
    std::string text = read_text(signature);
    fs::remove(signature);
    return base64_of(text);
}

// Lays out a package tree, builds it with dpkg-deb and removes the tree. An empty entry gives a
// package without a program. The same version in the same folder writes to the same package path.
fs::path make_test_package(const fs::path& folder, const std::string& version, const std::string& program,
                           const std::string& entry) {
    const fs::path root = folder / ("package-" + version);
    fs::create_directories(root / "DEBIAN");
    write_text(root / "DEBIAN" / "control", "Package: quorvalent\nVersion: " + version +
                                                "\nArchitecture: all\nMaintainer: Quorvalent\n"
                                                "Description: Quorvalent test package\n");
    if (!entry.empty()) {
        // The entry must be relative, since joining an absolute path would replace root and write
        // outside the tree.
        const fs::path program_file = root / entry;
        fs::create_directories(program_file.parent_path());
        write_text(program_file, program);
        // The package records file modes, so the program must be executable before the build.
        fs::permissions(program_file, fs::perms(0755));
    }
    const fs::path package = folder / ("quorvalent_" + version + ".deb");
    // --root-owner-group records root as the owner without the test having to run as root.
    run_or_throw({"dpkg-deb", "--root-owner-group", "-Zxz", "--build", root.string(), package.string()});
    fs::remove_all(root);
    return package;
}

// The version goes into the shell script unquoted, so it should hold no characters special to the
// shell.
std::string fake_program(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

}  // namespace qv::shell::testing
