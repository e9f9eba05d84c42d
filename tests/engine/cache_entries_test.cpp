// The entry readers on entries the real browsers wrote: each sampled file reads as its manifest
// says, damaged and cut entries read as no entry, responses not worth a file are told apart, and
// plain files under a browser's kind of name are not taken for entries.
#include "engine/cache/CacheFiles.h"
#include "engine/cache/ChromiumSimpleEntry.h"
#include "engine/cache/FirefoxEntry.h"
#include "engine/cache/ContentCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/BytesFile.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

using test::FixtureEntry;

// Returns the bytes of the sampled file `file` from the first sampled cache whose Browser matches.
// An unknown browser gives an empty string, which the readers then see as an empty file.
std::string EntryBytes(const std::string& browser, const std::string& file) {
  for (const test::BrowserCache& cache : test::BrowserCaches())
    if (browser == cache.Browser) return test::ReadFile(test::FixtureEntriesFolder(cache) + "/" + file);
  return {};
}

// The sampled entry of a browser whose URL ends in `urlEnd`.
FixtureEntry EntryFor(const std::string& browser, const std::string& urlEnd) {
  // Takes the first manifest entry whose URL ends with `urlEnd`, so a suffix shared by two URLs
  // picks whichever the manifest lists first.
  for (const FixtureEntry& entry : test::FixtureManifest(browser))
    if (entry.Url.ends_with(urlEnd)) return entry;
  // A missing entry records a failure but lets the test go on with a default FixtureEntry, whose
  // empty File then reads as no bytes.
  ADD_FAILURE() << "no " << browser << " entry for " << urlEnd;
  return {};
}

// Reads `bytes` as a cache file called `name` through an in-memory file. The name decides which
// kinds of reading are tried, as the naming tests at the end show.
CacheFileReading Read(const std::string& name, const std::string& bytes) {
  return ReadCacheFile(name, platform::BytesFile(bytes));
}

// `bytes` with the first `from` replaced by `to`, which must be as long.
std::string Edited(std::string bytes, const std::string& from, const std::string& to) {
  // Equal lengths keep every offset after the edit where it was, so a header edit cannot move the
  // body or a trailing record.
  EXPECT_EQ(from.size(), to.size());
  const std::size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // When `from` is absent, the failure is recorded and the bytes come back unchanged.
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

void PutLittleEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Lowest byte first: 0x01020304 is written as 04 03 02 01 starting at `at`.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void PutBigEndian32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Highest byte first: 0x01020304 is written as 01 02 03 04 starting at `at`.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (3 - i)));
}

TEST(CacheEntriesTest, EverySampledFileReadsAsItsManifestSays) {
  const auto files = platform::MakeSystemFileSystem();
  const auto manifest = test::FixtureManifest();
  // Keeps an empty or wrongly found manifest from passing by checking nothing.
  ASSERT_GE(manifest.size(), 30u);
  for (const FixtureEntry& fixture : manifest) {
    SCOPED_TRACE(fixture.Browser + " " + fixture.File + " " + fixture.Url);
    const std::string bytes = EntryBytes(fixture.Browser, fixture.File);
    const CacheFileReading reading = Read(fixture.File, bytes);
    // Files the manifest marks incomplete or bookkeeping must be left uncopied rather than read as
    // entries.
    const bool unfinished = fixture.Original == "incomplete" || fixture.Original == "bookkeeping";
    if (unfinished) {
      EXPECT_EQ(reading.Kind, CacheFileKind::NotCopied);
      continue;
    }
    ASSERT_EQ(reading.Kind, CacheFileKind::Entry);
    EXPECT_EQ(reading.Entry.Url, fixture.Url);
    EXPECT_EQ(IsWorthAFile(reading.Entry), fixture.Copied);
    // The raw body slice is compared with the site file only for entries worth a file that are
    // stored without a content coding.
    if (!fixture.Copied || !reading.Entry.ContentEncoding.empty()) continue;
    // The slice runs from BodyOffset for BodyLength bytes, so a wrong offset or length shows as a
    // mismatch with the file at the fixture's path.
    EXPECT_EQ(bytes.substr(static_cast<std::size_t>(reading.Entry.BodyOffset),
                           static_cast<std::size_t>(reading.Entry.BodyLength)),
              test::ReadFile(test::OriginalPath(fixture)))
        << "the body lies where the reader says";
  }
}

TEST(CacheEntriesTest, GivesTheResponseFieldsAndWhereTheBodyLies) {
  struct Case {
    std::string browser, urlEnd, contentType, contentEncoding;
    std::int64_t bodyOffset, bodyLength;
  };
  // A bodyLength of -1 skips the length check for the coded pages. Firefox bodies start at byte 0,
  // and Chromium bodies start after the bytes summed in their offsets.
  const Case cases[] = {
      {"firefox", "/img/anim.gif", "image/gif", "", 0, 54},
      {"firefox", "/page-gzip.html", "text/html", "gzip", 0, -1},
      {"firefox", "/page-br.html", "text/html", "br", 0, -1},
      {"chromium", "/img/anim.gif", "image/gif", "", 24 + 76, 54},
      {"chromium", "/page-zstd.html", "text/html", "zstd", 24 + 80, -1},  // a frame's key is longer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.browser + c.urlEnd);
    const std::string bytes = EntryBytes(c.browser, EntryFor(c.browser, c.urlEnd).File);
    const CacheFileReading reading = Read(EntryFor(c.browser, c.urlEnd).File, bytes);
    ASSERT_EQ(reading.Kind, CacheFileKind::Entry);
    EXPECT_EQ(reading.Entry.Status, 200);
    EXPECT_EQ(reading.Entry.Method, "GET");
    EXPECT_EQ(reading.Entry.ContentType, c.contentType);
    EXPECT_EQ(reading.Entry.ContentEncoding, c.contentEncoding);
    EXPECT_EQ(reading.Entry.BodyOffset, c.bodyOffset);
    if (c.bodyLength >= 0) {
      EXPECT_EQ(reading.Entry.BodyLength, c.bodyLength);
    }
    // ContentLength is compared with BodyLength in every case, so each sampled response must have
    // announced a length equal to its stored body.
    EXPECT_EQ(reading.Entry.ContentLength, reading.Entry.BodyLength);
    EXPECT_FALSE(reading.Entry.Truncated);
  }
}

TEST(CacheEntriesTest, NoShorterPartOfAnEntryIsAnEntry) {
  // Both readers get each prefix of both browsers' files, so a cut file must also be refused by
  // the reader of the other format.
  for (const std::string browser : {"firefox", "chromium"}) {
    const std::string bytes = EntryBytes(browser, EntryFor(browser, "/img/photo.jpg").File);
    // Every length from 0 to one byte short of the whole file is tried, so a field read past the
    // end of a cut file shows up as one failing length.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      const std::string part = bytes.substr(0, length);
      EXPECT_FALSE(ReadFirefoxEntry(platform::BytesFile(part)).has_value()) << browser << " " << length;
      EXPECT_FALSE(ReadChromiumEntry(platform::BytesFile(part)).has_value()) << browser << " " << length;
    }
  }
}

TEST(CacheEntriesTest, DamagedEntriesAreNoEntries) {
  const std::string firefox = EntryBytes("firefox", EntryFor("firefox", "/img/anim.gif").File);
  const std::string chromium = EntryBytes("chromium", EntryFor("chromium", "/img/anim.gif").File);
  struct Case {
    const char* name;
    std::function<std::optional<CacheEntry>()> read;
  };
  // Each damage works on a fresh copy of the sample, so the cases never add up.
  const auto firefoxWith = [&](const std::function<void(std::string&)>& damage) {
    std::string bytes = firefox;
    damage(bytes);
    return ReadFirefoxEntry(platform::BytesFile(bytes));
  };
  const auto chromiumWith = [&](const std::function<void(std::string&)>& damage) {
    std::string bytes = chromium;
    damage(bytes);
    return ReadChromiumEntry(platform::BytesFile(bytes));
  };
  // Firefox metadata: 4-byte hash, one chunk hash, then the version, ..., the key size.
  const std::size_t header = 54 + 4 + 2;
  // 54 is the anim.gif body length given above, so the Firefox metadata begins at byte 54. After
  // its 4- and 2-byte hashes comes the version at byte 60, with the key size 24 bytes further on;
  // the file's last four bytes hold where the metadata starts, big-endian. The Chromium cases put
  // the version at byte 8 and the key length at byte 12, little-endian, and the body's end record
  // right after its 54 bytes at byte 154.
  const Case cases[] = {
      {"Firefox: metadata said to start past the end",
       [&] { return firefoxWith([](std::string& b) { PutBigEndian32(b, b.size() - 4, static_cast<std::uint32_t>(b.size())); }); }},
      {"Firefox: metadata said to start at the largest offset",
       [&] { return firefoxWith([](std::string& b) { PutBigEndian32(b, b.size() - 4, 0xFFFFFFFF); }); }},
      {"Firefox: metadata said to start inside the body",
       [&] { return firefoxWith([](std::string& b) { PutBigEndian32(b, b.size() - 4, 10); }); }},
      {"Firefox: another version",
       [&] { return firefoxWith([&](std::string& b) { PutBigEndian32(b, header, 5); }); }},
      {"Firefox: key longer than the file",
       [&] { return firefoxWith([&](std::string& b) { PutBigEndian32(b, header + 24, 0x7FFFFFFF); }); }},
      {"Firefox: key running into the last bytes",
       [&] { return firefoxWith([&](std::string& b) { PutBigEndian32(b, header + 24, static_cast<std::uint32_t>(b.size() - header - 32 - 4)); }); }},
      {"Firefox: no response head",
       [&] { return firefoxWith([](std::string& b) { b = Edited(b, "response-head", "response-hexd"); }); }},
      {"Chromium: no magic",
       [&] { return chromiumWith([](std::string& b) { b[0] = 'x'; }); }},
      {"Chromium: another version",
       [&] { return chromiumWith([](std::string& b) { PutLittleEndian32(b, 8, 6); }); }},
      {"Chromium: key longer than the file",
       [&] { return chromiumWith([](std::string& b) { PutLittleEndian32(b, 12, 0xFFFFFF00); }); }},
      {"Chromium: last end record damaged",
       [&] { return chromiumWith([](std::string& b) { b[b.size() - 24] ^= 1; }); }},
      {"Chromium: response head longer than the file",
       [&] { return chromiumWith([](std::string& b) { PutLittleEndian32(b, b.size() - 8, 0x00FFFFFF); }); }},
      {"Chromium: response head a byte longer",
       [&] { return chromiumWith([](std::string& b) { b[b.size() - 8] = static_cast<char>(b[b.size() - 8] + 1); }); }},
      {"Chromium: body's end record damaged",
       [&] { return chromiumWith([](std::string& b) { b[100 + 54] ^= 1; }); }},
      {"Chromium: no status line",
       [&] { return chromiumWith([](std::string& b) { b = Edited(b, "HTTP/1.0 200", "HTTX/1.0 200"); }); }},
  };
  // Each damaged file must read as no entry at all, not as an entry with wrong fields.
  for (const Case& c : cases) EXPECT_FALSE(c.read().has_value()) << c.name;
}

// One line of the sample of scripts whose compiled form Firefox kept after their bodies.
struct ScriptFixture {
  // Path of the cache file, made absolute under the fixture's cache2/entries folder when the
  // manifest is read.
  std::string File;
  // Path below the fixture site folder of the script that the decoded body must equal.
  std::string Original;
};

std::vector<ScriptFixture> ScriptsWithBytecode() {
  // Reads the MANIFEST's tab-separated lines of entry file and site file, skipping empty lines and
  // lines starting with '#'. Any field past the second is ignored.
  const std::string root = test::BrowserFixturesFolder() + "/firefox-bytecode";
  std::vector<ScriptFixture> scripts;
  std::istringstream manifest(test::ReadFile(root + "/MANIFEST"));
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ScriptFixture script;
    // A line without a tab leaves Original empty.
    std::getline(fields, script.File, '\t');
    std::getline(fields, script.Original, '\t');
    script.File = root + "/cache2/entries/" + script.File;
    scripts.push_back(script);
  }
  return scripts;
}

class StringSink final : public platform::ByteSink {
 public:
  // Keeps every piece it is given and never refuses one.
  bool Write(const unsigned char* bytes, std::size_t count) override {
    text.append(reinterpret_cast<const char*>(bytes), count);
    return true;
  }
  std::string text;
};

// Scripts sent with and without a Content-Length, one gzip-coded: the body is the script as sent,
// and what Firefox compiled of it, kept after it, is no part of the body.
TEST(CacheEntriesTest, FirefoxScriptBodyEndsWhereItsBytecodeBegins) {
  const std::vector<ScriptFixture> scripts = ScriptsWithBytecode();
  ASSERT_EQ(scripts.size(), 3u);
  for (const ScriptFixture& script : scripts) {
    SCOPED_TRACE(script.Original);
    const std::string bytes = test::ReadFile(script.File);
    // This content type marks the stored compiled form, so each sample is known to carry bytecode
    // after its body.
    ASSERT_NE(bytes.find("javascript/moz-script-bytecode"), std::string::npos);
    const std::optional<CacheEntry> entry = ReadFirefoxEntry(platform::BytesFile(bytes));
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(IsWorthAFile(*entry));
    const std::optional<ContentCoding> coding = CodingNamed(entry->ContentEncoding);
    ASSERT_TRUE(coding.has_value());
    StringSink sink;
    // Decodes the body slice with the coding the entry names and collects the decoded text in
    // `sink`.
    DecodingSink decoding(*coding, sink);
    EXPECT_TRUE(decoding.Write(reinterpret_cast<const unsigned char*>(bytes.data()) + entry->BodyOffset,
                               static_cast<std::size_t>(entry->BodyLength)));
    // Whole() requires the decoder to have seen a complete coded stream within exactly the body's
    // bytes.
    EXPECT_TRUE(decoding.Whole());
    EXPECT_TRUE(sink.text == test::ReadFile(test::BrowserFixturesFolder() + "/site/" + script.Original))
        << "body of " << sink.text.size() << " bytes";
  }
}

// Where the body ends must be read right, or the bytecode would land in a copy.
TEST(CacheEntriesTest, FirefoxEntryWithAnUnreadableBytecodeOffsetIsNoEntry) {
  const std::string bytes = test::ReadFile(ScriptsWithBytecode().at(0).File);
  // "alt-data" begins the metadata element whose value, after one separator byte, reads
  // "1;<offset>" up to the next comma.
  const std::size_t at = bytes.find("alt-data");
  ASSERT_NE(at, std::string::npos);
  const std::size_t comma = bytes.find(',', at);
  // Skips the 8 characters of the name and one separator: for "alt-data" found at 500, the value
  // starts at 509.
  const std::string value = bytes.substr(at + 9, comma - at - 9);  // "1;<offset>"
  for (const std::string& damaged :
       std::vector<std::string>{"1;99999999", "1:" + value.substr(2), "1;-1", "1;x", "1;"}) {
    std::string edited = bytes;
    edited.replace(at + 9, value.size(), damaged);
    EXPECT_FALSE(ReadFirefoxEntry(platform::BytesFile(edited)).has_value()) << damaged;
  }
}

TEST(CacheEntriesTest, OnlyWholeContentForAGetIsWorthAFile) {
  struct Case {
    const char* name;
    std::string browser, from, to;
    bool worth;
  };
  // Status codes are changed by rewriting "200 OK" in place. The Content-Length edits make the
  // announced size miss the 54 stored bytes by one either way, and the method edit turns the first
  // "GET" into "PUT".
  const Case cases[] = {
      {"as stored", "firefox", "200 OK", "200 OK", true},
      {"non-authoritative", "firefox", "200 OK", "203 OK", true},
      {"partial content", "firefox", "200 OK", "206 OK", false},
      {"no content", "firefox", "200 OK", "204 OK", false},
      {"reset content", "chromium", "200 OK", "205 OK", false},
      {"redirect", "chromium", "200 OK", "302 OK", false},
      {"not modified", "firefox", "200 OK", "304 OK", false},
      {"not found", "chromium", "200 OK", "404 OK", false},
      {"body shorter than announced", "firefox", "Length: 54", "Length: 55", false},
      {"body longer than announced", "chromium", "Length: 54", "Length: 53", false},
      {"another method", "firefox", "GET", "PUT", false},
  };
  for (const Case& c : cases) {
    const FixtureEntry fixture = EntryFor(c.browser, "/img/anim.gif");
    const CacheFileReading reading =
        Read(fixture.File, Edited(EntryBytes(c.browser, fixture.File), c.from, c.to));
    // Every edit still leaves a readable entry; only the verdict of IsWorthAFile changes.
    ASSERT_EQ(reading.Kind, CacheFileKind::Entry) << c.name;
    EXPECT_EQ(IsWorthAFile(reading.Entry), c.worth) << c.name;
  }
}

// An empty answer is left alone, even where the smallest size wanted is 0.
TEST(CacheEntriesTest, AnEmptyAnswerIsNotWorthAFile) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> contentLength;
    std::int64_t bodyLength;
    bool worth;
  };
  // Without a Content-Length, only the stored body's length decides, and zero bytes is never
  // enough whether or not a length was announced.
  const Case cases[] = {
      {"announced empty", 0, 0, false},
      {"empty, no length announced", std::nullopt, 0, false},
      {"one byte, no length announced", std::nullopt, 1, true},
  };
  for (const Case& c : cases) {
    CacheEntry entry;
    entry.Status = 200;
    entry.ContentLength = c.contentLength;
    entry.BodyLength = c.bodyLength;
    EXPECT_EQ(IsWorthAFile(entry), c.worth) << c.name;
  }
  // A Firefox script whose bytecode starts where its body does.
  const std::string bytes = test::ReadFile(ScriptsWithBytecode().at(0).File);
  const std::size_t at = bytes.find("alt-data");
  ASSERT_NE(at, std::string::npos);
  std::string edited = bytes;
  // Replaces the whole "1;<offset>" value with "1;0", so the bytecode starts at the body's first
  // byte and the body has no bytes left.
  edited.replace(at + 9, bytes.find(',', at) - at - 9, "1;0");
  const std::optional<CacheEntry> script = ReadFirefoxEntry(platform::BytesFile(edited));
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->BodyLength, 0);
  EXPECT_FALSE(IsWorthAFile(*script));
}

TEST(CacheEntriesTest, ChromiumBodyMarkedCutShortIsNotWorthAFile) {
  const FixtureEntry fixture = EntryFor("chromium", "/img/anim.gif");
  std::string bytes = EntryBytes("chromium", fixture.File);
  // The stored response follows the body's end record; its flags are its second 32-bit field.
  const std::size_t flagsAt = 100 + 54 + 24 + 4;
  // Bit 12 is set on a value built from the field's first byte. The reader must then report the
  // entry as truncated, and the entry is no longer worth a file.
  PutLittleEndian32(bytes, flagsAt, static_cast<std::uint32_t>(bytes[flagsAt]) | (1u << 12));
  const CacheFileReading reading = Read(fixture.File, bytes);
  ASSERT_EQ(reading.Kind, CacheFileKind::Entry);
  EXPECT_TRUE(reading.Entry.Truncated);
  EXPECT_FALSE(IsWorthAFile(reading.Entry));
}

TEST(CacheEntriesTest, KnowsTheNamesBrowsersGiveTheirCacheFiles) {
  struct Case {
    std::string name;
    bool browsers;
  };
  // Firefox names are 40 uppercase hex digits. Chromium names are 16 lowercase hex digits followed
  // by _0, _1 or _s. A wrong case, a digit too few or a non-hex digit each spoil the match, and
  // "index" is taken only as the whole name.
  const Case cases[] = {
      {"1D2E9B04A8D3082A22243FD41EC06B077358E76B", true},
      {"1d2e9b04a8d3082a22243fd41ec06b077358e76b", false},
      {"1D2E9B04A8D3082A22243FD41EC06B077358E76", false},
      {"1D2E9B04A8D3082A22243FD41EC06B077358E76G", false},
      {"cfd6175bd870b607_0", true},
      {"cfd6175bd870b607_1", true},
      {"cfd6175bd870b607_s", true},
      {"CFD6175BD870B607_0", false},
      {"cfd6175bd870b60_0", false},
      {"index", true},
      {"index.html", false},
      {"photo.jpg", false},
      {"M0AB12CD.JPG", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasBrowserCacheName(c.name), c.browsers) << c.name;
}

// Under a browser's kind of name only a complete entry is taken: anything else there is the
// browser's own, however small, and a file of another name is plain whatever it holds.
TEST(CacheEntriesTest, FilesUnderABrowsersKindOfNameAreEntriesOrTheBrowsersOwn) {
  const std::string jpeg = test::ReadFile(test::BrowserFixturesFolder() + "/site/img/photo.jpg");
  const std::string chromiumIndex = EntryBytes("chromium", "index");
  // Chromium's index bytes followed by text, so the file starts like an index yet sits under a
  // stream name.
  const std::string streamFile = chromiumIndex + "stream 1 of an entry";
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    CacheFileKind kind;
  };
  // Every file under a browser's kind of name that is not a complete entry of the matching kind is
  // NotCopied. The last two cases show the same entry bytes under a plain name read as Plain.
  const Case cases[] = {
      {"picture under a Chromium entry name", "0123456789abcdef_0", jpeg, CacheFileKind::NotCopied},
      {"empty Chromium entry file", "0123456789abcdef_0", "", CacheFileKind::NotCopied},
      {"one-byte Chromium stream file", "0123456789abcdef_1", "x", CacheFileKind::NotCopied},
      {"empty Chromium sparse file", "0123456789abcdef_s", "", CacheFileKind::NotCopied},
      {"empty index", "index", "", CacheFileKind::NotCopied},
      {"text named index", "index", "an index of my own\n", CacheFileKind::NotCopied},
      {"Chromium's index", "index", chromiumIndex, CacheFileKind::NotCopied},
      {"Chromium's other stream", "0123456789abcdef_1", streamFile, CacheFileKind::NotCopied},
      {"Chromium entry file under a stream name", "0123456789abcdef_s",
       EntryBytes("chromium", EntryFor("chromium", "/img/anim.gif").File), CacheFileKind::NotCopied},
      {"picture under a Firefox entry name", "0123456789ABCDEF0123456789ABCDEF01234567", jpeg,
       CacheFileKind::NotCopied},
      {"empty Firefox entry file", "0123456789ABCDEF0123456789ABCDEF01234567", "",
       CacheFileKind::NotCopied},
      {"a Firefox entry under another name", "photo.jpg",
       EntryBytes("firefox", EntryFor("firefox", "/img/anim.gif").File), CacheFileKind::Plain},
      {"a Chromium entry under another name", "the-real-index",
       EntryBytes("chromium", EntryFor("chromium", "/img/anim.gif").File), CacheFileKind::Plain},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.file, c.bytes).Kind, c.kind) << c.name;
}

}  // namespace
}  // namespace kestrow::engine
