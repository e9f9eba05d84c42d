// Names for cached bodies: the URL's last segment made safe, the extension the content shows, and
// the tag that keeps two URLs of one name apart.
#include "engine/cache/EntryNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/BrowserCacheFixtures.h"
#include "tests/support/TempDir.h"

namespace kestrow::engine {
namespace {

// Reads a file from the fixtures' "site" folder, so the sniffing cases below test the real bytes
// of the pictures and pages the test site serves rather than hand-written heads alone.
std::string Original(const std::string& name) {
  return test::ReadFile(test::BrowserFixturesFolder() + "/site/" + name);
}

TEST(SniffedExtensionTest, KnowsPicturesByTheirFirstBytes) {
  struct Case {
    const char* name;
    std::string head, extension;
  };
  // The head is built from pieces because it holds zero bytes, which would end a plain literal
  // early. The "text starting BM" case below shows that "BM" alone is never enough to call
  // something a bitmap.
  const std::string bmpHead = std::string("BM") + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
  // Near misses sit beside the hits: an ftyp box of another brand, XML with no svg element,
  // signatures cut short, an ICO holding no picture, and empty input. Each of these must give "",
  // so a partial match never yields an extension. Heads holding '\0' pass their length to
  // std::string explicitly.
  const Case cases[] = {
      {"JPEG", Original("img/photo.jpg"), ".jpg"},
      {"JPEG with Exif", Original("pic-2.jpg"), ".jpg"},
      {"GIF89a", Original("img/anim.gif"), ".gif"},
      {"GIF87a", Original("pic-1.gif"), ".gif"},
      {"PNG", Original("img/dot.png"), ".png"},
      {"PNG under a .jpg URL", Original("img/disguised.jpg"), ".png"},
      {"ICO", Original("favicon.ico"), ".ico"},
      {"WebP", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), ".webp"},
      {"AVIF", std::string("\0\0\0\x1C" "ftypavif\0\0\0\0", 16), ".avif"},
      {"AVIF sequence", std::string("\0\0\0\x1C" "ftypavis\0\0\0\0", 16), ".avif"},
      {"BMP", bmpHead, ".bmp"},
      {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", ".svg"},
      {"SVG after a declaration", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<svg/>", ".svg"},
      {"HTML", Original("index.html"), ""},
      {"XML that is no SVG", "<?xml version=\"1.0\"?><feed/>", ""},
      {"text starting BM", "BMW and other cars", ""},
      {"MP4", std::string("\0\0\0\x18" "ftypmp42\0\0\0\0", 16), ""},
      {"JPEG cut after two bytes", "\xFF\xD8", ""},
      {"GIF cut in its signature", "GIF8", ""},
      {"ICO with no picture in it", std::string("\0\0\1\0\0\0", 6), ""},
      {"nothing", "", ""},
  };
  // Streaming each case's name into the failure message shows which row of the table failed.
  for (const Case& c : cases) EXPECT_EQ(SniffedExtension(c.head), c.extension) << c.name;
}

TEST(SafeLastSegmentTest, TakesTheLastSegmentMadeSafe) {
  struct Case {
    std::string url, segment;
  };
  // Only the path gives the segment. The query and fragment are cut first, so "?x=/y/z.gif" never
  // supplies it. Escapes are then decoded, and separators and reserved characters become "_".
  // "%2E%2E%2Fpasswd" decodes to "../passwd", its slash turns to "_", and its leading dots go,
  // giving "_passwd". A segment left empty or made only of dots becomes "index". Malformed escapes
  // such as "%zz%4" stay as written.
  const Case cases[] = {
      {"http://127.0.0.1:8765/img/photo.jpg", "photo.jpg"},
      {"http://127.0.0.1:8765/pic.php?id=1", "pic.php"},
      {"https://example.test/a/b.png#part", "b.png"},
      {"https://example.test/a/b.png?x=/y/z.gif#f", "b.png"},
      {"https://example.test/%E5%86%99%E7%9C%9F.jpg", "写真.jpg"},
      {"https://example.test/a%2Fb.jpg", "a_b.jpg"},
      {"https://example.test/a%5Cb%00c%0Ad.jpg", "a_b_c_d.jpg"},
      {"https://example.test/%2E%2E%2Fpasswd", "_passwd"},
      {"https://example.test/.hidden", "hidden"},
      {"https://example.test/..", "index"},
      {"https://example.test/what%3F%2A%3C%3E%7C%22%3A.gif", "what_______.gif"},
      {"https://example.test/name.%20", "name"},
      {"https://example.test/%zz%4", "%zz%4"},
      {"https://example.test/", "index"},
      {"https://example.test", "index"},
      {"https://example.test/dir/", "index"},
      {"about:home", "home"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeLastSegment(c.url), c.segment) << c.url;
}

// What Windows refuses in a name, as URLs bring it: each gets a readable "_" or is dropped, so
// that a copy folder made on any system can be read on Windows.
TEST(SafeLastSegmentTest, GivesNoNameWindowsRefuses) {
  struct Case {
    std::string url, segment;
  };
  // Device names are guarded in any letter case and with any extension by putting "_" right after
  // the device part of the stem. "con .txt" gives "con_ .txt", and "nul  " loses its trailing
  // blanks before taking the "_". Longer words (console, com10, auxiliary), "con x", and a device
  // name used as the extension are left alone. A trailing run of dots and blanks is stripped.
  const Case cases[] = {
      {"https://example.test/con", "con_"},
      {"https://example.test/CON.txt", "CON_.txt"},
      {"https://example.test/Con.tar.gz", "Con_.tar.gz"},
      {"https://example.test/aux.js?v=2", "aux_.js"},
      {"https://example.test/nul.png", "nul_.png"},
      {"https://example.test/prn", "prn_"},
      {"https://example.test/com1.json", "com1_.json"},
      {"https://example.test/LPT9", "LPT9_"},
      {"https://example.test/lpt%C2%B9.txt", "lpt\xC2\xB9_.txt"},
      {"https://example.test/conin$", "conin$_"},
      {"https://example.test/CONOUT$.log", "CONOUT$_.log"},
      {"https://example.test/con%20.txt", "con_ .txt"},
      {"https://example.test/nul%20%20", "nul_"},
      {"https://example.test/com10.js", "com10.js"},
      {"https://example.test/com.js", "com.js"},
      {"https://example.test/console.js", "console.js"},
      {"https://example.test/con%20x.txt", "con x.txt"},
      {"https://example.test/auxiliary", "auxiliary"},
      {"https://example.test/x.con", "x.con"},
      {"https://example.test/file.", "file"},
      {"https://example.test/file%20.", "file"},
      {"https://example.test/file.%20.%20", "file"},
      {"https://example.test/a%3Cb%3Ec%3Ad%22e%7Cf%3Fg%2Ah.png", "a_b_c_d_e_f_g_h.png"},
      {"https://example.test/tab%09bell%07del%7F.css", "tab_bell_del_.css"},
      {"https://example.test/a<b>c.css", "a_b_c.css"},
      {"https://example.test/a%5Cb", "a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeLastSegment(c.url), c.segment) << c.url;
}

// Checks well-formed UTF-8 structure. The lead byte sets the length: 1 below 0x80, 4 from 0xF0, 3
// from 0xE0, otherwise 2. For example, "\xE5\x86\x99" has lead 0xE5, so its length is 3; both
// following bytes must pass, and `at` then moves on by 3.
bool IsUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Rejects a stray continuation byte or 0xC0/0xC1 as a lead, any lead above 0xF4, and a
    // sequence that would run past the end of the text.
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || at + length > text.size()) return false;
    // Each following byte must have the form 10xxxxxx, which is tested by masking with 0xC0 and
    // comparing with 0x80.
    for (std::size_t i = 1; i < length; ++i)
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

// A name is text on every system, read in the encoding its bytes are in, and shows what it is:
// no character in it reorders or hides the others.
TEST(SafeLastSegmentTest, ReadsTheNamesEncodingAndDropsWhatHidesOrReordersText) {
  struct Case {
    const char* name;
    std::string url, segment;
  };
  // Escapes that are not UTF-8 are read in whichever listed encoding the case names. Bytes that
  // fit no known encoding are kept percent-escaped, except printable ASCII, as "%F0@" shows.
  // Characters that hide or reorder text become "_", while visible non-ASCII characters stay.
  const Case cases[] = {
      {"UTF-8", "http://h/%E5%86%99%E7%9C%9F.jpg", "写真.jpg"},
      {"Shift_JIS", "http://h/%8E%CA%90%5E.jpg", "写真.jpg"},
      {"Shift_JIS with a trail byte of \\", "http://h/%95%5C.txt", "表.txt"},
      {"EUC-JP", "http://h/%C6%FC%CB%DC%B8%EC.html", "日本語.html"},
      {"EUC-JP that reads as half-width katakana in Shift_JIS", "http://h/%BC%CC%BF%BF.jpg",
       "写真.jpg"},
      {"no encoding known", "http://h/%FF%FE.png", "%FF%FE.png"},
      {"user-defined Shift_JIS code", "http://h/%F0%40.gif", "%F0@.gif"},
      {"right-to-left override", "http://h/invoice%E2%80%AEfdp.exe", "invoice_fdp.exe"},
      {"marks and isolates", "http://h/a%E2%80%8Eb%E2%80%8Fc%E2%81%A6d%E2%81%A9e%D8%9Cf.js",
       "a_b_c_d_e_f.js"},
      {"embeddings and pop", "http://h/a%E2%80%AAb%E2%80%ABc%E2%80%ACd%E2%80%ADe.js",
       "a_b_c_d_e.js"},
      {"zero-width characters", "http://h/%EF%BB%BFa%E2%80%8Bb%E2%80%8Dc%E2%81%A0d%E1%A0%8E.css",
       "_a_b_c_d_.css"},
      {"C1 control", "http://h/a%C2%85b.txt", "a_b.txt"},
      {"tag characters", "http://h/a%F3%A0%81%81b.txt", "a_b.txt"},
      {"visible non-ASCII stays", "http://h/caf%C3%A9-%E2%82%AC.txt", "café-€.txt"},
  };
  for (const Case& c : cases) {
    const std::string segment = SafeLastSegment(c.url);
    EXPECT_EQ(segment, c.segment) << c.name;
    // Every result must also be well-formed UTF-8, so even bytes that cannot be read come back as
    // valid text, as the escaped cases do.
    EXPECT_TRUE(IsUtf8(segment)) << c.name;
  }
}

// The device guard is applied to the name after its extension changes. "con.php" served as HTML
// becomes "con_.html", never "con.html".
TEST(EntryFileNameTest, ADevicesNameStaysGuardedWhenTheExtensionChanges) {
  EXPECT_EQ(EntryFileName("http://h/con.php", "text/html", "<html>"), "con_.html");
  EXPECT_EQ(EntryFileName("http://h/nul", "image/png", Original("img/dot.png")), "nul_.png");
  EXPECT_EQ(EntryFileName("http://h/aux.js", "text/javascript", "let a;"), "aux_.js");
}

// The room a copy folder on Windows leaves a name: the name is cut in its stem, its extension kept,
// and never past what the program allows anywhere.
TEST(FittedNameTest, CutsTheStemToTheRoomKeepingTheExtension) {
  // The name is 105 bytes. Room 200 leaves it whole, and room 60 keeps ".jpeg" plus 55 bytes of
  // stem. Room 3 is below kFewestNameBytes, so that floor is used instead.
  const std::string name = std::string(100, 'a') + ".jpeg";
  EXPECT_EQ(FittedName(name, 200), name) << "room enough";
  EXPECT_EQ(FittedName(name, 60), std::string(55, 'a') + ".jpeg");
  EXPECT_EQ(FittedName(name, 3), std::string(kFewestNameBytes - 5, 'a') + ".jpeg")
      << "a folder with no room takes no copy; the name stays whole enough to show";
  // Even unlimited room caps the name at 120 bytes: 116 'b' plus ".png".
  EXPECT_EQ(FittedName(std::string(200, 'b') + ".png", SIZE_MAX), std::string(116, 'b') + ".png");
  const std::string dotted = std::string(40, 'c') + ". ." + std::string(40, 'x');
  // Cut to 42 bytes, the name would end in ". ". That trailing dot and blank are stripped, leaving
  // the 40 'c' alone.
  EXPECT_EQ(FittedName(dotted, 42), std::string(40, 'c')) << "no dot or blank left at the end";
  std::string wide;
  for (int i = 0; i < 30; ++i) wide += "写";  // three bytes each
  // The name is 30 three-byte characters, 90 bytes, plus ".gif". Room 40 leaves 36 bytes for the
  // stem, exactly 12 whole characters.
  EXPECT_EQ(FittedName(wide + ".gif", 40), wide.substr(0, 36) + ".gif") << "whole characters";
}

TEST(TaggedNameTest, KeepsTheTagWithinTheRoom) {
  const std::string name = std::string(100, 'a') + ".png";
  const std::string tagged = TaggedName(name, "http://h/x", 60);
  // The tagged name fills the room exactly. Its last 13 bytes are "-", the tag and ".png", which
  // are the same as for "a.png" under this URL. So the tag depends on the URL only, and the stem
  // is cut to 47 bytes to leave room for it.
  EXPECT_EQ(tagged.size(), 60u);
  EXPECT_EQ(tagged.substr(47), TaggedName("a.png", "http://h/x").substr(1)) << tagged;
}

TEST(SafeLastSegmentTest, BoundsTheLengthKeepingTheExtensionAndWholeCharacters) {
  const std::string longStem(300, 'a');
  const std::string shortened = SafeLastSegment("https://example.test/" + longStem + ".jpeg");
  // 300 'a' plus ".jpeg" comes to 115 + 5 = 120 bytes.
  EXPECT_EQ(shortened, std::string(115, 'a') + ".jpeg");
  std::string wide;
  for (int i = 0; i < 100; ++i) wide += "写";  // three bytes each
  const std::string cut = SafeLastSegment("https://example.test/a" + wide);
  // "a" plus 300 bytes would be cut at 120, but byte 120 falls inside a character. The cut
  // therefore backs off to 1 + 117 bytes, which is 39 whole characters.
  EXPECT_EQ(cut, "a" + std::string(wide, 0, 117)) << "cut between characters";
  const std::string longExtension = SafeLastSegment("https://example.test/a." + longStem);
  // An extension too long to keep whole still leaves a result of exactly 120 bytes.
  EXPECT_EQ(longExtension.size(), 120u);
}

TEST(EntryFileNameTest, GivesTheExtensionTheContentShows) {
  struct Case {
    const char* name;
    std::string url, mediaType, head, fileName;
  };
  const std::string png = Original("img/dot.png");
  const std::string jpeg = Original("img/photo.jpg");
  // Sniffed picture bytes beat both the type and the URL. The type beats a URL extension that does
  // not match it ("x.php" as text/plain gives "x.txt"). A URL extension that is another spelling
  // for the type, such as .JPEG, .htm or .opus, is kept. An unknown type keeps whatever extension
  // the URL has.
  const Case cases[] = {
      {"picture as named", "http://h/img/photo.jpg", "image/jpeg", jpeg, "photo.jpg"},
      {"PNG under .jpg", "http://h/img/disguised.jpg", "image/jpeg", png, "disguised.png"},
      {"no extension", "http://h/img/noext", "image/jpeg", jpeg, "noext.jpg"},
      {"script URL", "http://h/pic.php?id=1", "image/gif", Original("pic-1.gif"), "pic.gif"},
      {".jpeg kept for a JPEG", "http://h/big.JPEG", "image/jpeg", jpeg, "big.JPEG"},
      {"page by its type", "http://h/news", "text/html", "<!DOCTYPE html>", "news.html"},
      {".htm kept for a page", "http://h/old.htm", "text/html", "<html>", "old.htm"},
      {".opus kept for Ogg audio", "http://h/media/tune.opus", "audio/ogg", "OggS", "tune.opus"},
      {"Ogg audio by its type", "http://h/media/tune", "audio/ogg", "OggS", "tune.ogg"},
      {"stylesheet", "http://h/style.css?v=3", "text/css", "body{}", "style.css"},
      {"script of another type name", "http://h/app", "application/javascript", "let a;", "app.js"},
      {"unknown type keeps the URL's", "http://h/data.bin", "application/x-thing", "..", "data.bin"},
      {"unknown type, no extension", "http://h/data", "", "..", "data"},
      {"sniffing wins over the type", "http://h/x.gif", "image/gif", png, "x.png"},
      {"type wins over the URL", "http://h/x.php", "text/plain", "hello", "x.txt"},
      {"root page", "http://h/", "text/html", "<html>", "index.html"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EntryFileName(c.url, c.mediaType, c.head), c.fileName) << c.name;
}

TEST(TaggedNameTest, AddsAStableTagFromTheUrlBeforeTheExtension) {
  const std::string a = TaggedName("logo.png", "http://127.0.0.1:8765/a/logo.png");
  const std::string b = TaggedName("logo.png", "http://127.0.0.1:8765/b/logo.png");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, TaggedName("logo.png", "http://127.0.0.1:8765/a/logo.png")) << "stable";
  // The fixed value holds the tag to the same result in every run, not only within one process.
  EXPECT_EQ(a, "logo-e9bc3ae1.png") << "the same in every run";
  // A name with no extension takes "-" and the tag at its end. substr(2) drops the "x-" so that
  // only the tag is compared.
  EXPECT_EQ(TaggedName("noext", "http://h/noext"), "noext-" + TaggedName("x", "http://h/noext").substr(2));
  const std::string full = std::string(116, 'a') + ".png";
  const std::string tagged = TaggedName(full, "http://h/" + full);
  EXPECT_EQ(tagged.size(), 120u);
  EXPECT_TRUE(tagged.ends_with(".png"));
  // The name is already 120 bytes, and the 9 bytes of "-" plus tag force the stem down to 107. 107
  // + 9 + 4 = 120, which puts "-" at index 107.
  EXPECT_EQ(tagged.substr(107, 1), "-") << "the tag survives shortening";
  const std::string longExtension = "a." + std::string(118, 'x');
  EXPECT_LE(TaggedName(longExtension, "http://h/" + longExtension).size(), 120u)
      << "an extension too long to keep whole";
}

// The second tag is another name again, as stable and as bounded as the first.
TEST(TaggedNameTest, TheSecondTagIsAnotherStableNameWithinTheRoom) {
  // SecondTaggedName works from a UrlDigest rather than the URL text. It must differ from the
  // first tag while keeping its length, the extension and the room given.
  const UrlDigest url = DigestOf("http://127.0.0.1:8765/a/logo.png");
  const std::string second = SecondTaggedName("logo.png", url);
  EXPECT_NE(second, TaggedName("logo.png", url));
  EXPECT_NE(second, "logo.png");
  EXPECT_EQ(second, SecondTaggedName("logo.png", DigestOf("http://127.0.0.1:8765/a/logo.png")));
  EXPECT_NE(second, SecondTaggedName("logo.png", DigestOf("http://127.0.0.1:8765/b/logo.png")));
  EXPECT_EQ(second.size(), TaggedName("logo.png", url).size());
  EXPECT_TRUE(second.ends_with(".png"));
  EXPECT_EQ(SecondTaggedName(std::string(200, 'a') + ".png", url, 40).size(), 40u);
}

// What a copy records of its URL: the URL itself, but for control bytes and for a length no file
// system keeps in one record; URLs that begin alike, however long, still record apart.
TEST(OriginRecordTest, RecordsTheUrlBoundedAndApart) {
  struct Case {
    std::string url;
    std::string record;
  };
  const std::string query = "https://h.example/img.php?id=3&s=%E6%97%A5";
  // CR, LF and DEL are written as lowercase escapes, and the rest of the URL is recorded as it is.
  for (const Case& c : std::initializer_list<Case>{
           {query, query},
           {"https://h.example/Large.JPG", "https://h.example/Large.JPG"},
           {"https://h.example/noext", "https://h.example/noext"},
           {"https://h.example/a\r\nb\x7F", "https://h.example/a%0d%0ab%7f"},
       })
    EXPECT_EQ(OriginRecordOf(c.url), c.record) << c.url;
  const std::string stem = "https://h.example/" + std::string(5000, 'p');
  const std::string one = OriginRecordOf(stem + "/1.gif");
  const std::string two = OriginRecordOf(stem + "/2.gif");
  EXPECT_LE(one.size(), kMaxOriginBytes);
  EXPECT_LE(two.size(), kMaxOriginBytes);
  EXPECT_NE(one, two);
  // URLs sharing a 5000-byte start must still record apart while keeping their beginning and
  // staying within kMaxOriginBytes.
  EXPECT_TRUE(one.starts_with(stem.substr(0, 1900))) << "the start of the URL is kept";
  EXPECT_EQ(one, OriginRecordOf(stem + "/1.gif")) << "stable";
  const std::string justShort(kMaxOriginBytes - 1, 'u');
  EXPECT_EQ(OriginRecordOf(justShort), justShort);
  // A URL one byte short of kMaxOriginBytes is kept whole, but one reaching that length is
  // rewritten.
  EXPECT_NE(OriginRecordOf(justShort + "v"), justShort + "v");
}

TEST(SafeLastSegmentTest, StrayContinuationBytesNeverLeaveOnlyTheExtension) {
  std::string stray;
  // Each "%80" decodes to a lone continuation byte, which is not readable text. Whatever the 200
  // of them become, the name must keep a stem, not start with a dot, and stay within 120 bytes.
  for (int i = 0; i < 200; ++i) stray += "%80";
  const std::string name = SafeLastSegment("https://example.test/" + stray + ".png");
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name.front(), '.');
  EXPECT_LE(name.size(), 120u);
  EXPECT_TRUE(name.ends_with(".png"));
}

}  // namespace
}  // namespace kestrow::engine
