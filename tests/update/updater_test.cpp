// The self-updater against a registry stand-in on loopback: check, download, installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/environment.h"
#include "registry_server.h"
#include "update/download.h"
#include "update/install.h"
#include "update/manifest.h"
#include "update/update_check.h"

namespace zv::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Package path under the registry origin. url() adds the origin in front of it; path() gives the
// bare path that route tables are keyed by.
constexpr const char* kPath = "/api/packages/zelvar/generic/zelvar-desktop";
// "ci:s3cret"
constexpr const char* kAuthorization = "Basic Y2k6czNjcmV0";

// SHA-256 of 100,000 bytes as registry_server.py makes them, and of the empty input.
std::string sha256_of_file(const fs::path& file) {
  // The file name is single-quoted for the shell. The first 64 characters of sha256sum's output
  // are the hex digest that precedes the file name; a short read yields an empty string.
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[65] = {};
  if (std::fread(buffer, 1, 64, pipe) != 64) buffer[0] = '\0';
  ::pclose(pipe);
  return buffer;
}
constexpr const char* kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Creates a directory from the mkdtemp pattern and removes it, with all its content, on
// destruction.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/zv-update-test-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every test starts its own registry server and temporary directory. env_ points TMPDIR at that
// directory, so downloads land there instead of in the real temporary directory.
class UpdaterTest : public ::testing::Test {
 protected:
  // Registry base URL plus user name and password, or empty strings for both when credentials is
  // false.
  RegistrySettings settings(bool credentials = true) const {
    return {server_.origin() + kPath, credentials ? "ci" : "", credentials ? "s3cret" : ""};
  }
  std::string url(const std::string& rest) const { return server_.origin() + kPath + rest; }
  std::string path(const std::string& rest) const { return std::string(kPath) + rest; }

  // A route answering 200 with a manifest body. Its filename contains a space and a slash, and
  // both appear unescaped in the download URL that the check reports.
  static json manifest(const std::string& version) {
    return {{"status", 200},
            {"body", json{{"version", version},
                          {"filename", "zelvar desktop/x86_64"},
                          {"sha256", "ABC"},
                          {"size", 12}}
                         .dump()}};
  }

  // Clears events_ first, so each call's progress can be checked on its own. Every callback
  // appends the bytes downloaded so far and the expected total.
  Result<std::string> download(const std::string& url, const std::string& sha256) {
    events_.clear();
    return download_update(url, sha256, settings(), RequestOptions{}, env_,
                           [this](std::uint64_t downloaded, std::uint64_t total) {
                             events_.emplace_back(downloaded, total);
                           });
  }
  // download_update writes to this fixed subdirectory and file name under TMPDIR.
  fs::path download_file() const { return tmp_.path() / "zelvar-update/zelvar-desktop.new"; }

  testing::RegistryServer server_;
  TempDir tmp_;
  // Must stay declared after tmp_: members are initialised in declaration order, and this one
  // reads tmp_'s path.
  MapEnvironment env_{{"TMPDIR", tmp_.path().string()}};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> events_;
};

// The record's keys come in a fixed order, not sorted, and message is null when an update is
// found. The download URL is the package path, then 'latest', then the manifest filename. The
// configured credentials reach the server as Basic authorization.
TEST_F(UpdaterTest, CheckAnswersTheRecordInItsOrder) {
  server_.routes({{path("/latest/update.json"), manifest("20260501-0900")}});
  const auto record = check_for_update(settings(), {});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->dump(),
            R"({"available":true,"current":"20260428-0652","latest":"20260501-0900","notes":"",)"
            R"("download_url":")" +
                url("/latest/zelvar desktop/x86_64") + R"(","sha256":"ABC","message":null})");
  EXPECT_EQ(server_.requests()[0]["authorization"], kAuthorization);
}

// A non-200 status that curl does not count as an error, such as 204 or 206, gets the updater's
// own message. 404 and 500 carry curl's error text. A body that is not a valid manifest reports
// the JSON parser's position.
TEST_F(UpdaterTest, CheckFailures) {
  struct Case {
    json route;
    std::string error_start;
  };
  const Case cases[] = {
      {{{"status", 204}}, "Update-Server: HTTP 204"},
      {{{"status", 206}, {"body", "{}"}}, "Update-Server: HTTP 206"},
      {{{"status", 404}}, "HTTP-Fehler: The requested URL returned error: 404"},
      {{{"status", 500}}, "HTTP-Fehler: The requested URL returned error: 500"},
      {{{"status", 200}, {"body", R"({"version":"1","filename":"f"})"}},
       "Manifest-Parse: Failed to read JSON: missing field `sha256` at line 1 column 30"},
      {{{"status", 200}, {"body", "<html>"}},
       "Manifest-Parse: Failed to read JSON: expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    server_.routes({{path("/latest/update.json"), c.route}});
    const auto record = check_for_update(settings(), {});
    ASSERT_FALSE(record) << c.route.dump();
    EXPECT_EQ(record.error(), c.error_start) << c.route.dump();
  }
  const auto unconfigured = check_for_update(RegistrySettings{}, {});
  ASSERT_FALSE(unconfigured);
  EXPECT_THAT(unconfigured.error(), StartsWith("Update-Server: "));
}

// The server lists requests in arrival order. Even a redirect within the same origin drops the
// header. Authorization is therefore sent only on the first request of each download, and only
// when that request goes to the configured origin. A direct request to another origin gets none.
TEST_F(UpdaterTest, AuthorizationGoesOnlyToTheRegistryAndNeverAfterARedirect) {
  testing::RegistryServer other;
  other.routes({{"/build", {{"status", 200}, {"body", ""}}}});
  server_.routes({
      {path("/latest/update.json"), manifest("1")},
      {path("/same"), {{"status", 302}, {"location", path("/target")}}},
      {path("/target"), {{"status", 200}, {"body", ""}}},
      {path("/away"), {{"status", 307}, {"location", other.origin() + "/build"}}},
  });
  // An empty body with kEmptySha256 lets each download succeed without payload, so only the
  // request headers matter.
  ASSERT_TRUE(download(url("/same"), kEmptySha256));
  ASSERT_TRUE(download(url("/away"), kEmptySha256));
  ASSERT_TRUE(download(other.origin() + "/build", kEmptySha256));
  // This check is the fourth request to server_; with an empty user name and password it carries
  // no header.
  ASSERT_TRUE(check_for_update(settings(false), {}));  // no credentials configured

  const json own = server_.requests();
  ASSERT_EQ(own.size(), 4u);
  EXPECT_EQ(own[0]["authorization"], kAuthorization);  // /same
  EXPECT_EQ(own[1]["authorization"], nullptr);         // /target, after the redirect
  EXPECT_EQ(own[2]["authorization"], kAuthorization);  // /away
  EXPECT_EQ(own[3]["authorization"], nullptr);         // the check without credentials
  const json foreign = other.requests();
  ASSERT_EQ(foreign.size(), 2u);
  EXPECT_EQ(foreign[0]["authorization"], nullptr);  // redirected there
  EXPECT_EQ(foreign[1]["authorization"], nullptr);  // asked directly
}

TEST_F(UpdaterTest, FollowsFiveRedirectsButNotSix) {
  json routes;
  // Builds hop0 to hop5, each a 301 to the next, and hop6 answers 200. Starting at hop1 takes five
  // redirects and succeeds. Starting at hop0 takes six, and curl stops at its limit of five.
  for (int i = 0; i < 6; ++i) {
    routes[path("/hop" + std::to_string(i))] = {{"status", 301},
                                                {"location", path("/hop" + std::to_string(i + 1))}};
  }
  routes[path("/hop6")] = {{"status", 200}, {"body", ""}};
  server_.routes(routes);
  EXPECT_TRUE(download(url("/hop1"), kEmptySha256));
  const auto six = download(url("/hop0"), kEmptySha256);
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error(), "HTTP-Fehler: Maximum (5) redirects followed");
}

TEST_F(UpdaterTest, DownloadsInChunksWithProgressAndMakesTheFileExecutable) {
  server_.routes({{path("/b"), {{"size", 100000}}},
                  {path("/chunked"), {{"size", 100000}, {"chunked", true}}}});
  // Under umask 077 the file's 0755 mode cannot come from the creation mask, so the check proves
  // the mode is set explicitly. The old mask is restored after the second download.
  const mode_t old_mask = ::umask(077);
  // The mismatch error ends with the computed digest after its last space, so a deliberately wrong
  // expected value reveals the real one.
  auto first = download(url("/b"), "0");  // learn the digest from the mismatch text
  ASSERT_FALSE(first);
  const std::string digest = first.error().substr(first.error().rfind(' ') + 1);
  EXPECT_FALSE(fs::exists(download_file())) << "a mismatch leaves no file";

  // An uppercased digest must still be accepted, so the comparison ignores hex case.
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto done = download(url("/b"), upper);
  ::umask(old_mask);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, download_file().string());
  // For 100000 bytes, progress arrives once at 65536 bytes and once at the end. The total is the
  // announced Content-Length.
  EXPECT_THAT(events_, ElementsAre(std::pair<std::uint64_t, std::uint64_t>{65536, 100000},
                                   std::pair<std::uint64_t, std::uint64_t>{100000, 100000}));
  EXPECT_EQ(sha256_of_file(download_file()), digest);
  struct stat info {};
  ASSERT_EQ(::stat(download_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat(download_file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u) << "the download directory is private";

  // A chunked reply announces no length, so the total is reported as 0 in every event.
  ASSERT_TRUE(download(url("/chunked"), digest));
  EXPECT_THAT(events_, ElementsAre(std::pair<std::uint64_t, std::uint64_t>{65536, 0},
                                   std::pair<std::uint64_t, std::uint64_t>{100000, 0}));
}

// An empty body triggers no progress callback but still leaves an empty file.
TEST_F(UpdaterTest, DownloadEdgeCases) {
  server_.routes({{path("/empty"), {{"body", ""}}},
                  {path("/partial"), {{"status", 206}, {"body", "x"}}},
                  {path("/gone"), {{"status", 404}}}});
  const auto empty = download(url("/empty"), kEmptySha256);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(fs::file_size(download_file()), 0u);

  // The expected digest is compared exactly as given. A leading blank makes it mismatch, and the
  // message shows it verbatim, hence two spaces after 'erwartet'.
  const auto blank = download(url("/empty"), std::string(" ") + kEmptySha256);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), std::string("SHA256-Mismatch: erwartet  ") + kEmptySha256 +
                               ", berechnet " + kEmptySha256);
  // An empty expected digest does not skip the check; it fails like any other mismatch.
  const auto nothing = download(url("/empty"), "");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), std::string("SHA256-Mismatch: erwartet , berechnet ") + kEmptySha256);

  // Removing the download directory first lets the next check prove that a 206 reply is rejected
  // before the directory is created.
  fs::remove_all(tmp_.path() / "zelvar-update");
  const auto partial = download(url("/partial"), kEmptySha256);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error(), "Download HTTP 206");
  EXPECT_FALSE(fs::exists(tmp_.path() / "zelvar-update")) << "nothing touched before a 200";

  const auto gone = download(url("/gone"), kEmptySha256);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "HTTP-Fehler: The requested URL returned error: 404");

  // Needs nothing listening on loopback port 9. The refused connection then yields curl's error
  // text behind the usual prefix.
  const auto refused = download("http://127.0.0.1:9/x", kEmptySha256);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("HTTP-Fehler: "));
}

// Each block sets up one layout another user could exploit, through TMPDIR. The download must
// refuse it and leave any target outside untouched.
TEST_F(UpdaterTest, RefusesDownloadPlacesOthersCouldTamperWith) {
  server_.routes({{path("/empty"), {{"body", ""}}}});
  // A TMPDIR below a regular file: the directory cannot be made.
  std::ofstream(tmp_.path() / "file") << "x";
  env_.set("TMPDIR", (tmp_.path() / "file").string());
  auto below_file = download(url("/empty"), kEmptySha256);
  ASSERT_FALSE(below_file);
  EXPECT_EQ(below_file.error(), "Not a directory (os error 20)");

  // A link planted in place of the directory, or of the file.
  env_.set("TMPDIR", (tmp_.path() / "shared").string());
  fs::create_directories(tmp_.path() / "shared");
  fs::create_directories(tmp_.path() / "elsewhere");
  // With a directory link in place of the download directory, the download fails with ENOTDIR
  // instead of following the link, and nothing is written into the link's target.
  fs::create_directory_symlink(tmp_.path() / "elsewhere", tmp_.path() / "shared/zelvar-update");
  const auto linked_dir = download(url("/empty"), kEmptySha256);
  ASSERT_FALSE(linked_dir);
  EXPECT_EQ(linked_dir.error(), "Not a directory (os error 20)");
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "elsewhere"));

  fs::remove(tmp_.path() / "shared/zelvar-update");
  fs::create_directories(tmp_.path() / "shared/zelvar-update");
  // A dangling link in place of the file: opening it fails with ELOOP, and the file the link
  // points at is not created.
  fs::create_symlink(tmp_.path() / "elsewhere/victim",
                     tmp_.path() / "shared/zelvar-update/zelvar-desktop.new");
  const auto linked_file = download(url("/empty"), kEmptySha256);
  ASSERT_FALSE(linked_file);
  EXPECT_EQ(linked_file.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(fs::exists(tmp_.path() / "elsewhere/victim"));

  // A directory of another user.
  fs::remove(tmp_.path() / "shared/zelvar-update/zelvar-desktop.new");
  // Handing the directory to another uid and gid needs root privileges. The download then fails
  // with EPERM.
  ASSERT_EQ(::chown((tmp_.path() / "shared/zelvar-update").c_str(), 65534, 65534), 0);
  const auto foreign = download(url("/empty"), kEmptySha256);
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "Operation not permitted (os error 1)");
}

// These wait out the 15-second limit.
TEST_F(UpdaterTest, DownloadTimeLimitCoversTheWholeBody) {
  // The route's stall of 20 exceeds the limit. The limit therefore covers receiving the whole
  // body, not only connecting.
  server_.routes({{path("/slow"), {{"size", 100000}, {"stall", 20}}}});
  const auto slow = download(url("/slow"), kEmptySha256);
  ASSERT_FALSE(slow);
  EXPECT_THAT(slow.error(), HasSubstr("timed out"));
  EXPECT_TRUE(fs::exists(download_file())) << "the partial file stays until the next attempt";
}

TEST_F(UpdaterTest, CheckTimeLimit) {
  // The check has its own time limit, and it reports the timeout behind the usual HTTP error
  // prefix.
  server_.routes({{path("/latest/update.json"), {{"body", R"({"version":"1"})"}, {"stall", 20}}}});
  const auto record = check_for_update(settings(), {});
  ASSERT_FALSE(record);
  EXPECT_THAT(record.error(), StartsWith("HTTP-Fehler: "));
  EXPECT_THAT(record.error(), HasSubstr("timed out"));
}

// openssl creates a one-day self-signed certificate for 127.0.0.1. The check must fail certificate
// verification rather than accept it, even with credentials configured.
TEST(UpdaterTls, SelfSignedCertificatesAreRefused) {
  TempDir dir;
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
      (dir.path() / "key.pem").string() + "' -out '" + (dir.path() / "cert.pem").string() +
      "' >/dev/null 2>&1";
  // std::system returns 0 only when the shell and openssl both succeed; their output is discarded.
  ASSERT_EQ(std::system(command.c_str()), 0);
  testing::RegistryServer tls(dir.path() / "cert.pem", dir.path() / "key.pem");
  const auto record = check_for_update({tls.origin() + kPath, "ci", "s3cret"}, {});
  ASSERT_FALSE(record);
  EXPECT_THAT(record.error(), StartsWith("HTTP-Fehler: SSL certificate problem"));
}

}  // namespace
}  // namespace zv::update
