// Coded bodies the real browsers stored (gzip, br, zstd) and deflate data made here decode to the
// original page; damaged, cut and overlong data, failed reads and a full sink are failures.
#include "engine/cache/ContentCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/cache/CacheFiles.h"
#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/ContentEncoding.h"
#include "tests/support/TempDir.h"
#include "tests/support/StringSink.h"

namespace kestrow::engine {
namespace {

using test::StringSink;

// Hands `bytes` out in pieces of the sizes `pieceSizes` gives in turn, over again from its start
// when it runs out, then an empty piece; fails instead of the piece numbered `failAt`.
BodyReader PiecesOf(const std::string& bytes, std::vector<std::size_t> pieceSizes,
                    std::size_t failAt = std::string::npos) {
  auto next = std::make_shared<std::size_t>(0);
  auto count = std::make_shared<std::size_t>(0);
  return [bytes, pieceSizes, failAt, next, count]() -> std::optional<BodyPiece> {
    if (*count == failAt) return std::nullopt;
    const std::size_t pieceBytes = pieceSizes[(*count)++ % pieceSizes.size()];
    const std::size_t given = std::min(pieceBytes, bytes.size() - *next);
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data()) + *next;
    *next += given;
    return BodyPiece{at, given};
  };
}

BodyReader PiecesOf(const std::string& bytes, std::size_t pieceBytes,
                    std::size_t failAt = std::string::npos) {
  return PiecesOf(bytes, std::vector<std::size_t>{pieceBytes}, failAt);
}

std::string OriginalPage(const std::string& name) {
  return test::ReadFile(test::BrowserFixturesFolder() + "/site/" + name);
}

// The body a browser stored for `urlEnd`, still coded.
std::string StoredBody(const std::string& browser, const std::string& urlEnd) {
  for (const test::BrowserCache& cache : test::BrowserCaches()) {
    if (browser != cache.Browser) continue;
    for (const test::FixtureEntry& fixture : test::FixtureManifest(browser)) {
      if (!fixture.Url.ends_with(urlEnd)) continue;
      const std::string bytes = test::ReadFile(test::FixtureEntriesFolder(cache) + "/" + fixture.File);
      const auto files = platform::MakeSystemFileSystem();
      const auto file = files->OpenSharedRead(test::FixtureEntriesFolder(cache) + "/" + fixture.File);
      const CacheFileReading reading = ReadCacheFile(fixture.File, *file);
      return bytes.substr(static_cast<std::size_t>(reading.Entry.BodyOffset),
                          static_cast<std::size_t>(reading.Entry.BodyLength));
    }
  }
  ADD_FAILURE() << "no " << browser << " body for " << urlEnd;
  return {};
}

struct CodedBody {
  const char* name;
  ContentCoding coding;
  std::string coded;
  std::string original;
};

std::vector<CodedBody> CodedBodies() {
  const std::string page = OriginalPage("page-gzip.html");
  std::vector<CodedBody> bodies = {
      {"Firefox gzip", ContentCoding::Gzip, StoredBody("firefox", "/page-gzip.html"), page},
      {"Chromium gzip", ContentCoding::Gzip, StoredBody("chromium", "/page-gzip.html"), page},
      {"deflate in zlib wrapping", ContentCoding::Deflate, test::Deflated(page, 15), page},
      {"raw deflate", ContentCoding::Deflate, test::Deflated(page, -15), page},
      {"zlib data sent as gzip", ContentCoding::Gzip, test::Deflated(page, 15), page},
      {"identity", ContentCoding::Identity, page, page},
  };
  // A build without brotli or zstd (the Windows one) has no decoder to try them on.
  if (KESTROW_HAVE_BROTLI) {
    for (const char* browser : {"firefox", "chromium"})
      bodies.push_back({browser, ContentCoding::Brotli, StoredBody(browser, "/page-br.html"),
                        OriginalPage("page-br.html")});
  }
  if (KESTROW_HAVE_ZSTD) {
    for (const char* browser : {"firefox", "chromium"})
      bodies.push_back({browser, ContentCoding::Zstd, StoredBody(browser, "/page-zstd.html"),
                        OriginalPage("page-zstd.html")});
  }
  return bodies;
}

TEST(ContentCodingTest, DecodesToTheOriginalWhateverThePieces) {
  for (const CodedBody& body : CodedBodies()) {
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(body.name) + ", pieces of " + std::to_string(pieceBytes));
      ASSERT_FALSE(body.coded.empty());
      StringSink sink;
      EXPECT_TRUE(Decode(body.coding, PiecesOf(body.coded, pieceBytes), sink));
      EXPECT_EQ(sink.text, body.original);
    }
  }
}

constexpr std::size_t kKi = 1024;

// A body of `size` bytes that is in turns text that codes small and bytes that do not code at all,
// so that both coded runs and stored runs meet the decoders' buffer ends.
std::string BodyOf(std::size_t size) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(size));
  std::string body;
  body.reserve(size);
  const std::string text = "<p>a line of a page that repeats</p>\n";
  while (body.size() < size) {
    const std::size_t run = std::min<std::size_t>(size - body.size(), 1 + random() % (8 * kKi));
    if (random() % 2 == 0) {
      for (std::size_t i = 0; i < run; ++i) body += static_cast<char>(random());
    } else {
      for (std::size_t i = 0; i < run; ++i) body += text[(body.size() + i) % text.size()];
    }
  }
  return body;
}

// Piece sizes of no pattern, from 1 byte to past the decoders' buffer.
std::vector<std::size_t> RandomPieceSizes() {
  std::mt19937 random(19);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 97; ++i) sizes.push_back(1 + random() % (70 * kKi));
  return sizes;
}

// Every coding this build has decodes back to what was coded, for bodies at and around each size
// where the decoders' 64 KiB buffers fill, fed whole, byte by byte, and in pieces that end on and
// around those sizes or anywhere.
TEST(ContentCodingTest, EveryCodingDecodesBackToWhatWasCoded) {
  const std::size_t sizes[] = {0,       1,        64 * kKi - 1, 64 * kKi,
                               64 * kKi + 1, 128 * kKi, 256 * kKi};
  const struct {
    const char* name;
    std::vector<std::size_t> pieceSizes;
  } feeds[] = {
      {"whole", {std::string::npos}},
      {"byte by byte", {1}},
      {"4 KiB", {4 * kKi}},
      {"around 64 KiB", {64 * kKi - 1, 1, 64 * kKi, 64 * kKi + 1}},
      {"random", RandomPieceSizes()},
  };
  for (const std::size_t size : sizes) {
    const std::string original = BodyOf(size);
    for (const ContentCoding coding : test::DecodableCodings()) {
      const std::string coded = test::Encoded(coding, original);
      for (const auto& feed : feeds) {
        SCOPED_TRACE(std::string(test::CodingName(coding)) + ", " + std::to_string(size) +
                     " bytes, fed " + feed.name);
        StringSink sink;
        EXPECT_TRUE(Decode(coding, PiecesOf(coded, feed.pieceSizes), sink));
        EXPECT_TRUE(sink.text == original) << "decoded " << sink.text.size() << " bytes";
      }
    }
  }
}

// Joined gzip files are one gzip body: every member is decoded, in pieces that end inside a member
// or exactly where one ends.
TEST(ContentCodingTest, AGzipBodyOfSeveralMembersDecodesEveryMember) {
  const std::string stored = StoredBody("chromium", "/page-gzip.html");
  const std::string page = OriginalPage("page-gzip.html");
  const std::string more(70000, 'k');
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;  // coded, original
  };
  const Case cases[] = {
      {"two made here", {{test::Encoded(ContentCoding::Gzip, "first\n"), "first\n"},
                         {test::Encoded(ContentCoding::Gzip, more), more}}},
      {"an empty one between", {{test::Encoded(ContentCoding::Gzip, more), more},
                                {test::Encoded(ContentCoding::Gzip, ""), ""},
                                {test::Encoded(ContentCoding::Gzip, "last"), "last"}}},
      {"the browser's, then one made here", {{stored, page},
                                              {test::Encoded(ContentCoding::Gzip, more), more}}},
  };
  for (const Case& c : cases) {
    std::string coded, original;
    for (const auto& [member, text] : c.members) {
      coded += member;
      original += text;
    }
    const std::size_t firstMember = c.members.front().first.size();
    for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{4096}, firstMember}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceBytes));
      StringSink sink;
      EXPECT_TRUE(Decode(ContentCoding::Gzip, PiecesOf(coded, pieceBytes), sink));
      EXPECT_EQ(sink.text, original);
    }
    StringSink sink;
    EXPECT_FALSE(Decode(ContentCoding::Gzip, PiecesOf(coded + "\x1f", 4096), sink))
        << c.name << ": a member cut at its start";
  }
}

TEST(ContentCodingTest, DamagedCutOrOverlongDataFails) {
  for (const CodedBody& body : CodedBodies()) {
    if (body.coding == ContentCoding::Identity) continue;
    SCOPED_TRACE(body.name);
    std::string damaged = body.coded;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
    const std::string cut = body.coded.substr(0, body.coded.size() - 1);
    const std::string overlong = body.coded + "trailing bytes";
    for (const auto& [what, coded] : {std::pair{"damaged", damaged}, std::pair{"cut", cut},
                                      std::pair{"overlong", overlong},
                                      std::pair{"empty", std::string()}}) {
      StringSink sink;
      EXPECT_FALSE(Decode(body.coding, PiecesOf(coded, 4096), sink)) << what;
    }
  }
}

TEST(ContentCodingTest, AFailedReadOrAFullSinkEndsTheDecoding) {
  for (const CodedBody& body : CodedBodies()) {
    SCOPED_TRACE(body.name);
    StringSink sink;
    EXPECT_FALSE(Decode(body.coding, PiecesOf(body.coded, 16, 2), sink)) << "read fails";
    StringSink small(100);
    EXPECT_FALSE(Decode(body.coding, PiecesOf(body.coded, 4096), small)) << "sink refuses";
  }
}

TEST(ContentCodingTest, AnEmptyBodyIsWholeOnlyWithoutACoding) {
  StringSink sink;
  EXPECT_TRUE(Decode(ContentCoding::Identity, PiecesOf("", 16), sink));
  EXPECT_EQ(sink.text, "");
}

TEST(ContentCodingTest, NamesTheCodingsItCanUndo) {
  struct Case {
    std::string name;
    std::optional<ContentCoding> coding;
  };
  const Case cases[] = {
      {"", ContentCoding::Identity},     {"identity", ContentCoding::Identity},
      {"gzip", ContentCoding::Gzip},     {"x-gzip", ContentCoding::Gzip},
      {"deflate", ContentCoding::Deflate},
      {"br", KESTROW_HAVE_BROTLI ? std::optional(ContentCoding::Brotli) : std::nullopt},
      {"zstd", KESTROW_HAVE_ZSTD ? std::optional(ContentCoding::Zstd) : std::nullopt},
      {"compress", std::nullopt},
      {"gzip,br", std::nullopt},         {"dcb", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CodingNamed(c.name), c.coding) << c.name;
}

}  // namespace
}  // namespace kestrow::engine
