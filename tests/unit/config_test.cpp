/*
 * Tests the config module. `to_file_text` and `parse_file_text` convert a Config to and from a
 * fixed JSON layout, and `Config::load_or_create` finds, migrates or creates the file, wrapping
 * failures in an Error with context. `save` writes through a temporary file, while `trust_device`,
 * `is_trusted` and `forget_device` manage trusted devices whose tokens are stored only as hashes.
 * The ConfigFolder fixture points XDG_CONFIG_HOME at a fresh random temporary folder and restores
 * it afterwards, so the default location resolves inside that folder. Trust adds a Config whose
 * file lies there.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "config.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "log.hpp"
#include "paths.hpp"

namespace kestrova::config {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  // Binary mode keeps the bytes exactly as written, so file contents compare exactly.
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, std::string_view text) {
  // Parent folders are created first, so tests can write into Palavine or Kestrova folders that do
  // not exist yet.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh folder per test, with XDG_CONFIG_HOME pointing into it so the
// default location never touches the real user's files.
class ConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::array<unsigned char, 8> salt{};
    // Eight random bytes as hex give each test its own folder name.
    crypto::random_bytes(salt);
    root_ = fs::temp_directory_path() / ("kestrova-config-" + crypto::to_hex(salt));
    fs::create_directories(root_);
    // The old value is saved only when set, so TearDown can tell unset apart from empty.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_xdg_ = old;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_xdg_) setenv("XDG_CONFIG_HOME", saved_xdg_->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root_);
  }

  fs::path root_;
  std::optional<std::string> saved_xdg_;
};

// A lower-case version-4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(ConfigText, WritesFixedPrettyLayout) {
  Config c;
  c.server_id = "id-1";
  c.name = "Dana's \"PC\" \\ \xc3\xa9\n\x01\x7f";
  c.port = 8080;
  // Device fields in order: device_id, name, token_hash, added_unix.
  c.trusted = {{"p1", "Phone", "ab12", 1700000000}, {"p2", "Tab", "cd34", 0}};
  const std::string expected =
      "{\n"
      "  \"server_id\": \"id-1\",\n"
      "  \"name\": \"Dana's \\\"PC\\\" \\\\ \xc3\xa9\\n\\u0001\x7f\",\n"
      "  \"port\": 8080,\n"
      "  \"trusted\": [\n"
      "    {\n"
      "      \"device_id\": \"p1\",\n"
      "      \"name\": \"Phone\",\n"
      "      \"token_hash\": \"ab12\",\n"
      "      \"added_unix\": 1700000000\n"
      "    },\n"
      "    {\n"
      "      \"device_id\": \"p2\",\n"
      "      \"name\": \"Tab\",\n"
      "      \"token_hash\": \"cd34\",\n"
      "      \"added_unix\": 0\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(to_file_text(c), expected);

  // Parsing the written text gives back the same name, port and devices.
  const Config back = parse_file_text(expected);
  EXPECT_EQ(back.name, c.name);
  EXPECT_EQ(back.port, 8080);
  EXPECT_EQ(back.trusted, c.trusted);
}

TEST(ConfigText, ReadsAnyKeyOrderAndSkipsUnknownKeys) {
  // Unknown keys with nested values, including null and a negative fraction, are skipped.
  // added_unix accepts the largest unsigned 64-bit value, and 65535 is the top of the port range.
  const Config c = parse_file_text(R"({"port": 65535, "extra": {"a": [1, {"b": null}], "c": -2.5},
    "name": "n", "server_id": "s",
    "trusted": [{"added_unix": 18446744073709551615, "note": [[]], "token_hash": "h", "name": "p", "device_id": "d"}]}
  )");
  EXPECT_EQ(c.server_id, "s");
  EXPECT_EQ(c.name, "n");
  EXPECT_EQ(c.port, 65535);
  EXPECT_EQ(c.trusted, (std::vector<TrustedDevice>{{"d", "p", "h", 18446744073709551615u}}));

  // A missing "trusted" key gives an empty list, and port 0 is accepted.
  const Config bare = parse_file_text(R"({"server_id": "s", "name": "n", "port": 0})");
  EXPECT_EQ(bare.port, 0);
  EXPECT_TRUE(bare.trusted.empty());
}

// Each bad file fails with "parsing {path}" (or "reading {path}"), its cause
// naming the field and where it sits, and the file is left as it was.
TEST_F(ConfigFolder, BadFilesFailWithContextAndPosition) {
  struct Case {
    const char* what;
    const char* text;  // nullptr: the path is a folder, so reading fails
    const char* cause;
  };
  const Case cases[] = {
      {"missing port", "{\n  \"server_id\": \"s\",\n  \"name\": \"n\",\n  \"trusted\": []\n}",
       "missing field `port` at line 5 column 1"},
      {"duplicate key", "{\n  \"server_id\": \"s\",\n  \"name\": \"n\",\n  \"port\": 1978,\n  \"port\": 1979\n}",
       "duplicate field `port` at line 5 column 8"},
      {"wrong type", "{\n  \"server_id\": \"s\",\n  \"name\": \"n\",\n  \"port\": \"1978\"\n}",
       "invalid type for field `port`: found a string, expected an integer from 0 to 65535 at line 4 column 16"},
      {"port out of range", "{\n  \"server_id\": \"s\",\n  \"name\": \"n\",\n  \"port\": 70000\n}",
       "invalid value for field `port`: 70000, expected an integer from 0 to 65535 at line 4 column 15"},
      {"negative added_unix",
       "{\"server_id\": \"s\", \"name\": \"n\", \"port\": 1,\n"
       " \"trusted\": [{\"device_id\": \"d\", \"name\": \"p\", \"token_hash\": \"h\", \"added_unix\": -5}]}",
       "invalid value for field `added_unix`: -5, expected a non-negative integer at line 2 column 80"},
      {"device without token_hash",
       "{\"server_id\": \"s\", \"name\": \"n\", \"port\": 1,\n"
       " \"trusted\": [{\"device_id\": \"d\", \"name\": \"p\", \"added_unix\": 5}]}",
       "missing field `token_hash` at line 2 column 61"},
      {"trailing garbage", "{\"server_id\": \"s\", \"name\": \"n\", \"port\": 1} x",
       "parse error at line 1, column 44: syntax error while parsing value - invalid literal; last read: '1} x'; "
       "expected end of input"},
      {"not an object", "[]", "invalid type: found an array, expected a configuration object at line 1 column 1"},
      {"unreadable", nullptr, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = root_ / "config.json";
    // Each case starts from a clean path. The unreadable case makes config.json a folder, so
    // reading fails with the system message.
    fs::remove_all(path);
    if (c.text) {
      write_text(path, c.text);
    } else {
      fs::create_directories(path);
    }
    try {
      Config::load_or_create(path);
      ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
      // The message names the step and the file; causes holds the single underlying reason.
      EXPECT_EQ(e.message(), (c.text ? "parsing " : "reading ") + path.string());
      EXPECT_EQ(e.causes(), std::vector<std::string>{c.cause});
    }
    if (c.text) {
      // A bad file is neither rewritten nor replaced with defaults.
      EXPECT_EQ(read_text(path), c.text);
    }
  }
}

TEST(ConfigHostName, TrailingLocalSuffixesAreRemoved) {
  // Only exact lower-case ".local" suffixes are removed, repeatedly. ".localdomain" and upper case
  // stay, spaces are not trimmed, ".local" alone leaves an empty name, and no host name gives "My
  // Computer".
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"desk.local", "desk"},       {"desk.local.local", "desk"}, {"desk.localdomain", "desk.localdomain"},
      {"desk.LOCAL", "desk.LOCAL"}, {" desk ", " desk "},          {".local", ""},
      {std::nullopt, "My Computer"},
  };
  for (const auto& [host, name] : cases) EXPECT_EQ(display_name_for_host(host), name) << host.value_or("(none)");
}

TEST_F(ConfigFolder, FirstRunCreatesTheDefaultFile) {
  // nullopt selects the default location, XDG_CONFIG_HOME/Kestrova/config.json.
  const Config c = Config::load_or_create(std::nullopt);
  const fs::path expected_path = root_ / "Kestrova" / "config.json";
  EXPECT_EQ(c.path, expected_path);
  EXPECT_TRUE(std::regex_match(c.server_id, kUuid)) << c.server_id;
  EXPECT_EQ(c.name, display_name_for_host(paths::host_name()));
  // A new file has a fresh UUID, a name derived from the host, port 1978 and an empty trusted
  // list.
  EXPECT_EQ(read_text(expected_path), "{\n  \"server_id\": \"" + c.server_id + "\",\n  \"name\": \"" + c.name +
                                          "\",\n  \"port\": 1978,\n  \"trusted\": []\n}");
  // A second load reads the file rather than generating a new id.
  EXPECT_EQ(Config::load_or_create(std::nullopt).server_id, c.server_id);
}

TEST_F(ConfigFolder, ExplicitPathCreatesMissingFolders) {
  const fs::path path = root_ / "a" / "b" / "settings.json";
  Config c = Config::load_or_create(path);
  EXPECT_TRUE(fs::is_regular_file(path));
  // An explicit path does not create the default Kestrova folder.
  EXPECT_FALSE(fs::exists(root_ / "Kestrova"));
  // `trust_device` saves at once, so a reload sees the device.
  c.trust_device("d1", "Phone");
  const Config again = Config::load_or_create(path);
  EXPECT_EQ(again.server_id, c.server_id);
  EXPECT_EQ(again.trusted, c.trusted);
}

// The legacy text carries extra keys, "theme" and "colour", which migration drops.
constexpr const char* kLegacyText =
    R"({"server_id": "legacy-id", "theme": "dark", "name": "Old", "port": 2000,
        "trusted": [{"device_id": "d", "name": "p", "token_hash": "h", "added_unix": 7, "colour": 3}]})";

TEST_F(ConfigFolder, LegacyFileIsMigratedAndLeftInPlace) {
  const fs::path legacy = root_ / "Palavine" / "config.json";
  write_text(legacy, kLegacyText);

  // Logging is set up before capture so the migration line is printed to the captured stdout.
  log::init(std::nullopt);
  ::testing::internal::CaptureStdout();
  const Config c = Config::load_or_create(std::nullopt);
  // The flush moves any buffered output into the capture before it is read.
  std::fflush(stdout);
  const std::string logged = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("kestrova_server::config: migrated config from " + legacy.string() + " devices=1\n"),
            std::string::npos)
      << logged;

  Config expected;
  expected.server_id = "legacy-id";
  expected.name = "Old";
  expected.port = 2000;
  expected.trusted = {{"d", "p", "h", 7}};
  EXPECT_EQ(c.path, root_ / "Kestrova" / "config.json");
  // The new file holds exactly what `to_file_text` writes for the migrated values, without the
  // unknown keys.
  EXPECT_EQ(read_text(c.path), to_file_text(expected));
  // The legacy file is left byte for byte as it was.
  EXPECT_EQ(read_text(legacy), kLegacyText);
}

TEST_F(ConfigFolder, LegacyFileIsIgnoredWhenNewFileExistsOrLegacyIsInvalid) {
  const fs::path legacy = root_ / "Palavine" / "config.json";
  const fs::path current = root_ / "Kestrova" / "config.json";

  write_text(legacy, kLegacyText);
  write_text(current, R"({"server_id": "new-id", "name": "n", "port": 1})");
  // An existing new file wins over the legacy one.
  EXPECT_EQ(Config::load_or_create(std::nullopt).server_id, "new-id");

  fs::remove(current);
  // This legacy text lacks "port" and does not parse. The result is a fresh config with the
  // default port rather than an error, and the legacy file stays as written.
  write_text(legacy, R"({"server_id": "legacy-id", "name": "Old"})");
  const Config fresh = Config::load_or_create(std::nullopt);
  EXPECT_TRUE(std::regex_match(fresh.server_id, kUuid));
  EXPECT_EQ(fresh.port, 1978);
  EXPECT_EQ(read_text(legacy), R"({"server_id": "legacy-id", "name": "Old"})");
}

// The temporary file takes the extension "json.tmp". When it cannot be
// written (here a folder stands in its way) the save fails with the bare
// system error and the file already in place is untouched.
TEST_F(ConfigFolder, FailedSaveLeavesTheOldFile) {
  const std::pair<const char*, const char*> cases[] = {
      {"config.json", "config.json.tmp"}, {"settings", "settings.json.tmp"}, {"my.conf", "my.json.tmp"}};
  for (const auto& [file, temp] : cases) {
    SCOPED_TRACE(file);
    Config c;
    c.path = root_ / file;
    c.server_id = "s";
    c.name = "old";
    // The first save succeeds and creates the file whose contents must survive.
    c.save();
    const std::string before = read_text(c.path);
    // A folder at the temporary path makes the next save fail.
    fs::create_directory(root_ / temp);

    c.name = "new";
    try {
      c.save();
      ADD_FAILURE() << "saved";
    } catch (const Error& e) {
      // The chain holds only the system error, with no context added.
      EXPECT_EQ(e.chain(), std::vector<std::string>{"Is a directory"});
    }
    // The failed save leaves the earlier content in place.
    EXPECT_EQ(read_text(c.path), before);
  }
}

class Trust : public ConfigFolder {
 protected:
  void SetUp() override {
    ConfigFolder::SetUp();
    config_.path = root_ / "config.json";
    config_.server_id = "s";
    config_.name = "desk";
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& d : config_.trusted) out.push_back(d.device_id);
    return out;
  }
  Config config_;
};

TEST_F(Trust, TokenIsFreshHexAndOnlyItsDigestIsStored) {
  const auto before = std::chrono::system_clock::now();
  // `trust_device` returns the plain token and saves the config.
  const std::string token = config_.trust_device("d1", "Phone");
  const auto after = std::chrono::system_clock::now();

  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}"))) << token;
  // Pins `hash_token` to a known 64-hex-digit digest of "abc".
  EXPECT_EQ(hash_token("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_EQ(config_.trusted.size(), 1u);
  const TrustedDevice& d = config_.trusted[0];
  EXPECT_EQ(d.token_hash, hash_token(token));
  const auto seconds = [](auto t) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  };
  // added_unix is whole seconds, bounded by clock reads taken before and after the call.
  EXPECT_GE(d.added_unix, seconds(before));
  EXPECT_LE(d.added_unix, seconds(after));

  const std::string file = read_text(config_.path);
  EXPECT_NE(file.find(d.token_hash), std::string::npos);
  // The file holds the digest but never the token itself.
  EXPECT_EQ(file.find(token), std::string::npos);
  // Each call generates a new token.
  EXPECT_NE(config_.trust_device("d2", "Tab"), token);
}

TEST_F(Trust, SameNameUnderNewIdReplacesOldEntry) {
  const std::string old_token = config_.trust_device("A", "Phone");
  config_.trust_device("C", "Tablet");
  const std::string new_token = config_.trust_device("B", "Phone");
  // Trusting B under the name "Phone" removes A, which had the same name. The new entry goes at
  // the end, after C.
  EXPECT_EQ(ids(), (std::vector<std::string>{"C", "B"}));
  EXPECT_FALSE(config_.is_trusted("A", old_token));
  EXPECT_TRUE(config_.is_trusted("B", new_token));
  EXPECT_EQ(parse_file_text(read_text(config_.path)).trusted, config_.trusted);
}

TEST_F(Trust, SameIdTwiceKeepsOneEntryWithTheNewToken) {
  const std::string first = config_.trust_device("A", "Phone");
  // Trusting the same id again keeps one entry with the new name, and the first token stops
  // working.
  const std::string second = config_.trust_device("A", "Renamed");
  ASSERT_EQ(config_.trusted.size(), 1u);
  EXPECT_EQ(config_.trusted[0].name, "Renamed");
  EXPECT_FALSE(config_.is_trusted("A", first));
  EXPECT_TRUE(config_.is_trusted("A", second));
}

TEST_F(Trust, TokenMustMatchTheIdAndTheExactDigest) {
  const std::string a = config_.trust_device("A", "Phone");
  const std::string b = config_.trust_device("B", "Tablet");
  EXPECT_FALSE(config_.is_trusted("A", b));
  // Ids compare case-sensitively.
  EXPECT_FALSE(config_.is_trusted("a", a));
  EXPECT_FALSE(config_.is_trusted("A", ""));

  // Upper-casing the stored digest breaks the match, so the comparison is exact on lower-case hex.
  for (char& ch : config_.trusted[0].token_hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(config_.is_trusted("A", a));
}

TEST_F(Trust, ForgetPrefersIdOverName) {
  // The second entry's id equals the first entry's name, so one key matches two entries.
  config_.trusted = {{"k1", "Phone", "h1", 1}, {"Phone", "Tab", "h2", 2}, {"z", "Desk", "h3", 3}};

  EXPECT_EQ(config_.forget_device("nobody"), std::nullopt);
  // When nothing is removed, nothing is saved and the file is never created.
  EXPECT_FALSE(fs::exists(config_.path));  // nothing removed, nothing written

  // "Phone" matches the second entry by id before the first entry by name.
  EXPECT_EQ(config_.forget_device("Phone"), (TrustedDevice{"Phone", "Tab", "h2", 2}));
  // "Desk" matches no id, so the lookup falls back to names.
  EXPECT_EQ(config_.forget_device("Desk"), (TrustedDevice{"z", "Desk", "h3", 3}));
  EXPECT_EQ(ids(), std::vector<std::string>{"k1"});
  // Forgetting saves, so the file matches the list in memory.
  EXPECT_EQ(parse_file_text(read_text(config_.path)).trusted, config_.trusted);
}

}  // namespace
}  // namespace kestrova::config
