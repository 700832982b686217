// The updater's pieces without a network: versions, signatures, archives and the tree swap.

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/update/feed.h"
#include "app/update/install.h"
#include "app/update/minisign.h"
#include "app/update/version.h"
#include "tests/app/update/update_fixtures.h"

namespace quorvelline::update {
namespace {

namespace fs = std::filesystem;
using testing::make_tar_gz;
using testing::slurp;
using testing::spit;
using testing::TarEntry;
using testing::TestSigningKey;

// Each string breaks a strict rule: too few or too many parts, a "v" prefix, a leading zero in a
// number or in a numeric prerelease identifier, an empty prerelease or build after its sign,
// surrounding space, a part that is not a number, or an empty identifier between dots.
TEST(SemVer, ParsesStrictlyAndOrdersByPrecedence) {
  for (const char* bad : {"", "1", "1.2", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3.4",
                          " 1.2.3", "1.2.x", "1.2.3-a..b"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
  // Each is lower than the next.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.9.5",        "1.9.6",         "1.10.0-beta",      "1.10.0",
                           "2.0.0",        "10.0.0"};
  // Only neighbours are compared, in both directions, so each pair shows one rule: numeric
  // identifiers compare as numbers (2 < 11, 9 < 10), a shorter prerelease loses to a longer one
  // with the same start, a numeric identifier sorts below an alphanumeric one, and any prerelease
  // sorts below its plain release.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata after "+" takes no part in precedence, so 1.9.5+build.7 equals 1.9.5; the
  // results are dereferenced unchecked because both strings parse.
  EXPECT_EQ(compare(*parse_semver("1.9.5+build.7"), *parse_semver("1.9.5")), std::strong_ordering::equal);
}

TEST(Feed, ReadsTheReleaseAndThisPlatformsDownload) {
  // The feed names two platforms, but only the one passed as the second argument fills download;
  // the empty darwin-aarch64 object does not make the parse fail when linux-x86_64 is asked for.
  auto release = parse_feed(R"({"version":"2.0.0","notes":"Fixes","pub_date":"2025-06-01T12:00:00Z",
      "platforms":{"linux-x86_64":{"url":"https://u/a.tar.gz","signature":"c2ln"},"darwin-aarch64":{}}})",
                            "linux-x86_64");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version, "2.0.0");
  EXPECT_EQ(release->notes, "Fixes");
  // The feed's pub_date comes out in the field named date, as the same text.
  EXPECT_EQ(release->date, "2025-06-01T12:00:00Z");
  ASSERT_TRUE(release->download);
  EXPECT_EQ(release->download->url, "https://u/a.tar.gz");
  EXPECT_EQ(release->download->signature, "c2ln");

  // A null notes and a missing pub_date both give empty optionals, and a platforms object without
  // this platform gives no download rather than an error.
  auto bare = parse_feed(R"({"version":"2.0.0","notes":null,"platforms":{}})", "linux-x86_64");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->date);
  EXPECT_FALSE(bare->download);

  struct Case {
    const char* text;
    const char* error;
  };
  // Each case pairs a feed text with the exact message parse_feed returns: a non-object and text
  // that is not JSON at all share one message, and a version of the wrong type reads as missing.
  const Case bad[] = {
      {"[]", "The update feed is not a JSON object"},
      {"{", "The update feed is not a JSON object"},
      {R"({"notes":"x"})", "The update feed has no \"version\""},
      {R"({"version":2})", "The update feed has no \"version\""},
      {R"({"version":"2.0.0","notes":5})", "The update feed's \"notes\" is not a text"},
      {R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://u"}}})",
       "The update feed has no \"signature\" for linux-x86_64"},
      {R"({"version":"2.0.0","platforms":{"linux-x86_64":"https://u"}})",
       "The update feed's \"linux-x86_64\" is not an object"},
  };
  // ASSERT_FALSE ends the test before error() would be read on a success.
  for (const Case& c : bad) {
    auto r = parse_feed(c.text, "linux-x86_64");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

class UpdateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test's name give each test, and each test binary running at the same time,
    // its own folder under the system's temp directory.
    root_ = fs::temp_directory_path() / ("qv-update-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same pid and name left behind when it did not reach
    // TearDown.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Every path below dir with the content of its files, for "nothing changed" checks.
  static std::string snapshot(const fs::path& dir) {
    // Paths are made relative to dir and sorted, so two snapshots compare equal whatever the
    // iteration order; links record their target without being followed, and folders record only
    // their path.
    std::string out;
    std::vector<std::string> lines;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
      std::string line = e.path().lexically_relative(dir).string();
      if (e.is_symlink()) {
        line += " -> " + fs::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        line += " = " + slurp(e.path());
      }
      lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    for (auto& l : lines) out += l + "\n";
    return out;
  }

  // An installed tree of the running version.
  fs::path make_prefix() { return make_prefix_in(root_); }
  // Lays out the old install below base/opt/quorvelline; the program gets owner read, write and
  // execute only, and the other files keep their default permissions.
  static fs::path make_prefix_in(const fs::path& base) {
    const fs::path prefix = base / "opt/quorvelline";
    spit(prefix / "bin/quorvelline_app", "old program");
    spit(prefix / "bin/quorvelline_native_host", "old host");
    spit(prefix / "share/applications/com.quorvelline.app.desktop", "old entry");
    spit(prefix / "share/icons/hicolor/32x32/apps/com.quorvelline.app.png", "old icon");
    fs::permissions(prefix / "bin/quorvelline_app", fs::perms::owner_all);
    return prefix;
  }

  // Scratch folder of the current test, removed again in TearDown.
  fs::path root_;
};

TEST_F(UpdateFiles, SignaturesMatchOnlyTheFileAndKeyTheyWereMadeFor) {
  // other serves only to show that a signature made with a key the program does not trust is
  // refused.
  TestSigningKey key, other;
  const fs::path file = root_ / "update.tar.gz";
  const std::string bytes = "the artifact's bytes";
  spit(file, bytes);
  auto pk = parse_public_key(key.public_key_setting());
  ASSERT_TRUE(pk) << pk.error();

  // verify parses first, so base64 and format errors come back through the same expected as
  // verification errors.
  auto verify = [&](const std::string& encoded) -> tl::expected<void, std::string> {
    auto sig = parse_signature(encoded);
    if (!sig) return tl::unexpected(sig.error());
    return verify_file(*pk, *sig, file);
  };
  EXPECT_TRUE(verify(key.sign(bytes)));
  // The current and the legacy signing form from the fixture must both verify against the same
  // public key.
  EXPECT_TRUE(verify(key.sign(bytes, /*legacy=*/true)));

  // A flipped bit in the signature line's signature bytes (decoded, changed, encoded again).
  auto flip_in_signature = [&](std::string encoded) {
    auto sig = parse_signature(encoded);
    // Index 5 lies inside the decoded signature bytes; one flipped bit there must fail even though
    // the file and the key both match.
    sig->signature[5] ^= 0x01;
    auto changed = *sig;
    return verify_file(*pk, changed, file);
  };
  struct Case {
    const char* name;
    tl::expected<void, std::string> result;
    const char* error;
  };
  // One bit changed in the fourth byte, so key.sign(flipped) signs a file that differs from the
  // one on disk.
  std::string flipped = bytes;
  flipped[3] ^= 0x20;
  // Each result is computed while the array is built; the loop only checks that each one failed
  // with its exact message, and a wrong file and a damaged signature give the same message while a
  // foreign key gets its own.
  const Case cases[] = {
      {"other file", verify(key.sign(flipped)), "The update's signature does not match the downloaded file"},
      {"other key", verify(other.sign(bytes)),
       "The update was signed with another key than this program trusts"},
      {"flipped signature", flip_in_signature(key.sign(bytes)),
       "The update's signature does not match the downloaded file"},
      {"not base64", verify("not base64!"), "The update's signature is not valid base64"},
      {"not a signature file", verify(testing::base64("hello\nworld\n")),
       "The update's signature is not a signature file"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error(), c.error) << c.name;
  }

  // The trusted comment is covered by the global signature.
  auto sig = parse_signature(key.sign(bytes));
  // The signature bytes stay untouched and only the comment grows by one character; the global
  // signature over it catches this with a separate message.
  sig->trusted_comment += "x";
  auto changed = verify_file(*pk, *sig, file);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "The update's trusted comment does not match its signature");

  // An empty key fails at the base64 step; a text that decodes but holds no Ed25519 key is
  // reported as such.
  EXPECT_EQ(parse_public_key("").error(), "The update public key is not valid base64");
  EXPECT_EQ(parse_public_key(testing::base64("untrusted comment: x\nAAAA\n")).error(),
            "The update public key is not an Ed25519 key");
}

TEST_F(UpdateFiles, ArchivesWithEntriesLeavingTheFolderAreRefused) {
  // good is a complete tree that unpacks, so each failure below comes only from the entries
  // appended to it.
  const std::vector<TarEntry> good = testing::new_version_tree();
  struct Case {
    const char* name;
    std::vector<TarEntry> extra;
    std::string error;
  };
  // The third field of an entry is a link target, and links are resolved once all entries are
  // known, not in archive order. Worked example: from share/icons/hicolor, b -> a/../../../.. read
  // as text cancels a against its ".." and ends at the folder's root; followed through a -> "." it
  // climbs one level further, out. The top-level chain is refused as a foreign entry before any
  // link is resolved.
  const Case cases[] = {
      {"a ../ entry", {{"../escaped", "x"}}, "The update archive holds a path with \"..\": ../escaped"},
      {"a ../ inside",
       {{"bin/../../escaped", "x"}},
       "The update archive holds a path with \"..\": bin/../../escaped"},
      {"an absolute entry",
       {{"/tmp/escaped", "x"}},
       "The update archive holds an absolute path: /tmp/escaped"},
      {"a link climbing out",
       {{"share/out", "", "../../outside"}},
       "The update archive holds a link leading outside its folder: share/out -> ../../outside"},
      {"an absolute link",
       {{"share/icons/hicolor/passwd", "", "/etc/passwd"}},
       "The update archive holds a link leading outside its folder: share/icons/hicolor/passwd -> "
       "/etc/passwd"},
      // The next update would refuse a folder holding anything else, so an archive with more is refused.
      {"an entry that is not the program's own",
       {{"share/doc/readme", "x"}},
       "The update archive holds share/doc/readme, which is not part of Quorvelline's install"},
      {"a top-level link chain",
       {{"a", "", "."}, {"b", "", "a/.."}},
       "The update archive holds a, which is not part of Quorvelline's install"},
      // Each link alone stays inside; followed one through the other they lead out.
      {"a link chain leading out",
       {{"share/icons/hicolor/a", "", "."}, {"share/icons/hicolor/b", "", "a/../../../.."}},
       "The update archive holds a link leading outside its folder: share/icons/hicolor/b -> a/../../../.."},
      {"a link chain written before its first link",
       {{"share/icons/hicolor/b", "", "a/../../../.."}, {"share/icons/hicolor/a", "", "."}},
       "The update archive holds a link leading outside its folder: share/icons/hicolor/b -> a/../../../.."},
      {"links in a circle",
       {{"share/icons/hicolor/c", "", "d"}, {"share/icons/hicolor/d", "", "c"}},
       "The update archive holds a link that leads in a circle: share/icons/hicolor/c -> d"},
  };
  // Each case unpacks into a fresh folder; ../escaped and the link ../../outside from share would
  // both land in root_, which the two exists checks look at.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TarEntry> entries = good;
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    spit(root_ / "a.tar.gz", make_tar_gz(entries));
    const fs::path into = root_ / "into";
    fs::remove_all(into);
    fs::create_directories(into);
    auto r = unpack_archive(root_ / "a.tar.gz", into);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
    EXPECT_FALSE(fs::exists(root_ / "outside"));
  }

  // Links that stay inside, also through other links, and "./"-prefixed names, are fine.
  const std::string icon = "share/icons/hicolor/32x32/apps/com.quorvelline.app.png";
  // Accepted: the "./" folder entry and "./" names; 48x48 -> 32x32; the 32x32 icon -> five ".."
  // (apps, 32x32, hicolor, icons, share) to the folder's root, then bin/quorvelline_app; and 64x64
  // -> 48x48/apps/.., which runs through one link back to 32x32. So the icon read through 64x64 is
  // the program, content "p".
  std::vector<TarEntry> entries = {{"./", "", "", true},
                                   {"./bin/quorvelline_app", "p", "", false, 0755},
                                   {"share/icons/hicolor/48x48", "", "32x32"},
                                   {icon, "", "../../../../../bin/quorvelline_app"},
                                   {"share/icons/hicolor/64x64", "", "48x48/apps/.."}};
  spit(root_ / "b.tar.gz", make_tar_gz(entries));
  fs::create_directories(root_ / "ok");
  auto unpacked = unpack_archive(root_ / "b.tar.gz", root_ / "ok");
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(slurp(root_ / "ok/share/icons/hicolor/64x64/apps/com.quorvelline.app.png"), "p");
  // The archive's mode 0755 survives the unpack, so the owner's execute bit is set.
  EXPECT_TRUE((fs::status(root_ / "ok/bin/quorvelline_app").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);

  // A file that is not a gzip tar fails; only the failure is checked, not its message.
  spit(root_ / "c.tar.gz", "not an archive");
  EXPECT_FALSE(unpack_archive(root_ / "c.tar.gz", root_ / "ok"));
}

TEST_F(UpdateFiles, InstallSwapsTheWholeTreeOrLeavesItAsItWas) {
  // before is taken once, and every refused install must leave the tree exactly as it records.
  const fs::path prefix = make_prefix();
  const std::string before = snapshot(prefix);

  // Refused archives change nothing, and leave nothing beside the prefix.
  const std::vector<std::pair<std::vector<TarEntry>, std::string>> refused = {
      {{{"bin/quorvelline_native_host", "x", "", false, 0755}},
       "The update does not hold the program bin/quorvelline_app"},
      {{{"bin/quorvelline_app", "new", "", false, 0755}, {"../x", "x"}},
       "The update archive holds a path with \"..\": ../x"},
  };
  for (const auto& [entries, error] : refused) {
    spit(root_ / "u.tar.gz", make_tar_gz(entries));
    auto r = install_archive(root_ / "u.tar.gz", prefix);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
    EXPECT_EQ(snapshot(prefix), before);
    std::vector<std::string> beside;
    // Only the prefix may remain in its parent folder: anything install put beside it while
    // working must be gone after a failure.
    for (auto& e : fs::directory_iterator(prefix.parent_path())) beside.push_back(e.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"quorvelline"});
  }

  spit(root_ / "u.tar.gz", make_tar_gz(testing::new_version_tree("2.0.0")));
  ASSERT_TRUE(install_archive(root_ / "u.tar.gz", prefix));
  // Finding "2.0.0" in the program shows it came from the new tree.
  EXPECT_NE(slurp(prefix / "bin/quorvelline_app").find("2.0.0"), std::string::npos);
  // The new tree holds no share/icons, so its absence shows the prefix was replaced rather than
  // merged with the old files.
  EXPECT_FALSE(fs::exists(prefix / "share/icons"));  // the old tree is gone as a whole
  std::vector<std::string> beside;
  for (auto& e : fs::directory_iterator(prefix.parent_path())) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"quorvelline"});
}

// The archive cannot know where it is installed; a menu reads the entry without the folder.
TEST_F(UpdateFiles, TheInstalledEntryNamesTheProgramAndIconInTheirFolder) {
  // The folder name holds a space, $, double quotes, a backtick, a backslash, a % before f and a
  // tab, which the desktop entry format treats specially in Exec or in any value.
  const fs::path base = root_ / "a $b \"c\" `d\\e 100%f\tg";
  const fs::path prefix = make_prefix_in(base);
  // The archive's entry names the icon and program bare; install must rewrite Icon and Exec to
  // paths under prefix and keep the other lines as they were.
  auto tree = testing::new_version_tree("2.0.0");
  tree.push_back({"share/applications/com.quorvelline.app.desktop",
                  "[Desktop Entry]\nType=Application\nName=Quorvelline\nIcon=com.quorvelline.app\n"
                  "Exec=quorvelline_app\nStartupWMClass=Quorvelline_app\n"});
  tree.push_back({"share/icons/hicolor/scalable/apps/com.quorvelline.app.svg", "<svg/>"});
  spit(root_ / "u.tar.gz", make_tar_gz(tree));
  auto installed = install_archive(root_ / "u.tar.gz", prefix);
  ASSERT_TRUE(installed) << installed.error();
  // Exec quotes the path (", `, $ and \ take a backslash, % is doubled: "%f" would be a field code),
  // then the value doubles every backslash and writes the tab out.
  const std::string folder = root_.string() + R"(/a \\$b \\"c\\" \\`d\\\\e 100%%f\tg/opt/quorvelline)";
  const fs::path entry = prefix / "share/applications/com.quorvelline.app.desktop";
  // Icon is not quoted like Exec: the value only doubles the backslash (d\\e) and writes the tab
  // out, while $, quotes and % stay; it points at the svg added to the tree.
  EXPECT_EQ(
      slurp(entry),
      "[Desktop Entry]\nType=Application\nName=Quorvelline\nIcon=" + root_.string() +
          R"(/a $b "c" `d\\e 100%f\tg/opt/quorvelline/share/icons/hicolor/scalable/apps/com.quorvelline.app.svg)"
          "\nExec=\"" +
          folder + "/bin/quorvelline_app\"\nStartupWMClass=Quorvelline_app\n");
  // The desktop's own checker reads it as the desktop entry format defines it.
  const fs::path validation = root_ / "validate.log";
  // The path goes in single quotes, which hold because the folder name has none; the validator's
  // output goes to a log that is printed only when it exits non-zero.
  EXPECT_EQ(testing::run_shell("desktop-file-validate '" + entry.string() + "' >'" + validation.string() +
                               "' 2>&1"),
            0)
      << slurp(validation);
  // Exactly one file remains in applications, so rewriting the entry leaves nothing beside it.
  std::vector<std::string> entries;
  for (auto& e : fs::directory_iterator(prefix / "share/applications"))
    entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<std::string>{"com.quorvelline.app.desktop"});
}

// A full disk shows only as failed writes in the middle of the unpack; the installed version stays.
TEST_F(UpdateFiles, AFullDiskDuringTheUnpackLeavesTheOldVersion) {
  // Mounting a tmpfs needs root, so without it the test is skipped.
  if (::getuid() != 0) GTEST_SKIP() << "a small disk of its own needs root (a private mount namespace)";
  // 1 MiB of random bytes, which gzip cannot shrink, so unpacking them needs far more than the 256
  // KiB disk holds.
  std::string filler(1 << 20, '\0');
  randombytes_buf(filler.data(), filler.size());
  auto tree = testing::new_version_tree("2.0.0");
  tree.push_back({"share/icons/hicolor/256x256/apps/com.quorvelline.app.png", filler});
  spit(root_ / "u.tar.gz", make_tar_gz(tree));  // outside the small disk
  const fs::path disk = root_ / "disk";
  fs::create_directories(disk);
  const fs::path report = root_ / "report";

  // The child mounts a 256 KiB disk that only it sees, installs there and writes what happened.
  const pid_t child = ::fork();
  if (child == 0) {
    // A new mount namespace, with every mount made private so the tmpfs does not show in the
    // parent's view; any failure exits with 77, which the parent turns into a skip.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
      ::_exit(77);
    }
    // The old install sits on the small disk itself, so whatever install writes beside it shares
    // the same 256 KiB.
    const fs::path prefix = make_prefix_in(disk);
    const std::string before = snapshot(prefix);
    auto r = install_archive(root_ / "u.tar.gz", prefix);
    std::string beside;
    for (auto& e : fs::directory_iterator(prefix.parent_path())) beside += e.path().filename().string() + " ";
    // The report lies under root_, outside the tmpfs, so the parent can read it: line one is
    // "installed" or the error, line two same or changed, line three the names beside the prefix;
    // _exit then leaves the child without running the test framework's exit handlers.
    spit(report, (r ? std::string("installed") : r.error()) + "\n" +
                     (snapshot(prefix) == before ? "same" : "changed") + "\n" + beside + "\n");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 77 means the namespace or the mount could not be set up.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::istringstream lines(slurp(report));
  std::string error, tree_state, beside;
  std::getline(lines, error);
  std::getline(lines, tree_state);
  std::getline(lines, beside);
  // rfind with position 0 tests for a prefix: the error names the large icon, whose write ran out
  // of space, followed by the system's text.
  EXPECT_EQ(error.rfind("Cannot unpack share/icons/hicolor/256x256/apps/com.quorvelline.app.png: ", 0), 0u)
      << error;
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(tree_state, "same");
  // The trailing space comes from how the child joins the names.
  EXPECT_EQ(beside, "quorvelline ");
}

TEST_F(UpdateFiles, OnlyAUserOwnedFolderOfItsOwnIsUpdated) {
  const fs::path prefix = make_prefix();
  const fs::path exe = prefix / "bin/quorvelline_app";
  // For a user-owned prefix holding only the program's own files, the folder above bin/ is
  // returned.
  auto ok = updatable_prefix(exe);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, prefix);

  // blocker turns the result into one text, marked when the error is flagged as the package
  // manager's, so each expectation checks message and flag together.
  auto blocker = [](const fs::path& program) {
    auto r = updatable_prefix(program);
    return r ? std::string("updatable")
             : (r.error().package_manager ? "package manager: " : "") + r.error().message;
  };
  // Not an install: a program outside bin/, and a build tree (which has its programs in bin/ too).
  spit(root_ / "build/debug/CMakeCache.txt", "# the build's settings");
  // The CMakeCache.txt beside bin/ is what sets this build folder apart from an install; the other
  // path is not under bin/ at all.
  spit(root_ / "build/debug/bin/quorvelline_app", "a program just built");
  for (const fs::path& built :
       {root_ / "build/app/shell/quorvelline_app", root_ / "build/debug/bin/quorvelline_app"}) {
    EXPECT_EQ(blocker(built), "This copy of Quorvelline (" + built.string() +
                                  ") is not an installed one, so it cannot update itself");
  }

  // One foreign file under share makes the prefix shared, and the message names it relative to the
  // prefix; it is removed afterwards so the ownership check below is met alone.
  spit(prefix / "share/other-program.txt", "not ours");
  EXPECT_EQ(blocker(exe),
            "Quorvelline is installed in " + prefix.string() +
                ", a folder it shares with other files (share/other-program.txt); update it with "
                "the new package instead");
  fs::remove(prefix / "share/other-program.txt");

  // The system's folders are the package manager's, also for root, who may write them.
  for (const char* system_wide : {"/usr/bin/quorvelline_app", "/usr/local/bin/quorvelline_app"}) {
    // The prefix is the parent of bin/, here /usr or /usr/local, and is refused for the package
    // manager even when the user could write it.
    EXPECT_EQ(blocker(system_wide),
              "package manager: Quorvelline is installed in " +
                  fs::path(system_wide).parent_path().parent_path().string() +
                  ", which this user may not change. A system-wide install is updated by "
                  "the system's package manager.");
  }
  // Handing the prefix to uid and gid 65534 makes it another user's folder, which must get the
  // same package-manager refusal as the system folders.
  ASSERT_EQ(::chown(prefix.c_str(), 65534, 65534), 0);
  EXPECT_EQ(blocker(exe), "package manager: Quorvelline is installed in " + prefix.string() +
                              ", which this user may not change. A system-wide install is updated by the "
                              "system's package manager.");
}

TEST(InstallTree, KnowsItsOwnEntries) {
  // Folders on the way to own files count as own, and the icon's name counts in any size folder or
  // as an svg.
  for (const char* own :
       {"bin", "bin/quorvelline_app", "bin/quorvelline_native_host", "share", "share/applications",
        "share/applications/com.quorvelline.app.desktop", "share/icons/hicolor/128x128/apps",
        "share/icons/hicolor/scalable/apps/com.quorvelline.app.svg",
        "share/icons/hicolor/32x32/apps/com.quorvelline.app.png"}) {
    EXPECT_TRUE(is_own_install_entry(own)) << own;
  }
  // Foreign: other names in own folders, an own name in the wrong folder, and a path that goes on
  // below an own file.
  for (const char* foreign : {"lib", "bin/bash", "share/applications/other.desktop", "share/doc",
                              "share/icons/hicolor/32x32/apps/other.png", "share/com.quorvelline.app",
                              "share/icons/hicolor/32x32/apps/com.quorvelline.app.png/x"}) {
    EXPECT_FALSE(is_own_install_entry(foreign)) << foreign;
  }
}

}  // namespace
}  // namespace quorvelline::update
