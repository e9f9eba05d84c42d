// The text of a name taken from a URL: its bytes read as UTF-8, or as the Japanese encodings older
// sites still name files in, and the characters no name should show.
#pragma once

#include <string>
#include <string_view>

namespace kestrow::engine {

// `bytes` (a URL's segment, percent-decoded) as UTF-8 text: themselves when they are UTF-8; else
// their reading as Shift_JIS (code page 932) or as EUC-JP, where they are valid there; else
// `bytes` with every byte above 0x7F percent-encoded again ("%FF"). Where both readings hold, the
// one of fewer characters wins, as a name misread splits into half-width katakana; Shift_JIS on a
// tie. A reading that gives a C1 control or a private-use character is no reading. The result is
// always valid UTF-8.
std::string NameTextOf(std::string_view bytes);

// `text` (valid UTF-8) with "_" in place of each character that has no business in a name: the
// controls, and the format characters that reorder text or hide it (bidi marks, embeddings,
// overrides and isolates, zero-width characters, invisible fillers, tags), through which a name
// would show as another ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf").
std::string WithoutHiddenCharacters(std::string_view text);

}  // namespace kestrow::engine
