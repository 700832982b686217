#pragma once

// Test-time update material: a signing key made by libsodium, minisign-format keys and signatures,
// tar archives with any entries, a certificate authority and a server certificate for 127.0.0.1,
// and an HTTPS file server on a free loopback port. Nothing here is a real key.

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/update/feed.h"

namespace quorvelline::testing {

namespace ufs = std::filesystem;

inline std::string slurp(const ufs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whole or not at all: a page or a program may be reading the file while a test rewrites it.
inline void spit(const ufs::path& p, std::string_view bytes) {
  ufs::create_directories(p.parent_path());
  ufs::path part = p;
  part += ".part-" + std::to_string(::getpid());
  std::ofstream(part, std::ios::binary | std::ios::trunc) << bytes;
  ufs::rename(part, p);
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The trusted comment of a release's signature, as `minisign -S -t "version:.. platform:.."` and
// minisign's own fields make it.
inline std::string release_comment(std::string_view version,
                                   std::string_view platform = update::current_platform()) {
  const std::string v(version), p(platform);
  return "timestamp:1750000000\tfile:quorvelline-" + v + "-" + p + ".tar.gz\tversion:" + v +
         "\tplatform:" + p;
}

// A minisign key pair made now.
struct TestSigningKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  TestSigningKey() {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(id.data(), id.size());
  }

  std::string raw(std::string_view alg, const unsigned char* data, std::size_t n) const {
    std::string r(alg);
    r.append(reinterpret_cast<const char*>(id.data()), id.size());
    r.append(reinterpret_cast<const char*>(data), n);
    return r;
  }

  // The setting: base64 of the public-key file.
  std::string public_key_setting() const {
    std::string file =
        "untrusted comment: minisign public key test\n" + base64(raw("Ed", pk.data(), pk.size())) + "\n";
    return base64(file);
  }

  // The feed's signature: base64 of the signature file. Prehashed ("ED") unless legacy is asked; by
  // default for version 2.0.0 of this platform.
  std::string sign(std::string_view message, bool legacy = false,
                   std::string trusted_comment = release_comment("2.0.0")) const {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    const unsigned char* signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t signed_len = message.size();
    if (!legacy) {
      crypto_generichash(digest.data(), digest.size(), signed_bytes, signed_len, nullptr, 0);
      signed_bytes = digest.data();
      signed_len = digest.size();
    }
    std::array<unsigned char, crypto_sign_BYTES> sig{};
    crypto_sign_detached(sig.data(), nullptr, signed_bytes, signed_len, sk.data());
    std::string global_msg(reinterpret_cast<const char*>(sig.data()), sig.size());
    global_msg += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                         global_msg.size(), sk.data());
    std::string file =
        "untrusted comment: signature from minisign secret key\n" +
        base64(raw(legacy ? "Ed" : "ED", sig.data(), sig.size())) + "\ntrusted comment: " + trusted_comment +
        "\n" + base64(std::string_view(reinterpret_cast<const char*>(global.data()), global.size())) + "\n";
    return base64(file);
  }
};

// One entry of a test archive.
struct TarEntry {
  std::string path;
  std::string content;  // regular files
  std::string link;     // symlink target; the entry is a link when set
  bool directory = false;
  int mode = 0644;
};

// A gzip-compressed pax tar archive of exactly these entries.
inline std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::vector<char> buffer(4u << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const TarEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    if (!e.link.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.link.c_str());
      archive_entry_set_perm(entry, 0777);
    } else if (e.directory) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, e.mode);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (!e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

// The tree of a newer version: a program that writes its version and arguments where the test says.
inline std::vector<TarEntry> new_version_tree(const std::string& version = "2.0.0") {
  return {
      {"bin/", "", "", true},
      {"bin/quorvelline_app",
       "#!/bin/sh\nprintf '%s\\n' \"" + version + " $*\" >> \"$QV_TEST_NEW_VERSION_LOG\"\nexec sleep 600\n",
       "", false, 0755},
      {"bin/quorvelline_native_host", "#!/bin/sh\nexit 0\n", "", false, 0755},
      {"share/applications/com.quorvelline.app.desktop",
       "[Desktop Entry]\nType=Application\nName=Quorvelline\n"}};
}

// Polls every 20 ms until pred holds or the limit passes; true when it held.
inline bool wait_for(const std::function<bool()>& pred,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline int run_shell(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A certificate authority and a certificate for 127.0.0.1 signed by it, made with openssl.
struct TestCertificates {
  ufs::path ca, cert, key;

  explicit TestCertificates(const ufs::path& dir)
      : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
    ufs::create_directories(dir);
    spit(dir / "server.ext",
         "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    const std::string d = dir.string();
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string cmd =
        "cd '" + d + "' && openssl req -x509 " + ec +
        " -keyout ca.key -out ca.pem -days 2 -subj /CN=quorvelline-test-ca"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && "
        "openssl req " +
        ec +
        " -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile server.ext >/dev/null 2>&1";
    if (run_shell(cmd + " 2>/dev/null") != 0)
      throw std::runtime_error("openssl could not make the test certificates");
  }
};

// tests/tools/https_file_server.py on a free port of 127.0.0.1.
class HttpsFileServer {
 public:
  HttpsFileServer(const ufs::path& root, const TestCertificates& certs, const ufs::path& work)
      : log_(work / "requests.log") {
    ufs::create_directories(work);
    const ufs::path out = work / "server.out";
    pid_ = ::fork();
    if (pid_ == 0) {
      std::freopen(out.c_str(), "w", stdout);
      std::freopen((work / "server.err").c_str(), "w", stderr);
      ::execl("/usr/bin/python3", "python3",
              (ufs::path(QV_SOURCE_DIR) / "tests/tools/https_file_server.py").c_str(), root.c_str(),
              certs.cert.c_str(), certs.key.c_str(), log_.c_str(), nullptr);
      ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      std::string text = slurp(out);
      if (text.find('\n') != std::string::npos) {
        port_ = static_cast<std::uint16_t>(std::stoi(text));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the HTTPS test server did not start: " + slurp(work / "server.err"));
  }
  ~HttpsFileServer() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  HttpsFileServer(const HttpsFileServer&) = delete;
  HttpsFileServer& operator=(const HttpsFileServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Every request path so far, one a line.
  std::string requests() const { return slurp(log_); }
  void clear_requests() const { ufs::remove(log_); }

 private:
  ufs::path log_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quorvelline::testing
