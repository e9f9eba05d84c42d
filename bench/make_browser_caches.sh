#!/usr/bin/env bash
# Makes three caches of the same bodies with the real browser, one per cache backend of Debian's
# chromium: the simple cache (one file per entry), the block-file cache and the SQL cache. A page
# served on 127.0.0.1 fetches COUNT URLs; their bodies are what run_bench.sh's plain caches hold:
# 1 to 8 KiB under .jpg, .gif, .htm and, for a tenth of them, .css names.
# Usage: bench/make_browser_caches.sh COUNT OUT_DIR [PORT]   (default port 8767)
# Leaves OUT_DIR/simple, OUT_DIR/blockfile and OUT_DIR/sql, each a Cache_Data folder as the browser
# left it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
count=$1
out=$2
port=${3:-8767}
for tool in chromium python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
. "$here/../tests/fixtures/browser-caches/headless.sh" bench-caches

cat > "$work/index.html" <<PAGE
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Many answers</title></head>
<body><script>
const extensions = ["jpg", "gif", "htm"];
const urlOf = i => "/c/C" + String(i).padStart(7, "0") + "." + (i % 10 == 9 ? "css" : extensions[i % 3]);
let next = 0;
async function worker() {
  while (next < $count) {
    const response = await fetch(urlOf(next++));
    await response.arrayBuffer();
  }
}
Promise.all(Array.from({length: 16}, worker)).then(() => fetch("/done"));
</script></body></html>
PAGE

cat > "$work/serve.py" <<'SERVER'
import http.server, re, sys
page, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
kinds = {"jpg": ("image/jpeg", b"\xff\xd8\xff\xe0"), "gif": ("image/gif", b"GIF89a"),
         "htm": ("text/html", b"<html>"), "css": ("text/css", b"body{}")}
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def do_GET(self):
        found = re.fullmatch(r"/c/C(\d{7})\.(jpg|gif|htm|css)", self.path)
        if self.path == "/index.html":
            kind, body = "text/html; charset=utf-8", open(page, "rb").read()
        elif found:
            number, extension = int(found.group(1)), found.group(2)
            kind, magic = kinds[extension]
            body = magic + b"x" * (1024 * (1 + number % 8) - len(magic))
        else:
            kind, body = "text/plain", b""
            if self.path == "/done":
                with open(log, "a") as file:
                    file.write("GET /done\n")
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", kind)
        self.send_header("Cache-Control", "max-age=86400")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
SERVER
: > "$work/server.log"
start_server python3 "$work/serve.py" "$work/index.html" "$port" "$work/server.log"

# Loads the page with the given backend ("" for the browser's own choice) and keeps its cache.
capture() {
  local name=$1 backend=$2
  local profile=$work/profile-$name
  : > "$work/server.log"
  start_browser "$work/$name.out" headless_chromium "$profile" --disk-cache-size=2000000000 \
    ${backend:+--enable-features=DiskCacheBackendExperiment:backend/$backend} \
    "http://127.0.0.1:$port/index.html"
  wait_for_request "$work/server.log" '^GET /done' 1200
  # The cache writes what it holds a moment after the last answer.
  sleep 5
  end_browser
  rm -rf "${out:?}/$name"
  mkdir -p "$out"
  cp -a "$profile/Default/Cache/Cache_Data" "$out/$name"
  echo "$name: $(find "$out/$name" -type f | wc -l) files, $(du -sh "$out/$name" | cut -f1)"
}

capture simple ""
capture blockfile blockfile
capture sql sql
